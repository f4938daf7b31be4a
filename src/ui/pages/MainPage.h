#pragma once
// What every page of the main window shares: a content area above a footer
// bar that carries "Arka Planda Çalış" and "Çıkış". The window listens to the
// page's signals; a page never reaches into the window.

#include <QWidget>

class QHBoxLayout;
class QPushButton;
class QTreeWidget;
class QVBoxLayout;

class TMainPage : public QWidget {
    Q_OBJECT
public:
    explicit TMainPage(QWidget* AParent = nullptr);

signals:
    void BackgroundRequested();  // "Arka Planda Çalış"
    void ExitRequested();        // "Çıkış"
    void PlaceholderRequested(); // a command that is not connected yet

protected:
    // Where a page puts its content, top to bottom.
    QVBoxLayout* ContentLayout() const { return FContent; }
    // The footer's left part, for a page's own buttons (the two common ones sit right).
    QHBoxLayout* FooterLayout() const { return FFooter; }
    // A button with the caption and name; clicking it asks for the placeholder command.
    QPushButton* AddPlaceholderButton(QHBoxLayout* ALayout, const QString& ACaption, const char* AObjectName);
    // A list in report form filling the content area (the pages' own work sets its columns).
    QTreeWidget* AddList(const char* AObjectName);
    // A plain button with the caption and name, added to the layout.
    static QPushButton* AddButton(QHBoxLayout* ALayout, const QString& ACaption, const char* AObjectName);

private:
    QVBoxLayout* FContent;
    QHBoxLayout* FFooter;
};
