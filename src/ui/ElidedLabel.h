#pragma once
// A label that keeps to one line: the first line of its text, cut with "…"
// where it does not fit, and the whole text in its tooltip. A long error (a
// tool's output of several lines) can then never grow the status bar.

#include <QLabel>

class TElidedLabel : public QLabel {
public:
    using QLabel::QLabel;

    // Shows the first line (text() returns it); the tooltip holds all of AText.
    void SetFullText(const QString& AText);
    const QString& FullText() const { return FFullText; }

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* AEvent) override;

private:
    QString FFullText;
};
