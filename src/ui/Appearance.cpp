#include "ui/Appearance.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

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
    // Qt's own texts (the standard buttons, the file chooser) in Turkish, as
    // the rest of the program; without the translation they stay English.
    auto* qtTexts = new QTranslator(&AApplication);
    if (qtTexts->load(QLocale(QLocale::Turkish, QLocale::Turkey), "qtbase", "_",
                      QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        AApplication.installTranslator(qtTexts);
    } else {
        delete qtTexts;
    }
}
