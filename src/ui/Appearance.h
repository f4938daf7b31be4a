#pragma once
// The program's look: one style sheet kept as a resource, and the font. The
// windows are drawn for "Segoe UI"; where it is missing (Linux) the nearest
// sans-serif with the Turkish letters takes its place.

#include <QFont>

class QApplication;

// The font families tried in order.
QStringList AppFontFamilies();

// The program's font at a pixel size.
QFont AppFont(int APixelSize, bool ABold = false);

// Sets the application's font, style sheet and title.
void ApplyAppearance(QApplication& AApplication);
