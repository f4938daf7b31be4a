// Draws the program's own artwork (the eight database icons and the logo) as
// 256 x 256 PNGs into src/ui/resources. Run again after changing a colour or
// a monogram; the PNGs are committed, this program only makes them.
//   make_db_icons <folder of src/ui/resources>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>

namespace {

struct TIconArt {
    const char* File;
    const char* Monogram;
    QColor Colour;
};

// A plain cylinder (the usual sign for "a database") in one colour per engine,
// with a two-letter monogram: no product's mark.
QImage DrawDatabaseIcon(const TIconArt& AArt) {
    QImage image(256, 256, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF body(28, 40, 200, 176);
    const qreal capHeight = 56;
    QColor dark = AArt.Colour.darker(140);
    QColor light = AArt.Colour.lighter(135);

    QPainterPath side;
    side.moveTo(body.left(), body.top() + capHeight / 2);
    side.lineTo(body.left(), body.bottom() - capHeight / 2);
    side.arcTo(QRectF(body.left(), body.bottom() - capHeight, body.width(), capHeight), 180, 180);
    side.lineTo(body.right(), body.top() + capHeight / 2);
    side.closeSubpath();
    QLinearGradient sideFill(body.left(), 0, body.right(), 0);
    sideFill.setColorAt(0, dark);
    sideFill.setColorAt(0.45, AArt.Colour);
    sideFill.setColorAt(1, dark);
    p.setPen(QPen(dark.darker(120), 4));
    p.setBrush(sideFill);
    p.drawPath(side);

    // Two rings, the disks of the stack.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(light, 5));
    for (qreal y : {body.top() + 70, body.top() + 122}) {
        p.drawArc(QRectF(body.left() + 2, y - capHeight / 2, body.width() - 4, capHeight), 180 * 16,
                  180 * 16);
    }

    p.setPen(QPen(dark.darker(120), 4));
    p.setBrush(light);
    p.drawEllipse(QRectF(body.left(), body.top(), body.width(), capHeight));

    QFont font("DejaVu Sans");
    font.setBold(true);
    font.setPixelSize(86);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRectF(body.left(), body.top() + capHeight - 6, body.width(), body.height() - capHeight),
               Qt::AlignCenter, QString::fromLatin1(AArt.Monogram));
    return image;
}

// The program's mark: a white "K" on a rounded teal square.
QImage DrawLogo() {
    QImage image(256, 256, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient fill(0, 0, 0, 256);
    fill.setColorAt(0, QColor(0x1f, 0x9e, 0x9a));
    fill.setColorAt(1, QColor(0x12, 0x5e, 0x6e));
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(8, 8, 240, 240), 48, 48);
    QFont font("DejaVu Sans");
    font.setBold(true);
    font.setPixelSize(176);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRectF(8, 8, 240, 240), Qt::AlignCenter, "K");
    return image;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_db_icons <src/ui/resources>\n");
        return 2;
    }
    QDir folder(QString::fromLocal8Bit(argv[1]));
    folder.mkpath("dbicons");
    const TIconArt arts[] = {
        {"oracle.png", "OR", QColor(0xc0, 0x39, 0x2b)},   {"mssql.png", "MS", QColor(0x6c, 0x34, 0x83)},
        {"mysql.png", "MY", QColor(0x11, 0x7a, 0x8b)},    {"postgresql.png", "PG", QColor(0x2e, 0x5f, 0x9e)},
        {"redis.png", "RD", QColor(0xd3, 0x54, 0x00)},    {"db2.png", "D2", QColor(0x2c, 0x3e, 0x50)},
        {"firebird.png", "FB", QColor(0xb7, 0x95, 0x0b)}, {"interbase.png", "IB", QColor(0x1e, 0x84, 0x49)},
    };
    for (const TIconArt& art : arts) {
        if (!DrawDatabaseIcon(art).save(folder.filePath(QString("dbicons/") + art.File), "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", art.File);
            return 1;
        }
    }
    return DrawLogo().save(folder.filePath("kestrivo_logo.png"), "PNG") ? 0 : 1;
}
