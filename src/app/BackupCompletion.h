#pragma once
// What follows a finished backup run, shared by the window and the headless
// command, in this order: the outcome's log entry, the task's last and next
// run, the saved configuration, the notification mail. Nothing of a user
// interface here: the window adds its status text and refreshes around these
// steps; the command prints.

#include "app/AppMail.h"
#include "core/CommonTypes.h"

#include <string>

class TConfigManager;

enum class TMailDelivery {
    mdQueued, // sent on a worker; the window goes on at once
    mdWait,   // sent before the call returns; a program about to exit
};

// What CompleteBackupRun did besides logging.
struct TBackupCompletion {
    bool Saved = false;
    std::string SaveError; // the save's error message when it failed
    TMailNotice Mail = TMailNotice::mnNotSent;
};

// The outcome's log entry, category "Yedekleme": "Yedekleme işlemi
// tamamlandı." or the error "Yedekleme işlemi başarısız: <message>".
void LogBackupOutcome(const TBackupResult& AResult);

// The task's last run becomes now (after a failed run too), its next run is
// worked out again from its schedule and the configuration is saved. ATask is
// the store's own object. A failing save raises, as the store's Save does.
void RecordBackupRun(TConfigManager& AConfig, TBackupTask& ATask);

// The notification mail of the run through GlobalMailManager. In a build
// without a mail transport: mnUnavailable when the stored settings enable
// mail, else mnNotSent.
TMailNotice NotifyBackupOutcome(const TConfigManager& AConfig, const std::string& ATaskName,
                                const TBackupResult& AResult, TMailDelivery ADelivery);

// All three in order. A failing save is logged and reported in the answer,
// and the mail still goes: the run happened whether or not its times could
// be stored.
TBackupCompletion CompleteBackupRun(TConfigManager& AConfig, TBackupTask& ATask, const TBackupResult& AResult,
                                    TMailDelivery ADelivery);
