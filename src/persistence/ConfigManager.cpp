/*
 * Keeps the backup tasks, destinations, mail settings and general settings in memory and mirrors
 * them in one JSON file. Loading turns the file into objects, passing secrets through the auth
 * manager's DecryptData; saving builds the whole document again from memory and passes them
 * through EncryptData. Changes to tasks, destinations and mail settings are saved at once, while a
 * changed general setting waits in memory for Save or for the next change that saves. The lookups
 * hand out raw pointers into the store, and a load that succeeds replaces what they point to. The
 * two conversion directions must agree on member names and on defaults, because some members are
 * left out of the file when they hold their default.
 */
#include "persistence/ConfigManager.h"

#include "core/JsonText.h"
#include "core/KestrivoError.h"
#include "core/StrUtils.h"
#include "logging/Logger.h"
#include "platform/Guid.h"
#include "security/AuthManager.h"

#include <algorithm>

namespace {
constexpr const char* kCategory = "Konfigürasyon";

// A date-time member: a number is the value itself; any other value is read
// as a date-time text in the user's format and stays 0 when it is none. A
// number that is no date (1e308) is no date either.
TDateTime ReadDateTime(const TJson& object, const char* key) {
    const TJson* member = FindJsonMember(object, key);
    if (member == nullptr || member->is_null()) {
        return 0;
    }
    // The number form is what TaskToJSON writes, so a file this class saved comes back through
    // this branch; the text form below serves other files.
    if (member->is_number()) {
        TDateTime value = member->get<double>();
        return IsValidDateTime(value) ? value : 0;
    }
    TDateTime value = 0;
    // The parser's success decides, not what it left in value, so text that only starts like a
    // date still gives 0.
    return TryStrToDateTime(JsonValueText(*member), UserFormatSettings(), value) ? value : 0;
}

// Tasks stored before retention existed have no members: every rule off. A
// hand-edited value that is no count in range turns retention off for the
// task altogether, since dropping one rule alone could delete backups
// another rule was meant to keep.
TRetentionSettings ReadRetention(const TJson& object) {
    // Every path out gives either the complete set of rules or none, never the part that happened
    // to be read before an error.
    TRetentionSettings settings;
    // Pairs each key with the field it fills, so one loop applies the same range check to all five
    // rules. The pointers go into the local settings object and are not used after this function
    // returns.
    const std::pair<const char*, int*> members[] = {{"keep_last", &settings.KeepLast},
                                                    {"keep_days", &settings.KeepDays},
                                                    {"keep_daily", &settings.KeepDaily},
                                                    {"keep_weekly", &settings.KeepWeekly},
                                                    {"keep_monthly", &settings.KeepMonthly}};
    for (const auto& [key, value] : members) {
        try {
            *value = JsonReadInt(object, key, 0);
        } catch (const EKestrivoError&) {
            // A fresh object is returned instead of settings, which may be half filled by now.
            // With keep_last 5 and keep_days "x", KeepLast already holds 5 when keep_days throws,
            // and returning settings would apply that rule alone.
            return {};
        }
        // Both ends are allowed: 0 means the rule is off, and kMaxRetentionCount itself still
        // counts as in range.
        if (*value < 0 || *value > kMaxRetentionCount) {
            return {};
        }
    }
    return settings;
}
// An array member that files of earlier versions lack: empty then.
const TJson& OptionalArray(const TJson& object, const char* key) {
    // Static because the function returns a reference: a local array would be gone before the
    // caller's loop reads it.
    static const TJson empty = TJson::array();
    return JsonMemberAbsent(object, key) ? empty : JsonReadArray(object, key);
}
} // namespace

