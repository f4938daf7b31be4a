/*
 * Builds the splash window in code and drives the start-up steps from its event loop. The
 * constructor starts a timer whose first tick calls RunStep(0); RunStep shows a step's status,
 * does its work and schedules the next index after the step's pause. Running past the last step
 * accepts the dialog, while an exception goes to Fail, which reports it and rejects the dialog.
 */
#include "ui/SplashForm.h"

#include "app/StartupSteps.h"
#include "logging/Logger.h"
#include "ui/MessageService.h"
#include "ui/SvgImage.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTimer>

#include <exception>

namespace {

// The positions below are fixed numbers laid out for this size, so a change here means going
// through them too.
constexpr int kWidth = 598;
constexpr int kHeight = 400;

QLabel* MakeLabel(const QString& text, const char* name, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

} // namespace

TfrmSplash::TfrmSplash(TLogger& ALogger, IMessageService& AMessages, const std::string& ABasePath,
                       QWidget* AParent)
    : QDialog(AParent), FLogger(ALogger), FMessages(AMessages), FBasePath(ABasePath) {
    setObjectName("frmSplash");
    setWindowTitle("Başlatılıyor...");
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setFixedSize(kWidth, kHeight);
    // Centred in the area left free by taskbars and panels. Without a primary screen the position
    // is left to the window system.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(0, 0), size());
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }

    pnlMain = new QWidget(this);
    pnlMain->setObjectName("pnlMain");
    pnlMain->setAttribute(Qt::WA_StyledBackground);
    pnlMain->setGeometry(0, 0, kWidth, kHeight);

    auto* imgLogo = new TSvgImage(":/art/splash.svg", true, pnlMain);
    imgLogo->setObjectName("imgLogo");
    imgLogo->setGeometry(0, 0, kWidth, kHeight);

    // The texts are centred on the window rather than on narrow boxes, so they
    // show whole in any sans-serif font.
    lblTitle = MakeLabel("Çoklu Veritabanı Yedekleme Sistemi", "lblTitle", pnlMain);
    lblTitle->setGeometry(0, 220, kWidth, 30);
    lblVersion = MakeLabel(QStringLiteral("Versiyon " KESTRIVO_VERSION), "lblVersion", pnlMain);
    lblVersion->setGeometry(0, 256, kWidth, 17);

    pnlProgress = new QWidget(pnlMain);
    pnlProgress->setObjectName("pnlProgress");
    pnlProgress->setAttribute(Qt::WA_StyledBackground);
    // Centred by its numbers: 124 + 350 leaves 124 of the 598 on the right.
    pnlProgress->setGeometry(124, 340, 350, 4);
    pnlProgressBar = new QWidget(pnlProgress);
    pnlProgressBar->setObjectName("pnlProgressBar");
    pnlProgressBar->setAttribute(Qt::WA_StyledBackground);
    pnlProgressBar->setGeometry(0, 0, 0, 4);

    lblStatus = MakeLabel("Başlatılıyor...", "lblStatus", pnlMain);
    lblStatus->setGeometry(0, 352, kWidth, 20);

    tmrProgress = new QTimer(this);
    tmrProgress->setObjectName("tmrProgress");
    // The tick can arrive only once an event loop runs, so no step starts inside the constructor.
    tmrProgress->setInterval(kSplashFirstTickMs);
    connect(tmrProgress, &QTimer::timeout, this, &TfrmSplash::tmrProgressTimer);
    tmrProgress->start();
}

// Sets the text and the bar together. The bar's width is worked out from the progress, the maximum
// of 100 and the track's width, and a bar of no width is hidden.
void TfrmSplash::UpdateStatus(const QString& AText, int32_t AProgress) {
    lblStatus->setText(AText);
    FProgress = AProgress;
    pnlProgressBar->setFixedWidth(ProgressBarWidth(AProgress, FMaxProgress, pnlProgress->width()));
    pnlProgressBar->setVisible(pnlProgressBar->width() > 0);
    emit StatusChanged(AText, AProgress);
}

void TfrmSplash::tmrProgressTimer() {
    // The timer repeats by default; without the stop, another tick would start the steps again
    // from 0.
    tmrProgress->stop();
    RunStep(0);
}

// Does one step and books the next. With three steps, indexes 0 to 2 do work and the call with 3
// accepts the dialog, after the last step's pause has passed too.
void TfrmSplash::RunStep(size_t AIndex) {
    if (AIndex >= kStartupSteps.size()) {
        accept();
        return;
    }
    const TStartupStep& step = kStartupSteps[AIndex];
    UpdateStatus(QString::fromUtf8(step.Status), step.Progress);
    try {
        RunStartupStepWork(AIndex, FBasePath, FLogger);
    } catch (const std::exception& error) {
        // Returning without booking another step ends the chain.
        Fail(QString::fromUtf8(error.what()));
        return;
    }
    // The pause runs on a timer, so the window keeps painting meanwhile.
    QTimer::singleShot(step.PauseMs, this, [this, AIndex] { RunStep(AIndex + 1); });
}

// The message is kept and the status changed before the box opens, so FailureMessage and the
// window already tell of the failure while the user reads it.
void TfrmSplash::Fail(const QString& AMessage) {
    FFailure = AMessage;
    UpdateStatus("Hata: " + AMessage, 100);
    FLogger.Critical("Uygulama", "Uygulama başlatılamadı", AMessage.toStdString());
    FMessages.ShowMessage(this, QString::fromStdString(StartupFailureText(AMessage.toStdString())), "Hata",
                          TMessageIcon::Error);
    // reject() does nothing in this class, so the dialog is closed through done().
    done(QDialog::Rejected);
}
