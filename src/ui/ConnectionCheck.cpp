/*
 * Answers the dialogs' two questions about a database server, whether it can be reached and which
 * databases it lists, by choosing a route per engine. SQL Server goes through sqlcmd run as a
 * child process, the other engines with a client go through the shared server functions, and the
 * rest get an answer without a server being contacted. Waiting for sqlcmd blocks the calling
 * thread.
 */
#include "ui/ConnectionCheck.h"

#include "backup/ServerCatalog.h"
#include "backup/TaskEditorLogic.h"
#include "core/KestrivoError.h"
#include "core/StrUtils.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <QTemporaryFile>

using namespace task_editor;

namespace {

std::string FoundSqlCmd() {
    std::string sqlcmd = FindSqlCmd();
    if (sqlcmd.empty()) {
        throw EKestrivoError(SSqlCmdNotFound);
    }
    return sqlcmd;
}

std::vector<std::string> ListSqlServerDatabases(const TDatabaseConnection& AConnection) {
    const std::string sqlcmd = FoundSqlCmd();
    // Created owner-only; removed by the destructor on every path.
    QTemporaryFile output(QDir::tempPath() + "/tmpXXXXXX.tmp");
    if (!output.open()) {
        throw EKestrivoError("Geçici dosya oluşturulamadı: " + output.errorString().toStdString());
    }
    const QString path = output.fileName();
    // The name stays valid after close() until the object dies, so the child can fill the file and
    // the second handle below can read it.
    output.close();
    TSqlCmdCommand command =
        BuildDatabaseListCommand(sqlcmd, AConnection, QDir::toNativeSeparators(path).toStdString());
    if (RunHiddenCommand(command.CommandLine, command.Environment) != 0) {
        throw EKestrivoError(SListFailed);
    }
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) {
        throw EKestrivoError("Geçici dosya okunamadı: " + in.errorString().toStdString());
    }
    // The client writes in the system's code page: the ANSI one on Windows,
    // UTF-8 elsewhere.
    QStringDecoder decoder(QStringConverter::System);
    QString text = decoder(in.readAll());
    return ParseDatabaseList(text.toStdString());
}

} // namespace

bool ServerCanBeAsked(TDatabaseType AType) {
    switch (AType) {
    case dtMSSQL:
    case dtMySQL:
    case dtPostgreSQL:
    case dtRedis:
    case dtFirebird:
    case dtInterbase:
        return true;
    // With no default label, a compiler that checks enum switches can point out a type added
    // later.
    case dtOracle:
    case dtDB2:
        break;
    }
    return false;
}

bool CheckDatabaseConnection(const TDatabaseConnection& AConnection) {
    if (AConnection.DBType == dtMSSQL) {
        TSqlCmdCommand command = BuildConnectionTestCommand(FoundSqlCmd(), AConnection);
        return RunHiddenCommand(command.CommandLine, command.Environment) == 0;
    }
    if (ServerCanBeAsked(AConnection.DBType)) {
        CheckServerConnection(AConnection);
        return true;
    }
    // No server is contacted for these types: a field of blanks is trimmed to empty and gives
    // false, "db1" gives true.
    return !Trim(AConnection.Server).empty();
}

std::vector<std::string> ListDatabases(const TDatabaseConnection& AConnection) {
    if (AConnection.DBType == dtMSSQL) {
        return ListSqlServerDatabases(AConnection);
    }
    if (ServerCanBeAsked(AConnection.DBType)) {
        return ListServerDatabases(AConnection);
    }
    return FixedDatabaseNames(AConnection.DBType);
}
