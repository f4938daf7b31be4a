#pragma once
// Small helpers of the GUI tests: typing Turkish text, printing Qt strings
// in failure messages.
#include <QString>
#include <QTest>
#include <QWidget>

#include <ostream>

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