// Keeps only a pointer to the auth manager, which therefore has to outlive this object, since
// loads and saves go through it. An error thrown by LoadConfig or SaveConfig leaves the
// constructor too, so no object exists after a failed start.
TConfigManager::TConfigManager(const std::string& AConfigFile, TAuthManager& AAuthManager)
    : FConfigFile(AConfigFile), FAuthManager(&AAuthManager) {
    // Needed before the load, because LoadConfig can return early without touching the members,
    // and then these cleared settings are the ones in use.
    FMailSettings.Clear();
    RemoveStaleTemporaryFiles(FConfigFile);
    if (FileExists(FConfigFile)) {
        LoadConfig();
    } else {
        // These defaults are set only when there is no file. A file that exists but lacks one of
        // the keys does not get it added, and GetSetting then answers with its caller's default.
        FGeneralSettings["AutoStartWithWindows"] = "false";
        FGeneralSettings["MinimizeToTrayOnStart"] = "false";
        FGeneralSettings["ShowNotifications"] = "true";
        SaveConfig();
    }
    LogQuietly(llInfo, kCategory, "Konfigürasyon yöneticisi başlatıldı");
}

TConfigManager::~TConfigManager() = default;

// Everything is read into new objects first and taken over only when the
// whole file has read: a failed load leaves the store as it was, so the next
// save cannot drop what the file held.
void TConfigManager::LoadConfig() {
    try {
        std::string text = ReadTextFile(FConfigFile);
        std::optional<TJson> root = ParseJsonText(text);
        if (!root) {
            // Not JSON: start empty, but keep what the user wrote out of the
            // way of the next save.
            if (!Trim(text).empty()) {
                std::string aside = SetAsideUnreadableFile(FConfigFile);
                LogQuietly(llWarning, kCategory, "Konfigürasyon dosyası okunamadı, kenara alındı: " + aside);
            }
            // The members stay as they are: still empty when the constructor called, still the
            // previously loaded content after a Reload. A blank file ends here as well, but is
            // left in its place.
            return;
        }
        // Valid JSON of another shape, such as a bare array, is an error and not an empty start:
        // the file stays where it is and the caller gets the exception.
        if (!root->is_object()) {
            throw EKestrivoError("Konfigürasyon dosyası bir JSON nesnesi değil");
        }
        std::vector<std::unique_ptr<TBackupTask>> tasks;
        // One task that cannot be read fails the whole load, since nothing here catches an error
        // per item. Skipping it instead would let the next save, which writes only what is in
        // memory, remove it from the file.
        for (const TJson& item : JsonReadArray(*root, "tasks")) {
            if (!item.is_object()) {
                throw EKestrivoError("\"tasks\" alanının değeri geçersiz");
            }
            tasks.push_back(JSONToTask(item));
        }
        std::vector<TDestination> destinations;
        for (const TJson& item : OptionalArray(*root, "destinations")) {
            if (!item.is_object()) {
                throw EKestrivoError("\"destinations\" alanının değeri geçersiz");
            }
            destinations.push_back(JSONToDestination(item));
        }
        TMailSettings mail = JSONToMailSettings(JsonReadObject(*root, "mail_settings"));
        std::map<std::string, std::string> general;
        const TJson& generalJson = JsonReadObject(*root, "general_settings");
        // Each value is kept as text whatever its JSON type, so a number or boolean typed in by
        // hand is written back as a string by the next save.
        for (auto it = generalJson.begin(); it != generalJson.end(); ++it) {
            general[it.key()] = JsonValueText(it.value());
        }
        // The old tasks move into the local vector and are destroyed when it goes out of scope, so
        // pointers obtained earlier from GetTask, GetTaskByName or GetAllTasks dangle after a
        // successful load. The takeover comes after the last conversion, because a parsing error
        // must find the members unchanged.
        FTasks.swap(tasks);
        FDestinations.swap(destinations);
        FMailSettings = mail;
        FGeneralSettings.swap(general);
        LogQuietly(llInfo, kCategory, std::to_string(FTasks.size()) + " görev yüklendi");
    } catch (const std::exception& e) {
        // Logged here and passed on, so that the constructor and Reload do not mistake a failed
        // load for an empty configuration.
        LogQuietly(llError, kCategory, "Konfigürasyon yüklenemedi", e.what());
        throw;
    }
}

