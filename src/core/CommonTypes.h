#pragma once
// The shared vocabulary: enumerations, records, the backup task, the bound
// callback types and the display names of database types and log levels.

#include "core/DateTimeUtils.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <typeinfo>
#include <vector>

enum class TDatabaseType : uint8_t {
    dtOracle,
    dtMSSQL,
    dtMySQL,
    dtPostgreSQL,
    dtRedis,
    dtDB2,
    dtFirebird,
    dtInterbase
};
enum class TBackupStatus : uint8_t { bsIdle, bsRunning, bsCompleted, bsFailed, bsCancelled };
enum class TLogLevel : uint8_t { llInfo, llWarning, llError, llCritical };

// Unscoped aliases, so code reads as the names the program has always used.
inline constexpr TDatabaseType dtOracle = TDatabaseType::dtOracle;
inline constexpr TDatabaseType dtMSSQL = TDatabaseType::dtMSSQL;
inline constexpr TDatabaseType dtMySQL = TDatabaseType::dtMySQL;
inline constexpr TDatabaseType dtPostgreSQL = TDatabaseType::dtPostgreSQL;
inline constexpr TDatabaseType dtRedis = TDatabaseType::dtRedis;
inline constexpr TDatabaseType dtDB2 = TDatabaseType::dtDB2;
inline constexpr TDatabaseType dtFirebird = TDatabaseType::dtFirebird;
inline constexpr TDatabaseType dtInterbase = TDatabaseType::dtInterbase;
inline constexpr TBackupStatus bsIdle = TBackupStatus::bsIdle;
inline constexpr TBackupStatus bsRunning = TBackupStatus::bsRunning;
inline constexpr TBackupStatus bsCompleted = TBackupStatus::bsCompleted;
inline constexpr TBackupStatus bsFailed = TBackupStatus::bsFailed;
inline constexpr TBackupStatus bsCancelled = TBackupStatus::bsCancelled;
inline constexpr TLogLevel llInfo = TLogLevel::llInfo;
inline constexpr TLogLevel llWarning = TLogLevel::llWarning;
inline constexpr TLogLevel llError = TLogLevel::llError;
inline constexpr TLogLevel llCritical = TLogLevel::llCritical;

std::string DatabaseTypeToString(TDatabaseType type);
TDatabaseType StringToDatabaseType(const std::string& text);
std::string LogLevelToString(TLogLevel level);

struct TConnectionInfo {
    std::string Host;
    std::string ServiceName;
    int32_t Port = 0;
    std::string Username;
    std::string Password;
    std::string DatabaseName;

    void Clear(); // keeps ServiceName
    bool IsValid() const;
    bool operator==(const TConnectionInfo&) const = default;
};

struct TDatabaseConnection {
    TDatabaseType DBType = dtMySQL;
    std::string Server;
    int32_t Port = 0;
    std::string Database;
    std::string Username;
    std::string Password;
    bool UseWindowsAuth = false;
    std::string ConnectionString;

    void Clear();
    bool operator==(const TDatabaseConnection&) const = default;
};

// How one entry of a task's database list fared in a run.
enum class TDatabaseOutcome {
    Success,
    Failure,
    Skipped, // passed over with a warning (a name the engine does not back up)
    NotRun,  // an earlier database's failure ended the run first
};

struct TDatabaseRun {
    std::string Name;
    TDatabaseOutcome Outcome = TDatabaseOutcome::NotRun;
    std::string Error;
    bool operator==(const TDatabaseRun&) const = default;
};

// A file a run wrote and kept. Sha256 is 64 lower-case hexadecimal digits, or
// empty while nobody has read the file yet.
// Where a SQL Server backup stands in its database's restore chain, as the
// server recorded it (msdb.dbo.backupset): log sequence numbers as decimal
// text, empty where the server gave none.
struct TBackupChain {
    std::string FirstLsn;
    std::string LastLsn;
    std::string CheckpointLsn;
    std::string DatabaseBackupLsn;   // the full backup a differential or log belongs to
    std::string DifferentialBaseLsn; // a differential's base
    bool Empty() const {
        return FirstLsn.empty() && LastLsn.empty() && CheckpointLsn.empty() && DatabaseBackupLsn.empty() &&
               DifferentialBaseLsn.empty();
    }
    bool operator==(const TBackupChain&) const = default;
};

// One file's copy to one destination.
struct TUploadRecord {
    std::string DestinationID;
    std::string Destination; // its name when the run went
    std::string Key;         // relative, "<task>/<file name>"
    std::string Location;    // where it went in full ("s3://bucket/prefix/<key>")
    int64_t Size = 0;        // bytes sent; the file's size once it is there
    int64_t DurationMs = 0;
    std::string Error; // why the copy failed; empty when it is there
    bool operator==(const TUploadRecord&) const = default;
};

