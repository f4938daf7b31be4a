#pragma once
// Two of the steps that follow a finished backup run (see TRunOwner): the
// outcome's log entry and the task's recorded times.

#include "core/CommonTypes.h"

class TConfigManager;

// The outcome's log entry, category "Yedekleme": "Yedekleme işlemi
// tamamlandı.", the warning "Yedekleme işlemi iptal edildi." (no fault of
// the backup) or the error "Yedekleme işlemi başarısız: <message>".
void LogBackupOutcome(const TBackupResult& AResult);

// The task's last run becomes now (after a failed run too), its last success
// too when the run succeeded, the outcome and its reason are kept (a
// cancelled run leaves the last real outcome's mark as it was), its next
// run is worked out again from its schedule and the configuration is saved.
// ATask is the store's own object. A failing save raises, as the store's Save does.
void RecordBackupRun(TConfigManager& AConfig, TBackupTask& ATask, const TBackupResult& AResult);
