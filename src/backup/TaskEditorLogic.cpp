/*
 * Holds the decisions behind creating, editing and copying a backup task, as free functions that
 * keep no state between calls. What differs between database engines is read from the engine
 * table, so positions, sign-in rules and the offer of a restore test follow its rows. Connections
 * are translated into a task and back by a matching pair of functions that must agree on how
 * Windows sign-in is stored. Form checks return the first problem as a value, while typed texts
 * that cannot be parsed raise an error. The file-name byte limit used when validating a name is
 * computed separately, so that copying can be given the same kind of limit.
 */
#include "backup/TaskEditorLogic.h"

#include "backup/BackupFiles.h"
#include "backup/DestinationFigures.h"
#include "backup/EngineTable.h"
#include "core/KestrivoError.h"
#include "core/StrUtils.h"

#include <algorithm>

namespace task_editor {

TDatabaseType DBTypeAtPosition(int APosition) {
    const std::vector<TEngineRow>& rows = EngineRows();
    // Covers the -1 a list gives for no selection. The fallback needs the table to have at least
    // one row.
    if (APosition < 0 || APosition >= static_cast<int>(rows.size())) {
        return rows.front().Type;
    }
    return rows[static_cast<size_t>(APosition)].Type;
}

int PositionOfDBType(TDatabaseType AType) {
    const std::vector<TEngineRow>& rows = EngineRows();
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].Type == AType) {
            return static_cast<int>(i);
        }
    }
    return 0;
}

int DBTypeCount() {
    return static_cast<int>(EngineRows().size());
}

std::vector<std::string> FixedDatabaseNames(TDatabaseType AType) {
    return EngineRow(AType).FixedDatabases;
}

std::string ProposedTaskName(TDatabaseType AType, const std::string& AServer) {
    return std::string(EngineRow(AType).DisplayName) + " - " + AServer + " Yedekleme";
}

bool UsesWindowsSignIn(TDatabaseType AType) {
    return EngineRow(AType).SignIn == TSignInStyle::WindowsOrUser;
}

TDatabaseConnection ConnectionForServer(TDatabaseType AType, const std::string& AInstanceName,
                                        int32_t APort) {
    const TEngineRow& row = EngineRow(AType);
    TDatabaseConnection connection;
    connection.Clear();
    connection.DBType = AType;
    connection.Server = "localhost";
    // Only a server that signs in with the Windows account names its instance.
    if (UsesWindowsSignIn(AType) && !AInstanceName.empty()) {
        // An instance named TEST gives localhost\TEST. For other engines the name is ignored, even
        // when one is passed.
        connection.Server += "\\" + AInstanceName;
    }
    connection.Port = APort;
    connection.Database = row.ConnectionDatabase;
    connection.UseWindowsAuth = UsesWindowsSignIn(AType);
    return connection;
}

TDatabaseConnection ConnectionOfTask(const TBackupTask& ATask) {
    const TConnectionInfo& info = ATask.ConnectionInfo();
    TDatabaseConnection connection;
    connection.Clear();
    connection.DBType = ATask.DatabaseType();
    connection.Server = info.Host;
    connection.Port = info.Port;
    connection.Database = info.DatabaseName;
    connection.Username = info.Username;
    connection.Password = info.Password;
    // The task has no flag of its own read here: an empty user name is what marks Windows sign-in.
    // This is the reverse of ApplyConnectionToTask, and the two must change together.
    connection.UseWindowsAuth = info.Username.empty();
    return connection;
}

void ApplyConnectionToTask(TBackupTask& ATask, const TDatabaseConnection& AConnection,
                           const std::string& AServiceName) {
    // Starts from an empty record and replaces the task's whole connection, so nothing of the old
    // one, such as its service name, survives unless it is passed in again.
    TConnectionInfo info;
    info.Host = AConnection.Server;
    info.ServiceName = AServiceName;
    info.Port = AConnection.Port;
    // Credentials left in the fields are dropped under Windows sign-in. Storing the user name
    // would make ConnectionOfTask read the task back as a user sign-in.
    if (!AConnection.UseWindowsAuth) {
        info.Username = AConnection.Username;
        info.Password = AConnection.Password;
    }
    info.DatabaseName = AConnection.Database;
    ATask.SetDatabaseType(AConnection.DBType);
    ATask.SetConnectionInfo(info);
}

