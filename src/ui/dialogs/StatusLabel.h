#pragma once
// The dialogs' coloured status line: blue while something runs, green for
// success, red for failure; and UTF-8 text to and from Qt.

#include <QColor>
#include <QLabel>
#include <QString>

#include <string>

namespace status_label {

inline const QColor Blue(0, 0, 255);
inline const QColor Green(0, 128, 0);
inline const QColor Red(255, 0, 0);

inline void Show(QLabel* ALabel, const QString& AText, const QColor& AColour) {
    QPalette palette = ALabel->palette();
    palette.setColor(QPalette::WindowText, AColour);
    ALabel->setPalette(palette);
    ALabel->setText(AText);
}

inline QString Q(const std::string& AText) {
    return QString::fromStdString(AText);
}

inline std::string S(const QString& AText) {
    return AText.toStdString();
}

} // namespace status_label
