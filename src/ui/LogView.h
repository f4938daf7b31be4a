#pragma once
// The log view: a read-only text that any thread may feed. Lines are queued
// under a lock in arrival order and appended on the view's own thread in one
// batch per event-loop turn, so a burst from a worker costs one append, not
// one repaint per line.

#include <QPlainTextEdit>
#include <QStringList>

#include <memory>
#include <mutex>

class TLogView : public QPlainTextEdit {
    Q_OBJECT
public:
    // The thread-safe entrance. It may outlive the view (a logger can still
    // hold a copy of a listener); lines posted after the view is gone are dropped.
    class TFeed {
    public:
        void Post(QString ALine);

    private:
        friend class TLogView;
        std::mutex FLock;
        QStringList FPending;
        bool FFlushQueued = false;
        TLogView* FView = nullptr;
    };

    explicit TLogView(QWidget* AParent = nullptr);
    ~TLogView() override;

    const std::shared_ptr<TFeed>& Feed() const { return FFeed; }

    // The most lines one event-loop turn appends.
    static constexpr qsizetype MaxLinesPerTurn = 1000;

    // Appends what is waiting (normally run by the event loop), at most
    // MaxLinesPerTurn lines; the rest follows in the next turn.
    void Flush();

private:
    std::shared_ptr<TFeed> FFeed;
};
