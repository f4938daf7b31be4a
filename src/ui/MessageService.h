#pragma once
// Every modal question the windows ask (message boxes, folder and file
// choosers) goes through one interface, so a test can answer it without a
// nested event loop and production uses the real Qt dialogs.

#include <QString>

class QWidget;

enum class TMessageIcon { None, Information, Warning, Error, Question };
enum class TMessageButtons { Ok, OkCancel, YesNo, YesNoCancel };
enum class TMessageResult { Ok, Cancel, Yes, No };

class IMessageService {
public:
    virtual ~IMessageService() = default;

    // A message box with the caption, text, icon and buttons; returns the
    // button pressed (closing the box counts as Cancel, or No for Yes/No).
    virtual TMessageResult ShowMessage(QWidget* AParent, const QString& AText, const QString& ACaption,
                                       TMessageIcon AIcon,
                                       TMessageButtons AButtons = TMessageButtons::Ok) = 0;

    // A message box whose text is one line and whose longer part (a tool's
    // whole output) waits behind the details button; only an Ok button.
    virtual void ShowDetailed(QWidget* AParent, const QString& AText, const QString& ADetails,
                              const QString& ACaption, TMessageIcon AIcon) {
        ShowMessage(AParent, ADetails.isEmpty() ? AText : AText + "\n\n" + ADetails, ACaption, AIcon);
    }

    // A folder chooser; empty when cancelled.
    virtual QString ChooseFolder(QWidget* AParent, const QString& ACaption, const QString& AStartFolder) = 0;

    // A chooser for an existing file; empty when cancelled.
    virtual QString ChooseFile(QWidget* AParent, const QString& ACaption, const QString& AStartFolder,
                               const QString& AFilter) = 0;
    // A chooser for a file to write, proposing ASuggested (a path); it asks
    // before an existing file is replaced. Empty when cancelled.
    virtual QString ChooseSaveFile(QWidget* AParent, const QString& ACaption, const QString& ASuggested,
                                   const QString& AFilter) = 0;
    // A password or passphrase typed into a masked field; empty when
    // cancelled (nothing typed counts the same).
    virtual QString AskPassword(QWidget* AParent, const QString& ACaption, const QString& APrompt) = 0;

    // A short notice that waits for no one (a finished backup): the system
    // tray's message of AParent's window; AError marks a failure. Nothing is
    // shown where the system has no tray.
    virtual void Notify(QWidget* /*AParent*/, const QString& /*ATitle*/, const QString& /*AText*/,
                        bool /*AError*/) {}
};

// The production service: QMessageBox (texts always plain: a name a user
// typed is never read as markup), QFileDialog, QInputDialog, QSystemTrayIcon.
class TQtMessageService : public IMessageService {
public:
    TMessageResult ShowMessage(QWidget* AParent, const QString& AText, const QString& ACaption,
                               TMessageIcon AIcon, TMessageButtons AButtons = TMessageButtons::Ok) override;
    void ShowDetailed(QWidget* AParent, const QString& AText, const QString& ADetails,
                      const QString& ACaption, TMessageIcon AIcon) override;
    QString ChooseFolder(QWidget* AParent, const QString& ACaption, const QString& AStartFolder) override;
    QString ChooseFile(QWidget* AParent, const QString& ACaption, const QString& AStartFolder,
                       const QString& AFilter) override;
    QString ChooseSaveFile(QWidget* AParent, const QString& ACaption, const QString& ASuggested,
                           const QString& AFilter) override;
    QString AskPassword(QWidget* AParent, const QString& ACaption, const QString& APrompt) override;
    // On the tray icon the window keeps (a child QSystemTrayIcon); an icon
    // hidden while the window is shown appears for the message's time.
    void Notify(QWidget* AParent, const QString& ATitle, const QString& AText, bool AError) override;
};
