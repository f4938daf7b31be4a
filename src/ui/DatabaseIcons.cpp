/*
 * Builds one picture per engine row and hands them out by database type. Load fills the list in
 * the order of the engine table, and Icon finds the row of a type and uses the same index into
 * that list, so both have to see the same table. The resources are registered in the constructor
 * because Load's default folder lies inside them.
 */
#include "ui/DatabaseIcons.h"

#include "backup/EngineTable.h"
#include "logging/Logger.h"

#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QPainter>

#include <stdexcept>

// The program's resources live in a static library; naming them here keeps
// the linker from dropping them.
static void InitKestrivoResources() {
    // The macro declares a function of the global namespace, so this helper cannot move into the
    // anonymous namespace below.
    Q_INIT_RESOURCE(kestrivo);
}

namespace {

// Decodes the image and draws it smoothly scaled into a transparent 48 x 48 bitmap.
QPixmap ScaledIcon(const QString& APath) {
    QImageReader reader(APath);
    QImage source = reader.read();
    if (source.isNull()) {
        throw std::runtime_error(reader.errorString().toStdString());
    }
    QImage icon(TDatabaseIcons::IconSize, TDatabaseIcons::IconSize, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::transparent);
    QPainter painter(&icon);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(icon.rect(), source);
    // The painter has to let go of the image before it is converted.
    painter.end();
    return QPixmap::fromImage(icon);
}

QPixmap SilverSquare() {
    QPixmap square(TDatabaseIcons::IconSize, TDatabaseIcons::IconSize);
    square.fill(QColor(0xc0, 0xc0, 0xc0));
    return square;
}

} // namespace

TDatabaseIcons::TDatabaseIcons() {
    InitKestrivoResources();
}

void TDatabaseIcons::Load(TLogger& ALogger, const QString& AFolder) {
    FImages.clear();
    QDir folder(AFolder);
    for (const TEngineRow& row : EngineRows()) {
        const char* name = row.IconName;
        try {
            FImages.push_back(ScaledIcon(folder.filePath(QString::fromLatin1(name))));
        } catch (const std::exception& e) {
            FImages.push_back(SilverSquare());
            ALogger.Error("UI", std::string("Resource icon load error: ") + name, e.what());
        }
    }
    ALogger.Info("UI", "Veritabanı ikonları resource'dan yüklendi");
}

QIcon TDatabaseIcons::Icon(TDatabaseType AType) const {
    const std::vector<TEngineRow>& rows = EngineRows();
    // The second bound covers the time before Load, when there are rows but no images.
    for (size_t i = 0; i < rows.size() && i < FImages.size(); ++i) {
        if (rows[i].Type == AType) {
            return QIcon(FImages[i]);
        }
    }
    return QIcon();
}
