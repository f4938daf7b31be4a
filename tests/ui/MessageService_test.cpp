// The production message service shows a real QMessageBox with the caption,
// text, icon and buttons asked for, and reports the button pressed.
#include "ui/MessageService.h"

#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Presses a button of the box once it is shown, and keeps what it saw.
struct TBoxAnswer {
    QString Caption, Text;
    // Starts at a value that no test expects, so a matching icon shows that the box was really
    // read.
    QMessageBox::Icon Icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons Buttons;
    Qt::TextFormat Format = Qt::AutoText;
    QString Details;
};

// Call this before the service call, which blocks until the box closes. The zero timer fires once
// the box runs its own event loop. The button is captured by value, but seen by reference, so it
// must outlive the callback.
void AnswerNextBox(QMessageBox::StandardButton press, TBoxAnswer& seen) {
    QTimer::singleShot(0, [press, &seen] {
        // The service creates the box itself, so the test reaches it as the active modal widget.
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        // The state is copied before the click, because the click closes the box and it may not
        // exist afterwards.
        seen = {box->windowTitle(),     box->text(),       box->icon(),
                box->standardButtons(), box->textFormat(), box->detailedText()};
        box->button(press)->click();
    });
}

} // namespace

TEST(MessageService, ShowsTheBoxAndReportsTheButton) {
    TQtMessageService service;
    TBoxAnswer seen;
    AnswerNextBox(QMessageBox::No, seen);
    EXPECT_EQ(
        service.ShowMessage(nullptr, "Silinsin mi?", "Onay", TMessageIcon::Question, TMessageButtons::YesNo),
        TMessageResult::No);
    EXPECT_EQ(seen.Caption, "Onay");
    EXPECT_EQ(seen.Text, "Silinsin mi?");
    EXPECT_EQ(seen.Icon, QMessageBox::Question);
    EXPECT_EQ(seen.Buttons, QMessageBox::Yes | QMessageBox::No);

    AnswerNextBox(QMessageBox::Ok, seen);
    // No buttons are passed here, so this also checks that the default is a lone OK that can be
    // pressed.
    EXPECT_EQ(service.ShowMessage(nullptr, "Program zaten çalışıyor!", "Uyarı", TMessageIcon::Warning),
              TMessageResult::Ok);
    EXPECT_EQ(seen.Icon, QMessageBox::Warning);
    EXPECT_EQ(seen.Text, "Program zaten çalışıyor!");
}

TEST(MessageService, TextIsShownAsTypedNeverAsMarkup) {
    TQtMessageService service;
    TBoxAnswer seen;
    AnswerNextBox(QMessageBox::Yes, seen);
    service.ShowMessage(nullptr, "\"<b>x</b>\" görevi silinsin mi?", "Onay", TMessageIcon::Question,
                        TMessageButtons::YesNo);
    // The text check alone would not prove this, since text() gives back the same string even when
    // the box renders it as markup. The format is what decides how the tags appear.
    EXPECT_EQ(seen.Format, Qt::PlainText);
    EXPECT_EQ(seen.Text, "\"<b>x</b>\" görevi silinsin mi?");

    AnswerNextBox(QMessageBox::Ok, seen);
    service.ShowDetailed(nullptr, "<i>Gece</i> başarısız: pg_dump çıkış kodu 1", "satır 1\nsatır 2", "Hata",
                         TMessageIcon::Error);
    EXPECT_EQ(seen.Format, Qt::PlainText);
    EXPECT_EQ(seen.Text, "<i>Gece</i> başarısız: pg_dump çıkış kodu 1");
    // The long part goes into the box's detailed text, apart from the main message, and keeps its
    // line break.
    EXPECT_EQ(seen.Details, "satır 1\nsatır 2");
    EXPECT_EQ(seen.Icon, QMessageBox::Critical);
}

TEST(MessageService, StandardButtonsSpeakTurkish) {
    TQtMessageService service;
    QString yes, no;
    // A separate callback is used because AnswerNextBox does not keep button captions. They are
    // read before the click, while the buttons still exist.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        yes = box->button(QMessageBox::Yes)->text();
        no = box->button(QMessageBox::No)->text();
        box->button(QMessageBox::No)->click();
    });
    service.ShowMessage(nullptr, "Silinsin mi?", "Onay", TMessageIcon::Question, TMessageButtons::YesNo);
    // Qt marks a shortcut letter in a button caption with an ampersand, so it is stripped before
    // comparing: "&Evet" would become "Evet".
    EXPECT_EQ(yes.remove('&'), "Evet");
    EXPECT_EQ(no.remove('&'), "Hayır");
}

TEST(MessageService, AsksAPasswordMaskedAndGivesBackWhatWasTyped) {
    TQtMessageService service;
    // Both cases type the same text and differ in how the dialog is closed. Cancelling must give
    // an empty string even though something was typed.
    struct TAnswer {
        bool Accept;
        QString Expected;
    } answers[] = {{true, "gizli parola 1"}, {false, ""}};
    for (const TAnswer& answer : answers) {
        QString caption, prompt;
        // Starts at Normal so that the final check for Password fails if the callback never read
        // the field.
        QLineEdit::EchoMode echo = QLineEdit::Normal;
        // Queued anew on each pass, before AskPassword blocks. The locals captured by reference
        // stay alive because the call returns within the same pass.
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            caption = dialog->windowTitle();
            prompt = dialog->labelText();
            // The input dialog has no accessor for its edit field, so it is looked up among the
            // child widgets.
            auto* edit = dialog->findChild<QLineEdit*>();
            ASSERT_NE(edit, nullptr);
            echo = edit->echoMode();
            QTest::keyClicks(edit, "gizli parola 1");
            if (answer.Accept) {
                // The line edit does not close anything itself; Return and Escape pass on to the
                // dialog, which accepts or rejects.
                QTest::keyClick(edit, Qt::Key_Return);
            } else {
                QTest::keyClick(edit, Qt::Key_Escape);
            }
        });
        EXPECT_EQ(service.AskPassword(nullptr, "Anahtarı Dışa Aktar", "Şifreleme parolası:"),
                  answer.Expected);
        EXPECT_EQ(caption, "Anahtarı Dışa Aktar");
        EXPECT_EQ(prompt, "Şifreleme parolası:");
        EXPECT_EQ(echo, QLineEdit::Password);
    }
}
