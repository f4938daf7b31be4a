#pragma once
// What a command that reads or changes the stores holds, released in
// reverse: the program's guard (only while changing), the log, the stores.

#include <iosfwd>
#include <memory>

class TAppGlobals;
class TAuthManager;
class TConfigManager;
namespace platform {
class TSingleInstance;
}

namespace cli {

class TStoreSession {
public:
    TStoreSession();
    ~TStoreSession();
    TStoreSession(const TStoreSession&) = delete;
    TStoreSession& operator=(const TStoreSession&) = delete;

    // Takes the program's guard for a change; false after saying on AErr that
    // the window or another command holds it (AWhat: what is changed there,
    // "görevler", "hedefler").
    bool TakeGuard(std::ostream& AErr, const char* AWhat);
    // Opens the stores. ACreate: a missing config.json is made (only adding
    // needs one); without it Config() stays null. False after saying why; an
    // unreadable file is left as it is.
    bool OpenStores(bool ACreate, std::ostream& AErr);

    TConfigManager* Config() const { return FConfig.get(); }
    TAuthManager* Auth() const { return FAuth.get(); }

private:
    std::unique_ptr<platform::TSingleInstance> FGuard;
    std::unique_ptr<TAppGlobals> FGlobals;
    std::unique_ptr<TAuthManager> FAuth;
    std::unique_ptr<TConfigManager> FConfig;
};

} // namespace cli
