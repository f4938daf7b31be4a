#pragma once
// What the end-to-end tests need from the real program, switched on only by
// the environment variable KESTRIVO_TEST_HOOK (a file path) that the tests
// set. With it, message boxes are written to standard output instead of
// being shown (a box with a choice answers Cancel / No), "login shown" is
// written when the login dialog opens, "brought to front" when a second start
// raised the window, and the login dialog is cancelled as
// soon as the file exists. It can only end the program, never get past the
// login.

#include "ui/MessageService.h"

#include <memory>

class QDialog;

class TTestHook : public IMessageService {
public:
    // Null unless KESTRIVO_TEST_HOOK is set.
    static std::unique_ptr<TTestHook> FromEnvironment();

    explicit TTestHook(const QString& ACancelFile) : FCancelFile(ACancelFile) {}

    TMessageResult ShowMessage(QWidget* AParent, const QString& AText, const QString& ACaption,
                               TMessageIcon AIcon, TMessageButtons AButtons = TMessageButtons::Ok) override;
    QString ChooseFolder(QWidget*, const QString&, const QString&) override { return {}; }
    QString ChooseFile(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
    QString ChooseSaveFile(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
    QString AskPassword(QWidget*, const QString&, const QString&) override { return {}; }

    void WatchLogin(QDialog& ADialog);

    // Writes a line the end-to-end tests wait for.
    void Note(const QString& ALine);

private:
    QString FCancelFile;
};