// Writes the complete store, not just the part that changed. The document starts empty, so a
// member of the existing file that this class does not know is not carried over.
void TConfigManager::SaveConfig() {
    TJson root = TJson::object();
    TJson& tasks = root["tasks"] = TJson::array();
    for (const auto& task : FTasks) {
        tasks.push_back(TaskToJSON(*task));
    }
    // Left out when there are none; LoadConfig reads the missing member as an empty list through
    // OptionalArray.
    if (!FDestinations.empty()) {
        TJson& destinations = root["destinations"] = TJson::array();
        for (const TDestination& destination : FDestinations) {
            destinations.push_back(DestinationToJSON(destination));
        }
    }
    root["mail_settings"] = MailSettingsToJSON();
    TJson& general = root["general_settings"] = TJson::object();
    for (const auto& [key, value] : FGeneralSettings) {
        general[key] = value;
    }
    // LoadConfig reads neither this member nor last_updated, so changing them has no effect on how
    // a file is loaded.
    root["version"] = "1.0";
    root["last_updated"] = FormatDateTime("yyyy-mm-dd hh:nn:ss", Now(), UserFormatSettings());
    // The tree and its text are finished before the file is touched, so an exception while
    // converting or encrypting leaves the previous file in place.
    ReplaceFileContent(FConfigFile, FormatJsonFile(root));
    LogQuietly(llInfo, kCategory, "Konfigürasyon kaydedildi");
}

// The counterpart of JSONToTask: a field added here has to be read there as well, with a default
// for files that do not have it yet, or it is lost at the next load.
TJson TConfigManager::TaskToJSON(const TBackupTask& ATask) const {
    const TConnectionInfo& info = ATask.ConnectionInfo();
    TJson connection = TJson::object();
    connection["host"] = info.Host;
    connection["service_name"] = info.ServiceName;
    connection["port"] = info.Port;
    connection["username"] = info.Username;
    // The task holds the password in the form DecryptData returned, so it has to be encrypted
    // again on each save; writing it directly would put it into the file as plain text.
    connection["password"] = FAuthManager->EncryptData(info.Password);
    connection["database_name"] = info.DatabaseName;

    TJson databases = TJson::array();
    for (const std::string& name : ATask.DatabaseList()) {
        databases.push_back(name);
    }

    TJson task = TJson::object();
    task["task_id"] = ATask.TaskID();
    task["task_name"] = ATask.TaskName();
    task["database_type"] = DatabaseTypeToString(ATask.DatabaseType());
    task["connection"] = std::move(connection);
    task["databases"] = std::move(databases);
    task["backup_path"] = ATask.BackupPath();
    task["compress_backup"] = ATask.CompressBackup();
    task["schedule_enabled"] = ATask.ScheduleEnabled();
    task["schedule_expression"] = ATask.ScheduleExpression();
    // Dates are written as plain numbers, independent of the user's date format, so they still
    // read back correctly after that format changes. 0 stands for no date.
    task["last_backup_time"] = ATask.LastBackupTime();
    task["last_success_time"] = ATask.LastSuccessTime();
    task["last_run_failed"] = ATask.LastRunFailed();
    task["last_error"] = ATask.LastError();
    task["next_backup_time"] = ATask.NextBackupTime();
    task["enabled"] = ATask.Enabled();
    task["stall_timeout_seconds"] = ATask.StallTimeoutSeconds();
    task["backup_type"] = BackupTypeKey(ATask.BackupType());
    task["encrypt_backup"] = ATask.EncryptBackup();
    // The five rules lie flat in the task object and are written even when 0, under the same keys
    // ReadRetention looks up.
    const TRetentionSettings& retention = ATask.Retention();
    task["keep_last"] = retention.KeepLast;
    task["keep_days"] = retention.KeepDays;
    task["keep_daily"] = retention.KeepDaily;
    task["keep_weekly"] = retention.KeepWeekly;
    task["keep_monthly"] = retention.KeepMonthly;
    // Written only when set, so a file without destinations keeps the layout
    // earlier versions wrote and read.
    if (!ATask.Destinations().empty()) {
        task["destinations"] = ATask.Destinations();
    }
    // Only the value that differs from the default is written: JSONToTask reads a missing
    // keep_local as true and a missing restore_test as off. Changing a default there would change
    // the meaning of files already saved.
    if (!ATask.KeepLocal()) {
        task["keep_local"] = false;
    }
    if (ATask.RestoreTest() != TRestoreTestMode::Off) {
        task["restore_test"] = RestoreTestModeKey(ATask.RestoreTest());
    }
    return task;
}

