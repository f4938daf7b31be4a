#include "ui/pages/StoragePage.h"

#include "ui/support/PageFixture.h"

#include <QProgressBar>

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
    EXPECT_EQ(text("lblStorageFree0"), "Bos: 0 GB");
    EXPECT_EQ(text("lblStoragePercent0"), "0% dolu");

    EXPECT_TRUE(text("lblStorageUsed1").startsWith("Dolu: "));
    EXPECT_TRUE(text("lblStorageFree1").startsWith("Bos: "));
    EXPECT_TRUE(text("lblStoragePercent1").endsWith("% dolu"));
    EXPECT_NE(text("lblStorageCapacity1"), "-");
    int percent = text("lblStoragePercent1").section('%', 0, 0).toInt();
    EXPECT_EQ(page.findChild<QProgressBar*>("pbStorageBar1")->value(), percent);

    // Drive D: absent, and the cards nobody writes: design texts.
    for (int i : {2, 3, 12}) {
        EXPECT_EQ(text(QStringLiteral("lblStorageCapacity%1").arg(i)), "-");
        EXPECT_EQ(text(QStringLiteral("lblStorageUsed%1").arg(i)), "Dolu: -");
        EXPECT_EQ(text(QStringLiteral("lblStorageFree%1").arg(i)), "Bos: -");
        EXPECT_EQ(text(QStringLiteral("lblStoragePercent%1").arg(i)), "0% dolu");
    }
    EXPECT_EQ(text("lblStorageIcon0"), "CL");
    EXPECT_EQ(text("lblStorageIcon1"), "C:");
    EXPECT_EQ(text("lblStorageIcon12"), "N:");
}
