#include "ui/Appearance.h"

#include <QApplication>
#include <QFile>

QStringList AppFontFamilies() {
    return {"Segoe UI", "Noto Sans", "DejaVu Sans", "Liberation Sans", "Arial"};
}

QFont AppFont(int APixelSize, bool ABold) {
    QFont font;
    font.setFamilies(AppFontFamilies());
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(APixelSize);
    font.setBold(ABold);
    return font;
}

void ApplyAppearance(QApplication& AApplication) {
    Q_INIT_RESOURCE(kestrivo);
    AApplication.setApplicationName("Kestrivo");
    AApplication.setFont(AppFont(12));
    QFile sheet(":/style/kestrivo.qss");
    if (sheet.open(QIODevice::ReadOnly)) {
        AApplication.setStyleSheet(QString::fromUtf8(sheet.readAll()));
    }
}
