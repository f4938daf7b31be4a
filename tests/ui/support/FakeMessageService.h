/*
 * Stands in for the dialogs behind IMessageService, so code that would wait for a user gets its
 * reply at once. A test queues answers before it triggers the action; the overridden calls note
 * what they were asked and take replies from the front, and the test then reads the public lists.
 * Message boxes, folders, files, save files and passwords have separate queues, so the order of
 * answers matters only within one kind.
 */
#pragma once
// Answers the windows' modal questions in tests: records every message box
// (and notice) and hands out the answers queued beforehand (Ok / Yes when none is queued).

#include "ui/MessageService.h"

#include <QStringList>

#include <deque>
#include <vector>

struct TShownMessage {
    QString Text;
    QString Caption;
    TMessageIcon Icon;
    TMessageButtons Buttons;
    QString Details; // ShowDetailed's longer part
};

struct TShownNotice {
    QString Title;
    QString Text;
    bool Error;
};

class TFakeMessageService : public IMessageService {
public:
    TMessageResult ShowMessage(QWidget*, const QString& AText, const QString& ACaption, TMessageIcon AIcon,
                               TMessageButtons AButtons) override {
        Messages.push_back({AText, ACaption, AIcon, AButtons, QString()});
        if (!Answers.empty()) {
            // A queued answer is returned without a check against AButtons, and one left unused
            // goes to the next box.
            TMessageResult answer = Answers.front();
            Answers.pop_front();
            return answer;
        }
        // Without a queued answer every question is agreed to, so a test of a refusal has to queue
        // one.
        return AButtons == TMessageButtons::Ok || AButtons == TMessageButtons::OkCancel ? TMessageResult::Ok
                                                                                        : TMessageResult::Yes;
    }
    void ShowDetailed(QWidget*, const QString& AText, const QString& ADetails, const QString& ACaption,
                      TMessageIcon AIcon) override {
        // Recorded as an Ok box, but takes nothing from Answers.
        Messages.push_back({AText, ACaption, AIcon, TMessageButtons::Ok, ADetails});
    }
    QString ChooseFolder(QWidget*, const QString&, const QString&) override { return Next(FolderAnswers); }
    QString ChooseFile(QWidget*, const QString&, const QString&, const QString&) override {
        return Next(FileAnswers);
    }
    QString ChooseSaveFile(QWidget*, const QString&, const QString& ASuggested, const QString&) override {
        SaveSuggestions.push_back(ASuggested);
        return Next(SaveAnswers);
    }
    QString AskPassword(QWidget*, const QString&, const QString& APrompt) override {
        PasswordPrompts.push_back(APrompt);
        return Next(PasswordAnswers);
    }
    void Notify(QWidget*, const QString& ATitle, const QString& AText, bool AError) override {
        Notices.push_back({ATitle, AText, AError});
    }

    std::vector<TShownMessage> Messages;
    std::deque<TMessageResult> Answers;
    QStringList FolderAnswers;
    QStringList FileAnswers;
    QStringList SaveAnswers;           // ChooseSaveFile's answers, in turn
    QStringList SaveSuggestions;       // what ChooseSaveFile proposed
    QStringList PasswordAnswers;       // AskPassword's answers, in turn (none: cancelled)
    QStringList PasswordPrompts;       // what AskPassword asked
    std::vector<TShownNotice> Notices; // Notify's, in turn

private:
    // Removes the answer from the caller's list; an exhausted list gives a null string, the same
    // as a cancelled dialog.
    static QString Next(QStringList& list) { return list.isEmpty() ? QString() : list.takeFirst(); }
};
