#pragma once
// What the task editor, the connection dialog and the command line ask a
// server: its databases, and whether a connection works. Each engine answers
// through its own client programs (the engine table's functions); no Qt, so
// the dialogs and the command line share it.

#include "core/CommonTypes.h"

#include <string>
#include <vector>

// True when the program has a client to ask servers of this type.
bool ServerCanBeAsked(TDatabaseType AType);

// The server's databases as the engine lists them (SQL Server: all but
// tempdb; PostgreSQL: no templates; MySQL/MariaDB: without the schema ones;
// Redis: the logical databases with keys; Firebird/InterBase: the typed
// database once it opened). Raises EKestrivoError with the client's own error
// text when the server cannot be asked; a type without a client raises too.
std::vector<std::string> ListServerDatabases(const TDatabaseConnection& AConnection);

// Connects as a listing would; returns normally only when the server answered.
void CheckServerConnection(const TDatabaseConnection& AConnection);

// The dialogs' question: true when the server answered (a refusal raises with
// the reason); a type without a client: true when the server field is filled.
bool CheckDatabaseConnection(const TDatabaseConnection& AConnection);

// The dialogs' listing: ListServerDatabases, or the type's fixed names for a
// type without a client.
std::vector<std::string> ListDatabases(const TDatabaseConnection& AConnection);
