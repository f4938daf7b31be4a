#include "ui/pages/StoragePage.h"

#include "backup/StorageFigures.h"
#include "ui/support/PageFixture.h"

#include <QProgressBar>

#include <filesystem>
#include <vector>

TEST(StoragePage, CloudCardFixedTextsDriveCardFilledMissingDriveKept) {
    testing_support::TTempDir dir;
    TFakeMessageService messages;
    TStoragePage page(messages, {dir.Path(), dir.Path() / "no" / "such" / "drive"});
    for (int i = 0; i < TStoragePage::CardCount; ++i) {
        EXPECT_NE(page.findChild<QWidget*>(QStringLiteral("pnlStorageRow%1").arg(i)), nullptr) << i;
    }
    page.RefreshStorageAreas();

    auto text = [&](const QString& AName) { return page.findChild<QLabel*>(AName)->text(); };
    EXPECT_EQ(text("lblStorageCapacity0"), "0 GB");
    EXPECT_EQ(text("lblStorageUsed0"), "Dolu: 0 MB");
    EXPECT_EQ(text("lblStorageFree0"), "Boş: 0 GB");
    EXPECT_EQ(text("lblStoragePercent0"), "0% dolu");

    EXPECT_TRUE(text("lblStorageUsed1").startsWith("Dolu: "));
    EXPECT_TRUE(text("lblStorageFree1").startsWith("Boş: "));
    EXPECT_TRUE(text("lblStoragePercent1").endsWith("% dolu"));
    EXPECT_NE(text("lblStorageCapacity1"), "-");
    int percent = text("lblStoragePercent1").section('%', 0, 0).toInt();
    EXPECT_EQ(page.findChild<QProgressBar*>("pbStorageBar1")->value(), percent);

    // The second folder's drive is absent: its card keeps the design texts.
    for (int i : {2}) {
        EXPECT_EQ(text(QStringLiteral("lblStorageCapacity%1").arg(i)), "-");
        EXPECT_EQ(text(QStringLiteral("lblStorageUsed%1").arg(i)), "Dolu: -");
        EXPECT_EQ(text(QStringLiteral("lblStorageFree%1").arg(i)), "Boş: -");
        EXPECT_EQ(text(QStringLiteral("lblStoragePercent%1").arg(i)), "0% dolu");
    }
    EXPECT_EQ(text("lblStorageIcon0"), "CL");
    // No drive letters here: one card per given folder, named by it; no C: to N:.
    EXPECT_EQ(text("lblStorageIcon1"),
              QString::fromStdString(dir.Path().filename().string()).left(1).toUpper());
    EXPECT_EQ(text("lblStoragePath1"), QString::fromStdString(dir.Utf8()));
    EXPECT_FALSE(page.findChild<QWidget*>("pnlStorageRow2")->isHidden());
    for (int i = 3; i < TStoragePage::CardCount; ++i) {
        EXPECT_TRUE(page.findChild<QWidget*>(QStringLiteral("pnlStorageRow%1").arg(i))->isHidden()) << i;
    }
}

// The cards follow the backup folders: two folders on one file system are
// one card, with that file system's figures.
TEST(StoragePage, TheCardsShowTheFileSystemsHoldingTheBackupFolders) {
    testing_support::TTempDir dir;
    TFakeMessageService messages;
    TStoragePage page(messages);
    page.SetBackupFolders([&dir] { return std::vector<std::filesystem::path>{dir / "a", dir / "b" / "c"}; });
    page.RefreshStorageAreas();
    auto text = [&](const QString& AName) { return page.findChild<QLabel*>(AName)->text(); };
    EXPECT_EQ(text("lblStorageCapacity1"), QString::fromStdString(FormatFileSize(static_cast<int64_t>(
                                               std::filesystem::space(dir.Path()).capacity))));
    EXPECT_TRUE(std::filesystem::path(text("lblStoragePath1").toStdString()).is_absolute());
    EXPECT_TRUE(page.findChild<QWidget*>("pnlStorageRow2")->isHidden());
}
