#pragma once
// A picture drawn from an SVG resource at whatever size the widget has, so the
// artwork stays sharp on any screen.

#include <QSvgRenderer>
#include <QWidget>

class TSvgImage : public QWidget {
    Q_OBJECT
public:
    // AKeepAspect: centred and scaled in proportion; otherwise stretched.
    TSvgImage(const QString& AResource, bool AKeepAspect, QWidget* AParent = nullptr);

    bool IsValid() const { return FRenderer.isValid(); }

protected:
    void paintEvent(QPaintEvent* AEvent) override;

private:
    QSvgRenderer FRenderer;
    bool FKeepAspect;
};
