/*
 * Puts the application's questions and notices on the screen through Qt: message boxes, file and
 * folder pickers, a password prompt and tray notifications. The dialogs are modal, so each call
 * returns only once the user has answered, and the answer is translated from Qt's values to the
 * program's own. Notify is different: it returns at once and leaves a timer to tidy up the tray
 * icon. The service holds no state of its own here and finds the tray icon through the parent
 * widget's window.
 */
#include "ui/MessageService.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTimer>

namespace {

// Used both as the message's display time and as the delay before a temporarily shown icon is
// hidden, so the two stay in step.
constexpr int kNotificationMilliseconds = 10000;

// There is no default branch: a value without a case of its own ends at NoIcon below.
QMessageBox::Icon ToQtIcon(TMessageIcon icon) {
    switch (icon) {
    case TMessageIcon::Information:
        return QMessageBox::Information;
    case TMessageIcon::Warning:
        return QMessageBox::Warning;
    case TMessageIcon::Error:
        return QMessageBox::Critical;
    case TMessageIcon::Question:
        return QMessageBox::Question;
    case TMessageIcon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

// Falls back to a single Ok button, so a box can always be answered.
QMessageBox::StandardButtons ToQtButtons(TMessageButtons buttons) {
    switch (buttons) {
    case TMessageButtons::OkCancel:
        return QMessageBox::Ok | QMessageBox::Cancel;
    case TMessageButtons::YesNo:
        return QMessageBox::Yes | QMessageBox::No;
    case TMessageButtons::YesNoCancel:
        return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    case TMessageButtons::Ok:
        break;
    }
    return QMessageBox::Ok;
}

} // namespace

TMessageResult TQtMessageService::ShowMessage(QWidget* AParent, const QString& AText, const QString& ACaption,
                                              TMessageIcon AIcon, TMessageButtons AButtons) {
    QMessageBox box(ToQtIcon(AIcon), ACaption, AText, ToQtButtons(AButtons), AParent);
    // Without this Qt guesses the format, and a text containing something like "<b>" could be
    // rendered as rich text instead of shown as written.
    box.setTextFormat(Qt::PlainText);
    switch (box.exec()) {
    case QMessageBox::Ok:
        return TMessageResult::Ok;
    case QMessageBox::Yes:
        return TMessageResult::Yes;
    case QMessageBox::No:
        return TMessageResult::No;
    default:
        // Whatever is not Ok, Yes or No counts as a refusal. A YesNo caller gets No, since it
        // offered no Cancel; the other button sets give Cancel.
        return AButtons == TMessageButtons::YesNo ? TMessageResult::No : TMessageResult::Cancel;
    }
}

void TQtMessageService::ShowDetailed(QWidget* AParent, const QString& AText, const QString& ADetails,
                                     const QString& ACaption, TMessageIcon AIcon) {
    QMessageBox box(ToQtIcon(AIcon), ACaption, AText, QMessageBox::Ok, AParent);
    box.setTextFormat(Qt::PlainText);
    // The details sit behind a button that expands the box, which keeps a long text out of the
    // message itself.
    box.setDetailedText(ADetails);
    box.exec();
}

QString TQtMessageService::ChooseFolder(QWidget* AParent, const QString& ACaption,
                                        const QString& AStartFolder) {
    // This picker and the two below return a null string when the user cancels, so callers must
    // check for an empty path.
    return QFileDialog::getExistingDirectory(AParent, ACaption, AStartFolder);
}

QString TQtMessageService::ChooseFile(QWidget* AParent, const QString& ACaption, const QString& AStartFolder,
                                      const QString& AFilter) {
    return QFileDialog::getOpenFileName(AParent, ACaption, AStartFolder, AFilter);
}

QString TQtMessageService::ChooseSaveFile(QWidget* AParent, const QString& ACaption,
                                          const QString& ASuggested, const QString& AFilter) {
    // The chosen file need not exist yet, unlike with ChooseFile.
    return QFileDialog::getSaveFileName(AParent, ACaption, ASuggested, AFilter);
}

QString TQtMessageService::AskPassword(QWidget* AParent, const QString& ACaption, const QString& APrompt) {
    bool ok = false;
    const QString text =
        QInputDialog::getText(AParent, ACaption, APrompt, QLineEdit::Password, QString(), &ok);
    // Cancelling and confirming an empty field both give an empty string, so a caller testing
    // isEmpty() treats them alike.
    return ok ? text : QString();
}

// Does nothing without a parent, a system tray or a tray icon among the window's children; the
// caller is not told.
void TQtMessageService::Notify(QWidget* AParent, const QString& ATitle, const QString& AText, bool AError) {
    if (AParent == nullptr || !QSystemTrayIcon::isSystemTrayAvailable()) {
        return;
    }
    // AParent may be a page or a button deep inside, while the icon is searched for from the
    // top-level window down. The QPointer turns null if the window is destroyed before the timer
    // fires.
    QPointer<QWidget> window = AParent->window();
    auto* tray = window->findChild<QSystemTrayIcon*>();
    if (tray == nullptr) {
        return;
    }
    // A hidden icon shows no message; the window hides its icon while it is
    // on the screen, so it comes for the message and goes again after it,
    // unless the window went to the background meanwhile.
    const bool shownForThis = !tray->isVisible();
    if (shownForThis) {
        tray->show();
    }
    tray->showMessage(ATitle, AText, AError ? QSystemTrayIcon::Critical : QSystemTrayIcon::Information,
                      kNotificationMilliseconds);
    if (shownForThis) {
        // With the tray icon as the timer's context, the call is dropped if the icon is destroyed
        // first. The window's state is read when the timer fires, not now: if it has been hidden
        // or minimized within those ten seconds, the icon stays.
        QTimer::singleShot(kNotificationMilliseconds, tray, [tray, window] {
            if (window != nullptr && window->isVisible() && !window->isMinimized()) {
                tray->hide();
            }
        });
    }
}
