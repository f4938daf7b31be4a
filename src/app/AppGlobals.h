#pragma once
// The owner of the process-wide objects. It creates them in order (the
// logger first, then the backup engine; the mail manager once the settings
// are known) and releases them in reverse (the engine first, so a run still
// going can log its end and no completion reaches the mail manager after it
// is gone, then the mail manager, then the logger with its closing entry).
// One instance lives at the top of main; tests make their own. No static
// initialiser creates these objects.

#include "core/CommonTypes.h"

#include <memory>
#include <string>

class ISyncContext;
class TLogger;
class TBackupEngine;

class TAppGlobals {
public:
    // ALogFile empty: "Logs\Kestrivo.log" under the base folder. AContext is
    // where the engine's callbacks run (see TBackupEngine).
    explicit TAppGlobals(const std::string& ALogFile = std::string(), ISyncContext* AContext = nullptr);
    ~TAppGlobals();

    TAppGlobals(const TAppGlobals&) = delete;
    TAppGlobals& operator=(const TAppGlobals&) = delete;

    // Creates GlobalMailManager with the settings, or gives the one that
    // exists the new settings. False when this build has no mail transport.
    bool StartMail(const TMailSettings& ASettings);

private:
    std::unique_ptr<TLogger> FLogger;
    std::unique_ptr<TBackupEngine> FEngine;
    std::shared_ptr<void> FMail; // the mail manager, where the build has one
};