// Members read with a third argument may be missing and take that value. The others have no
// fallback here, and an error from reading them leaves this method and ends the whole load.
std::unique_ptr<TBackupTask> TConfigManager::JSONToTask(const TJson& AJSON) const {
    auto task = std::make_unique<TBackupTask>();
    task->SetTaskID(JsonReadString(AJSON, "task_id"));
    task->SetTaskName(JsonReadString(AJSON, "task_name"));
    task->SetDatabaseType(StringToDatabaseType(JsonReadString(AJSON, "database_type")));

    const TJson& connection = JsonReadObject(AJSON, "connection");
    TConnectionInfo info;
    info.Host = JsonReadString(connection, "host");
    info.ServiceName = JsonReadString(connection, "service_name", "");
    // An empty service name takes the host: with host "db1" and no service_name the task gets
    // "db1" for both, and the next save writes that into the file as if it had been entered.
    if (info.ServiceName.empty()) {
        info.ServiceName = info.Host;
    }
    info.Port = JsonReadInt(connection, "port");
    info.Username = JsonReadString(connection, "username");
    info.Password = FAuthManager->DecryptData(JsonReadString(connection, "password"));
    info.DatabaseName = JsonReadString(connection, "database_name", "");
    task->SetConnectionInfo(info);

    task->DatabaseList().Clear();
    for (const TJson& name : JsonReadArray(AJSON, "databases")) {
        task->DatabaseList().Add(JsonValueToString(name, "databases"));
    }
    task->SetBackupPath(JsonReadString(AJSON, "backup_path"));
    task->SetCompressBackup(JsonReadBool(AJSON, "compress_backup", true));
    task->SetScheduleEnabled(JsonReadBool(AJSON, "schedule_enabled", false));
    task->SetScheduleExpression(JsonReadString(AJSON, "schedule_expression", ""));
    task->SetLastBackupTime(ReadDateTime(AJSON, "last_backup_time"));
    // Files written before outcomes were kept lack these: nothing is known of
    // a success then, and the last run counts as not failed.
    task->SetLastSuccessTime(ReadDateTime(AJSON, "last_success_time"));
    task->SetLastOutcome(JsonReadBool(AJSON, "last_run_failed", false),
                         JsonReadString(AJSON, "last_error", ""));
    task->SetNextBackupTime(ReadDateTime(AJSON, "next_backup_time"));
    task->SetEnabled(JsonReadBool(AJSON, "enabled", true));
    // Stored before the limit existed, or out of its range: the default.
    int stall = kDefaultStallTimeoutSeconds;
    try {
        stall = JsonReadInt(AJSON, "stall_timeout_seconds", kDefaultStallTimeoutSeconds);
    } catch (const EKestrivoError&) {
        // a hand-edited value that is no number costs only the limit, not the task
    }
    // A value outside the range is replaced by the default, not moved to the nearest limit; the
    // two limits themselves are accepted.
    task->SetStallTimeoutSeconds(stall >= kMinStallTimeoutSeconds && stall <= kMaxStallTimeoutSeconds
                                     ? stall
                                     : kDefaultStallTimeoutSeconds);
    // Stored before the type existed: a full backup, as every run was then.
    // A type this version does not know costs the task nothing either.
    TBackupType type = TBackupType::Full;
    try {
        // The result of the parser is not looked at. An unknown key ends as Full because type was
        // set to that beforehand, which relies on the parser leaving its argument alone when it
        // does not recognise the key.
        ParseBackupTypeKey(JsonReadString(AJSON, "backup_type", "full"), type);
    } catch (const EKestrivoError&) {
        // a hand-edited value that is no text: full
    }
    task->SetBackupType(type);
    // Tasks stored before sealing existed keep their plain backups.
    task->SetEncryptBackup(JsonReadBool(AJSON, "encrypt_backup", false));
    task->SetRetention(ReadRetention(AJSON));
    std::vector<std::string> destinations;
    // The list holds destination IDs, not names, so renaming a destination leaves the tasks that
    // use it intact.
    for (const TJson& id : OptionalArray(AJSON, "destinations")) {
        destinations.push_back(JsonValueToString(id, "destinations"));
    }
    task->SetDestinations(destinations);
    task->SetKeepLocal(JsonReadBool(AJSON, "keep_local", true));
    // Stored before the test restore existed, or a mode this version does
    // not know: off, which costs the task nothing.
    TRestoreTestMode restoreTest = TRestoreTestMode::Off;
    try {
        // Works like the backup type above: the preset Off stands when the key is not recognised
        // or when reading it throws.
        ParseRestoreTestModeKey(JsonReadString(AJSON, "restore_test", "off"), restoreTest);
    } catch (const EKestrivoError&) {
        // a hand-edited value that is no text: off
    }
    task->SetRestoreTest(restoreTest);
    return task;
}

