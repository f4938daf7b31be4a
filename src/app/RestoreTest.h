#pragma once
// The run's test restore ("Geri yükleme testi"): after a successful run, when
// the task asks for it, each kept backup is restored into a scratch database
// on the same server through the restore's own path (the file taken from
// where it is, its SHA-256 checked against the run's, opened when sealed,
// handed to the engine row's restore), checked by the engine (PostgreSQL and
// MySQL count the tables against the source's; Firebird opens the database
// and reads RDB$DATABASE), and the scratch removed however it ended, after a
// cancel too. The result goes into the file's record, so the journal, the
// history's details, the log and the mail tell it. A failed test makes the
// run a warning (the backup is kept); a cancel ends the run cancelled. No
// "restore" record is journaled for it: the history shows only the user's
// own restores as such.

#include "app/BackupRestore.h"
#include "backup/EngineTable.h"
#include "backup/RunJournal.h"
#include "core/CommonTypes.h"

#include <string>

// How old the task's last test that passed may be before a weekly one is due.
inline constexpr double kWeeklyRestoreTestDays = 7;

// Whether a successful run of ATask ending at ANow is to be test-restored:
// always with "her yedeklemeden sonra"; with "haftalık" when no run of the
// task in AJournal whose test restore passed ended less than seven days
// before ANow (a test that failed proves nothing, so the next run tries
// again); never when off.
bool RestoreTestDue(const TBackupTask& ATask, const TRunJournal& AJournal, TDateTime ANow);

// "<db>_kestrivo_test_<ARandom>", the database's part shortened (by whole
// UTF-8 characters) so the name stays within the 63 bytes PostgreSQL keeps
// of a name (MySQL takes 64 characters).
std::string ScratchDatabaseName(const std::string& ADatabase, const std::string& ARandom);

// The scratch target of a file's test restore: a database named as above;
// for an engine whose databases are files, "kestrivo-test-<ARandom>.fdb" in
// Config/Temp for a local database, or beside the original on a server
// (which writes the file itself and may not reach the program's folder).
std::string ScratchTarget(const TEngineRow& ARow, const TConnectionInfo& AConnection,
                          const std::string& ADatabase, const std::string& ARandom);

// Test-restores each kept file of the successful run AResult of ATask (see
// the top), taking a file no longer kept here from ASources' destinations,
// and records each result in its file's RestoreTest. An engine without a
// test restore gets "<engine> için geri yükleme testi yok" on each file, and
// the run stays as it was. A cancel ends the run cancelled (the scratch of
// the file under test dropped, the files after it not tested).
void TestRestoreRunFiles(const TBackupTask& ATask, const TRestoreSources& ASources, TBackupResult& AResult);
