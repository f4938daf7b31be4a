#include "backup/BackupEngine.h"

#include "backup/ClientTool.h"

#include "backup/BackupFiles.h"
#include "backup/BackupText.h"
#include "backup/EngineTable.h"
#include "backup/RunProgress.h"
#include "core/AppPaths.h"
#include "core/DateTimeUtils.h"
#include "core/KestrivoError.h"
#include "core/StrUtils.h"
#include "logging/Logger.h"
#include "platform/Process.h"
#include "platform/TcpConnect.h"

#include <condition_variable>
#include <exception>
#include <filesystem>
#include <functional>
#include <limits>
#include <mutex>
#include <system_error>
#include <utility>

namespace fs = std::filesystem;

using namespace backup_text;

namespace {

// Long enough for a server across a slow line, short against a dropped one.
constexpr int kConnectCheckMs = 5000;

// (APosition / ACount) as a whole percentage, an exact half going to the even
// neighbour; integer arithmetic, so no half is lost to rounding error.
int32_t ProgressPercent(size_t APosition, size_t ACount) {
    uint64_t scaled = uint64_t{APosition} * 100;
    uint64_t whole = scaled / ACount;
    uint64_t twiceRest = 2 * (scaled % ACount);
    if (twiceRest > ACount || (twiceRest == ACount && whole % 2 == 1)) {
        ++whole;
    }
    return static_cast<int32_t>(whole);
}

bool IsFolder(const fs::path& APath) {
    std::error_code ec;
    return fs::is_directory(APath, ec);
}

} // namespace

// --- the engine

struct TBackupEngine::TShared {
    ISyncContext* Context = nullptr;
    mutable std::mutex Lock;
    std::condition_variable Changed;
    bool Running = false;
    bool Released = false; // the engine is being released: no more callbacks
    TBackupProgressCallback Progress;
    TBackupCompleteCallback Complete;
    TAfterRun AfterRun;

    // Runs AFn on the user-interface thread and waits until it has run, the
    // context dropped it, or the engine is being released; AFn's error is
    // raised again here.
    static void HandOff(const std::shared_ptr<TShared>& AShared, std::function<void()> AFn);
};

namespace {

// One callback's trip to the user-interface thread. It is finished once it has
// run; and since only the queued work holds it, a context that drops the work
// unrun finishes it too.
struct TTripState {
    bool Finished = false;
    std::exception_ptr Error;
};

template <typename TShared> class TTrip {
public:
    TTrip(std::shared_ptr<TShared> AShared, std::shared_ptr<TTripState> AState, std::function<void()> AFn)
        : FShared(std::move(AShared)), FState(std::move(AState)), FFn(std::move(AFn)) {}
    TTrip(const TTrip&) = delete;
    TTrip& operator=(const TTrip&) = delete;
    ~TTrip() {
        std::lock_guard<std::mutex> guard(FShared->Lock);
        FState->Finished = true;
        FShared->Changed.notify_all();
    }
    void Run() {
        {
            std::lock_guard<std::mutex> guard(FShared->Lock);
            if (FShared->Released) {
                return;
            }
        }
        std::exception_ptr error;
        try {
            FFn();
        } catch (...) {
            error = std::current_exception();
        }
        std::lock_guard<std::mutex> guard(FShared->Lock);
        FState->Error = error;
        FState->Finished = true;
        FShared->Changed.notify_all();
    }

private:
    std::shared_ptr<TShared> FShared;
    std::shared_ptr<TTripState> FState;
    std::function<void()> FFn;
};

} // namespace

void TBackupEngine::TShared::HandOff(const std::shared_ptr<TShared>& AShared, std::function<void()> AFn) {
    ISyncContext* context = AShared->Context ? AShared->Context : GetMainSyncContext();
    if (context == nullptr) {
        {
            std::lock_guard<std::mutex> guard(AShared->Lock);
            if (AShared->Released) {
                return;
            }
        }
        AFn(); // nobody else to run it: a tool without a user interface
        return;
    }
    auto state = std::make_shared<TTripState>();
    {
        auto trip = std::make_shared<TTrip<TShared>>(AShared, state, std::move(AFn));
        context->Queue([trip] { trip->Run(); });
    }
    std::unique_lock<std::mutex> lock(AShared->Lock);
    AShared->Changed.wait(lock, [&] { return state->Finished || AShared->Released; });
    if (state->Error) {
        std::rethrow_exception(state->Error);
    }
}

