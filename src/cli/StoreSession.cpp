#include "cli/StoreSession.h"

#include "app/AppGlobals.h"
#include "app/InstanceGuard.h"
#include "core/AppPaths.h"
#include "core/JsonText.h"
#include "core/StrUtils.h"
#include "persistence/ConfigManager.h"
#include "platform/SingleInstance.h"
#include "security/AuthManager.h"

#include <ostream>

namespace cli {

TStoreSession::TStoreSession() = default;

TStoreSession::~TStoreSession() {
    // The stores before the log, the guard last.
    FConfig.reset();
    FAuth.reset();
    FGlobals.reset();
    FGuard.reset();
}

bool TStoreSession::TakeGuard(std::ostream& AErr, const char* AWhat) {
    FGuard = TakeInstanceGuard(GetAppBasePath(), kHolderCommand);
    if (!FGuard->Acquired()) {
        AErr << "Kestrivo şu anda çalışıyor (pencere ya da başka bir kestrivo-cli çalıştırması). Pencere "
                "açıkken "
             << AWhat << " pencereden değiştirilir; hiçbir şey değiştirilmedi.\n";
        return false;
    }
    // Under the guard the log is ours too: the store notes every change in it.
    FGlobals = std::make_unique<TAppGlobals>();
    return true;
}

bool TStoreSession::OpenStores(bool ACreate, std::ostream& AErr) {
    try {
        FAuth = std::make_unique<TAuthManager>(GetAppPath("Config\\auth.json"));
        const std::string configFile = GetAppPath("Config\\config.json");
        if (!FileExists(configFile)) {
            if (!ACreate) {
                return true;
            }
        } else {
            // The store would set such a file aside and start empty; a
            // command must not replace what the user may still repair.
            std::string text = ReadTextFile(configFile);
            if (!Trim(text).empty() && !ParseJsonText(text)) {
                AErr << "config.json okunamıyor (geçerli bir JSON dosyası değil); dosyaya dokunulmadı: "
                     << configFile << "\n";
                return false;
            }
        }
        FConfig = std::make_unique<TConfigManager>(configFile, *FAuth);
        return true;
    } catch (const std::exception& e) {
        AErr << "Konfigürasyon yüklenemedi: " << e.what() << "\n";
        FConfig.reset();
        return false;
    }
}

} // namespace cli