// A file's test restore after its run ("Geri yükleme testi"): how it went
// and the line the user reads ("Geri yükleme testi başarılı: 12 tablo").
enum class TRestoreTestOutcome : uint8_t {
    NotMade,    // the task's option was off, or not due
    Passed,     // restored into a scratch database and checked
    Failed,     // the backup did not restore, or what came back differs
    NotOffered, // the engine has no test restore
    Cancelled,  // the run was cancelled during it
};

struct TRestoreTestResult {
    TRestoreTestOutcome Outcome = TRestoreTestOutcome::NotMade;
    std::string Text;
    bool operator==(const TRestoreTestResult&) const = default;
};

struct TBackupFileRecord {
    std::string Database; // empty for an engine's single file (Redis)
    std::string Path;
    int64_t Size = 0;
    std::string Sha256;
    // A sealed file's (Path then ends in ".age"): the digest of the plain
    // backup it holds, which is no longer kept; empty for a plain file.
    std::string PlainSha256{};
    // SQL Server's: "full", "diff" or "log" (empty for the other engines),
    // whether it was a COPY_ONLY backup, and its place in the chain.
    std::string BackupType{};
    bool CopyOnly = false;
    TBackupChain Chain{};
    // The file's copies at the task's destinations, one per destination tried.
    std::vector<TUploadRecord> Uploads{};
    // False once the file was removed after its uploads (a task that keeps no
    // local copy); Path then tells where it was written.
    bool LocalKept = true;
    // What the run's test restore of the file found.
    TRestoreTestResult RestoreTest{};
    bool operator==(const TBackupFileRecord&) const = default;
};

struct TBackupResult {
    bool Success = false;
    std::string ErrorMessage;
    std::string BackupFilePath;
    int64_t BackupSize = 0;
    int32_t Duration = 0;
    TDateTime StartTime = 0;
    TDateTime EndTime = 0;
    // Per database of the task's list, in list order, and per file kept.
    std::vector<TDatabaseRun> Databases;
    std::vector<TBackupFileRecord> Files;
    bool Cancelled = false; // ended by the user or an interrupt, not by a fault (Success is false)

    void Clear();
};

struct TLogEntry {
    TDateTime Timestamp = 0;
    TLogLevel Level = llInfo;
    std::string Category;
    std::string Message;
    std::string Details;

    std::string ToString() const;
};

struct TMailSettings {
    std::string SMTPHost;
    int32_t SMTPPort = 587;
    std::string Username;
    std::string Password;
    std::string FromAddress;
    std::string FromName;
    std::string ToAddress;
    bool UseSSL = false;
    bool UseTLS = true;
    bool Enabled = false;
    // Optional PEM file of a private certificate authority the mail server's
    // certificate may chain to, trusted besides the system's store. Not part
    // of "mail_settings": kept as the general setting "MailCAFile".
    std::string CAFile;

    void Clear();
    bool IsValid() const;
    bool operator==(const TMailSettings&) const = default;
};

// A sorted string list that ignores duplicates, comparing without regard to
// case under the user's locale.
class TSortedStringList {
public:
    // Adds the text unless an equal one (ignoring case) is present; returns
    // its index either way.
    size_t Add(const std::string& text);
    int IndexOf(const std::string& text) const; // -1 when absent
    void Delete(size_t index);
    void Clear() { FItems.clear(); }
    size_t Count() const { return FItems.size(); }
    bool Empty() const { return FItems.empty(); }
    const std::string& operator[](size_t index) const { return FItems.at(index); }
    const std::vector<std::string>& Items() const { return FItems; }
    void Assign(const TSortedStringList& other) { FItems = other.FItems; }
    auto begin() const { return FItems.begin(); }
    auto end() const { return FItems.end(); }
    bool operator==(const TSortedStringList&) const = default;

private:
    bool Find(const std::string& text, size_t& index) const;
    std::vector<std::string> FItems;
};

// What a backup takes (SQL Server; every other engine takes full backups):
// the whole database, what changed since the last full backup, or the
// transaction log since the last log backup.
enum class TBackupType : uint8_t { Full, Differential, Log };

// "full", "diff", "log": the type's name in files and on the command line.
const char* BackupTypeKey(TBackupType AType);
// The type of a key (ASCII letters without regard to case); false when none has it.
bool ParseBackupTypeKey(const std::string& AText, TBackupType& AType);

