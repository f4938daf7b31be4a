// The one-line label: a text of many lines shows its first line, cut to the
// label's width, keeps its height, and carries the whole text in its tooltip.
#include "ui/ElidedLabel.h"

#include <QApplication>
#include <QStatusBar>

#include <gtest/gtest.h>

TEST(ElidedLabel, ManyLinesShowAsOneWithTheWholeTextInTheTooltip) {
    QStatusBar bar;
    auto* label = new TElidedLabel(&bar);
    label->setFixedWidth(200);
    bar.addWidget(label);
    bar.resize(400, 30);
    bar.show();
    label->SetFullText("Hazır");
    QApplication::processEvents();
    const int height = bar.sizeHint().height();

    const QString output =
        "Hata: Redis yedekleme komutu başarısız oldu\nERR satır 1\nERR satır 2\nERR satır 3\n"
        "ERR satır 4";
    label->SetFullText(output);
    QApplication::processEvents();
    EXPECT_EQ(label->text(), "Hata: Redis yedekleme komutu başarısız oldu");
    EXPECT_EQ(label->toolTip(), output);
    EXPECT_EQ(label->FullText(), output);
    EXPECT_EQ(bar.sizeHint().height(), height); // the bar does not grow
    EXPECT_LE(label->width(), 200);

    // A line longer than the label still asks for no more room.
    label->SetFullText(QString(500, 'x'));
    EXPECT_LT(label->minimumSizeHint().width(), 200);
    EXPECT_EQ(label->toolTip(), QString(500, 'x'));
}