// Only the members of the destination's kind are written; secrets in
// protected form, like the tasks' passwords.
TJson TConfigManager::DestinationToJSON(const TDestination& ADestination) const {
    TJson item = TJson::object();
    item["id"] = ADestination.ID;
    item["name"] = ADestination.Name;
    item["type"] = DestinationKindKey(ADestination.Kind);
    // Fields belonging to another kind are dropped from the file, though not from memory. A
    // destination changed from S3 to Sftp may still carry its Bucket until the next load, which
    // then finds no such member and sets it empty.
    switch (ADestination.Kind) {
    case TDestinationKind::S3:
        item["endpoint"] = ADestination.Endpoint;
        item["region"] = ADestination.Region;
        item["bucket"] = ADestination.Bucket;
        item["prefix"] = ADestination.Prefix;
        item["access_key"] = ADestination.AccessKey;
        item["secret"] = FAuthManager->EncryptData(ADestination.Secret);
        item["path_style"] = ADestination.PathStyle;
        item["checksums"] = ADestination.Checksums;
        break;
    case TDestinationKind::Sftp:
        item["host"] = ADestination.Host;
        item["port"] = ADestination.Port;
        item["user"] = ADestination.User;
        item["password"] = FAuthManager->EncryptData(ADestination.Password);
        item["key_file"] = ADestination.KeyFile;
        item["key_passphrase"] = FAuthManager->EncryptData(ADestination.KeyPassphrase);
        item["host_key"] = ADestination.HostKey;
        item["path"] = ADestination.Path;
        break;
    case TDestinationKind::Folder:
        item["path"] = ADestination.Path;
        break;
    }
    return item;
}

// Reads the members of all kinds whatever the type says; those DestinationToJSON left out take
// their defaults, so no second switch has to be kept in step with the first.
TDestination TConfigManager::JSONToDestination(const TJson& AJSON) const {
    TDestination destination;
    destination.ID = JsonReadString(AJSON, "id");
    destination.Name = JsonReadString(AJSON, "name");
    // Unlike an unknown backup type this is an error that stops the load, because no kind could
    // stand in for it without changing where backups go.
    if (!ParseDestinationKindKey(JsonReadString(AJSON, "type"), destination.Kind)) {
        throw EKestrivoError("Bilinmeyen hedef türü: " + JsonReadString(AJSON, "type"));
    }
    destination.Endpoint = JsonReadString(AJSON, "endpoint", "");
    destination.Region = JsonReadString(AJSON, "region", "");
    destination.Bucket = JsonReadString(AJSON, "bucket", "");
    destination.Prefix = JsonReadString(AJSON, "prefix", "");
    destination.AccessKey = JsonReadString(AJSON, "access_key", "");
    // DecryptData is called even when the member is absent, as for a folder, and then receives the
    // default text, so it has to accept that.
    destination.Secret = FAuthManager->DecryptData(JsonReadString(AJSON, "secret", ""));
    destination.PathStyle = JsonReadBool(AJSON, "path_style", true);
    destination.Checksums = JsonReadBool(AJSON, "checksums", true);
    destination.Host = JsonReadString(AJSON, "host", "");
    // The default is the standard SSH port. Destinations of the other kinds get it too, since no
    // port is written for them.
    destination.Port = JsonReadInt(AJSON, "port", 22);
    destination.User = JsonReadString(AJSON, "user", "");
    destination.Password = FAuthManager->DecryptData(JsonReadString(AJSON, "password", ""));
    destination.KeyFile = JsonReadString(AJSON, "key_file", "");
    destination.KeyPassphrase = FAuthManager->DecryptData(JsonReadString(AJSON, "key_passphrase", ""));
    destination.HostKey = JsonReadString(AJSON, "host_key", "");
    destination.Path = JsonReadString(AJSON, "path", "");
    return destination;
}