// A task's test restore ("Geri yükleme testi"): none, after each successful
// run, or after a successful run once the task's last test that passed is a
// week old.
enum class TRestoreTestMode : uint8_t { Off, EachRun, Weekly };

// "off", "each", "weekly": the mode's name in config.json and on the command line.
const char* RestoreTestModeKey(TRestoreTestMode AMode);
// The mode of a key (ASCII letters without regard to case); false when none has it.
bool ParseRestoreTestModeKey(const std::string& AText, TRestoreTestMode& AMode);

// A tool of a run that gives nothing for ten minutes is taken as hung.
inline constexpr int kDefaultStallTimeoutSeconds = 10 * 60;
// The limits a task's stall timeout may take: from a few seconds (tests, a
// quick check) to a day.
inline constexpr int kMinStallTimeoutSeconds = 5;
inline constexpr int kMaxStallTimeoutSeconds = 24 * 60 * 60;

// How many of a task's backups stay after a successful run. A run is kept
// when any rule that is on keeps it; 0 turns a rule off, and with every rule
// off nothing is deleted. The newest successful run always stays.
struct TRetentionSettings {
    int KeepLast = 0;    // the newest N successful runs
    int KeepDays = 0;    // runs that ended less than N days ago
    int KeepDaily = 0;   // the newest run of each of the last N days with one
    int KeepWeekly = 0;  // ... of each of the last N ISO weeks with one
    int KeepMonthly = 0; // ... of each of the last N months with one
    bool AnyOn() const {
        return KeepLast > 0 || KeepDays > 0 || KeepDaily > 0 || KeepWeekly > 0 || KeepMonthly > 0;
    }
    bool operator==(const TRetentionSettings&) const = default;
};
// The largest count a retention rule takes (about 27 years of days).
inline constexpr int kMaxRetentionCount = 10000;

class TBackupTask {
public:
    TBackupTask(); // new GUID; throws when the system cannot make one
    TBackupTask(const TBackupTask&) = default;
    TBackupTask& operator=(const TBackupTask&) = default;
    virtual ~TBackupTask() = default;

    const std::string& TaskID() const { return FTaskID; }
    void SetTaskID(const std::string& value) { FTaskID = value; }
    const std::string& TaskName() const { return FTaskName; }
    void SetTaskName(const std::string& value) { FTaskName = value; }
    TDatabaseType DatabaseType() const { return FDatabaseType; }
    void SetDatabaseType(TDatabaseType value) { FDatabaseType = value; }
    const TConnectionInfo& ConnectionInfo() const { return FConnectionInfo; }
    void SetConnectionInfo(const TConnectionInfo& value) { FConnectionInfo = value; }
    TSortedStringList& DatabaseList() { return FDatabaseList; }
    const TSortedStringList& DatabaseList() const { return FDatabaseList; }
    const std::string& BackupPath() const { return FBackupPath; }
    void SetBackupPath(const std::string& value) { FBackupPath = value; }
    bool CompressBackup() const { return FCompressBackup; }
    void SetCompressBackup(bool value) { FCompressBackup = value; }
    bool ScheduleEnabled() const { return FScheduleEnabled; }
    void SetScheduleEnabled(bool value) { FScheduleEnabled = value; }
    const std::string& ScheduleExpression() const { return FScheduleExpression; }
    void SetScheduleExpression(const std::string& value) { FScheduleExpression = value; }
    // The last run's start, whatever its outcome (the schedule counts from it).
    TDateTime LastBackupTime() const { return FLastBackupTime; }
    void SetLastBackupTime(TDateTime value) { FLastBackupTime = value; }
    // The last run that made a backup; 0 when none is known.
    TDateTime LastSuccessTime() const { return FLastSuccessTime; }
    void SetLastSuccessTime(TDateTime value) { FLastSuccessTime = value; }
    // Why the last run failed; empty when it succeeded or none ran.
    bool LastRunFailed() const { return FLastRunFailed; }
    const std::string& LastError() const { return FLastError; }
    void SetLastOutcome(bool AFailed, const std::string& AError) {
        FLastRunFailed = AFailed;
        FLastError = AFailed ? AError : std::string();
    }
    TDateTime NextBackupTime() const { return FNextBackupTime; }
    void SetNextBackupTime(TDateTime value) { FNextBackupTime = value; }
    TBackupStatus Status() const { return FStatus; }
    void SetStatus(TBackupStatus value) { FStatus = value; }
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool value) { FEnabled = value; }
    // How long a tool of this task's run may go without progress (no byte
    // from it, its file not growing) before the run is ended as hung.
    int StallTimeoutSeconds() const { return FStallTimeoutSeconds; }
    void SetStallTimeoutSeconds(int value) { FStallTimeoutSeconds = value; }
    TBackupType BackupType() const { return FBackupType; }
    void SetBackupType(TBackupType value) { FBackupType = value; }
    // For one run only, never stored: the full backup leaves the chain of the
    // scheduled backups alone (SQL Server's COPY_ONLY).
    bool CopyOnly() const { return FCopyOnly; }
    void SetCopyOnly(bool value) { FCopyOnly = value; }
    // Whether the run seals its files (age, to the program's key) and keeps
    // no plain backup file.
    bool EncryptBackup() const { return FEncryptBackup; }
    void SetEncryptBackup(bool value) { FEncryptBackup = value; }
    // Which of the task's backups stay after a successful run.
    const TRetentionSettings& Retention() const { return FRetention; }
    void SetRetention(const TRetentionSettings& value) { FRetention = value; }
    // The IDs of the destinations each run's files are copied to, in order.
    const std::vector<std::string>& Destinations() const { return FDestinations; }
    void SetDestinations(const std::vector<std::string>& value) { FDestinations = value; }
    // Whether the local files stay after their copies are made (on unless the
    // user turns it off for a task with destinations).
    bool KeepLocal() const { return FKeepLocal; }
    void SetKeepLocal(bool value) { FKeepLocal = value; }
    // Whether a successful run's backups are restored into a scratch database and checked.
    TRestoreTestMode RestoreTest() const { return FRestoreTest; }
    void SetRestoreTest(TRestoreTestMode value) { FRestoreTest = value; }