// Each check returns at once, so the order decides which problem the user sees first. Page and
// Focus tell the caller where to take the user for the correction.
std::optional<TValidationProblem> ValidateTaskValues(const TTaskFormValues& AValues) {
    if (Trim(AValues.TaskName).empty()) {
        return TValidationProblem{"Görev adı boş olamaz!", TEditorPage::General, TEditorFocus::TaskName};
    }
    // The name becomes the start of every backup file's name.
    const std::string fileName = SanitizeFileName(AValues.TaskName);
    // Tested on the sanitised name, because that is the form that reaches the disk. An empty
    // result is let through here, and the first part of the condition keeps front() from being
    // called on it.
    if (!fileName.empty() && fileName.front() == '.') {
        return TValidationProblem{"Görev adı nokta ile başlayamaz (yedek dosyası görünmez bir dosya olurdu)!",
                                  TEditorPage::General, TEditorFocus::TaskName};
    }
    // Compares bytes, not letters, which is why the message warns that Turkish letters count
    // twice. The limit shrinks as the longest checked database name grows.
    if (const int most = MaxTaskNameBytes(AValues.DatabaseNames); static_cast<int>(fileName.size()) > most) {
        return TValidationProblem{
            "Görev adı çok uzun! Yedek dosyasının adı zaman damgası ve veritabanı adıyla "
            "birlikte geçerli kalmalı: en fazla " +
                std::to_string(most) + " karakter (Türkçe harfler iki sayılır).",
            TEditorPage::General, TEditorFocus::TaskName};
    }
    if (Trim(AValues.Server).empty()) {
        return TValidationProblem{"Sunucu boş olamaz!", TEditorPage::General, TEditorFocus::Server};
    }
    if (AValues.CheckedDatabases <= 0) {
        return TValidationProblem{"En az bir veritabanı seçmelisiniz!", TEditorPage::General,
                                  TEditorFocus::Unchanged};
    }
    if (Trim(AValues.BackupPath).empty()) {
        return TValidationProblem{"Yedekleme yolu boş olamaz!", TEditorPage::General,
                                  TEditorFocus::BackupPath};
    }
    // 0 passes, as it stands for the engine's own port.
    if (AValues.Port < 0 || AValues.Port > 65535) {
        return TValidationProblem{"Geçersiz port! Port 1 ile 65535 arasında bir sayı olmalıdır.",
                                  TEditorPage::General, TEditorFocus::Port};
    }
    // Engines not yet met (no connection check) sign in nowhere, so need no user.
    if (AValues.DBType && EngineRow(*AValues.DBType).CheckConnection != nullptr) {
        const TSignInStyle signIn = EngineRow(*AValues.DBType).SignIn;
        // An engine that offers both ways needs a user name only when Windows sign-in is off. Any
        // other sign-in style needs none.
        const bool needsUser = signIn == TSignInStyle::UserAndPassword ||
                               (signIn == TSignInStyle::WindowsOrUser && !AValues.UseWindowsAuth);
        if (needsUser && Trim(AValues.Username).empty()) {
            return TValidationProblem{signIn == TSignInStyle::WindowsOrUser
                                          ? "Kullanıcı adı boş olamaz! (ya da Windows Authentication seçin)"
                                          : "Kullanıcı adı boş olamaz!",
                                      TEditorPage::General, TEditorFocus::Username};
        }
    }
    // The day matters only when the schedule is on and monthly, so a missing day in a switched-off
    // schedule does not block saving.
    if (AValues.ScheduleEnabled && AValues.ScheduleType == kScheduleMonthly && AValues.DayOfMonthIndex < 0) {
        return TValidationProblem{"Aylık yedekleme için ayın günü belirtmelisiniz!", TEditorPage::Schedule,
                                  TEditorFocus::DayOfMonth};
    }
    return std::nullopt;
}

int MaxTaskNameBytes(const std::vector<std::string>& ADatabaseNames) {
    constexpr int kFileNameBytes = 255;
    constexpr int kTimestamp = 15; // yyyymmdd_hhnnss
    constexpr int kPartSuffix = 5; // ".part" while the file is written
    std::size_t database = 0;
    for (const std::string& name : ADatabaseNames) {
        // Measured after sanitising, since that form is what takes up room in the file name.
        database = std::max(database, SanitizeFileName(name).size());
    }
    std::size_t ending = 0;
    for (const std::string& extension : BackupFileExtensions()) {
        ending = std::max(ending, extension.size());
    }
    // One separator goes before the database name, if there is one, and one before the time stamp.
    // With an 8-byte database name and a longest ending of 7, taken is 1 + 8 + 1 + 15 + 7 + 5 =
    // 37, which leaves 218 bytes for the task name.
    const int taken =
        static_cast<int>((database > 0 ? 1 + database : 0) + 1 + kTimestamp + ending) + kPartSuffix;
    // A very long database name could push the rest below zero; 0 then means that no name fits.
    return std::max(0, kFileNameBytes - taken);
}

