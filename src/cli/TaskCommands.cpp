/*
 * Adds, edits, removes and shows the stored backup tasks from the command line. Task picks the
 * verb; Add and Edit first read the words into TOptions with ReadOptions, then lay them over a
 * task with ApplyOptions, which also checks the combined result. Changes go through the guard and
 * the stores held by FSession, in that order, and reach the store inside Saved, which turns an
 * exception into a message. Show and ListJson only open the stores and print. Refusals are written
 * to FErr where they are found, so callers just pass on the exit code.
 */
#include "cli/TaskCommands.h"

#include "app/AppGlobals.h"
#include "app/InstanceGuard.h"
#include "backup/EngineTable.h"
#include "backup/RetentionPolicy.h"
#include "backup/SchedulerUnit.h"
#include "backup/TaskEditorLogic.h"
#include "cli/CliCommon.h"
#include "cli/KestrivoCli.h"
#include "cli/StoreSession.h"
#include "core/AppPaths.h"
#include "core/JsonText.h"
#include "core/StrUtils.h"
#include "logging/Logger.h"
#include "persistence/ConfigManager.h"
#include "platform/SystemInfo.h"
#include "security/AuthManager.h"
#include "security/SealKeys.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <istream>
#include <ostream>
#include <system_error>

namespace cli {

namespace {

// The options that take a value; --database may be given more than once.
const char* const kValueOptions[] = {
    "--name",         "--type",        "--host",       "--port",        "--user",         "--target",
    "--database",     "--schedule",    "--compress",   "--enabled",     "--password-env", "--stall-timeout",
    "--backup-type",  "--encrypt",     "--keep-last",  "--keep-days",   "--keep-daily",   "--keep-weekly",
    "--keep-monthly", "--destination", "--keep-local", "--restore-test"};
// ReadOptions sends --windows-auth to its own field and treats any other entry here as
// --password-stdin, so a third flag needs a branch of its own there.
const char* const kFlagOptions[] = {"--windows-auth", "--password-stdin"};

// The array's length is deduced, so a list can grow without a count to maintain. An option added
// to kValueOptions also needs a branch in ReadOptions, or it would be accepted and have no effect.
template <size_t N> bool OneOf(const std::string& AText, const char* const (&AList)[N]) {
    return std::any_of(std::begin(AList), std::end(AList), [&](const char* item) { return AText == item; });
}

// ISO 8601 in local time, as the program keeps its times; null for never.
nlohmann::ordered_json JsonTime(TDateTime AValue) {
    // Zero or less is how a time that never came is stored; in JSON it becomes null instead of a
    // meaningless date.
    if (AValue <= 0) {
        return nullptr;
    }
    // In this pattern nn is the minutes and mm the month; the quoted T is copied as it stands.
    return FormatDateTime("yyyy-mm-dd\"T\"hh:nn:ss", AValue);
}

// The names of the task's destinations, in its order; an ID no longer
// stored is left out.
std::vector<std::string> DestinationNames(const TBackupTask& ATask, const TConfigManager& AConfig) {
    std::vector<std::string> names;
    for (const std::string& id : ATask.Destinations()) {
        // The task keeps IDs, not names, so a renamed destination shows its new name here.
        if (const TDestination* destination = AConfig.GetDestination(id)) {
            names.push_back(destination->Name);
        }
    }
    return names;
}

// One task as the JSON that scripts read, the same for "task show --json" and ListJson. The
// ordered type keeps the keys in the order they are set below. Missing values are null, so the
// keys are the same for every task.
nlohmann::ordered_json TaskJson(const TBackupTask& ATask, const TConfigManager& AConfig) {
    const TConnectionInfo& info = ATask.ConnectionInfo();
    // Both are needed: a stored expression that is switched off is reported as no schedule.
    const bool scheduled = ATask.ScheduleEnabled() && !ATask.ScheduleExpression().empty();
    nlohmann::ordered_json task;
    task["id"] = ATask.TaskID();
    task["name"] = ATask.TaskName();
    task["type"] = EngineRow(ATask.DatabaseType()).Key;
    task["type_name"] = DatabaseTypeToString(ATask.DatabaseType());
    task["host"] = info.Host;
    // A port of zero means none was set, which Show prints as the default port; null says the same
    // here.
    task["port"] = info.Port > 0 ? nlohmann::ordered_json(info.Port) : nlohmann::ordered_json(nullptr);
    task["user"] =
        info.Username.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(info.Username);
    // No separate mark is stored for Windows sign-in: it is an engine that offers it together with
    // an empty user name.
    task["windows_auth"] = task_editor::UsesWindowsSignIn(ATask.DatabaseType()) && info.Username.empty();
    // Tells only whether a password is stored; the password itself must not be put into this
    // output.
    task["password_stored"] = !info.Password.empty();
    task["databases"] = ATask.DatabaseList().Items();
    task["target"] = ATask.BackupPath();
    task["compress"] = ATask.CompressBackup();
    task["enabled"] = ATask.Enabled();
    task["stall_timeout_seconds"] = ATask.StallTimeoutSeconds();
    task["backup_type"] = BackupTypeKey(ATask.BackupType());
    task["encrypt"] = ATask.EncryptBackup();
    const TRetentionSettings& retention = ATask.Retention();
    task["keep_last"] = retention.KeepLast;
    task["keep_days"] = retention.KeepDays;
    task["keep_daily"] = retention.KeepDaily;
    task["keep_weekly"] = retention.KeepWeekly;
    task["keep_monthly"] = retention.KeepMonthly;
    task["destinations"] = DestinationNames(ATask, AConfig);
    task["keep_local"] = ATask.KeepLocal();
    task["restore_test"] = RestoreTestModeKey(ATask.RestoreTest());
    task["schedule"] =
        scheduled ? nlohmann::ordered_json(ATask.ScheduleExpression()) : nlohmann::ordered_json(nullptr);
    task["schedule_text"] = DescribeSchedule(ATask);
    task["last_run"] = JsonTime(ATask.LastBackupTime());
    task["last_run_failed"] = ATask.LastRunFailed();
    task["last_error"] = ATask.LastError();
    task["last_success"] = JsonTime(ATask.LastSuccessTime());
    task["next_run"] = JsonTime(ATask.NextBackupTime());
    return task;
}

// Indents by two and leaves letters outside ASCII as they are. The replace handler puts a
// substitute character where a text is not valid UTF-8; the default handler would throw, and one
// bad byte in a stored error text would cost the whole listing.
void PrintJson(std::ostream& AOut, const nlohmann::ordered_json& AValue) {
    AOut << AValue.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << "\n";
}

// Label and value lines, the values in one column.
void PrintFields(std::ostream& AOut, const std::vector<std::pair<std::string, std::string>>& AFields) {
    // Measured in letters and not in bytes: "Şifre" has 5 letters but takes 6 bytes in UTF-8, so
    // byte counts would push its value out of the column.
    size_t width = 0;
    for (const auto& [label, value] : AFields) {
        width = std::max(width, Utf16Length(label));
    }
    for (const auto& [label, value] : AFields) {
        // With a widest label of 18 letters, "Port" gets 18 - 4 + 2 = 16 blanks after its colon
        // and the widest label gets 2.
        AOut << label << ":" << std::string(width - Utf16Length(label) + 2, ' ') << value << "\n";
    }
}

} // namespace

// The keys --type takes, joined with commas for messages. Built from the engine table, so a new
// engine appears without a change here.
std::string EngineKeyList() {
    std::string list;
    for (const TEngineRow& row : EngineRows()) {
        list += (list.empty() ? "" : ", ") + std::string(row.Key);
    }
    return list;
}

// What the command line asked for; an option not given is empty and leaves
// the task's value as it is.
struct TTaskCommands::TOptions {
    std::optional<std::string> Name;
    std::optional<TDatabaseType> Type;
    std::optional<std::string> Host;
    // 1 to 65535 when given, so the command line cannot set a port back to the stored 0 that
    // stands for the default.
    std::optional<int32_t> Port;
    std::optional<std::string> User;
    std::optional<std::string> Password; // read from the environment or standard input
    // A plain flag: false means "not asked for", not "use a SQL Server login".
    bool WindowsAuth = false;
    // Replaces the whole stored list when given; names are not added to the old ones.
    std::optional<std::vector<std::string>> Databases;
    // Already made absolute by ReadOptions where that was possible.
    std::optional<std::string> Target;
    std::optional<std::string> Schedule; // the stored form; empty: no schedule
    std::optional<bool> Compress;
    std::optional<bool> Enabled;
    std::optional<int> StallTimeout; // seconds
    std::optional<TBackupType> BackupType;
    std::optional<bool> Encrypt;
    // Zero switches a rule off, which differs from an option not given; the upper bound is
    // kMaxRetentionCount.
    std::optional<int> KeepLast, KeepDays, KeepDaily, KeepWeekly, KeepMonthly;
    std::optional<std::vector<std::string>> Destinations; // names as typed; "none" clears the list
    std::optional<bool> KeepLocal;
    std::optional<TRestoreTestMode> RestoreTest;

