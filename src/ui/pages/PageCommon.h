#pragma once
// Pieces every page of the main window shares: the footer with the
// "Arka Planda Çalış" and "Çıkış" buttons, the placeholder command, and
// UTF-8 text to Qt.

#include <QString>

#include <string>

class IMessageService;
class QBoxLayout;
class QWidget;
class QPushButton;

inline QString Q(const std::string& AUtf8) {
    return QString::fromUtf8(AUtf8.data(), static_cast<qsizetype>(AUtf8.size()));
}
inline std::string U8(const QString& AText) {
    return AText.toUtf8().toStdString();
}

// A command that is not wired up yet: the information message, nothing else.
void ShowPlaceholderCommand(IMessageService& AMessages, QWidget* AParent);

struct TPageFooter {
    QPushButton* Background = nullptr; // "Arka Planda Çalış"
    QPushButton* Exit = nullptr;       // "Çıkış"
};

// Adds the footer bar to the page's layout.
TPageFooter AddPageFooter(QBoxLayout* ALayout, QWidget* APage);