TJson TConfigManager::MailSettingsToJSON() const {
    TJson mail = TJson::object();
    mail["smtp_host"] = FMailSettings.SMTPHost;
    mail["smtp_port"] = FMailSettings.SMTPPort;
    mail["username"] = FMailSettings.Username;
    mail["password"] = FAuthManager->EncryptData(FMailSettings.Password);
    mail["from_address"] = FMailSettings.FromAddress;
    mail["from_name"] = FMailSettings.FromName;
    mail["to_address"] = FMailSettings.ToAddress;
    mail["use_ssl"] = FMailSettings.UseSSL;
    mail["use_tls"] = FMailSettings.UseTLS;
    mail["enabled"] = FMailSettings.Enabled;
    return mail;
}

TMailSettings TConfigManager::JSONToMailSettings(const TJson& AJSON) const {
    TMailSettings mail;
    mail.Clear();
    mail.SMTPHost = JsonReadString(AJSON, "smtp_host", "");
    // With no members stored, the result is port 587 with use_tls on, use_ssl off and mail
    // disabled, so nothing counts as switched on until the user says so.
    mail.SMTPPort = JsonReadInt(AJSON, "smtp_port", 587);
    mail.Username = JsonReadString(AJSON, "username", "");
    mail.Password = FAuthManager->DecryptData(JsonReadString(AJSON, "password", ""));
    mail.FromAddress = JsonReadString(AJSON, "from_address", "");
    mail.FromName = JsonReadString(AJSON, "from_name", "");
    mail.ToAddress = JsonReadString(AJSON, "to_address", "");
    mail.UseSSL = JsonReadBool(AJSON, "use_ssl", false);
    mail.UseTLS = JsonReadBool(AJSON, "use_tls", true);
    mail.Enabled = JsonReadBool(AJSON, "enabled", false);
    return mail;
}

// Takes the pointer by rvalue reference, so ownership passes only at push_back. When the method
// returns false or throws for a duplicate name, the caller still owns the task and can correct it
// and try again.
bool TConfigManager::AddTask(std::unique_ptr<TBackupTask>&& ATask) {
    if (!ATask) {
        return false;
    }
    if (GetTaskByName(ATask->TaskName()) != nullptr) {
        throw EKestrivoError("\"" + ATask->TaskName() + "\" adında bir görev zaten mevcut!");
    }
    FTasks.push_back(std::move(ATask));
    // Read from the stored task because ATask is empty after the move.
    const std::string name = FTasks.back()->TaskName();
    SaveConfig();
    LogQuietly(llInfo, kCategory, "Yeni görev eklendi: " + name);
    return true;
}

// Finds the stored task by ID and copies the user's choices into it, so pointers others hold to it
// stay valid. Returns false without saving when the ID is unknown.
bool TConfigManager::UpdateTask(const TBackupTask& ATask) {
    TBackupTask* stored = GetTask(ATask.TaskID());
    if (stored == nullptr) {
        return false;
    }
    // The caller may have edited the stored task itself through the pointer from GetTask; there is
    // nothing to copy then, and only the save is needed.
    if (stored != &ATask) {
        // The last backup and success times, the last outcome and the next backup time are
        // deliberately not in this list: the stored task keeps its own. A copy opened for editing
        // before a run therefore cannot set back what that run recorded.
        stored->SetTaskName(ATask.TaskName());
        stored->SetDatabaseType(ATask.DatabaseType());
        stored->SetConnectionInfo(ATask.ConnectionInfo());
        stored->DatabaseList().Assign(ATask.DatabaseList());
        stored->SetBackupPath(ATask.BackupPath());
        stored->SetCompressBackup(ATask.CompressBackup());
        stored->SetScheduleEnabled(ATask.ScheduleEnabled());
        stored->SetScheduleExpression(ATask.ScheduleExpression());
        stored->SetEnabled(ATask.Enabled());
        stored->SetStallTimeoutSeconds(ATask.StallTimeoutSeconds());
        stored->SetBackupType(ATask.BackupType());
        stored->SetEncryptBackup(ATask.EncryptBackup());
        stored->SetRetention(ATask.Retention());
        stored->SetDestinations(ATask.Destinations());
        stored->SetKeepLocal(ATask.KeepLocal());
        stored->SetRestoreTest(ATask.RestoreTest());
    }
    SaveConfig();
    LogQuietly(llInfo, kCategory, "Görev güncellendi: " + stored->TaskName());
    return true;
}