TBackupEngine::TBackupEngine(ISyncContext* AContext) : FShared(std::make_shared<TShared>()) {
    FShared->Context = AContext;
}

TBackupEngine::~TBackupEngine() {
    {
        std::lock_guard<std::mutex> guard(FShared->Lock);
        FShared->Released = true;
        FShared->Changed.notify_all();
    }
    if (FWorker.joinable()) {
        FWorker.join();
    }
}

bool TBackupEngine::IsRunning() const {
    std::lock_guard<std::mutex> guard(FShared->Lock);
    return FShared->Running;
}

TBackupProgressCallback TBackupEngine::OnProgress() const {
    std::lock_guard<std::mutex> guard(FShared->Lock);
    return FShared->Progress;
}
void TBackupEngine::SetOnProgress(const TBackupProgressCallback& AValue) {
    std::lock_guard<std::mutex> guard(FShared->Lock);
    FShared->Progress = AValue;
}
TBackupCompleteCallback TBackupEngine::OnComplete() const {
    std::lock_guard<std::mutex> guard(FShared->Lock);
    return FShared->Complete;
}
void TBackupEngine::SetOnComplete(const TBackupCompleteCallback& AValue) {
    std::lock_guard<std::mutex> guard(FShared->Lock);
    FShared->Complete = AValue;
}

void TBackupEngine::SetAfterRun(TAfterRun AValue) {
    std::lock_guard<std::mutex> guard(FShared->Lock);
    FShared->AfterRun = std::move(AValue);
}

void TBackupEngine::StartBackup(const TBackupTask& ATask) {
    {
        std::lock_guard<std::mutex> guard(FShared->Lock);
        if (FShared->Running) {
            throw EKestrivoError(AlreadyRunning());
        }
        FShared->Running = true;
    }
    try {
        if (FWorker.joinable()) {
            FWorker.join(); // the last run has delivered its result and is ending
        }
        platform::ResetToolControl(); // a cancel or pause of the last run is not this one's
        FWorker = std::thread([shared = FShared, task = ATask] {
            try {
                DoBackupTask(shared, task);
            } catch (...) {
                // DoBackupTask reports its own failures; nothing may end the process here
            }
            std::lock_guard<std::mutex> guard(shared->Lock);
            shared->Running = false;
            shared->Changed.notify_all();
        });
    } catch (const std::exception& e) {
        std::lock_guard<std::mutex> guard(FShared->Lock);
        FShared->Running = false;
        throw EKestrivoError::Wrap("Yedekleme başlatılamadı", e);
    }
}

