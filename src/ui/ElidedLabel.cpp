/*
 * Shortens the text only while painting, so text() keeps the whole first line and a wider label
 * shows more of it.
 */
#include "ui/ElidedLabel.h"

#include <QPainter>
#include <QRegularExpression>
#include <QStyle>

void TElidedLabel::SetFullText(const QString& AText) {
    FFullText = AText;
    const QString trimmed = AText.trimmed();
    // Trimming comes first so that leading blank lines do not win: "\n Error\r\ndetail" shows
    // "Error".
    const QString firstLine = trimmed.section(QRegularExpression("[\r\n]"), 0, 0).trimmed();
    setText(firstLine);
    setToolTip(trimmed);
}

QSize TElidedLabel::minimumSizeHint() const {
    // One line high, and no wider than a few letters: the layout decides the width.
    return {fontMetrics().horizontalAdvance(QStringLiteral("…")) * 4, QLabel::minimumSizeHint().height()};
}

void TElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect area = contentsRect();
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, area.width());
    style()->drawItemText(&painter, area, static_cast<int>(alignment()), palette(), isEnabled(), shown,
                          foregroundRole());
}
