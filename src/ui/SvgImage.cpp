/*
 * Paints one picture scaled to the widget. A build switch picks its source, a ready-made PNG or an
 * SVG renderer; both builds share the paint code that works out the target rectangle.
 */
#include "ui/SvgImage.h"

#include <QPainter>

#ifdef KESTRIVO_ART_AS_PNG
namespace {
QString RenderedName(QString AResource) {
    AResource.chop(4); // ".svg"
    return AResource + "@2x.png";
}
} // namespace

TSvgImage::TSvgImage(const QString& AResource, bool AKeepAspect, QWidget* AParent)
    : QWidget(AParent), FImage(RenderedName(AResource)), FKeepAspect(AKeepAspect) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

bool TSvgImage::IsValid() const {
    return !FImage.isNull();
}
#else
TSvgImage::TSvgImage(const QString& AResource, bool AKeepAspect, QWidget* AParent)
    : QWidget(AParent), FRenderer(AResource), FKeepAspect(AKeepAspect) {
    // Clicks pass through the picture to the widget beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

bool TSvgImage::IsValid() const {
    return FRenderer.isValid();
}
#endif

void TSvgImage::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QRectF target = rect();
    if (FKeepAspect) {
#ifdef KESTRIVO_ART_AS_PNG
        QSizeF size = FImage.size();
#else
        QSizeF size = FRenderer.defaultSize();
#endif
        // Grows or shrinks to the largest size that fits: a 200 x 100 picture in a 300 x 300
        // widget becomes 300 x 150 and is centred with 75 free above and below.
        size.scale(target.size(), Qt::KeepAspectRatio);
        target = QRectF(QPointF(0, 0), size);
        target.moveCenter(QRectF(rect()).center());
    }
#ifdef KESTRIVO_ART_AS_PNG
    painter.drawImage(target, FImage);
#else
    FRenderer.render(&painter, target);
#endif
}
