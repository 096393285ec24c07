// Draws the program's artwork: the handheld illustration and the logo of the control window,
// and the window and program icons. Run it after changing a drawing and commit what it writes:
//   make-artwork OUTPUT_FOLDER
// The pictures are drawn at twice their on-screen size so they stay sharp on dense screens.

#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cstdio>

namespace {

const QColor emerald(0x05, 0x96, 0x69);
const QColor emeraldLight(0x34, 0xD3, 0x99);
const QColor emeraldDark(0x06, 0x4E, 0x3B);
const QColor slate(0x33, 0x41, 0x55);
const QColor slateDark(0x1E, 0x29, 0x3B);
const QColor slateLight(0x94, 0xA3, 0xB8);
const QColor mist(0xE2, 0xE8, 0xF0);

QPainterPath rounded(const QRectF& r, qreal radius) {
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    return path;
}

void softShadow(QPainter& p, const QRectF& r, qreal radius) {
    for (int i = 6; i >= 1; --i) {
        QColor c(0x0F, 0x17, 0x2A, 10);
        p.fillPath(rounded(r.adjusted(-i + 3, -i + 5, i + 3, i + 5), radius + i), c);
    }
}

// A waiter's handheld order terminal showing an order. 196 x 220; the drawing stays inside
// the part of the picture the window shows (left of the logo, above the status bar).
QImage handheld() {
    QImage image(196, 220, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(82, 114);
    p.rotate(-8);
    const QRectF body(-52, -86, 104, 170);
    softShadow(p, body, 16);

    QLinearGradient shell(body.topLeft(), body.topRight());
    shell.setColorAt(0, slate);
    shell.setColorAt(0.5, QColor(0x47, 0x55, 0x69));
    shell.setColorAt(1, slateDark);
    p.fillPath(rounded(body, 16), shell);
    p.setPen(QPen(slateDark, 2));
    p.drawPath(rounded(body, 16));

    const QRectF screen(-42, -72, 84, 92);
    p.fillPath(rounded(screen, 5), QColor(0xF8, 0xFA, 0xFC));
    p.fillPath(rounded(QRectF(screen.left(), screen.top(), screen.width(), 16), 5), emerald);
    p.fillRect(QRectF(screen.left(), screen.top() + 10, screen.width(), 6), emerald);
    p.setPen(Qt::white);
    QFont title(QStringLiteral("DejaVu Sans"), 7, QFont::Bold);
    title.setPixelSize(10);
    p.setFont(title);
    p.drawText(QRectF(screen.left() + 5, screen.top(), 60, 16), Qt::AlignVCenter, "Mesa 12");

    // Order lines: quantity badge and item text.
    for (int i = 0; i < 4; ++i) {
        qreal y = screen.top() + 22 + i * 16;
        p.fillPath(rounded(QRectF(screen.left() + 5, y, 12, 10), 2), emeraldLight);
        p.fillPath(rounded(QRectF(screen.left() + 21, y + 2, 38 - (i % 2) * 10, 6), 3), slateLight);
        p.fillPath(rounded(QRectF(screen.right() - 19, y + 2, 14, 6), 3), mist);
    }
    p.fillPath(rounded(QRectF(screen.left() + 5, screen.bottom() - 8, screen.width() - 10, 5), 2),
               emerald);

    // Keypad.
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 4; ++col) {
            QRectF key(-40 + col * 21, 28 + row * 15, 17, 11);
            p.fillPath(rounded(key, 3),
                       row == 0 && col == 3 ? emeraldLight : QColor(0x64, 0x74, 0x8B));
        }
    // Antenna and status light.
    p.fillPath(rounded(QRectF(30, -100, 9, 18), 3), slateDark);
    p.setBrush(emeraldLight);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(0, -79), 2.5, 2.5);
    return image;
}

// The badge of the logo and the icons: an emerald tile with a Z and the waves of a link.
void badge(QPainter& p, const QRectF& r) {
    const qreal radius = r.width() * 0.22;
    QLinearGradient fill(r.topLeft(), r.bottomRight());
    fill.setColorAt(0, emeraldLight);
    fill.setColorAt(0.55, emerald);
    fill.setColorAt(1, emeraldDark);
    p.fillPath(rounded(r, radius), fill);

    const qreal u = r.width() / 100.0;
    QPainterPath z;
    z.moveTo(r.left() + 24 * u, r.top() + 30 * u);
    z.lineTo(r.left() + 70 * u, r.top() + 30 * u);
    z.lineTo(r.left() + 34 * u, r.top() + 72 * u);
    z.lineTo(r.left() + 76 * u, r.top() + 72 * u);
    p.setPen(QPen(Qt::white, 11 * u, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(z);

    p.setPen(QPen(QColor(255, 255, 255, 200), 4.5 * u, Qt::SolidLine, Qt::RoundCap));
    const QPointF source(r.left() + 78 * u, r.top() + 24 * u);
    for (int i = 1; i <= 2; ++i) {
        qreal d = 8 * u * i;
        p.drawArc(QRectF(source.x() - d, source.y() - d, 2 * d, 2 * d), 0, 90 * 16);
    }
}

// 206 x 244; the visible part of the picture is rows 34 to 212.
QImage logo() {
    QImage image(206, 244, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QRectF tile(53, 52, 100, 100);
    softShadow(p, tile, 22);
    badge(p, tile);

    QFont name(QStringLiteral("DejaVu Sans"));
    name.setBold(true);
    name.setPixelSize(30);
    name.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    p.setFont(name);
    p.setPen(slateDark);
    p.drawText(QRectF(0, 156, 206, 34), Qt::AlignCenter, QStringLiteral("Zelta"));

    QFont tag(QStringLiteral("DejaVu Sans"));
    tag.setBold(true);
    tag.setPixelSize(12);
    tag.setLetterSpacing(QFont::AbsoluteSpacing, 2.2);
    p.setFont(tag);
    p.setPen(emerald);
    p.drawText(QRectF(0, 188, 206, 16), Qt::AlignCenter, QStringLiteral("MOBILE"));
    return image;
}

QImage icon(int size, bool withBackgroundShadow) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal m = size * (withBackgroundShadow ? 0.06 : 0.02);
    badge(p, QRectF(m, m, size - 2 * m, size - 2 * m));
    return image;
}

bool save(const QImage& image, const QString& file, const char* format, int quality = -1) {
    if (image.save(file, format, quality))
        return true;
    std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
    return false;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-artwork OUTPUT_FOLDER\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]) + QLatin1Char('/');
    bool ok = save(handheld(), out + "pda.jpg", "JPEG", 92) &&
              save(logo(), out + "logo.jpg", "JPEG", 92) &&
              save(icon(128, true), out + "app-icon.png", "PNG") &&
              save(icon(64, false), out + "window-icon.png", "PNG");
    return ok ? 0 : 1;
}
