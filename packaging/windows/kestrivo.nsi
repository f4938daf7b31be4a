; Kestrivo's Windows installer, made on Linux with makensis:
;   makensis -DVERSION=x.y.z -DSTAGE=<staged install folder> -DFILES=<listing.nsh>
;            -DUNFILES=<unlisting.nsh> -DOUTFILE=<setup.exe> kestrivo.nsi
; It installs for the current user only, into %LOCALAPPDATA%\Programs\Kestrivo:
; no administrator rights, and the program's own folder stays writable, so it
; keeps Config, Logs and Backups beside itself as a portable copy does. The
; uninstaller removes exactly the files it installed and never the user's data.
;
; Silent use: Kestrivo-Setup-x.y.z.exe /S [/SCHEDULE] [/D=C:\path]
;   /SCHEDULE adds the Task Scheduler entry that runs "kestrivo-cli run-due"
;   every minute (the same as ticking it on the components page).

; The program is 64-bit only, and so is the installer (it also runs where no 32-bit layer is).
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"
!include "WordFunc.nsh"

!define APPNAME "Kestrivo"
!define UNINSTKEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Kestrivo"
!define TASKNAME "Kestrivo\run-due"

Name "${APPNAME}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Kestrivo"
InstallDirRegKey HKCU "${UNINSTKEY}" "InstallLocation"
BrandingText "${APPNAME} ${VERSION}"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1055 "ProductName" "${APPNAME}"
VIAddVersionKey /LANG=1055 "FileDescription" "${APPNAME} Kurulum"
VIAddVersionKey /LANG=1055 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1055 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1055 "LegalCopyright" "${APPNAME}"

!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\kestrivo.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Kestrivo'yu başlat"
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Turkish"

Section "Kestrivo" SecProgram
  SectionIn RO
  SetShellVarContext current
  !include "${FILES}"
  ; The base folder's marker: the program keeps its settings here from the first start.
  CreateDirectory "$INSTDIR\Config"
  WriteUninstaller "$INSTDIR\Kaldir.exe"

  CreateDirectory "$SMPROGRAMS\Kestrivo"
  ${If} ${FileExists} "$INSTDIR\kestrivo.exe"
    CreateShortcut "$SMPROGRAMS\Kestrivo\Kestrivo.lnk" "$INSTDIR\kestrivo.exe"
  ${EndIf}
  CreateShortcut "$SMPROGRAMS\Kestrivo\Kestrivo'yu Kaldır.lnk" "$INSTDIR\Kaldir.exe"

  WriteRegStr HKCU "${UNINSTKEY}" "DisplayName" "${APPNAME}"
  WriteRegStr HKCU "${UNINSTKEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTKEY}" "Publisher" "${APPNAME}"
  WriteRegStr HKCU "${UNINSTKEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTKEY}" "UninstallString" '"$INSTDIR\Kaldir.exe"'
  WriteRegStr HKCU "${UNINSTKEY}" "QuietUninstallString" '"$INSTDIR\Kaldir.exe" /S'
  ${If} ${FileExists} "$INSTDIR\kestrivo.exe"
    WriteRegStr HKCU "${UNINSTKEY}" "DisplayIcon" "$INSTDIR\kestrivo.exe"
  ${EndIf}
  WriteRegDWORD HKCU "${UNINSTKEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTKEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTKEY}" "EstimatedSize" $0
SectionEnd