bool TConfigManager::DeleteTask(const std::string& ATaskID) {
    // The decrement sits in the condition because i is unsigned: with three tasks the body sees 2,
    // 1 and 0, and the test then ends the loop before a wrapped value is used.
    for (size_t i = FTasks.size(); i-- > 0;) {
        if (FTasks[i]->TaskID() == ATaskID) {
            LogQuietly(llInfo, kCategory, "Görev silindi: " + FTasks[i]->TaskName());
            // Destroys the task, so pointers to it dangle from here on. ATaskID is not read
            // afterwards, which lets a caller pass the task's own ID by reference.
            FTasks.erase(FTasks.begin() + static_cast<std::ptrdiff_t>(i));
            SaveConfig();
            return true;
        }
    }
    return false;
}

// The pointer stays owned by the store. It survives AddTask, since the vector moves only the
// owning pointers and not the tasks, but not the deletion of that task or a successful Reload.
TBackupTask* TConfigManager::GetTask(const std::string& ATaskID) const {
    for (const auto& task : FTasks) {
        if (task->TaskID() == ATaskID) {
            return task.get();
        }
    }
    return nullptr;
}

TBackupTask* TConfigManager::GetTaskByName(const std::string& ATaskName) const {
    for (const auto& task : FTasks) {
        if (SameTextAscii(task->TaskName(), ATaskName)) {
            return task.get();
        }
    }
    return nullptr;
}

// A snapshot of the list: tasks added later do not appear in it, and the entry of a task deleted
// meanwhile must not be used.
std::vector<TBackupTask*> TConfigManager::GetAllTasks() const {
    std::vector<TBackupTask*> all;
    all.reserve(FTasks.size());
    for (const auto& task : FTasks) {
        all.push_back(task.get());
    }
    return all;
}

// Destinations are stored by value, so unlike a task pointer this one can already become invalid
// when another destination is added or deleted. Use it at once or copy the record.
const TDestination* TConfigManager::GetDestination(const std::string& AID) const {
    for (const TDestination& destination : FDestinations) {
        if (destination.ID == AID) {
            return &destination;
        }
    }
    return nullptr;
}

const TDestination* TConfigManager::GetDestinationByName(const std::string& AName) const {
    for (const TDestination& destination : FDestinations) {
        // Both sides are trimmed, so " Depo " finds "Depo" even if the stored name came with
        // blanks from a file edited by hand.
        if (SameTextAscii(Trim(destination.Name), Trim(AName))) {
            return &destination;
        }
    }
    return nullptr;
}

// The parameter is not const because the caller gets back the new ID and the trimmed name. The
// checks come first, so a rejected destination is returned unchanged.
void TConfigManager::AddDestination(TDestination& ADestination) {
    if (std::string problem = DestinationProblem(ADestination); !problem.empty()) {
        throw EKestrivoError(problem);
    }
    if (GetDestinationByName(ADestination.Name) != nullptr) {
        throw EKestrivoError("\"" + Trim(ADestination.Name) + "\" adında bir hedef zaten mevcut!");
    }
    if (ADestination.ID.empty()) {
        ADestination.ID = platform::NewGuidString();
    }
    ADestination.Name = Trim(ADestination.Name);
    FDestinations.push_back(ADestination);
    try {
        SaveConfig();
    } catch (...) {
        // The new record is the last one, so removing it brings memory back to what it was before
        // the call, and a retry does not fail on its own name.
        FDestinations.pop_back();
        throw;
    }
    LogQuietly(llInfo, kCategory, "Yeni hedef eklendi: " + ADestination.Name);
}

