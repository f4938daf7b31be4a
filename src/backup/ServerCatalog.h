#pragma once
// What the task editor and the connection dialog ask a PostgreSQL, MySQL/
// MariaDB, Redis or Firebird/InterBase server: its databases, and whether a
// connection works. Through the same client programs, log-on and runner as
// the backups; no Qt, so both dialogs and the command line can use it.

#include "core/CommonTypes.h"

#include <string>
#include <vector>

// The connection as the backups see it (Server as host; the user name and
// password dropped when UseWindowsAuth is set).
TConnectionInfo CatalogConnectionInfo(const TDatabaseConnection& AConnection);

// PostgreSQL: the databases that are no templates; MySQL/MariaDB: SHOW
// DATABASES without information_schema, performance_schema and sys; Redis:
// the logical databases holding keys ("db0" when there are none), after a
// PING; Firebird/InterBase: the database the user typed, once it opened.
// Raises EKestrivoError with the client's own error text when the server
// cannot be asked; other types raise too (the caller keeps its fixed list).
std::vector<std::string> ListServerDatabases(const TDatabaseConnection& AConnection);

// Connects as a listing would; returns normally only when the server answered.
void CheckServerConnection(const TDatabaseConnection& AConnection);
