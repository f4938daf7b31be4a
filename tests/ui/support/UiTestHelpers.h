#pragma once
// Small helpers of the GUI tests: finding a window's controls, clicking and
// typing into them (Turkish text too), printing Qt strings in failure messages.
#include "core/SyncContext.h"
#include "discovery/DBDetector.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QString>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>

#include <gtest/gtest.h>

#include <ostream>

// The platform the GUI tests draw on: in memory, no screen. The Windows Qt
// has no offscreen platform (that one needs FreeType): there the minimal one
// with the system's fonts.
#ifdef _WIN32
inline constexpr const char* kTestPlatform = "minimal:enable_fonts";
#else
inline constexpr const char* kTestPlatform = "offscreen";
#endif

inline void PrintTo(const QString& AText, std::ostream* AOut) {
    *AOut << '"' << AText.toStdString() << '"';
}

// Types text into a widget key by key. QTest::keyClicks only knows the
// ASCII keys; Turkish letters arrive as key events carrying their text, as
// an input method would deliver them.
inline void TypeText(QWidget* AWidget, const QString& AText) {
    for (QChar c : AText) {
        if (c.unicode() < 0x80) {
            QTest::keyClick(AWidget, c.toLatin1());
        } else {
            QTest::sendKeyEvent(QTest::Click, AWidget, Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
    }
}

// The named child of a window; a test step fails when it is missing.
template <typename T> T* FindChild(QWidget* AParent, const char* AName) {
    T* child = AParent->findChild<T*>(AName);
    EXPECT_NE(child, nullptr) << AName;
    return child;
}

// A mouse click where the user would click: a check box on its box, any
// other button in its middle.
inline void ClickButton(QAbstractButton* AButton) {
    const QPoint at =
        qobject_cast<QCheckBox*>(AButton) ? QPoint(6, AButton->height() / 2) : AButton->rect().center();
    QTest::mouseClick(AButton, Qt::LeftButton, {}, at);
}

// Empties an edit and types the text into it key by key.
inline void ReplaceText(QLineEdit* AEdit, const QString& AText) {
    AEdit->setFocus();
    AEdit->selectAll();
    QTest::keyClick(AEdit, Qt::Key_Delete);
    TypeText(AEdit, AText);
}

inline QColor TextColour(QLabel* ALabel) {
    return ALabel->palette().color(QPalette::WindowText);
}

// Installs a plain sync context as the main one, so mail results come back.
struct TScopedMainContext {
    TPlainSyncContext Context;
    TScopedMainContext() { SetMainSyncContext(&Context); }
    ~TScopedMainContext() { SetMainSyncContext(nullptr); }
};

// Runs AAnswer on the dialog of type TDialog as soon as it is the modal
// window (the code that opens it may run event loops of its own first).
template <typename TDialog> void WhenModal(std::function<void(TDialog&)> AAnswer) {
    auto* poll = new QTimer(qApp);
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, [poll, AAnswer = std::move(AAnswer)] {
        auto* dialog = qobject_cast<TDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) {
            return;
        }
        poll->stop();
        poll->deleteLater();
        AAnswer(*dialog);
    });
    poll->start();
}

// A server as the scan would report it.
inline TDetectedDatabase Detected(TDatabaseType AType, const std::string& AService, int APort,
                                  const std::string& AInstance = {}, bool ARunning = true) {
    TDetectedDatabase found;
    found.DBType = AType;
    found.ServiceName = AService;
    found.DisplayName = AService;
    found.Port = APort;
    found.InstanceName = AInstance;
    found.IsRunning = ARunning;
    return found;
}
