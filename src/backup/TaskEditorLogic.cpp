#include "backup/TaskEditorLogic.h"

#include "backup/SchedulerUnit.h"
#include "core/DateTimeUtils.h"
#include "core/KestrivoError.h"
#include "core/StrUtils.h"

#include <array>
#include <cmath>
#include <cstdio>

namespace task_editor {

namespace {

constexpr std::array<TDatabaseType, 8> kTypeOrder = {dtMSSQL,    dtMySQL,     dtPostgreSQL, dtOracle,
                                                     dtFirebird, dtInterbase, dtRedis,      dtDB2};

const char* const kListStatement =
    "SET NOCOUNT ON; SELECT name FROM sys.databases WHERE name <> 'tempdb' ORDER BY name";
const char* const kTestStatement = "SET NOCOUNT ON; SELECT 1";

std::string TwoDigits(int AValue) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d", AValue);
    return text;
}

std::string SqlCmdStart(const std::string& ASqlCmd, const TDatabaseConnection& AConnection,
                        TSqlCmdLogon& ALogon) {
    ALogon = EditorLogon(AConnection);
    return QuoteCommandArgument(ASqlCmd) + " -S " + QuoteCommandArgument(AConnection.Server) +
           ALogon.Arguments;
}

} // namespace

TDatabaseType DBTypeAtPosition(int APosition) {
    if (APosition < 0 || APosition >= static_cast<int>(kTypeOrder.size())) {
        return dtMSSQL;
    }
    return kTypeOrder[static_cast<size_t>(APosition)];
}

int PositionOfDBType(TDatabaseType AType) {
    for (size_t i = 0; i < kTypeOrder.size(); ++i) {
        if (kTypeOrder[i] == AType) {
            return static_cast<int>(i);
        }
    }
    return 0;
}

int DBTypeCount() {
    return static_cast<int>(kTypeOrder.size());
}

std::string ServerToServiceName(TDatabaseType AType, const std::string& AServer) {
    std::string server = Trim(AServer);
    if (AType != dtMSSQL) {
        return server;
    }
    size_t slash = server.rfind('\\');
    if (slash == std::string::npos) {
        return "MSSQLSERVER";
    }
    return "MSSQL$" + server.substr(slash + 1);
}

std::vector<std::string> FixedDatabaseNames(TDatabaseType AType) {
    switch (AType) {
    case dtOracle:
        return {"ORCL", "SYSTEM"};
    case dtMySQL:
        return {"mysql", "information_schema", "performance_schema"};
    case dtPostgreSQL:
        return {"postgres"};
    case dtRedis:
        return {"db0", "db1"};
    case dtFirebird:
        return {"EMPLOYEE.FDB", "TEST_DATA.FDB"};
    case dtInterbase:
        return {"EMPLOYEE.GDB", "SALES.GDB"};
    default:
        return {};
    }
}

std::string ProposedTaskName(TDatabaseType AType, const std::string& AServer) {
    return DatabaseTypeToString(AType) + " - " + AServer + " Yedekleme";
}

TSqlCmdLogon EditorLogon(const TDatabaseConnection& AConnection) {
    if (AConnection.UseWindowsAuth) {
        return BuildSqlCmdLogon(std::string(), std::string());
    }
    return BuildSqlCmdLogon(AConnection.Username, AConnection.Password);
}

TSqlCmdCommand BuildConnectionTestCommand(const std::string& ASqlCmd,
                                          const TDatabaseConnection& AConnection) {
    TSqlCmdLogon logon;
    std::string line =
        SqlCmdStart(ASqlCmd, AConnection, logon) + " -No -C -b -Q " + QuoteCommandArgument(kTestStatement);
    return {line, logon.Environment};
}

TSqlCmdCommand BuildDatabaseListCommand(const std::string& ASqlCmd, const TDatabaseConnection& AConnection,
                                        const std::string& AOutputFile) {
    TSqlCmdLogon logon;
    std::string line = SqlCmdStart(ASqlCmd, AConnection, logon) + " -No -C -b -h -1 -W -Q " +
                       QuoteCommandArgument(kListStatement) + " -o " + QuoteCommandArgument(AOutputFile);
    return {line, logon.Environment};
}

std::vector<std::string> ParseDatabaseList(const std::string& AText) {
    std::vector<std::string> names;
    for (const std::string& line : SplitString(AText, "\n")) {
        std::string name = Trim(line); // also drops the CR of CR LF lines
        if (name.empty() || name[0] == '(') {
            continue;
        }
        names.push_back(name);
    }
    return names;
}

