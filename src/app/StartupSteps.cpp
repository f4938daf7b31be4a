/*
 * Does the window-free work of the startup splash: it scales progress to the track, runs the step
 * whose index the caller passes and words a failed start. Nothing is remembered between calls, so
 * the order of the steps is the caller's.
 */
#include "app/StartupSteps.h"

#include "platform/AtomicFile.h"

#include "core/AppPaths.h"
#include "core/StrUtils.h"
#include "logging/Logger.h"

#include <filesystem>
#include <string_view>

int32_t ProgressBarWidth(int32_t AProgress, int32_t AMaxProgress, int32_t ATrackWidth) {
    if (AMaxProgress <= 0) {
        return 0;
    }
    // Widened before multiplying: the product of two 32-bit values may not fit in 32 bits.
    const int64_t numerator = static_cast<int64_t>(AProgress) * ATrackWidth;
    int64_t quotient = numerator / AMaxProgress;
    int64_t remainder = numerator % AMaxProgress;
    if (remainder < 0) { // keep the floor for negative values
        remainder += AMaxProgress;
        --quotient;
    }
    // Doubling the remainder finds ties exactly: on a track of 250, 25 of 100 gives 62 remainder
    // 50 and stays at the even 62, while 75 of 100 gives 187 remainder 50 and becomes 188.
    const int64_t twice = 2 * remainder;
    if (twice > AMaxProgress || (twice == AMaxProgress && (quotient % 2) != 0)) {
        ++quotient;
    }
    return static_cast<int32_t>(quotient);
}

void RunStartupStepWork(size_t AIndex, const std::string& ABasePath, TLogger& ALogger) {
    switch (AIndex) {
    case 0:
        // Config and Logs name the account, tasks, hosts and users, and
        // Backups holds the shops' data: their owner's alone.
        for (const char* folder : {"Config", "Logs", "Backups"}) {
            const std::filesystem::path path = PathFromUtf8(JoinAppPath(ABasePath, folder));
            try {
                platform::CreatePrivateFolders(path);
            } catch (const std::exception&) {
                // a folder that cannot be made is passed over
            }
        }
        break;
    case 1:
        ALogger.Info("Uygulama", "Uygulama başlatılıyor");
        break;
    case 2: {
        std::error_code ec;
        // This form of exists returns false on an error instead of throwing, so a path that cannot
        // be examined also counts as a first run.
        if (!std::filesystem::exists(PathFromUtf8(JoinAppPath(ABasePath, "Config\\auth.json")), ec)) {
            ALogger.Info("Uygulama", "İlk çalıştırma tespit edildi");
        }
        break;
    }
    default:
        break;
    }
}

std::string StartupFailureText(const std::string& AMessage) {
    return "Uygulama başlatılamadı:\n" + AMessage;
}
