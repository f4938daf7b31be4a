/*
 * Lets an outside process follow and steer the program: events go to standard output as lines,
 * message boxes are answered without opening, and a file that appears cancels the login. The hook
 * exists only when an environment variable names that file.
 */
#include "ui/TestHook.h"

#include <QDialog>
#include <QEvent>
#include <QFile>
#include <QTimer>

#include <cstdio>

namespace {
void Say(const QString& text) {
    std::fputs((text + "\n").toUtf8().constData(), stdout);
    // Piped output is buffered, so without the flush a waiting reader would see the line late.
    std::fflush(stdout);
}

// Says "login shown" the moment the dialog is shown (the start-up time is
// measured up to this line).
class TShowWatch : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override {
        // A dialog can be shown more than once; the flag keeps the line to the first time.
        if (AEvent->type() == QEvent::Show && !FSaid) {
            FSaid = true;
            Say("login shown");
        }
        return QObject::eventFilter(AWatched, AEvent);
    }

private:
    bool FSaid = false;
};
} // namespace

std::unique_ptr<TTestHook> TTestHook::FromEnvironment() {
    const QString file = qEnvironmentVariable("KESTRIVO_TEST_HOOK");
    if (file.isEmpty()) {
        return nullptr;
    }
    return std::make_unique<TTestHook>(file);
}

TMessageResult TTestHook::ShowMessage(QWidget*, const QString& AText, const QString& ACaption, TMessageIcon,
                                      TMessageButtons AButtons) {
    Say("message " + ACaption + ": " + AText);
    // Picks the answer that declines: No for Yes/No, Cancel wherever there is a Cancel button.
    switch (AButtons) {
    case TMessageButtons::Ok:
        return TMessageResult::Ok;
    case TMessageButtons::YesNo:
        return TMessageResult::No;
    case TMessageButtons::OkCancel:
    case TMessageButtons::YesNoCancel:
        break;
    }
    return TMessageResult::Cancel;
}

void TTestHook::WatchLogin(QDialog& ADialog) {
    // The watch and the timer are children of the dialog and are deleted with it. The hook itself
    // must outlive the dialog, since the timer's handler uses it.
    ADialog.installEventFilter(new TShowWatch(&ADialog));
    auto* timer = new QTimer(&ADialog);
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, &ADialog, [this, &ADialog, timer] {
        // Checked every 20 ms. A file that exists early waits until the dialog is visible, and
        // stopping the timer first makes the rejection happen once.
        if (ADialog.isVisible() && QFile::exists(FCancelFile)) {
            timer->stop();
            ADialog.reject();
        }
    });
    timer->start();
}

void TTestHook::Note(const QString& ALine) {
    Say(ALine);
}
