#include "ui/TestHook.h"

#include <QDialog>
#include <QFile>
#include <QTimer>

#include <cstdio>

namespace {
void Say(const QString& text) {
    std::fputs((text + "\n").toUtf8().constData(), stdout);
    std::fflush(stdout);
}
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
    auto* timer = new QTimer(&ADialog);
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, &ADialog, [this, &ADialog, timer] {
        if (!ADialog.isVisible()) {
            return;
        }
        if (!timer->property("announced").toBool()) {
            timer->setProperty("announced", true);
            Say("login shown");
        }
        if (QFile::exists(FCancelFile)) {
            timer->stop();
            ADialog.reject();
        }
    });
    timer->start();
}
