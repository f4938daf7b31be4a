#pragma once
// The database icons (48 x 48), one per engine in the engine table's order,
// named there; used by the task list and the databases list.

#include <QIcon>
#include <QPixmap>
#include <QString>

#include "core/CommonTypes.h"

#include <vector>

class TLogger;

class TDatabaseIcons {
public:
    static constexpr int IconSize = 48;

    TDatabaseIcons();

    // Reads each icon by its resource name from AFolder (the program's own
    // resources unless a test points elsewhere). A missing or undecodable
    // image becomes a silver square and an error entry, so the count and
    // every later index stay the same.
    void Load(TLogger& ALogger, const QString& AFolder = QStringLiteral(":/dbicons"));

    int Count() const { return static_cast<int>(FImages.size()); }
    const QPixmap& Image(int AIndex) const { return FImages.at(AIndex); }
    // The engine's icon; an empty one before Load.
    QIcon Icon(TDatabaseType AType) const;

private:
    std::vector<QPixmap> FImages;
};
