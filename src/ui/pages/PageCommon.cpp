#include "ui/pages/PageCommon.h"

#include "ui/MessageService.h"

#include <QBoxLayout>
#include <QFrame>
#include <QPushButton>

void ShowPlaceholderCommand(IMessageService& AMessages, QWidget* AParent) {
    AMessages.ShowMessage(AParent, QStringLiteral("Bu komut KESTRIVO tarafinda baglanacak."),
                          QStringLiteral("Bilgi"), TMessageIcon::Information, TMessageButtons::Ok);
}

TPageFooter AddPageFooter(QBoxLayout* ALayout, QWidget* APage) {
    auto* bar = new QFrame(APage);
    bar->setObjectName("pnlPageFooter");
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 6, 0, 0);
    row->addStretch(1);
    TPageFooter footer;
    footer.Background = new QPushButton(QStringLiteral("Arka Planda Çalış"), bar);
    footer.Background->setObjectName("btnPageBackground");
    footer.Exit = new QPushButton(QStringLiteral("Çıkış"), bar);
    footer.Exit->setObjectName("btnPageExit");
    row->addWidget(footer.Background);
    row->addWidget(footer.Exit);
    ALayout->addWidget(bar);
    return footer;
}
