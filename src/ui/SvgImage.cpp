#include "ui/SvgImage.h"

#include <QPainter>

TSvgImage::TSvgImage(const QString& AResource, bool AKeepAspect, QWidget* AParent)
    : QWidget(AParent), FRenderer(AResource), FKeepAspect(AKeepAspect) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TSvgImage::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QRectF target = rect();
    if (FKeepAspect) {
        QSizeF size = FRenderer.defaultSize();
        size.scale(target.size(), Qt::KeepAspectRatio);
        target = QRectF(QPointF(0, 0), size);
        target.moveCenter(QRectF(rect()).center());
    }
    FRenderer.render(&painter, target);
}
