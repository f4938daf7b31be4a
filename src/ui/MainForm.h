// STUB: replaced by the real window at merge
#pragma once
// Stand-in for the main window with the agreed interface, so the start-up
// sequence compiles and runs until the real window arrives.

#include <QWidget>

class TAuthManager;
class TConfigManager;
class TLogger;
class IMessageService;

class TfrmMain : public QWidget {
    Q_OBJECT
public:
    TfrmMain(TLogger& ALogger, IMessageService& AMessages, QWidget* AParent = nullptr);
    void Initialize(TAuthManager& AAuthManager, TConfigManager& AConfigManager);

private:
    TLogger& FLogger;
    IMessageService& FMessages;
};
