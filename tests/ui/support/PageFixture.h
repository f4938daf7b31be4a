#pragma once
// What the page tests share: a configuration store and a credential store in
// a temporary folder, a logger, and the fake message service.

#include "core/StrUtils.h"
#include "persistence/ConfigManager.h"
#include "security/AuthManager.h"
#include "support/TestSupport.h"
#include "ui/support/FakeMessageService.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTableWidget>

#include <memory>

class PageFixture : public ::testing::Test {
protected:
    PageFixture() { FConfig = std::make_unique<TConfigManager>(ConfigFile(), FAuth); }

    std::string ConfigFile() const { return PathToUtf8(FDir / "Config/config.json"); }

    TBackupTask& AddTask(const std::string& AName, const std::string& APath, bool AEnabled = true,
                         bool AScheduled = false) {
        auto task = std::make_unique<TBackupTask>();
        task->SetTaskName(AName);
        task->SetBackupPath(APath);
        task->SetEnabled(AEnabled);
        task->SetScheduleEnabled(AScheduled);
        task->DatabaseList().Add("app");
        std::string id = task->TaskID();
        FConfig->AddTask(std::move(task));
        return *FConfig->GetTask(id);
    }

    static QString Text(QWidget* APage, const char* AName) {
        QLabel* label = APage->findChild<QLabel*>(AName);
        EXPECT_NE(label, nullptr) << AName;
        return label != nullptr ? label->text() : QString();
    }

    static QString Cell(QTableWidget* AList, int ARow, int AColumn) {
        QTableWidgetItem* item = AList->item(ARow, AColumn);
        return item != nullptr ? item->text() : QString();
    }

    testing_support::TScopedKeyFolder FKeys;
    testing_support::TScopedGlobalLogger FLog;
    testing_support::TTempDir FDir;
    // The user's configuration folder (the log-on start entry, the registry
    // stand-in) is the test's own.
    testing_support::TScopedEnv FConfigHome{"XDG_CONFIG_HOME", PathToUtf8(FDir / "xdg-config")};
    TAuthManager FAuth{PathToUtf8(FDir / "Config/auth.json")};
    std::unique_ptr<TConfigManager> FConfig;
    TFakeMessageService FMessages;
};