Section /o "Zamanlanmış görevleri Windows Görev Zamanlayıcı ile çalıştır" SecSchedule
  ; Every minute, as the user, while signed in: run-due does nothing when no
  ; task is due and leaves the work to an open window. The windowless twin of
  ; the command keeps a console from flashing up each minute. An XML definition
  ; rather than /SC MINUTE: that one stops after 72 hours and on battery.
  ; The definition stays beside the program, so the entry can be imported again.
  ${WordReplace} "$INSTDIR" "&" "&amp;" "+" $1
  FileOpen $0 "$INSTDIR\kestrivo-run-due.xml" w
  FileWriteUTF16LE /BOM $0 '<?xml version="1.0" encoding="UTF-16"?>$\r$\n'
  FileWriteUTF16LE $0 '<Task version="1.2" xmlns="http://schemas.microsoft.com/windows/2004/02/mit/task">$\r$\n'
  FileWriteUTF16LE $0 '  <RegistrationInfo><Description>Kestrivo: zamanı gelen yedekleme görevlerini çalıştırır.</Description></RegistrationInfo>$\r$\n'
  FileWriteUTF16LE $0 '  <Triggers><TimeTrigger><Repetition><Interval>PT1M</Interval></Repetition>'
  FileWriteUTF16LE $0 '<StartBoundary>2000-01-01T00:00:00</StartBoundary><Enabled>true</Enabled></TimeTrigger></Triggers>$\r$\n'
  FileWriteUTF16LE $0 '  <Principals><Principal id="Author"><LogonType>InteractiveToken</LogonType><RunLevel>LeastPrivilege</RunLevel></Principal></Principals>$\r$\n'
  FileWriteUTF16LE $0 '  <Settings><MultipleInstancesPolicy>IgnoreNew</MultipleInstancesPolicy>'
  FileWriteUTF16LE $0 '<DisallowStartIfOnBatteries>false</DisallowStartIfOnBatteries><StopIfGoingOnBatteries>false</StopIfGoingOnBatteries>'
  FileWriteUTF16LE $0 '<ExecutionTimeLimit>PT0S</ExecutionTimeLimit><StartWhenAvailable>true</StartWhenAvailable><Enabled>true</Enabled></Settings>$\r$\n'
  FileWriteUTF16LE $0 '  <Actions Context="Author"><Exec><Command>$1\kestrivo-cliw.exe</Command><Arguments>run-due</Arguments></Exec></Actions>$\r$\n'
  FileWriteUTF16LE $0 '</Task>$\r$\n'
  FileClose $0
  nsExec::ExecToLog 'schtasks /Create /F /TN "${TASKNAME}" /XML "$INSTDIR\kestrivo-run-due.xml"'
  Pop $0
  ${If} $0 != 0
    DetailPrint "Görev Zamanlayıcı kaydı eklenemedi (kod $0)."
  ${EndIf}
SectionEnd

LangString DESC_Program ${LANG_TURKISH} "Kestrivo penceresi ve kestrivo-cli komutu."
LangString DESC_Schedule ${LANG_TURKISH} "Pencere kapalıyken de zamanı gelen yedeklemeleri başlatır (kestrivo-cli run-due, dakikada bir, oturum açıkken)."
!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SecProgram} $(DESC_Program)
  !insertmacro MUI_DESCRIPTION_TEXT ${SecSchedule} $(DESC_Schedule)
!insertmacro MUI_FUNCTION_DESCRIPTION_END

Function .onInit
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/SCHEDULE" $R1
  ${IfNot} ${Errors}
    SectionSetFlags ${SecSchedule} ${SF_SELECTED}
  ${EndIf}
FunctionEnd

Section "Uninstall"
  SetShellVarContext current
  nsExec::ExecToLog 'schtasks /Delete /F /TN "${TASKNAME}"'
  Pop $0
  !include "${UNFILES}"
  Delete "$INSTDIR\kestrivo-run-due.xml"
  Delete "$INSTDIR\Kaldir.exe"
  Delete "$SMPROGRAMS\Kestrivo\Kestrivo.lnk"
  Delete "$SMPROGRAMS\Kestrivo\Kestrivo'yu Kaldır.lnk"
  RMDir "$SMPROGRAMS\Kestrivo"
  DeleteRegKey HKCU "${UNINSTKEY}"
  ; Config, Logs and Backups are the user's: the folder goes only when empty.
  RMDir "$INSTDIR\Config"
  RMDir "$INSTDIR"
SectionEnd