std::string CheckedDatabaseName(const std::string& AName) {
    std::string name = Trim(AName);
    if (name.empty()) {
        throw EKestrivoError("Veritabanı adı boş olamaz!");
    }
    // The unsigned type matters: where char is signed, the bytes of non-ASCII UTF-8 letters are
    // negative and would be refused as control characters.
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7F) {
            throw EKestrivoError("Veritabanı adı kontrol karakteri içeremez!");
        }
    }
    // The limit is on Utf16Length and not on name.size(), so a letter that takes several UTF-8
    // bytes is not charged by its bytes.
    if (Utf16Length(name) > 128) {
        throw EKestrivoError("Veritabanı adı en fazla 128 karakter olabilir!");
    }
    return name;
}

std::string CopyTaskName(const std::string& AName, int AMaxBytes,
                         const std::function<bool(const std::string&)>& ATaken) {
    // Shortens only the base, so the suffix stays whole. The joined name is sanitised again on
    // each pass, because the limit applies to the file-name form. The loop also ends when the base
    // is used up, even if the suffix alone is over the limit.
    auto fitted = [&](const std::string& ASuffix) {
        std::string base = AName;
        while (!base.empty() && static_cast<int>(SanitizeFileName(base + ASuffix).size()) > AMaxBytes) {
            // Drop the last letter whole: a UTF-8 sequence is never cut.
            size_t last = base.size() - 1;
            // Continuation bytes have the bit pattern 10xxxxxx. For a final "ş" (C5 9F) the loop
            // steps back from 9F to C5, and the erase then removes both bytes.
            while (last > 0 && (static_cast<unsigned char>(base[last]) & 0xC0) == 0x80) {
                --last;
            }
            base.erase(last);
        }
        // A cut may leave a space at the end, which would double up with the one that starts the
        // suffix.
        return TrimRight(base) + ASuffix;
    };
    std::string candidate = fitted(" - Kopya");
    // Each number is fitted afresh from the full name, since " - Kopya 10" needs one byte more
    // than " - Kopya 9". The loop ends only when ATaken returns false, so the caller's test must
    // do so for some number.
    for (int n = 2; ATaken(candidate); ++n) {
        candidate = fitted(" - Kopya " + std::to_string(n));
    }
    return candidate;
}

TBackupTask CopyTask(const TBackupTask& ATask, const std::string& ANewName) {
    TBackupTask copy; // a fresh ID
    // The assignment below overwrites everything, the ID included, so the fresh one is saved first
    // and put back afterwards.
    std::string id = copy.TaskID();
    copy = ATask;
    copy.SetTaskID(id);
    copy.SetTaskName(ANewName);
    // From here on the source's run history is cleared; the settings copied above stay.
    copy.SetLastBackupTime(0);
    copy.SetLastSuccessTime(0);
    copy.SetLastOutcome(false, {});
    copy.SetNextBackupTime(0);
    copy.SetStatus(bsIdle);
    return copy;
}

int ParseStallTimeout(const std::string& AText) {
    const std::string text = Trim(AText);
    const std::string invalid = "Takılma süresi dakika (10, 10m) ya da saniye (30s) olarak, " +
                                StallTimeoutText(kMinStallTimeoutSeconds) + " ile " +
                                StallTimeoutText(kMaxStallTimeoutSeconds) + " arasında verilmeli: " + AText;
    size_t digits = 0;
    // At most seven digits are taken, so value * 60 is at most 599999940 and fits even a 32-bit
    // long. An eighth digit lands in the unit and is refused there, as are a sign and a decimal
    // point.
    while (digits < text.size() && digits < 7 && text[digits] >= '0' && text[digits] <= '9') {
        ++digits;
    }
    const std::string unit = text.substr(digits);
    if (digits == 0 || !(unit.empty() || unit == "m" || unit == "s")) {
        throw EKestrivoError(invalid);
    }
    const long value = std::stol(text.substr(0, digits));
    // No unit means minutes: "10" gives 600 and "30s" gives 30. The range is checked afterwards,
    // in seconds, so both spellings meet the same limits.
    const long seconds = unit == "s" ? value : value * 60;
    if (seconds < kMinStallTimeoutSeconds || seconds > kMaxStallTimeoutSeconds) {
        throw EKestrivoError(invalid);
    }
    return static_cast<int>(seconds);
}

std::string StallTimeoutText(int ASeconds) {
    // Minutes are used only when nothing is lost: 600 gives "10 dakika", but 90 stays "90 saniye".
    return ASeconds % 60 == 0 ? std::to_string(ASeconds / 60) + " dakika"
                              : std::to_string(ASeconds) + " saniye";
}

std::optional<std::string> SealingRefusal(bool AEncrypt, bool AKeysExist, TSealKeyPlace APlace) {
    // Missing keys matter only to a task that encrypts. APlace changes just the middle of the
    // sentence, the hint where to set the passphrase.
    if (!AEncrypt || AKeysExist) {
        return std::nullopt;
    }
    return std::string("Şifreleme anahtarı yok: önce ") +
           (APlace == TSealKeyPlace::CommandLine ? "\"kestrivo-cli key init --passphrase-env VAR\" ile"
                                                 : "Ayarlar sayfasının \"Şifreleme\" bölümünde") +
           " şifreleme parolasını belirleyin.";
}

