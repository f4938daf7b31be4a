/*
 * Owns the logger, the engine and the mail handle, and publishes the first two through global
 * pointers that are set only once the object exists and cleared before it is freed.
 */
#include "app/AppGlobals.h"

#include "app/AppMail.h"
#include "backup/BackupEngine.h"
#include "core/AppPaths.h"
#include "logging/Logger.h"

TAppGlobals::TAppGlobals(const std::string& ALogFile, ISyncContext* AContext) {
    FLogger =
        std::make_unique<TLogger>(ALogFile.empty() ? GetAppPath("Logs\\Kestrivo.log") : ALogFile, llInfo);
    GlobalLogger = FLogger.get();
    try {
        FEngine = std::make_unique<TBackupEngine>(AContext);
    } catch (...) {
        // The destructor does not run when a constructor throws, so the pointer is cleared here;
        // FLogger itself is freed as a finished member.
        GlobalLogger = nullptr;
        throw;
    }
    GlobalBackupEngine = FEngine.get();
}

TAppGlobals::~TAppGlobals() {
    // Cleared before release: code that runs late finds nothing rather than a freed object.
    GlobalBackupEngine = nullptr;
    FEngine.reset();
    FMail.reset();
    GlobalLogger = nullptr;
    FLogger.reset();
}

bool TAppGlobals::StartMail(const TMailSettings& ASettings) {
    if (FMail) {
        UpdateGlobalMailSettings(ASettings);
    } else {
        FMail = CreateGlobalMailManager(ASettings);
    }
    // An empty handle gives false, and the next call tries to create the manager again.
    return static_cast<bool>(FMail);
}
