#pragma once
// A picture drawn from an SVG resource at whatever size the widget has, so the
// artwork stays sharp on any screen. A build without Qt SVG draws the PNG the
// build rendered from it at twice its size (":/art/x.svg" → ":/art/x@2x.png").

#ifdef KESTRIVO_ART_AS_PNG
#include <QImage>
#else
#include <QSvgRenderer>
#endif
#include <QWidget>

class TSvgImage : public QWidget {
    Q_OBJECT
public:
    // AKeepAspect: centred and scaled in proportion; otherwise stretched.
    TSvgImage(const QString& AResource, bool AKeepAspect, QWidget* AParent = nullptr);

    bool IsValid() const;

protected:
    void paintEvent(QPaintEvent* AEvent) override;

private:
#ifdef KESTRIVO_ART_AS_PNG
    QImage FImage;
#else
    QSvgRenderer FRenderer;
#endif
    bool FKeepAspect;
};