    // Lets Edit refuse a command that changes nothing. The optionals are tested for being given,
    // not for their value, so "--enabled no" and an empty password both count. A new field has to
    // be added here, or an edit with that option alone would be refused.
    bool Any() const {
        return Name || Type || Host || Port || User || Password || WindowsAuth || Databases || Target ||
               Schedule || Compress || Enabled || StallTimeout || BackupType || Encrypt || KeepLast ||
               KeepDays || KeepDaily || KeepWeekly || KeepMonthly || Destinations || KeepLocal || RestoreTest;
    }
};

// The session is created empty: no guard is taken and no file is read until a command asks for it.
// The streams are kept as references and must outlive this object.
TTaskCommands::TTaskCommands(std::ostream& AOut, std::ostream& AErr, std::istream& AIn)
    : FOut(AOut), FErr(AErr), FIn(AIn), FSession(std::make_unique<TStoreSession>()) {}

// Defined where StoreSession.h is included, since deleting the session needs its full type.
TTaskCommands::~TTaskCommands() = default;

// Splits off the verb and, except for add, the task's name, then hands the rest to the matching
// method. An empty command line gives an empty verb, which falls through to the last message.
int TTaskCommands::Task(const std::vector<std::string>& AArgs) {
    const std::string verb = AArgs.empty() ? std::string() : AArgs[0];
    if (verb == "add") {
        return Add({AArgs.begin() + 1, AArgs.end()});
    }
    if (verb == "edit" || verb == "remove" || verb == "show") {
        // AArgs[1] is read only after the size test. A word starting with "--" is taken as an
        // option given where the name should be, so such a name cannot be addressed here.
        if (AArgs.size() < 2 || Trim(AArgs[1]).empty() || StartsWith(AArgs[1], "--")) {
            return UsageError(FErr, "task " + verb +
                                        " önce bir görev adı ister; boşluk içeren adı tırnak içinde yazın.");
        }
        const std::string& name = AArgs[1];
        std::vector<std::string> rest(AArgs.begin() + 2, AArgs.end());
        if (verb == "edit") {
            return Edit(name, rest);
        }
        if (verb == "remove") {
            // Extra words are refused and not ignored: an unquoted two-word name would otherwise
            // delete a task that bears just the first word.
            return rest.empty() ? Remove(name) : UsageError(FErr, "task remove yalnızca görev adını alır.");
        }
        if (rest.empty() || (rest.size() == 1 && rest[0] == "--json")) {
            return Show(name, !rest.empty());
        }
        return UsageError(FErr, "task show yalnızca --json seçeneğini alır.");
    }
    return UsageError(FErr, verb.empty() ? "task bir alt komut ister: add, edit, remove ya da show."
                                         : "Bilinmeyen task komutu: " + verb +
                                               " (add, edit, remove ya da show olmalı).");
}

// Reads and checks the words one by one without touching a task. On false the reason has been
// printed and AOptions may be partly filled, so callers must drop it. The password sources are
// only noted in the loop and read after it, so a wrong option is refused before standard input is
// consumed.
bool TTaskCommands::ReadOptions(const std::vector<std::string>& AArgs, TOptions& AOptions) {
    std::optional<std::string> passwordEnv;
    bool passwordStdin = false;
    std::vector<std::string> seen;
    for (size_t i = 0; i < AArgs.size(); ++i) {
        std::string option = AArgs[i];
        std::optional<std::string> value;
        if (!StartsWith(option, "--")) {
            UsageError(FErr, "Beklenmeyen değer: " + option + " (seçenekler -- ile başlar).");
            return false;
        }
        // Cut at the first equals sign, so the value may hold more of them: "--name=a=b" gives the
        // option "--name" and the value "a=b".
        if (size_t equals = option.find('='); equals != std::string::npos) {
            value = option.substr(equals + 1);
            option.resize(equals);
        }
        const bool flag = OneOf(option, kFlagOptions);
        if (!flag && !OneOf(option, kValueOptions)) {
            UsageError(FErr, "Bilinmeyen seçenek: " + option);
            return false;
        }
        // seen holds the names without "=value", so "--port=1433 --port 1434" is caught as a
        // repeat. The two list options collect their values instead.
        if (option != "--database" && option != "--destination" &&
            std::find(seen.begin(), seen.end(), option) != seen.end()) {
            UsageError(FErr, option + " yalnızca bir kez verilebilir.");
            return false;
        }
        seen.push_back(option);
        if (flag) {
            // "--windows-auth=no" must not pass as a yes, so a flag with any value is refused.
            if (value) {
                UsageError(FErr, option + " bir değer almaz.");
                return false;
            }
            (option == "--windows-auth" ? AOptions.WindowsAuth : passwordStdin) = true;
            continue;
        }
        if (!value) {
            // A following word that starts with "--" is taken as the next option, not as the
            // value: in "--name --port 5432" the name is missing. A value that really starts so
            // can be given as "--name=--x".
            if (i + 1 >= AArgs.size() || StartsWith(AArgs[i + 1], "--")) {
                UsageError(FErr, option + " bir değer ister.");
                return false;
            }
            // Moves i past the value so that the loop does not read it as an option.
            value = AArgs[++i];
        }
        // Each value checked as it is read, in the words of the part that
        // knows the rule.
        try {
            if (option == "--name") {
                AOptions.Name = Trim(*value);
            } else if (option == "--type") {
                const TEngineRow* row = EngineRowByKey(*value);
                if (row == nullptr) {
                    UsageError(FErr, "Bilinmeyen veritabanı türü: " + *value + " (" + EngineKeyList() + ")");
                    return false;
                }
                AOptions.Type = row->Type;
            } else if (option == "--host") {
                AOptions.Host = Trim(*value);
            } else if (option == "--port") {
                int32_t port = 0;
                if (!TryStrToInt(Trim(*value), port) || port < 1 || port > 65535) {
                    UsageError(FErr, "Geçersiz port: " + *value + " (1 ile 65535 arasında bir sayı olmalı)");
                    return false;
                }
                AOptions.Port = port;
            } else if (option == "--user") {
                AOptions.User = Trim(*value);
            } else if (option == "--password-env") {
                passwordEnv = *value;
            } else if (option == "--database") {
                // Creates the list at the first use, which sets "not given" apart from a list;
                // later uses append to it.
                if (!AOptions.Databases) {
                    AOptions.Databases.emplace();
                }
                // A refused name arrives as an exception and is printed by the handler at the end
                // of the chain.
                AOptions.Databases->push_back(task_editor::CheckedDatabaseName(*value));
            } else if (option == "--target") {
                // A relative folder is taken from where the command was given:
                // a timer runs the backup from another folder.
                std::string target = Trim(*value);
                std::error_code ec;
                std::filesystem::path path = PathFromUtf8(target);
                // An empty path counts as relative too; the test leaves it empty instead of
                // resolving it against the current folder.
                if (!target.empty() && path.is_relative()) {
                    std::filesystem::path absolute = std::filesystem::absolute(path, ec);
                    if (!ec) {
                        // Resolves dots without looking at the disk: given in /srv, "../bak/./x"
                        // becomes "/bak/x". If the absolute path cannot be formed, the text stays
                        // as typed.
                        target = PathToUtf8(absolute.lexically_normal());
                    }
                }
                AOptions.Target = target;
            } else if (option == "--schedule") {
                if (*value == "off") {
                    // An empty text, unlike an option not given, makes ApplyOptions switch the
                    // schedule off and clear its expression.
                    AOptions.Schedule = std::string();
                } else {
                    TScheduler::CheckExpression(*value);
                    // Stored as the task editor writes it, so both read it alike.
                    TScheduleFields fields;
                    ReadScheduleExpression(*value, fields);
                    AOptions.Schedule = BuildScheduleExpression(true, fields);
                }
            } else if (option == "--stall-timeout") {
                AOptions.StallTimeout = task_editor::ParseStallTimeout(*value);
            } else if (option == "--backup-type") {
                // The starting value is just a place for the parser to write to; it is not used
                // when the key is refused.
                TBackupType type = TBackupType::Full;
                if (!ParseBackupTypeKey(*value, type)) {
                    UsageError(FErr, "--backup-type full, diff ya da log ister: " + *value);
                    return false;
                }
                AOptions.BackupType = type;
            } else if (option == "--destination") {
                if (!AOptions.Destinations) {
                    AOptions.Destinations.emplace();
                }
                AOptions.Destinations->push_back(Trim(*value));
            } else if (option == "--restore-test") {
                TRestoreTestMode mode = TRestoreTestMode::Off;
                if (!ParseRestoreTestModeKey(*value, mode)) {
                    UsageError(FErr, "--restore-test off, each ya da weekly ister: " + *value);
                    return false;
                }
                AOptions.RestoreTest = mode;
            } else if (option == "--keep-local") {
                // Has to come before the "--keep-" prefix test below, which would otherwise take
                // it for a count and send it to KeepMonthly.
                if (SameTextAscii(*value, "yes") || SameTextAscii(*value, "no")) {
                    AOptions.KeepLocal = SameTextAscii(*value, "yes");
                } else {
                    UsageError(FErr, option + " yes ya da no ister: " + *value);
                    return false;
                }
            } else if (StartsWith(option, "--keep-")) {
                // The last case takes whatever is left, which is --keep-monthly as long as
                // kValueOptions has no other "--keep-" count. Another one needs its own line here.
                std::optional<int>& target = option == "--keep-last"     ? AOptions.KeepLast
                                             : option == "--keep-days"   ? AOptions.KeepDays
                                             : option == "--keep-daily"  ? AOptions.KeepDaily
                                             : option == "--keep-weekly" ? AOptions.KeepWeekly
                                                                         : AOptions.KeepMonthly;
                int32_t count = 0;
                // Tested in this order because count holds a number to compare only after the text
                // was read as one.
                if (!TryStrToInt(Trim(*value), count) || count < 0 || count > kMaxRetentionCount) {
                    UsageError(FErr, option + " 0 ile " + std::to_string(kMaxRetentionCount) +
                                         " arasında bir sayı ister (0: kapalı): " + *value);
                    return false;
                }
                target = count;
            } else if (option == "--compress" || option == "--enabled" || option == "--encrypt") {
                std::optional<bool>& target = option == "--compress"  ? AOptions.Compress
                                              : option == "--enabled" ? AOptions.Enabled
                                                                      : AOptions.Encrypt;
                if (SameTextAscii(*value, "yes")) {
                    target = true;
                } else if (SameTextAscii(*value, "no")) {
                    target = false;
                } else {
                    UsageError(FErr, option + " yes ya da no ister: " + *value);
                    return false;
                }
            }
        } catch (const std::exception& e) {
            // Shown as thrown, without the usage error around it, because the thrower's text
            // already says what is wrong with the value.
            FErr << e.what() << "\n";
            return false;
        }
    }
    // A sealed task needs the key its runs seal to; made once, by key init.
    if (AOptions.Encrypt.value_or(false)) {
        // Only "--encrypt yes" asks for the key. An edit that leaves the option out is not checked
        // here, even when the task is already encrypted.
        if (std::optional<std::string> refusal = task_editor::SealingRefusal(
                true, TSealKeys().Exists(), task_editor::TSealKeyPlace::CommandLine)) {
            FErr << *refusal << "\n";
            return false;
        }
    }
    if (passwordEnv && passwordStdin) {
        UsageError(FErr, "--password-env ile --password-stdin birlikte verilemez.");
        return false;
    }
    if (passwordEnv) {
        AOptions.Password = platform::GetEnv(*passwordEnv);
        // Only an unset variable is refused; one that is set but empty gives an empty password, as
        // when a stored one is to be cleared.
        if (!AOptions.Password) {
            FErr << "\"" << *passwordEnv << "\" ortam değişkeni tanımlı değil; şifre okunamadı.\n";
            return false;
        }
    }
    if (passwordStdin) {
        std::string line;
        // Takes the first line only. An empty line is a valid, empty password; the read fails only
        // when the input ends before giving anything.
        if (!std::getline(FIn, line)) {
            FErr << "Standart girişten şifre okunamadı (giriş boş).\n";
            return false;
        }
        // Input with Windows line ends leaves a carriage return behind, which would become part of
        // the password: "abc\r" is kept as "abc". Blanks are not trimmed, since they may belong to
        // it.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        AOptions.Password = line;
    }
    return true;
}

// Lays the given options over ATask and then checks the task as a whole, so that a new value is
// also tested against the stored ones. ATask is changed along the way and may be half done when
// this returns false: pass a copy, as Edit does, never the stored task. AWasWindowsAuth tells
// whether the task signed in with the Windows account before this change.
bool TTaskCommands::ApplyOptions(const TOptions& AOptions, TBackupTask& ATask, bool AWasWindowsAuth) {
    if (AOptions.Name) {
        ATask.SetTaskName(*AOptions.Name);
    }
    // Set before everything that asks for the engine below: the backup type, the form checks and
    // the sign-in rules must see the new type.
    if (AOptions.Type) {
        ATask.SetDatabaseType(*AOptions.Type);
    }
    if (AOptions.BackupType) {
        if (*AOptions.BackupType != TBackupType::Full &&
            !task_editor::BackupTypeChoosable(ATask.DatabaseType())) {
            FErr << task_editor::kBackupTypeOnlySqlServer << "\n";
            return false;
        }
        ATask.SetBackupType(*AOptions.BackupType);
    } else if (!task_editor::BackupTypeChoosable(ATask.DatabaseType())) {
        // A task moved off SQL Server takes the only type its new engine has.
        ATask.SetBackupType(TBackupType::Full);
    }
    // A working copy: the connection goes back into the task at the very end, after the sign-in
    // rules have passed or cleared the login.
    TConnectionInfo info = ATask.ConnectionInfo();
    if (AOptions.Host) {
        info.Host = *AOptions.Host;
    }
    if (AOptions.Port) {
        info.Port = *AOptions.Port;
    }
    if (AOptions.User) {
        info.Username = *AOptions.User;
    }
    if (AOptions.Password) {
        info.Password = *AOptions.Password;
    }
    if (AOptions.Databases) {
        // Cleared first, so the given names replace the stored list.
        ATask.DatabaseList().Clear();
        for (const std::string& name : *AOptions.Databases) {
            ATask.DatabaseList().Add(name);
        }
    }
    if (AOptions.Target) {
        ATask.SetBackupPath(*AOptions.Target);
    }
    if (AOptions.Compress) {
        ATask.SetCompressBackup(*AOptions.Compress);
    }
    if (AOptions.Enabled) {
        ATask.SetEnabled(*AOptions.Enabled);
    }
    if (AOptions.StallTimeout) {
        ATask.SetStallTimeoutSeconds(*AOptions.StallTimeout);
    }
    if (AOptions.Encrypt) {
        ATask.SetEncryptBackup(*AOptions.Encrypt);
    }
    TRetentionSettings retention = ATask.Retention();
    // Pairs each option with its place in the local copy, so one loop replaces five tests. With
    // stored counts of 7 last and 30 days, "--keep-days 0" changes only the days and leaves 7.
    for (const auto& [given, stored] : {std::pair{AOptions.KeepLast, &retention.KeepLast},
                                        std::pair{AOptions.KeepDays, &retention.KeepDays},
                                        std::pair{AOptions.KeepDaily, &retention.KeepDaily},
                                        std::pair{AOptions.KeepWeekly, &retention.KeepWeekly},
                                        std::pair{AOptions.KeepMonthly, &retention.KeepMonthly}}) {
        if (given) {
            *stored = *given;
        }
    }
    ATask.SetRetention(retention);
    // Runs even when no keep option was given, because a changed backup type can clash with counts
    // stored earlier. It needs the final type, which was set above.
    if (std::optional<std::string> refusal = task_editor::RetentionRefusal(retention, ATask.BackupType())) {
        FErr << *refusal << "\n";
        return false;
    }
    if (AOptions.Destinations) {
        // Adding checks its options before it takes the guard: the names are
        // looked up in a read of the stores of its own then.
        TStoreSession lookup;
        // Edit has its stores open by now and they are used as they are. Add has none yet, so they
        // are opened here without the guard and without creating a config.json; the IDs are copied
        // out before lookup closes them.
        TStoreSession& session = FSession->Config() != nullptr ? *FSession : lookup;
        if (&session == &lookup && !lookup.OpenStores(false, FErr)) {
            return false;
        }
        const TConfigManager* config = session.Config(); // none yet: no destination either
        std::vector<std::string> ids;
        for (const std::string& name : *AOptions.Destinations) {
            // Only a lone "none" clears the list. Next to other names it is looked up like any
            // destination, so "none" mixed with real names does not wipe them.
            if (SameTextAscii(name, "none") && AOptions.Destinations->size() == 1) {
                break; // the task copies nowhere from now on
            }
            const TDestination* destination =
                config != nullptr ? config->GetDestinationByName(name) : nullptr;
            if (destination == nullptr) {
                std::vector<std::string> names;
                if (config != nullptr) {
                    for (const TDestination& known : config->Destinations()) {
                        names.push_back(known.Name);
                    }
                }
                FErr << "\"" << name << "\" adında bir hedef yok."
                     << (names.empty() ? std::string(" Önce kestrivo-cli dest add ile bir hedef ekleyin.")
                                       : " Kayıtlı hedefler: " + JoinNames(names, ", "))
                     << "\n";
                return false;
            }
            // Two names that lead to the same destination are stored once, in the place of the
            // first, so a backup is not listed twice for it.
            if (std::find(ids.begin(), ids.end(), destination->ID) == ids.end()) {
                ids.push_back(destination->ID);
            }
        }
        // Reached only when every name was found; one unknown name refuses the whole list.
        ATask.SetDestinations(ids);
    }
    if (AOptions.KeepLocal) {
        ATask.SetKeepLocal(*AOptions.KeepLocal);
    }
    if (AOptions.RestoreTest) {
        ATask.SetRestoreTest(*AOptions.RestoreTest);
    }
    // Tested on the combined result, whichever option led there: "--destination none" on a task
    // that keeps no local copy is refused just like "--keep-local no" on a task without
    // destinations. Otherwise no copy of a backup would remain.
    if (ATask.Destinations().empty() && !ATask.KeepLocal()) {
        FErr << "Hedefi olmayan bir görev yerel kopyayı saklamak zorundadır (--keep-local no yalnızca "
                "--destination ile)."
             << "\n";
        return false;
    }
    if (AOptions.Schedule) {
        // The switch and the text are set together, so "off" leaves neither an active schedule nor
        // an old expression behind.
        ATask.SetScheduleEnabled(!AOptions.Schedule->empty());
        ATask.SetScheduleExpression(*AOptions.Schedule);
    }

    // The values are put in the shape of the task editor's form so that ValidateTaskValues can
    // apply the window's rules here as well. They come from the task and from info, after all
    // options, and not from the options themselves.
    task_editor::TTaskFormValues values;
    values.TaskName = ATask.TaskName();
    values.Server = info.Host;
    values.BackupPath = ATask.BackupPath();
    values.CheckedDatabases = static_cast<int>(ATask.DatabaseList().Count());
    for (std::size_t i = 0; i < ATask.DatabaseList().Count(); ++i) {
        values.DatabaseNames.push_back(ATask.DatabaseList()[i]);
    }
    values.DBType = ATask.DatabaseType();
    values.Port = info.Port;
    values.Username = info.Username;
    // SQL Server's sign-in has its own, fuller messages below.
    values.UseWindowsAuth = task_editor::UsesWindowsSignIn(ATask.DatabaseType());
    values.ScheduleEnabled = ATask.ScheduleEnabled();
    try {
        TScheduleFields fields;
        if (ReadScheduleExpression(ATask.ScheduleExpression(), fields)) {
            values.ScheduleType = fields.TypePosition;
            // The form counts its list from zero: day 15 of the month is index 14.
            values.DayOfMonthIndex = fields.DayOfMonth - 1;
        }
    } catch (const std::exception& e) {
        // Only an expression stored earlier can be unreadable here.
        FErr << "Görevin kayıtlı zamanlaması okunamadı (" << e.what() << "); --schedule ile yeniden verin.\n";
        return false;
    }
    if (std::optional<task_editor::TValidationProblem> problem = task_editor::ValidateTaskValues(values)) {
        FErr << problem->Message << "\n";
        return false;
    }

    // SQL Server signs in with a SQL Server login or with the Windows account
    // (stored as no user name); every other server with a user and password.
    const bool sqlServer = task_editor::UsesWindowsSignIn(ATask.DatabaseType());
    // Three cases follow: Windows sign-in asked for, a SQL Server task without a user name, and
    // all others, which keep the login as it is.
    if (AOptions.WindowsAuth) {
        if (!sqlServer) {
            FErr << "--windows-auth yalnızca SQL Server (mssql) görevleri içindir; "
                 << DatabaseTypeToString(ATask.DatabaseType())
                 << " sunucusuna kullanıcı adı ve şifreyle bağlanılır.\n";
            return false;
        }
        // An empty --user agrees with Windows sign-in and passes. A password is refused even when
        // empty, since giving the option at all contradicts the flag.
        if ((AOptions.User && !AOptions.User->empty()) || AOptions.Password) {
            FErr << "--windows-auth ile kullanıcı adı ya da şifre birlikte verilemez: Windows kimlik "
                    "doğrulamasında SQL Server oturumu kullanılmaz.\n";
            return false;
        }
        // The empty user name is what marks Windows sign-in, so a login stored earlier has to go,
        // and its password with it.
        info.Username.clear();
        info.Password.clear();
    } else if (sqlServer && info.Username.empty()) {
        // Covers a new password without a user, and also an edit that empties the user name while
        // a password is still stored.
        if (!info.Password.empty()) {
            FErr << "SQL Server'da şifre bir kullanıcı adıyla (--user) verilir; Windows kimlik doğrulaması "
                    "için --windows-auth verin.\n";
            return false;
        }
        // A missing user name is accepted silently only when the task already signed in with
        // Windows, so an edit of the target alone passes. A new task, or one moved over from
        // another engine, has to say which sign-in it wants.
        if (!AWasWindowsAuth) {
            FErr << "SQL Server görevi için --user (SQL Server oturumu) ya da --windows-auth (Windows kimlik "
                    "doğrulaması) verin.\n";
            return false;
        }
    }
    // Derived from the engine and the host, so it is computed again once both are final; an old
    // one could belong to the previous server.
    info.ServiceName = ServerToServiceName(ATask.DatabaseType(), info.Host);
    ATask.SetConnectionInfo(info);
    return true;
}

// Has to come before OpenStores in a command that writes, so that the stores are read while no
// other holder of the guard can change them.
bool TTaskCommands::TakeGuard() {
    return FSession->TakeGuard(FErr, "görevler");
}

bool TTaskCommands::OpenStores(bool ACreate) {
    return FSession->OpenStores(ACreate, FErr);
}

// AExcept is the task being edited, which may keep its own name. It is compared by address, so it
// must be the pointer from the store: a copy's address would match nothing and the task would
// clash with itself.
bool TTaskCommands::NameTaken(const std::string& AName, const TBackupTask* AExcept) {
    for (TBackupTask* task : TasksNamed(FSession->Config(), AName)) {
        if (task != AExcept) {
            // The store's own words for the same refusal.
            FErr << "\"" << AName << "\" adında bir görev zaten mevcut!\n";
            return true;
        }
    }
    return false;
}

// Encrypts the password and decrypts it again before anything is saved; only an identical text
// passes. The stores must be open, since the key belongs to their TAuthManager.
bool TTaskCommands::Protectable(const std::string& APassword) {
    // A protection that fails gives an empty text, which the store would keep
    // in the password's place without a word.
    const TAuthManager& auth = *FSession->Auth();
    // An empty password has nothing to protect and is let through, as with Windows sign-in.
    if (APassword.empty() || auth.DecryptData(auth.EncryptData(APassword)) == APassword) {
        return true;
    }
    FErr << "Şifre bu kullanıcı için korunamadı (anahtar dosyası okunamıyor ya da yazılamıyor olabilir); "
            "hiçbir şey değiştirilmedi.\n";
    return false;
}

// Runs a change of the store and turns what it throws into a message and false. The callers print
// success only after true.
bool TTaskCommands::Saved(const std::function<void()>& AChange) {
    try {
        AChange();
        return true;
    } catch (const std::exception& e) {
        FErr << "Konfigürasyon kaydedilemedi: " << e.what() << "\n";
        return false;
    }
}

// Builds and checks the new task completely before taking the guard, so a wrong command is refused
// without waiting on or disturbing other work. What depends on the stored tasks, such as the name,
// is checked afterwards, under the guard.
int TTaskCommands::Add(const std::vector<std::string>& AArgs) {
    TOptions options;
    if (!ReadOptions(AArgs, options)) {
        return TKestrivoCli::kExitUsage;
    }
    // The one option needed before ApplyOptions: the connection's starting values below come from
    // the engine's row.
    if (!options.Type) {
        return UsageError(FErr, "--type verilmedi (" + EngineKeyList() + ").");
    }
    TBackupTask task;
    TConnectionInfo info;
    info.Host = "localhost"; // as the task editor proposes
    info.DatabaseName = EngineRow(*options.Type).ConnectionDatabase;
    task.SetConnectionInfo(info);
    // False because a new task has no earlier Windows sign-in to carry on, so SQL Server needs
    // --user or --windows-auth.
    if (!ApplyOptions(options, task, false)) {
        return TKestrivoCli::kExitUsage;
    }
    if (!TakeGuard()) {
        return TKestrivoCli::kExitBusy;
    }
    if (!OpenStores(true)) {
        return TKestrivoCli::kExitUsage;
    }
    TConfigManager& config = *FSession->Config();
    // Only now can the answer be relied on: with the guard held, no other command can add the same
    // name before this one saves.
    if (NameTaken(task.TaskName(), nullptr)) {
        return TKestrivoCli::kExitUsage;
    }
    if (!Protectable(task.ConnectionInfo().Password)) {
        return TKestrivoCli::kExitUsage;
    }
    // Computed before the task is handed over, so the copy that is saved already knows its next
    // run.
    TScheduler::UpdateTaskNextRun(task);
    const std::string name = task.TaskName();
    const TDateTime nextRun = task.NextBackupTime();
    // The store gets its own copy, owned by the pointer passed to it; the local task is not the
    // stored one.
    if (!Saved([&] { config.AddTask(std::make_unique<TBackupTask>(task)); })) {
        return TKestrivoCli::kExitUsage;
    }
    LogInfo("Görevler", "Görev komut satırından eklendi", name);
    FOut << "\"" << name << "\" görevi eklendi.";
    if (nextRun > 0) {
        FOut << " Sonraki yedekleme: " << TimeText(nextRun);
    }
    FOut << "\n";
    return TKestrivoCli::kExitOk;
}

// The common start of Edit and Remove: guard, stores, then the task by name. The pointer belongs
// to the store and lives no longer than the stored task. ACode is meaningful only with nullptr.
TBackupTask* TTaskCommands::TaskToChange(const std::string& AName, int& ACode) {
    if (!TakeGuard()) {
        ACode = TKestrivoCli::kExitBusy;
        return nullptr;
    }
    // Set ahead for both failures below, and left so on success too; callers therefore return
    // their own code once they have a task.
    ACode = TKestrivoCli::kExitUsage;
    if (!OpenStores(false)) {
        return nullptr;
    }
    return FindTaskOrSay(FSession->Config(), AName, FErr);
}

// Changes a copy and writes it over the stored task only when every check has passed. Options are
// read before the guard is taken; everything that needs the stored task comes after it.
int TTaskCommands::Edit(const std::string& AName, const std::vector<std::string>& AArgs) {
    TOptions options;
    if (!ReadOptions(AArgs, options)) {
        return TKestrivoCli::kExitUsage;
    }
    if (!options.Any()) {
        return UsageError(FErr, "task edit değiştirilecek en az bir seçenek ister.");
    }
    int code = TKestrivoCli::kExitOk;
    TBackupTask* stored = TaskToChange(AName, code);
    if (stored == nullptr) {
        return code;
    }
    // Work goes on in a copy, so a refusal halfway through ApplyOptions leaves the stored task as
    // it was.
    TBackupTask edited = *stored;
    // Read from the stored task, before a new type or user is applied. The engine is part of the
    // test: another engine's task with no user name did not use Windows sign-in, so moving it to
    // SQL Server must not select that silently.
    const bool wasWindowsAuth =
        task_editor::UsesWindowsSignIn(stored->DatabaseType()) && stored->ConnectionInfo().Username.empty();
    // The name is checked after ApplyOptions, when a new one has been set, and stored is excepted
    // so that an unchanged name passes.
    if (!ApplyOptions(options, edited, wasWindowsAuth) || NameTaken(edited.TaskName(), stored)) {
        return TKestrivoCli::kExitUsage;
    }
    if (!Protectable(edited.ConnectionInfo().Password)) {
        return TKestrivoCli::kExitUsage;
    }
    if (options.Schedule || options.Enabled) {
        // A new plan from now; other changes leave a missed run to be made up.
        TScheduler::UpdateTaskNextRun(edited);
    }
    // Copied now, because the assignment below overwrites the stored name and the log line wants
    // both.
    const std::string oldName = stored->TaskName();
    if (!Saved([&] {
            *stored = edited;
            // The assignment changes the task in memory; this call hands the change to the store,
            // and an exception from it ends in Saved.
            FSession->Config()->UpdateTask(*stored);
        })) {
        return TKestrivoCli::kExitUsage;
    }
    LogInfo("Görevler", "Görev komut satırından güncellendi",
            oldName == edited.TaskName() ? oldName : oldName + " -> " + edited.TaskName());
    FOut << "\"" << edited.TaskName() << "\" görevi güncellendi.\n";
    return TKestrivoCli::kExitOk;
}

// Deletes by ID, so another task cannot be hit through its name.
int TTaskCommands::Remove(const std::string& AName) {
    int code = TKestrivoCli::kExitOk;
    TBackupTask* stored = TaskToChange(AName, code);
    if (stored == nullptr) {
        return code;
    }
    // Name and ID are copied because stored belongs to the store and must not be used once
    // DeleteTask has run.
    const std::string name = stored->TaskName();
    const std::string id = stored->TaskID();
    if (!Saved([&] { FSession->Config()->DeleteTask(id); })) {
        return TKestrivoCli::kExitUsage;
    }
    LogInfo("Görevler", "Görev komut satırından silindi", name);
    FOut << "\"" << name << "\" görevi silindi.\n";
    return TKestrivoCli::kExitOk;
}

int TTaskCommands::Show(const std::string& AName, bool AJson) {
    // Only reads: no guard and no log, like the task list.
    if (!OpenStores(false)) {
        return TKestrivoCli::kExitUsage;
    }
    const TBackupTask* task = FindTaskOrSay(FSession->Config(), AName, FErr);
    if (task == nullptr) {
        return TKestrivoCli::kExitUsage;
    }
    if (AJson) {
        // A task was found, so the configuration it came from is open and can be dereferenced.
        PrintJson(FOut, TaskJson(*task, *FSession->Config()));
        return TKestrivoCli::kExitOk;
    }
    const TConnectionInfo& info = task->ConnectionInfo();
    std::string user = info.Username;
    if (user.empty()) {
        user = task_editor::UsesWindowsSignIn(task->DatabaseType()) ? "Windows kimlik doğrulaması" : "-";
    }
    // The order of these lines matters: the backup type is inserted by position below.
    std::vector<std::pair<std::string, std::string>> fields = {
        {"Görev Adı", task->TaskName()},
        {"Veritabanı Türü",
         DatabaseTypeToString(task->DatabaseType()) + " (" + EngineRow(task->DatabaseType()).Key + ")"},
        {"Sunucu", info.Host},
        {"Port", info.Port > 0 ? std::to_string(info.Port) : "varsayılan"},
        {"Kullanıcı", user},
        {"Şifre", info.Password.empty() ? "yok" : "kayıtlı"},
        {"Veritabanları", JoinNames(task->DatabaseList().Items(), ", ")},
        {"Hedef Klasör", task->BackupPath()},
        {"Sıkıştırma", task->CompressBackup() ? "evet" : "hayır"},
        {"Şifreleme", task->EncryptBackup() ? "evet (age)" : "hayır"},
        {"Görev", task->Enabled() ? "aktif" : "pasif"},
        {"Takılma Süresi", task_editor::StallTimeoutText(task->StallTimeoutSeconds())},
        {"Saklama", RetentionText(task->Retention())},
        {"Hedefler", task->Destinations().empty()
                         ? "yok"
                         : JoinNames(DestinationNames(*task, *FSession->Config()), ", ")},
        {"Yerel Kopya", task->KeepLocal() ? "saklanır" : "hedeflere yüklendikten sonra silinir"},
        {"Geri Yükleme Testi", task_editor::RestoreTestText(task->RestoreTest())},
        {"Zamanlama", DescribeSchedule(*task)},
    };
    if (task_editor::BackupTypeChoosable(task->DatabaseType())) {
        // Position 9 is counted from zero: compression stands at 8 and encryption at 9, so the new
        // line lands between them. Adding or removing a line above that point means changing the
        // number.
        fields.insert(fields.begin() + 9, {"Yedek Türü", task_editor::BackupTypeText(task->BackupType())});
    }
    // The description above is for people; this adds the stored expression itself, and only for a
    // schedule that is on.
    if (task->ScheduleEnabled() && !task->ScheduleExpression().empty()) {
        fields.emplace_back("Zamanlama İfadesi", task->ScheduleExpression());
    }
    fields.emplace_back("Son Başarılı Yedek", TimeText(task->LastSuccessTime()));
    fields.emplace_back("Son Deneme", cli::LastRunText(*task));
    if (task->LastRunFailed()) {
        fields.emplace_back("Son Hata", task->LastError());
    }
    fields.emplace_back("Sonraki Yedekleme", TimeText(task->NextBackupTime()));
    PrintFields(FOut, fields);
    return TKestrivoCli::kExitOk;
}

// Prints all stored tasks as one JSON array. It reads without the guard, so it also works while
// the window is open.
int TTaskCommands::ListJson() {
    if (!OpenStores(false)) {
        return TKestrivoCli::kExitUsage;
    }
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    // Without a config.json there are no tasks: the output is then an empty array and the exit
    // code 0, so a script can parse it as usual.
    if (FSession->Config()) {
        for (const TBackupTask* task : FSession->Config()->GetAllTasks()) {
            list.push_back(TaskJson(*task, *FSession->Config()));
        }
    }
    PrintJson(FOut, list);
    return TKestrivoCli::kExitOk;
}

} // namespace cli