bool BackupTypeChoosable(TDatabaseType AType) {
    return EngineRow(AType).BackupTypes;
}

bool RetentionAllowed(TBackupType AType) {
    return AType == TBackupType::Full;
}

std::optional<std::string> RetentionRefusal(const TRetentionSettings& ASettings, TBackupType AType) {
    // Rules that are all off are accepted for every backup type, so a differential or log task can
    // still be saved with them.
    if (!ASettings.AnyOn() || RetentionAllowed(AType)) {
        return std::nullopt;
    }
    return std::string(kRetentionOnlyFullBackups);
}

std::string BackupTypeText(TBackupType AType) {
    switch (AType) {
    case TBackupType::Differential:
        return "Fark (differential)";
    case TBackupType::Log:
        return "İşlem günlüğü (log)";
    case TBackupType::Full:
        break;
    }
    // Full leaves the switch by break and shares this line with values outside the enumeration, so
    // the function returns a text on every path.
    return "Tam";
}

std::string BackupTypeNote(TBackupType AType) {
    switch (AType) {
    case TBackupType::Differential:
        return "Son tam yedekten bu yana değişenleri alır; geri yüklemek için o tam yedek de gerekir. "
               "Elle başlatılan tam yedekler bu zinciri bozmamak için COPY_ONLY alınır.";
    case TBackupType::Log:
        return "İşlem günlüğünü alır; veritabanı FULL ya da BULK_LOGGED kurtarma modelinde olmalı ve önce "
               "bir "
               "tam yedek alınmış olmalıdır (SIMPLE modelde çalıştırma başarısız olur).";
    case TBackupType::Full:
        break;
    }
    return "Veritabanının tamamını alır.";
}

int StallTimeoutMinutes(int ASeconds) {
    // Adding 59 rounds up: 90 seconds show as 149 / 60 = 2 minutes, while 600 stay at 10.
    return std::clamp((ASeconds + 59) / 60, 1, kMaxStallTimeoutMinutes);
}

int StallTimeoutFromEditor(int AMinutes, int AStoredSeconds) {
    // A stored 90 is shown as 2. If 2 comes back, 90 is kept; without this test, merely saving
    // would turn it into 120. Changing it to 3 stores 180.
    if (AMinutes == StallTimeoutMinutes(AStoredSeconds)) {
        return AStoredSeconds;
    }
    return std::clamp(AMinutes, 1, kMaxStallTimeoutMinutes) * 60;
}

std::vector<TDestinationChoice> DestinationChoices(const std::vector<TDestination>& ADestinations,
                                                   const std::vector<std::string>& ATaskDestinations) {
    std::vector<TDestinationChoice> choices;
    // Runs over the stored destinations and not over the task's IDs, which fixes the order and
    // lets IDs without a destination fall away.
    for (const TDestination& destination : ADestinations) {
        TDestinationChoice choice;
        choice.ID = destination.ID;
        choice.Text = destination.Name + " (" + DestinationKindBadge(destination.Kind) + ") · " +
                      DestinationLocationText(destination);
        choice.Checked = std::find(ATaskDestinations.begin(), ATaskDestinations.end(), destination.ID) !=
                         ATaskDestinations.end();
        choices.push_back(std::move(choice));
    }
    return choices;
}

bool KeepLocalToSave(bool AKeepLocalChecked, size_t AChosenDestinations) {
    // Without the first condition a task could be saved with neither a destination nor a local
    // file.
    return AChosenDestinations == 0 || AKeepLocalChecked;
}

std::vector<TRestoreTestMode> RestoreTestModes() {
    return {TRestoreTestMode::Off, TRestoreTestMode::EachRun, TRestoreTestMode::Weekly};
}

std::string RestoreTestText(TRestoreTestMode AMode) {
    switch (AMode) {
    case TRestoreTestMode::EachRun:
        return "her yedeklemeden sonra";
    case TRestoreTestMode::Weekly:
        return "haftalık";
    case TRestoreTestMode::Off:
        break;
    }
    return "kapalı";
}

std::string RestoreTestNote(TDatabaseType AType) {
    const TEngineRow& row = EngineRow(AType);
    // The test needs both steps, restoring and then checking the result. An engine with only one
    // of them counts as having no test.
    if (row.Restore == nullptr || row.CheckRestored == nullptr) {
        return std::string(row.DisplayName) + " için geri yükleme testi yok.";
    }
    return "Yedek aynı sunucuda geçici bir veritabanına geri yüklenip denetlenir, ardından geçici "
           "veritabanı silinir. Haftalık: son başarılı test bir hafta ya da daha eskiyse.";
}

} // namespace task_editor