bool TConfigManager::UpdateDestination(const TDestination& ADestination) {
    if (std::string problem = DestinationProblem(ADestination); !problem.empty()) {
        throw EKestrivoError(problem);
    }
    // Finding the record's own entry is no conflict; without the ID test a destination could not
    // be saved under its unchanged name.
    if (const TDestination* other = GetDestinationByName(ADestination.Name);
        other != nullptr && other->ID != ADestination.ID) {
        throw EKestrivoError("\"" + Trim(ADestination.Name) + "\" adında bir hedef zaten mevcut!");
    }
    for (TDestination& stored : FDestinations) {
        if (stored.ID == ADestination.ID) {
            // A full copy, since the assignment below overwrites the record in place and a failed
            // save has to restore every field.
            const TDestination before = stored;
            stored = ADestination;
            stored.Name = Trim(stored.Name);
            try {
                SaveConfig();
            } catch (...) {
                stored = before;
                throw;
            }
            LogQuietly(llInfo, kCategory, "Hedef güncellendi: " + stored.Name);
            return true;
        }
    }
    return false;
}

std::vector<std::string> TConfigManager::TasksUsingDestination(const std::string& AID) const {
    std::vector<std::string> names;
    for (const auto& task : FTasks) {
        const auto& ids = task->Destinations();
        // A task is listed once even if its list names the ID twice. The names come in the order
        // of the stored tasks.
        if (std::find(ids.begin(), ids.end(), AID) != ids.end()) {
            names.push_back(task->TaskName());
        }
    }
    return names;
}

bool TConfigManager::DeleteDestination(const std::string& AID) {
    const std::string id = AID; // the caller may pass the stored record's own ID, gone with it below
    auto it = std::find_if(FDestinations.begin(), FDestinations.end(),
                           [&](const TDestination& ADestination) { return ADestination.ID == id; });
    if (it == FDestinations.end()) {
        return false;
    }
    // Copied before the erase, which invalidates the iterator, because the log line at the end
    // still needs it.
    const std::string name = it->Name;
    FDestinations.erase(it);
    // The tasks stop copying there; what was copied before stays where it is.
    for (const auto& task : FTasks) {
        std::vector<std::string> ids = task->Destinations();
        // Removes each occurrence, not just the first: with id "a" the list "a", "b", "a" becomes
        // "b".
        ids.erase(std::remove(ids.begin(), ids.end(), id), ids.end());
        task->SetDestinations(ids);
    }
    // One save after the loop writes the removed record and the shortened task lists together.
    SaveConfig();
    LogQuietly(llInfo, kCategory, "Hedef silindi: " + name);
    return true;
}

void TConfigManager::SetMailSettings(const TMailSettings& ASettings) {
    FMailSettings = ASettings;
    SaveConfig();
    LogQuietly(llInfo, kCategory, "Mail ayarları güncellendi");
}

// Changes memory only, so several settings can be set in a row and written by one Save. Until
// something saves, a successful Reload discards them.
void TConfigManager::SetSetting(const std::string& AKey, const std::string& AValue) {
    FGeneralSettings[AKey] = AValue;
}

std::string TConfigManager::GetSetting(const std::string& AKey, const std::string& ADefaultValue) const {
    auto it = FGeneralSettings.find(AKey);
    // A key stored with an empty value counts as present and gives that empty text; the default is
    // only for a key that is missing.
    return it == FGeneralSettings.end() ? ADefaultValue : it->second;
}

void TConfigManager::RemoveSetting(const std::string& AKey) {
    // Removing a key that is not there does nothing. Like SetSetting, this reaches the file only
    // with the next save.
    FGeneralSettings.erase(AKey);
}

void TConfigManager::Save() {
    SaveConfig();
}

// Replaces the store with the file's content, dropping unsaved general settings and invalidating
// task and destination pointers. If the load throws, the store and those pointers remain as they
// were.
void TConfigManager::Reload() {
    LoadConfig();
}
