/*
 * Builds the footer row that a page appends to its layout and shows the common "not connected yet"
 * message. The footer's buttons come back unconnected in a TPageFooter, so the page decides what
 * their clicks do.
 */
#include "ui/pages/PageCommon.h"

#include "ui/MainWindowText.h"
#include "ui/MessageService.h"

#include <QBoxLayout>
#include <QFrame>
#include <QPushButton>

void ShowPlaceholderCommand(IMessageService& AMessages, QWidget* AParent) {
    AMessages.ShowMessage(AParent, QString::fromUtf8(mainwindow::PlaceholderText), QStringLiteral("Bilgi"),
                          TMessageIcon::Information, TMessageButtons::Ok);
}

TPageFooter AddPageFooter(QBoxLayout* ALayout, QWidget* APage) {
    auto* bar = new QFrame(APage);
    bar->setObjectName("pnlPageFooter");
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 6, 0, 0);
    // The stretch comes before the buttons and takes the spare width, which keeps both at the
    // right edge.
    row->addStretch(1);
    TPageFooter footer;
    footer.Background = new QPushButton(QStringLiteral("Arka Planda Çalış"), bar);
    footer.Background->setObjectName("btnMinimizeToTray");
    footer.Exit = new QPushButton(QStringLiteral("Çıkış"), bar);
    footer.Exit->setObjectName("btnExit");
    row->addWidget(footer.Background);
    row->addWidget(footer.Exit);
    ALayout->addWidget(bar);
    return footer;
}