void TBackupEngine::DoBackupTask(const std::shared_ptr<TShared>& AShared, const TBackupTask& ATask) {
    TBackupResult result;
    result.Clear();
    result.StartTime = Now();
    TRunProgress::Current().Begin(ATask.TaskName(), ATask.DatabaseList().Count());
    auto fail = [&](const std::string& AMessage) {
        result.Success = false;
        result.ErrorMessage = AMessage;
        try {
            if (platform::ToolsCancelled()) {
                // The user's (or the system's) choice, not a fault of the backup.
                result.Cancelled = true;
                LogWarning(kCategory, AMessage);
                return;
            }
            LogError(kCategory, BackupFailed(AMessage));
        } catch (...) {
            // the log itself is failing; the result still reaches the window
        }
    };
    try {
        // The start is logged inside the trap: a failing log must not lose the
        // run's result.
        LogInfo(kCategory, BackupStarted(ATask.TaskName()));
        const TSortedStringList& databases = ATask.DatabaseList();
        for (size_t i = 0; i < databases.Count(); ++i) {
            std::string message = BackingUpDatabase(i + 1, databases.Count(), databases[i]);
            LogInfo(kCategory, message);
            int32_t percent = ProgressPercent(i + 1, databases.Count());
            bool wanted;
            {
                std::lock_guard<std::mutex> guard(AShared->Lock);
                wanted = static_cast<bool>(AShared->Progress);
            }
            if (wanted) {
                TShared::HandOff(AShared, [shared = AShared.get(), message, percent] {
                    TBackupProgressCallback callback;
                    {
                        std::lock_guard<std::mutex> guard(shared->Lock);
                        callback = shared->Progress;
                    }
                    callback(message, percent);
                });
            }
        }

        std::string target = Trim(ATask.BackupPath());
        if (target.empty()) {
            throw EKestrivoError(EmptyTarget());
        }
        // A relative folder belongs to the base folder, not to wherever the
        // caller (a timer, another shell) happens to stand.
        target = GetAppPath(target);
        std::string timestamp = FormatDateTime("yyyymmdd_hhnnss", Now());
        LogInfo(kCategory, CheckingTarget(target));
        fs::path folder = PathFromUtf8(target);
        if (!IsFolder(folder)) {
            LogInfo(kCategory, CreatingTarget(target));
            CreateBackupFolders(ATask, folder); // a failure is reported just below, in our words
        }
        if (!IsFolder(folder)) {
            throw EKestrivoError(TargetUnavailable(target));
        }
        // A server that takes no connection fails the run at once with the
        // system's reason, instead of inside a client that waits minutes.
        if (const std::optional<TServerEndpoint> server = ServerTcpEndpoint(ATask)) {
            const std::string reason = platform::TryTcpConnect(server->Host, server->Port, kConnectCheckMs);
            if (!reason.empty()) {
                throw EKestrivoError(
                    ServerUnreachable(server->Host, server->Port, kConnectCheckMs / 1000, reason));
            }
        }
        TScopedStallLimit stallLimit(ATask.StallTimeoutSeconds());
        const TEngineRow& row = EngineRow(ATask.DatabaseType());
        TScopedRateLimit rateLimit(row.ServerWritesFiles ? 0 : BackupRateLimit());
        ThrowIfCancelled();
        row.Backup(ATask, target, result, timestamp);
        result.Success = true;
        LogInfo(kCategory, BackupSucceeded());
    } catch (const std::exception& e) {
        fail(e.what());
    } catch (...) {
        fail("Bilinmeyen hata");
    }
    TRunProgress::Current().End();
    platform::ResetToolControl(); // tools started after the run (a listing) are not cancelled
    result.EndTime = Now();
    result.Duration = static_cast<int32_t>(std::min<int64_t>(SecondsBetween(result.EndTime, result.StartTime),
                                                             std::numeric_limits<int32_t>::max()));

    TAfterRun afterRun;
    {
        std::lock_guard<std::mutex> guard(AShared->Lock);
        afterRun = AShared->AfterRun;
    }
    if (afterRun) {
        try {
            afterRun(ATask, result,
                     [&AShared](const std::function<void()>& AFn) { TShared::HandOff(AShared, AFn); });
        } catch (const std::exception& e) {
            try {
                LogError(kCategory, "Yedekleme sonrası adımlar tamamlanamadı", e.what());
            } catch (...) {
                // the log itself is failing
            }
        } catch (...) {
            // nothing may end the worker here
        }
    }

    bool wanted;
    {
        std::lock_guard<std::mutex> guard(AShared->Lock);
        wanted = static_cast<bool>(AShared->Complete);
    }
    if (wanted) {
        try {
            // The result goes by value: a released engine stops waiting for the trip.
            TShared::HandOff(AShared, [shared = AShared.get(), result] {
                TBackupCompleteCallback callback;
                {
                    std::lock_guard<std::mutex> guard(shared->Lock);
                    callback = shared->Complete;
                }
                callback(result);
            });
        } catch (...) {
            // an error of the completion callback goes no further
        }
    }
}
