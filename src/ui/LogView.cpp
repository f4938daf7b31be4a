#include "ui/LogView.h"

#include <QFontDatabase>
#include <QScrollBar>
#include <QTextCursor>

void TLogView::TFeed::Post(QString ALine) {
    std::lock_guard<std::mutex> guard(FLock);
    if (FView == nullptr) {
        return;
    }
    FPending.append(std::move(ALine));
    if (!FFlushQueued) {
        FFlushQueued = true;
        // Posted while the lock keeps the view alive; a view freed before the
        // event is delivered takes the event with it.
        QMetaObject::invokeMethod(FView, &TLogView::Flush, Qt::QueuedConnection);
    }
}

TLogView::TLogView(QWidget* AParent) : QPlainTextEdit(AParent), FFeed(std::make_shared<TFeed>()) {
    FFeed->FView = this;
    setReadOnly(true);
    setUndoRedoEnabled(false);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFont font("Consolas");
    font.setStyleHint(QFont::Monospace);
    font.setFamilies({"Consolas", QFontDatabase::systemFont(QFontDatabase::FixedFont).family()});
    setFont(font);
}

TLogView::~TLogView() {
    std::lock_guard<std::mutex> guard(FFeed->FLock);
    FFeed->FView = nullptr;
    FFeed->FPending.clear();
}

void TLogView::Flush() {
    QStringList lines;
    {
        std::lock_guard<std::mutex> guard(FFeed->FLock);
        if (FFeed->FPending.size() <= MaxLinesPerTurn) {
            lines.swap(FFeed->FPending);
            FFeed->FFlushQueued = false;
        } else {
            // A long burst goes in slices, so the window keeps answering in between.
            lines = FFeed->FPending.mid(0, MaxLinesPerTurn);
            FFeed->FPending.remove(0, MaxLinesPerTurn);
            QMetaObject::invokeMethod(this, &TLogView::Flush, Qt::QueuedConnection);
        }
    }
    if (lines.isEmpty()) {
        return;
    }
    appendPlainText(lines.join(QLatin1Char('\n')));
    moveCursor(QTextCursor::End);
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}