bool ReadScheduleExpression(const std::string& AExpression, TScheduleFields& AFields) {
    if (AExpression.empty()) {
        return false;
    }
    std::vector<std::string> pieces = SplitString(AExpression, "|");
    if (pieces.size() < 2) {
        return false;
    }
    TScheduleFields fields = AFields;
    std::string timePiece;
    if (pieces[0] == "DAILY") {
        fields.TypePosition = kScheduleDaily;
        timePiece = pieces[1];
    } else if (pieces[0] == "WEEKLY" && pieces.size() >= 3) {
        fields.TypePosition = kScheduleWeekly;
        int32_t weekday = 1;
        if (!TryStrToInt(pieces[1], weekday) || weekday < 1 || weekday > 7) {
            weekday = 1; // no such day: the list starts at Pazartesi
        }
        fields.WeekdayPosition = weekday - 1;
        timePiece = pieces[2];
    } else if (pieces[0] == "MONTHLY" && pieces.size() >= 3) {
        fields.TypePosition = kScheduleMonthly;
        fields.DayOfMonth = 1;
        // Compared as text with the items "1".."31", so "05" is no item.
        for (int day = 1; day <= 31; ++day) {
            if (pieces[1] == std::to_string(day)) {
                fields.DayOfMonth = day;
            }
        }
        timePiece = pieces[2];
    } else {
        return false;
    }
    TDateTime time = ReadScheduleTime(timePiece);
    int64_t seconds = std::llround(time * 86400.0);
    fields.Hour = static_cast<int>(seconds / 3600) % 24;
    fields.Minute = static_cast<int>(seconds / 60 % 60);
    fields.Second = static_cast<int>(seconds % 60);
    AFields = fields;
    return true;
}

std::string BuildScheduleExpression(bool AEnabled, const TScheduleFields& AFields) {
    if (!AEnabled) {
        return std::string();
    }
    std::string time =
        TwoDigits(AFields.Hour) + ":" + TwoDigits(AFields.Minute) + ":" + TwoDigits(AFields.Second);
    switch (AFields.TypePosition) {
    case kScheduleWeekly:
        return "WEEKLY|" + std::to_string(AFields.WeekdayPosition + 1) + "|" + time;
    case kScheduleMonthly:
        return "MONTHLY|" + std::to_string(AFields.DayOfMonth) + "|" + time;
    default:
        return "DAILY|" + time;
    }
}

std::optional<TValidationProblem> ValidateTaskValues(const TTaskFormValues& AValues) {
    if (Trim(AValues.TaskName).empty()) {
        return TValidationProblem{"Görev adı boş olamaz!", TEditorPage::General, TEditorFocus::TaskName};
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
    if (AValues.ScheduleEnabled && AValues.ScheduleType == kScheduleMonthly && AValues.DayOfMonthIndex < 0) {
        return TValidationProblem{"Aylık yedekleme için ayın günü belirtmelisiniz!", TEditorPage::Schedule,
                                  TEditorFocus::DayOfMonth};
    }
    return std::nullopt;
}

std::string CheckedDatabaseName(const std::string& AName) {
    std::string name = Trim(AName);
    if (name.empty()) {
        throw EKestrivoError("Veritabanı adı boş olamaz!");
    }
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7F) {
            throw EKestrivoError("Veritabanı adı kontrol karakteri içeremez!");
        }
    }
    if (Utf16Length(name) > 128) {
        throw EKestrivoError("Veritabanı adı en fazla 128 karakter olabilir!");
    }
    return name;
}

std::string CopyTaskName(const std::string& AName, const std::function<bool(const std::string&)>& ATaken) {
    std::string candidate = AName + " - Kopya";
    for (int n = 2; ATaken(candidate); ++n) {
        candidate = AName + " - Kopya " + std::to_string(n);
    }
    return candidate;
}

TBackupTask CopyTask(const TBackupTask& ATask, const std::string& ANewName) {
    TBackupTask copy; // a fresh ID
    std::string id = copy.TaskID();
    copy = ATask;
    copy.SetTaskID(id);
    copy.SetTaskName(ANewName);
    copy.SetLastBackupTime(0);
    copy.SetNextBackupTime(0);
    copy.SetStatus(bsIdle);
    return copy;
}

} // namespace task_editor
