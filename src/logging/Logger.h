#pragma once
// The process-wide logger: levelled, categorised entries in a UTF-8 text file
// with size-based rotation, listeners and read-back.

#include "core/CommonTypes.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

class TLogger {
public:
    // Creates the log file's folder (quietly) and logs the opening entry.
    TLogger(const std::string& ALogFile, TLogLevel ALogLevel);
    // Logs the closing entry; listeners still registered receive it.
    virtual ~TLogger();

    TLogger(const TLogger&) = delete;
    TLogger& operator=(const TLogger&) = delete;

    // An entry that cannot be written (a full disk, a folder gone) is lost,
    // but it never fails the caller: a backup must not stop because its log
    // cannot grow. Listeners still hear it. The first such failure of this
    // logger is reported once (see SetWriteFailureHandler).
    void Log(TLogLevel ALevel, const std::string& ACategory, const std::string& AMessage,
             const std::string& ADetails = std::string());
    void Info(const std::string& ACategory, const std::string& AMessage,
              const std::string& ADetails = std::string());
    void Warning(const std::string& ACategory, const std::string& AMessage,
                 const std::string& ADetails = std::string());
    void Error(const std::string& ACategory, const std::string& AMessage,
               const std::string& ADetails = std::string());
    void Critical(const std::string& ACategory, const std::string& AMessage,
                  const std::string& ADetails = std::string());

    // Who hears of the first failed write, with the system's reason (on the
    // thread that logged). Without one it goes to standard error. A failure
    // that came before the handler is handed to it at once.
    using TWriteFailureHandler = std::function<void(const std::string& AReason)>;
    void SetWriteFailureHandler(TWriteFailureHandler AHandler);
    // The reason of the first failed write; empty while every write succeeded.
    std::string WriteFailure() const;

    void RegisterCallback(const TLogCallback& ACallback);
    void UnregisterCallback(const TLogCallback& ACallback);

    // Entries parsed from the last ACount lines of the live file, oldest first;
    // lines that are no entry head give empty entries. A count below 1 gives
    // nothing. Reads back from the end of the file, not the whole file.
    std::vector<TLogEntry> GetRecentLogs(int32_t ACount);
    std::vector<TLogEntry> GetLogsByLevel(TLogLevel ALevel, int32_t ACount);
    std::vector<TLogEntry> GetLogsByCategory(const std::string& ACategory, int32_t ACount);

    // Atomic, so a change while other threads log is no data race.
    TLogLevel LogLevel() const { return FLogLevel.load(); }
    void SetLogLevel(TLogLevel value) { FLogLevel.store(value); }
    int64_t MaxLogSize() const { return FMaxLogSize.load(); }
    void SetMaxLogSize(int64_t value) { FMaxLogSize.store(value); }
    int32_t MaxLogFiles() const { return FMaxLogFiles.load(); }
    void SetMaxLogFiles(int32_t value) { FMaxLogFiles.store(value); }
    const std::string& LogFile() const { return FLogFile; }

    // Parses one line of the log file as an entry head; false when it is not one.
    static bool ParseLogLine(const std::string& ALine, TLogEntry& AEntry);

    // The last ACount lines of a file, oldest first, split as the whole file
    // would be: a line ends at CR LF, at a lone CR or at a lone LF, and a
    // break at the very end opens no further line. The file is read from its
    // end in blocks, the first of ABlockSize bytes, each next one twice as big.
    static std::vector<std::string> ReadLastLines(const std::string& AFile, int32_t ACount,
                                                  size_t ABlockSize = 64 * 1024);

private:
    bool ShouldLog(TLogLevel ALevel) const;
    void WriteToFile(const TLogEntry& AEntry);
    void ReportWriteFailure(const std::string& AReason);
    void RotateLogFiles();
    void NotifyCallbacks(const TLogEntry& AEntry);
    std::string RotatedFileName(int32_t AIndex) const;

    std::string FLogFile;
    std::filesystem::path FLogPath; // FLogFile as a path, made once
    std::atomic<TLogLevel> FLogLevel;
    std::recursive_mutex FLock;
    std::atomic<int64_t> FMaxLogSize{10485760};
    std::atomic<int32_t> FMaxLogFiles{5};
    std::vector<TLogCallback> FCallbacks;
    mutable std::mutex FFailureLock; // guards the three below
    std::string FWriteFailure;
    bool FFailureReported = false;
    TWriteFailureHandler FFailureHandler;
};

// The one logger of the process, owned by the object that creates the
// process-wide objects; nullptr before it is created and after it is freed.
inline TLogger* GlobalLogger = nullptr;

// Logging for code that may run before the logger exists or after it is gone.
void LogInfo(const std::string& ACategory, const std::string& AMessage,
             const std::string& ADetails = std::string());
void LogWarning(const std::string& ACategory, const std::string& AMessage,
                const std::string& ADetails = std::string());
void LogError(const std::string& ACategory, const std::string& AMessage,
              const std::string& ADetails = std::string());

// The same for entries about work that is already done or a failure already
// on its way to the caller: a listener that throws must not turn either into
// another failure (a failed write never throws, see TLogger::Log).
void LogQuietly(TLogLevel ALevel, const std::string& ACategory, const std::string& AMessage,
                const std::string& ADetails = std::string());
