/*
 * Lays out a page frame with a stretching content area above a fixed footer, and offers helpers
 * that fill it. The two footer buttons only emit signals, leaving the action to whoever is
 * connected.
 */
#include "ui/pages/MainPage.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

TMainPage::TMainPage(QWidget* AParent) : QWidget(AParent) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    FContent = new QVBoxLayout();
    FContent->setContentsMargins(12, 12, 12, 12);
    // The stretch of 1 gives the content all spare height; the footer stays at 52.
    outer->addLayout(FContent, 1);

    auto* footer = new QFrame(this);
    footer->setObjectName("pnlFooter");
    footer->setFixedHeight(52);
    auto* bar = new QHBoxLayout(footer);
    bar->setContentsMargins(12, 8, 12, 8);
    // FFooter sits before the stretch, so buttons added to it line up on the left while the two
    // common ones stay on the right.
    FFooter = new QHBoxLayout();
    bar->addLayout(FFooter);
    bar->addStretch(1);
    connect(AddButton(bar, QStringLiteral("Arka Planda Çalış"), "btnMinimizeToTray"), &QPushButton::clicked,
            this, &TMainPage::BackgroundRequested);
    connect(AddButton(bar, QStringLiteral("Çıkış"), "btnExit"), &QPushButton::clicked, this,
            &TMainPage::ExitRequested);
    outer->addWidget(footer);
}

// The caption's width plus 32 counts once it passes 120: a caption of 70 gives 120, one of 140
// gives 172. The layout's widget becomes the button's parent.
QPushButton* TMainPage::AddButton(QHBoxLayout* ALayout, const QString& ACaption, const char* AObjectName) {
    auto* button = new QPushButton(ACaption);
    button->setObjectName(AObjectName);
    button->setMinimumHeight(34);
    // Room around the caption, so no style cuts a long Turkish word.
    button->setMinimumWidth(std::max(120, button->fontMetrics().horizontalAdvance(ACaption) + 32));
    ALayout->addWidget(button);
    return button;
}

QPushButton* TMainPage::AddPlaceholderButton(QHBoxLayout* ALayout, const QString& ACaption,
                                             const char* AObjectName) {
    QPushButton* button = AddButton(ALayout, ACaption, AObjectName);
    connect(button, &QPushButton::clicked, this, &TMainPage::PlaceholderRequested);
    return button;
}

QTreeWidget* TMainPage::AddList(const char* AObjectName) {
    auto* list = new QTreeWidget(this);
    list->setObjectName(AObjectName);
    list->setRootIsDecorated(false);
    list->setHeaderHidden(true);
    FContent->addWidget(list, 1);
    return list;
}
