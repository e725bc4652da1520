/*
 * Draws the program's gauge mark and word logo into images at run time, and fits a label's picture
 * to its control. Both image functions paint the mark through DrawMark and return
 * non-premultiplied ARGB32. TDashboardLogoRenderer is owned by the label it watches. It keeps a
 * premultiplied 16-bit copy of the label's first pixmap, and on each resize it puts back a copy at
 * three quarters of the fitting size, never larger than the source.
 */
#include "UnitDashboardLogo.h"

#include <QEvent>
#include <QFont>
#include <QFontMetricsF>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include <algorithm>
#include <cmath>

namespace {

const QColor kSlate(36, 48, 64);
const QColor kTeal(0, 139, 143);
const QColor kTealLight(0, 178, 170);
const QColor kMuted(100, 116, 139);

// The three families are fallbacks, so measured text widths depend on what the system supplies;
// the pixel size is at least 1, and absolute letter spacing is set only when non-zero.
QFont LogoFont(qreal pixels, int weight, qreal spacing = 0)
{
    QFont f(QStringLiteral("Segoe UI"));
    f.setStyleHint(QFont::SansSerif);
    f.setFamilies({QStringLiteral("Segoe UI"), QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans")});
    f.setPixelSize(std::max(1, qRound(pixels)));
    f.setWeight(static_cast<QFont::Weight>(weight));
    if (spacing != 0)
        f.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    return f;
}

// A rounded tile with a white gauge: arc, value arc and needle.
void DrawMark(QPainter &p, const QRectF &r)
{
    const qreal s = r.width();
    QLinearGradient g(r.topLeft(), r.bottomRight());
    g.setColorAt(0, kTealLight);
    g.setColorAt(1, kTeal);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawRoundedRect(r, s * 0.22, s * 0.22);

    const QRectF arc = r.adjusted(s * 0.2, s * 0.22, -s * 0.2, -s * 0.18);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(255, 255, 255, 90), s * 0.085, Qt::SolidLine, Qt::RoundCap));
    // Qt angles run counter-clockwise from three o'clock in sixteenths of a degree: the track
    // starts at -135° and sweeps 270° clockwise, and the value arc covers its first 170°.
    p.drawArc(arc, (90 - 225) * 16, -270 * 16);
    p.setPen(QPen(Qt::white, s * 0.085, Qt::SolidLine, Qt::RoundCap));
    p.drawArc(arc, (90 - 225) * 16, -170 * 16);
    // Needle towards 63 % of the sweep
    const QPointF c = arc.center();
    // The tip uses sin for x and -cos for y, so this angle runs clockwise from straight up: 395°
    // is 35° past up, the same direction as the value arc's end at -305°.
    const double a = qDegreesToRadians(225.0 + 170.0);
    const qreal len = arc.width() * 0.36;
    const QPointF tip(c.x() + len * std::sin(a), c.y() - len * std::cos(a));
    p.setPen(QPen(Qt::white, s * 0.06, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(c, tip);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(c, s * 0.075, s * 0.075);
}

} // namespace

QImage KelvantaMarkImage(int size)
{
    // The mark is drawn 2 % in from each edge: size 100 gives a 96 x 96 tile at (2, 2).
    size = std::max(1, size);
    QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    DrawMark(p, QRectF(0, 0, size, size).adjusted(size * 0.02, size * 0.02, -size * 0.02, -size * 0.02));
    p.end();
    return img.convertToFormat(QImage::Format_ARGB32);
}

QImage KelvantaLogoImage()
{
    const int W = 1660, H = 528;
    QImage img(W, H, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    const QRectF mark(40, 74, 380, 380);
    DrawMark(p, mark);

    const qreal x = 480;
    // Text starts right of the mark, and room = 1660 - 480 - 50 = 1130 pixels, ending where the
    // divider ends.
    const qreal room = W - x - 50;
    // Each line is fitted to the room, whatever font the system supplies.
    auto fitted = [&](QFont f, const QString &text, qreal maxPixels) {
        // Shrinks by 2 pixels from maxPixels until the text fits; if nothing fits, the last size
        // tried is 12 (px then falls to 10), and the font keeps it.
        qreal px = maxPixels;
        while (px > 10) {
            f.setPixelSize(qRound(px));
            if (QFontMetricsF(f).horizontalAdvance(text) <= room)
                break;
            px -= 2;
        }
        return f;
    };
    const QString brandText = QStringLiteral("BRILO");
    const QString nameText = QStringLiteral("Kelvanta");
    const QString tagText = QStringLiteral("INDUSTRIAL MONITORING");
    p.setFont(LogoFont(120, QFont::Bold, 16));
    p.setPen(kSlate);
    p.drawText(QRectF(x, 56, room, 150), Qt::AlignLeft | Qt::AlignVCenter, brandText);
    p.setFont(fitted(LogoFont(240, QFont::DemiBold, -2), nameText, 240));
    p.setPen(kTeal);
    p.drawText(QRectF(x - 8, 180, room + 8, 230), Qt::AlignLeft | Qt::AlignVCenter, nameText);
    p.setPen(QPen(QColor(226, 232, 240), 6));
    p.drawLine(QPointF(x, 420), QPointF(W - 50, 420));
    p.setFont(fitted(LogoFont(52, QFont::Medium, 10), tagText, 52));
    p.setPen(kMuted);
    p.drawText(QRectF(x, 428, room, 80), Qt::AlignLeft | Qt::AlignVCenter, tagText);
    p.end();
    return img.convertToFormat(QImage::Format_ARGB32);
}

// ---- renderer ------------------------------------------------------------------------

quint16 TDashboardLogoRenderer::Premultiply(quint16 c, quint16 a)
{
    // Rounds c * a / 65535 to the nearest value: c = 1000, a = 32767 gives 32799767 / 65535 = 500.
    return static_cast<quint16>((quint32(c) * a + 32767u) / 65535u);
}

quint16 TDashboardLogoRenderer::Unpremultiply(quint16 c, quint16 a)
{
    // A fully transparent pixel has no colour left to recover, so c is returned unchanged.
    if (a == 0)
        return c;
    // Rounds c * 65535 / a, clamped to 65535: c = 500, a = 32767 gives 32783883 / 32767 = 1000,
    // undoing the Premultiply example.
    const quint64 v = (quint64(c) * 65535u + a / 2u) / a;
    return static_cast<quint16>(std::min<quint64>(v, 65535u));
}

QSize TDashboardLogoRenderer::TargetSize(const QSize &source, const QSize &client)
{
    if (source.width() <= 0 || source.height() <= 0 || client.width() <= 0 || client.height() <= 0)
        return {};
    // Factor is 75 % of the aspect-keeping fit, capped at 1: a 1660 x 528 source in a 4000 x 4000
    // client gives min(2.41, 7.58) * 0.75 = 1.81, capped, so 1660 x 528.
    double s = std::min(double(client.width()) / source.width(), double(client.height()) / source.height()) * 0.75;
    s = std::min(s, 1.0); // never enlarged
    const int w = std::max(1, static_cast<int>(source.width() * s));
    const int h = std::max(1, static_cast<int>(source.height() * s));
    return {w, h};
}

// As a child of the label, the renderer is destroyed with it; with a null label Source stays null
// and Render does nothing.
TDashboardLogoRenderer::TDashboardLogoRenderer(QLabel *image) : QObject(image), Image(image)
{
    if (!image)
        return;
    const QPixmap pm = image->pixmap();
    if (pm.isNull())
        return; // no raster picture: the control is left as it is
    // The pixmap is read only here, so every later render scales from this full-size copy and
    // never from an earlier scaled result.
    const QImage src = pm.toImage().convertToFormat(QImage::Format_RGBA64);
    Source = QImage(src.size(), QImage::Format_RGBA64_Premultiplied);
    for (int y = 0; y < src.height(); ++y) {
        const QRgba64 *in = reinterpret_cast<const QRgba64 *>(src.constScanLine(y));
        QRgba64 *out = reinterpret_cast<QRgba64 *>(Source.scanLine(y));
        for (int x = 0; x < src.width(); ++x) {
            const quint16 a = in[x].alpha();
            out[x] = QRgba64::fromRgba64(Premultiply(in[x].red(), a), Premultiply(in[x].green(), a),
                                         Premultiply(in[x].blue(), a), a);
        }
    }
    image->setScaledContents(false);
    image->setAlignment(Qt::AlignCenter);
    image->setAutoFillBackground(false);
    image->setAttribute(Qt::WA_TranslucentBackground);
    image->installEventFilter(this);
    Render();
}

TDashboardLogoRenderer::~TDashboardLogoRenderer()
{
    // The control owns us. While it is being destroyed its QLabel part is
    // already gone, so it is reached as a plain object, never through Image.
    if (QObject *watched = parent())
        watched->removeEventFilter(this);
}

bool TDashboardLogoRenderer::eventFilter(QObject *watched, QEvent *event)
{
    // The event is always passed on, so the label still handles its own resize.
    if (watched == Image && event->type() == QEvent::Resize)
        Render();
    return QObject::eventFilter(watched, event);
}

void TDashboardLogoRenderer::Render()
{
    // Rendering blocks re-entry, since setPixmap can resize the label and bring another Resize
    // through the filter; a target equal to the last rendered size is skipped.
    if (Rendering || Source.isNull() || !Image)
        return;
    const QSize target = TargetSize(Source.size(), Image->contentsRect().size());
    if (target.isEmpty())
        return;
    if (target.width() == LastWidth && target.height() == LastHeight)
        return;
    Rendering = true;
    // Scaling works on premultiplied colours, so transparent pixels lend no
    // black to the half-transparent edges.
    const QImage scaled = Source.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                              .convertToFormat(QImage::Format_RGBA64_Premultiplied);
    // Scaled pixels are un-premultiplied into a plain image, with fully transparent ones copied as
    // they are.
    QImage plain(target, QImage::Format_RGBA64);
    for (int y = 0; y < scaled.height(); ++y) {
        const QRgba64 *in = reinterpret_cast<const QRgba64 *>(scaled.constScanLine(y));
        QRgba64 *out = reinterpret_cast<QRgba64 *>(plain.scanLine(y));
        for (int x = 0; x < scaled.width(); ++x) {
            const quint16 a = in[x].alpha();
            out[x] = a == 0 ? in[x]
                            : QRgba64::fromRgba64(Unpremultiply(in[x].red(), a), Unpremultiply(in[x].green(), a),
                                                  Unpremultiply(in[x].blue(), a), a);
        }
    }
    Image->setPixmap(QPixmap::fromImage(plain.convertToFormat(QImage::Format_ARGB32)));
    LastWidth = target.width();
    LastHeight = target.height();
    ++RenderCount;
    Rendering = false;
}