private:
    std::string FTaskID;
    std::string FTaskName;
    TDatabaseType FDatabaseType = dtOracle;
    TConnectionInfo FConnectionInfo;
    TSortedStringList FDatabaseList;
    std::string FBackupPath;
    bool FCompressBackup = true;
    bool FScheduleEnabled = false;
    std::string FScheduleExpression;
    TDateTime FLastBackupTime = 0;
    TDateTime FLastSuccessTime = 0;
    bool FLastRunFailed = false;
    std::string FLastError;
    TDateTime FNextBackupTime = 0;
    TBackupStatus FStatus = bsIdle;
    bool FEnabled = true;
    int FStallTimeoutSeconds = kDefaultStallTimeoutSeconds;
    TBackupType FBackupType = TBackupType::Full;
    bool FCopyOnly = false;
    bool FEncryptBackup = false;
    TRetentionSettings FRetention;
    std::vector<std::string> FDestinations;
    bool FKeepLocal = true;
    TRestoreTestMode FRestoreTest = TRestoreTestMode::Off;
};

// A callback bound to an object: a target and one of its member functions.
// Two callbacks bound to the same target and function compare equal.
template <typename... Args> class TBoundCallback {
public:
    TBoundCallback() = default;

    template <typename T, typename M> TBoundCallback(T* target, M method) {
        static_assert(std::is_member_function_pointer_v<M>);
        FTarget = target;
        FMethodType = &typeid(M);
        FMethodKey.resize(sizeof(M));
        std::memcpy(FMethodKey.data(), &method, sizeof(M));
        FInvoke = [target, method](Args... args) { (target->*method)(args...); };
    }

    // A callback that is not a member function; the identity key names it.
    static TBoundCallback FromFunction(const void* identity, std::function<void(Args...)> fn) {
        TBoundCallback cb;
        cb.FTarget = identity;
        cb.FMethodType = &typeid(void);
        cb.FInvoke = std::move(fn);
        return cb;
    }

    void operator()(Args... args) const {
        if (FInvoke) {
            FInvoke(args...);
        }
    }
    explicit operator bool() const { return static_cast<bool>(FInvoke); }
    const void* Target() const { return FTarget; }

    bool operator==(const TBoundCallback& other) const {
        bool sameType =
            FMethodType == other.FMethodType ||
            (FMethodType != nullptr && other.FMethodType != nullptr && *FMethodType == *other.FMethodType);
        return FTarget == other.FTarget && sameType && FMethodKey == other.FMethodKey;
    }

private:
    const void* FTarget = nullptr;
    const std::type_info* FMethodType = nullptr;
    std::vector<unsigned char> FMethodKey;
    std::function<void(Args...)> FInvoke;
};

using TBackupProgressCallback = TBoundCallback<const std::string&, int32_t>;
using TBackupCompleteCallback = TBoundCallback<const TBackupResult&>;
using TLogCallback = TBoundCallback<const TLogEntry&>;
