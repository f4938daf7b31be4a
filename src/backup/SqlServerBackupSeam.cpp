#include "backup/BackupEngine.h"

#include "core/KestrivoError.h"

// Stands in until the SQL Server client is built in: a SQL Server run fails
// with a clear message instead of pretending to succeed.
void RunSqlServerBackup(const TBackupTask&, const std::string&, const std::string&, TBackupResult&) {
    throw EKestrivoError(backup_text::SqlServerNotAvailable());
}
