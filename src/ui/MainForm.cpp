// STUB: replaced by the real window at merge
#include "ui/MainForm.h"

#include <QLabel>
#include <QVBoxLayout>

TfrmMain::TfrmMain(TLogger& ALogger, IMessageService& AMessages, QWidget* AParent)
    : QWidget(AParent), FLogger(ALogger), FMessages(AMessages) {
    setObjectName("frmMain");
    setWindowTitle("Çoklu Veritabanı Yedekleme Sistemi");
    resize(900, 600);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("Çoklu Veritabanı Yedekleme Sistemi", this), 0, Qt::AlignCenter);
}

void TfrmMain::Initialize(TAuthManager&, TConfigManager&) {}
