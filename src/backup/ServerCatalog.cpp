/*
 * Routes a connection's question to the function that the engine table row of its DBType holds.
 * The strict pair raises when the row has no such function; the lenient pair looks at
 * ServerCanBeAsked first and falls back to the row's fixed names or to the server field.
 */
#include "backup/ServerCatalog.h"

#include "backup/EngineTable.h"
#include "core/KestrivoError.h"
#include "core/StrUtils.h"

namespace {

const char* const SNotSupported = "Bu veritabanı türü için sunucu sorgulanamıyor.";

} // namespace

bool ServerCanBeAsked(TDatabaseType AType) {
    const TEngineRow& row = EngineRow(AType);
    // Both functions must be present: a row with only one of them counts as a type that cannot be
    // asked, so both dialog questions take their fallback together.
    return row.ListDatabases != nullptr && row.CheckConnection != nullptr;
}

std::vector<std::string> ListServerDatabases(const TDatabaseConnection& AConnection) {
    const TEngineRow& row = EngineRow(AConnection.DBType);
    if (row.ListDatabases == nullptr) {
        throw EKestrivoError(SNotSupported);
    }
    return row.ListDatabases(AConnection);
}

void CheckServerConnection(const TDatabaseConnection& AConnection) {
    const TEngineRow& row = EngineRow(AConnection.DBType);
    if (row.CheckConnection == nullptr) {
        throw EKestrivoError(SNotSupported);
    }
    row.CheckConnection(AConnection);
}

bool CheckDatabaseConnection(const TDatabaseConnection& AConnection) {
    if (!ServerCanBeAsked(AConnection.DBType)) {
        return !Trim(AConnection.Server).empty();
    }
    CheckServerConnection(AConnection);
    return true;
}

std::vector<std::string> ListDatabases(const TDatabaseConnection& AConnection) {
    if (!ServerCanBeAsked(AConnection.DBType)) {
        return EngineRow(AConnection.DBType).FixedDatabases;
    }
    return ListServerDatabases(AConnection);
}
