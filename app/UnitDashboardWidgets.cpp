/*
 * Turns indicator settings into drawn widgets: colour and font texts become Qt values, a circular
 * gauge is painted, an edit button is painted flat, a value caption is drawn, and a rich-text tile
 * is filled from a template. Each gauge setter stores its value and asks for a repaint. paintEvent
 * derives all geometry on every paint through captionRect, dialArea and arcRect, and takes its
 * fonts and elided texts from centerTexts, which shownPercentText and shownCenterText also use.
 * The HTML tile keeps a reading from ShowReading pending and applies it on show, on paint or in
 * htmlText. For a marker, ApplyReading shortens the text until TileTextFits accepts it.
 */
#include "UnitDashboardWidgets.h"

#include "UnitDashboardShell.h"
#include "UnitUiLanguage.h"
#include "UnitUiTheme.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QCoreApplication>
#include <QPointer>
#include <QTextDocument>
#include <QTextOption>
#include <QtMath>

#include <algorithm>
#include <cmath>

// ---- colour texts ---------------------------------------------------------

QColor IndicatorColor(const QString &text, TColor def)
{
    // Control characters are trimmed first; text that StrToColorDef cannot read gives def.
    return TColorToQColor(StrToColorDef(TrimCtl(text), def));
}

// color is written only on success; on false the caller's colour stays as it was.
bool TryIndicatorColor(const QString &text, QColor &color)
{
    // StrToColorDef gives its default for anything it cannot read; two
    // different defaults tell a real colour from a failure.
    const QString t = TrimCtl(text);
    const TColor a = StrToColorDef(t, 0x12345678);
    const TColor b = StrToColorDef(t, 0x02345679);
    if (a != b)
        return false;
    color = TColorToQColor(a);
    return true;
}

// Empty or "default" in any case gives the interface families; any other name is tried first, with
// the interface families behind it as fallbacks.
void ApplyFontName(QFont &font, const QString &name)
{
    const QString n = TrimCtl(name);
    if (n.isEmpty() || n.compare(QLatin1String("default"), Qt::CaseInsensitive) == 0)
        font.setFamilies(DashboardFontFamilies());
    else
        font.setFamilies(QStringList{n} + DashboardFontFamilies());
}

// Only a positive whole number changes the font: "", "abc", "0", "-3" and "10.5" (toInt fails on
// it) leave the size as it was.
void ApplyFontSize(QFont &font, const QString &size)
{
    bool ok = false;
    const int pt = TrimCtl(size).toInt(&ok);
    if (ok && pt > 0)
        font.setPointSize(pt);
}

// ---- gauge ------------------------------------------------------------------

namespace {

// The style hint lets Qt pick a sans-serif face when the named family is not installed.
QFont DefaultFont(qreal points, bool bold)
{
    QFont f(QStringLiteral("Segoe UI"));
    f.setStyleHint(QFont::SansSerif);
    f.setPointSizeF(points);
    f.setBold(bold);
    return f;
}

// Compass degrees: 0 is straight up and angles grow clockwise because screen y grows downward.
// Around (50,50) with r 10, 90 gives (60,50) and 180 gives (50,60).
QPointF OnCircle(const QPointF &c, qreal r, double compassDeg)
{
    const double a = qDegreesToRadians(compassDeg);
    return {c.x() + r * std::sin(a), c.y() - r * std::cos(a)};
}

// Shrinks a font until the text fits the width (never below 6 pt).
QFont FitFont(QFont f, const QString &text, qreal width)
{
    // A pixel-sized font (pointSizeF not positive) starts at 9 pt. The size steps down by 0.5 pt
    // while the text is too wide. With 10 pt and a text that never fits, the last size set is 6.5
    // pt, and the loop stops once pt reaches 6. A start at or below 6 pt returns the font
    // unchanged.
    qreal pt = f.pointSizeF() > 0 ? f.pointSizeF() : 9;
    while (pt > 6) {
        f.setPointSizeF(pt);
        if (QFontMetricsF(f).horizontalAdvance(text) <= width)
            break;
        pt -= 0.5;
    }
    return f;
}

// Sum of the per-channel differences, 0 to 765; alpha is ignored.
int ColourDistance(const QColor &a, const QColor &b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

// `amount` of `colour` over `base`.
QColor Blend(const QColor &colour, const QColor &base, qreal amount)
{
    // Per-channel linear mix with an opaque result: with amount 0.22, 22% of colour and 78% of
    // base.
    return QColor::fromRgbF(colour.redF() * amount + base.redF() * (1 - amount),
                            colour.greenF() * amount + base.greenF() * (1 - amount),
                            colour.blueF() * amount + base.blueF() * (1 - amount));
}

} // namespace

// WA_OpaquePaintEvent holds because paintEvent fills the whole rect first, so Qt need not clear
// the background.
TDashboardGauge::TDashboardGauge(QWidget *parent) : QWidget(parent)
{
    tickFont_ = DefaultFont(9, false);
    captionFont_ = DefaultFont(10, true);
    valueFont_ = DefaultFont(20, false);
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(300, 300);
}

// NaN and infinity become 0, and the value is clamped: 120 gives 100, -5 gives 0. A value equal to
// the current one causes no repaint.
void TDashboardGauge::setValue(double percent)
{
    if (!std::isfinite(percent))
        percent = 0;
    percent = std::clamp(percent, 0.0, 100.0);
    if (percent == value_)
        return;
    value_ = percent;
    update();
}

// Each generated setter compares with the type's ==, stores the value and repaints only when the
// value differs.
#define KELVANTA_SETTER(name, member, type)                                                        \
    void TDashboardGauge::name(type v)                                                             \
    {                                                                                              \
        if (member == v)                                                                           \
            return;                                                                                \
        member = v;                                                                                \
        update();                                                                                  \
    }

KELVANTA_SETTER(setBackgroundColor, background_, const QColor &)
KELVANTA_SETTER(setCircleStartAngle, startAngle_, double)
KELVANTA_SETTER(setCircleEndAngle, endAngle_, double)
KELVANTA_SETTER(setCircleFillColor, trackColor_, const QColor &)
KELVANTA_SETTER(setTickStrokeColor, tickColor_, const QColor &)
KELVANTA_SETTER(setTickStartText, startText_, const QString &)
KELVANTA_SETTER(setTickEndText, endText_, const QString &)
KELVANTA_SETTER(setTickFont, tickFont_, const QFont &)
KELVANTA_SETTER(setTickTextColor, tickTextColor_, const QColor &)
KELVANTA_SETTER(setCaptionText, caption_, const QString &)
KELVANTA_SETTER(setCaptionFont, captionFont_, const QFont &)
KELVANTA_SETTER(setCaptionColor, captionColor_, const QColor &)
KELVANTA_SETTER(setCaptionPosition, captionPos_, TGaugeCaptionPosition)
KELVANTA_SETTER(setValueIndicatorColor, knobColor_, const QColor &)
KELVANTA_SETTER(setValueFont, valueFont_, const QFont &)
KELVANTA_SETTER(setValueColor, valueColor_, const QColor &)
#undef KELVANTA_SETTER

void TDashboardGauge::setTickCenterText(const QString &text)
{
    if (centerText_ == text)
        return;
    // wasMarker ensures the gauge clears only a tooltip it set itself when the text leaves the
    // marker state.
    const bool wasMarker = marker_;
    centerText_ = text;
    marker_ = IsReadingMarker(text);
    // The whole marker on hover; a reading leaves the tile's own tip showing.
    if (marker_)
        setToolTip(text.trimmed());
    else if (wasMarker)
        setToolTip(QString());
    update();
}

// Sizes never go below zero: scaled settings of a broken row stay drawable.
void TDashboardGauge::setCircleMargin(int pixels) { margin_ = std::max(0, pixels); update(); }
// A thickness of at least 1 keeps the stroke and the pads in arcRect positive.
void TDashboardGauge::setCircleThickness(int pixels) { thickness_ = std::max(1, pixels); update(); }
// The cap of 1000 bounds the tick loop in paintEvent.
void TDashboardGauge::setTickCount(int count) { tickCount_ = std::clamp(count, 0, 1000); update(); }
void TDashboardGauge::setTickSize(int pixels) { tickSize_ = std::max(0, pixels); update(); }
void TDashboardGauge::setTickStartEndMarkSize(int pixels) { endMarkSize_ = std::max(0, pixels); update(); }
void TDashboardGauge::setTickStartEndMarkWidth(int pixels) { endMarkWidth_ = std::max(0, pixels); update(); }
void TDashboardGauge::setValueIndicatorSize(int pixels) { knobSize_ = std::max(0, pixels); update(); }

// The result lies in (0, 360]. Start 225 and end 135 give fmod(-90, 360) = -90, then 270. Equal
// angles give a full 360, and so does any non-finite angle.
double TDashboardGauge::Sweep(double startAngle, double endAngle)
{
    if (!std::isfinite(startAngle) || !std::isfinite(endAngle))
        return 360;
    double s = std::fmod(endAngle - startAngle, 360.0);
    if (s <= 0)
        s += 360;
    return s;
}

// The angle is normalised to [0, 360). Start 225, end 135 (sweep 270) and 50% give 225 + 135 =
// 360, which becomes 0, straight up.
double TDashboardGauge::PercentToAngle(double percent, double startAngle, double endAngle)
{
    if (!std::isfinite(percent))
        percent = 0;
    percent = std::clamp(percent, 0.0, 100.0);
    double a = std::fmod(startAngle + Sweep(startAngle, endAngle) * percent / 100.0, 360.0);
    if (a < 0)
        a += 360;
    return a;
}

// Rounds to one decimal and drops a ".0": 42.04 gives "42 %" and 42.06 gives "42.1 %", with the
// decimal separator of NumberLocale.
QString TDashboardGauge::PercentText(double percent)
{
    if (!std::isfinite(percent))
        percent = 0;
    percent = std::clamp(percent, 0.0, 100.0);
    const double r = std::round(percent * 10) / 10;
    const int decimals = (r == std::floor(r)) ? 0 : 1;
    return NumberLocale().toString(r, 'f', decimals) + QStringLiteral(" %");
}

// The text width is the inner tick radius minus the longer tick, doubled, times 0.92, and at least
// 10 px. Arc width 200, thickness 10, ticks 8 and end marks 12 give inner 91 and width 2 × 79 ×
// 0.92 ≈ 145.
TDashboardGauge::CenterTexts TDashboardGauge::centerTexts() const
{
    CenterTexts t;
    const QRectF arc = arcRect();
    const qreal inner = arc.width() / 2 - thickness_ / 2.0 - 4;
    t.width = std::max<qreal>(10, 2 * (inner - std::max(tickSize_, endMarkSize_)) * 0.92);
    QFont centerFont = tickFont_;
    centerFont.setBold(true);
    if (marker_) {
        // A state, not a value: no percent; the marker where the percent
        // would be, larger than the centre text, shrunk down to the centre
        // text's size at most and then elided.
        QFont f = centerFont;
        // A 9 pt tick font starts the marker at 13.5 pt. FitFont may shrink it, and it is raised
        // back to 9 pt before eliding. percent stays empty, so paintEvent centres the marker
        // alone.
        const qreal pt = f.pointSizeF() > 0 ? f.pointSizeF() : 9;
        f.setPointSizeF(pt * 1.5);
        f = FitFont(f, centerText_.trimmed(), t.width);
        if (f.pointSizeF() < pt)
            f.setPointSizeF(pt);
        t.centerFont = f;
        t.center = QFontMetricsF(f).elidedText(centerText_.trimmed(), Qt::ElideRight, t.width);
        return t;
    }
    // The percent and the centre text are fitted independently; only the centre text is elided.
    t.percent = PercentText(value_);
    t.percentFont = FitFont(valueFont_, t.percent, t.width);
    t.centerFont = FitFont(centerFont, centerText_, t.width);
    t.center = QFontMetricsF(t.centerFont).elidedText(centerText_, Qt::ElideRight, t.width);
    return t;
}

// Both come from the same calculation that paintEvent draws with.
QString TDashboardGauge::shownPercentText() const { return centerTexts().percent; }
QString TDashboardGauge::shownCenterText() const { return centerTexts().center; }

// A blank caption gives an empty rect, and dialArea then uses the whole widget. The band is one
// caption-font line plus 8 px, at the bottom or at the top.
QRectF TDashboardGauge::captionRect() const
{
    if (caption_.trimmed().isEmpty())
        return {};
    const qreal h = QFontMetricsF(captionFont_).height() + 8;
    const QRectF r = rect();
    if (captionPos_ == TGaugeCaptionPosition::cpBottom)
        return {r.left(), r.bottom() + 1 - h, r.width(), h};
    return {r.left(), r.top(), r.width(), h};
}

// The margin is taken from every side of what the caption band leaves.
QRectF TDashboardGauge::dialArea() const
{
    QRectF area = rect();
    const QRectF cap = captionRect();
    if (!cap.isEmpty()) {
        if (captionPos_ == TGaugeCaptionPosition::cpBottom)
            area.setBottom(cap.top());
        else
            area.setTop(cap.bottom());
    }
    return area.adjusted(margin_, margin_, -margin_, -margin_);
}

// At 300×300 with no caption, margin 0, thickness 10 and knob 16, pad is 8 + 3 = 11 and the
// centred square has side 278. The side never goes below 1.
QRectF TDashboardGauge::arcRect() const
{
    const QRectF area = dialArea();
    const qreal side = std::max<qreal>(0, std::min(area.width(), area.height()));
    // Room for the stroke and for a knob wider than the stroke.
    const qreal pad = std::max<qreal>(thickness_, knobSize_) / 2.0 + 3;
    const qreal d = std::max<qreal>(1, side - 2 * pad);
    return {area.center().x() - d / 2, area.center().y() - d / 2, d, d};
}

// The paint order is background, caption, track, value arc, ticks, knob, end texts and centre
// texts; each later layer draws over the earlier ones.
void TDashboardGauge::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.fillRect(rect(), background_.isValid() ? background_ : QColor(Qt::white));

    // Caption band
    const QRectF cap = captionRect();
    if (!cap.isEmpty()) {
        p.setFont(captionFont_);
        p.setPen(captionColor_);
        const QString text = QFontMetricsF(captionFont_).elidedText(caption_, Qt::ElideRight, cap.width() - 12);
        p.drawText(cap.adjusted(6, 0, -6, 0), Qt::AlignCenter, text);
    }

    const QRectF arc = arcRect();
    const QPointF c = arc.center();
    const qreal r = arc.width() / 2;
    const double sweep = Sweep(startAngle_, endAngle_);
    // Qt arcs start at 3 o'clock in sixteenths of a degree and run counter-clockwise, so a compass
    // angle becomes 90 - angle and negative spans run clockwise. Start 225 gives -2160.
    const int qtStart = qRound((90.0 - startAngle_) * 16);

    // Track. The stored rows often give the circle and the value indicator
    // one colour; the track is then a light tint so the value stays visible.
    QColor trackColour = trackColor_;
    const QColor bg = background_.isValid() ? background_ : QColor(Qt::white);
    // Track (0,128,128) and knob (0,140,130) differ by 14, so they count as one colour and the
    // track becomes a 22% tint over the background.
    if (ColourDistance(trackColor_, knobColor_) < 60)
        trackColour = Blend(trackColor_, bg, 0.22);
    // A marker: a neutral grey dial, nothing on it that reads as a position.
    const QColor muted(148, 163, 184);
    // A marker replaces any tint with the muted grey.
    if (marker_)
        trackColour = Blend(muted, bg, 0.3);
    QPen track(trackColour, thickness_, Qt::SolidLine, Qt::RoundCap);
    p.setPen(track);
    p.setBrush(Qt::NoBrush);
    p.drawArc(arc, qtStart, qRound(-sweep * 16));

    // Value arc
    if (!marker_ && value_ > 0) {
        QPen val(knobColor_, thickness_, Qt::SolidLine, Qt::RoundCap);
        p.setPen(val);
        p.drawArc(arc, qtStart, qRound(-sweep * value_ / 100.0 * 16));
    }

    // Ticks, inside the track
    const qreal inner = r - thickness_ / 2.0 - 4;
    if (tickCount_ > 0) {
        const int n = tickCount_;
        for (int i = 0; i < n; ++i) {
            const bool endMark = (i == 0 || i == n - 1);
            // Ticks are evenly spaced: n = 5 gives 0, 25, 50, 75 and 100%. A single tick sits at
            // the start. With a full 360° sweep, 100% falls on the start angle, so the first and
            // last marks coincide.
            const double pct = n == 1 ? 0 : 100.0 * i / (n - 1);
            const double a = PercentToAngle(pct, startAngle_, endAngle_);
            const qreal len = endMark ? endMarkSize_ : tickSize_;
            // End marks are at least 1 px wide; a length of zero skips the tick.
            const qreal w = endMark ? std::max(1, endMarkWidth_) : 1.2;
            if (len <= 0)
                continue;
            p.setPen(QPen(marker_ ? Blend(muted, bg, 0.6) : tickColor_, w, Qt::SolidLine, Qt::FlatCap));
            p.drawLine(OnCircle(c, inner, a), OnCircle(c, inner - len, a));
        }
    }

    // Knob at the value
    if (!marker_ && knobSize_ > 0) {
        // The knob sits on the stroke's centre line (radius r), outlined in white at 30% of its
        // radius and at least 1.5 px.
        const QPointF k = OnCircle(c, r, valueAngle());
        const qreal kr = knobSize_ / 2.0;
        p.setPen(QPen(Qt::white, std::max<qreal>(1.5, kr * 0.3)));
        p.setBrush(knobColor_);
        p.drawEllipse(k, kr, kr);
    }

    // Min and max texts under the two ends of the arc
    const QFont endFont = tickFont_;
    p.setFont(endFont);
    p.setPen(tickTextColor_);
    const QFontMetricsF efm(endFont);
    const QRectF area = dialArea();
    // Each end text is centred under its arc end, at most half the dial wide, and clamped inside
    // dialArea horizontally. It is placed below the stroke or knob but kept above the dial's
    // bottom, and elided to its width.
    auto drawEndText = [&](const QString &text, double angle) {
        if (text.isEmpty())
            return;
        const QPointF e = OnCircle(c, r, angle);
        const qreal w = std::min<qreal>(efm.horizontalAdvance(text) + 4, area.width() / 2);
        qreal x = e.x() - w / 2;
        x = std::clamp(x, area.left(), std::max(area.left(), area.right() - w));
        qreal y = e.y() + std::max<qreal>(thickness_, knobSize_) / 2.0 + 2;
        y = std::min(y, area.bottom() - efm.height());
        p.drawText(QRectF(x, y, w, efm.height()), Qt::AlignCenter,
                   efm.elidedText(text, Qt::ElideRight, w));
    };
    drawEndText(startText_, startAngle_);
    drawEndText(endText_, endAngle_);

    // The percent in the value font, the centre text (the reading) under it;
    // a marker alone, in the middle.
    const CenterTexts t = centerTexts();
    const qreal textWidth = t.width;
    const QFontMetricsF pfm(t.percentFont);
    const QFontMetricsF cfm(t.centerFont);
    const qreal percentHeight = t.percent.isEmpty() ? 0 : pfm.height();
    const qreal gap = (t.center.isEmpty() || t.percent.isEmpty()) ? 0 : std::max<qreal>(2, pfm.height() * 0.08);
    const qreal block = percentHeight + gap + (t.center.isEmpty() ? 0 : cfm.height());
    const qreal top = c.y() - block / 2;
    if (!t.percent.isEmpty()) {
        p.setFont(t.percentFont);
        p.setPen(valueColor_);
        p.drawText(QRectF(c.x() - textWidth / 2, top, textWidth, pfm.height()), Qt::AlignCenter, t.percent);
    }
    if (!t.center.isEmpty()) {
        p.setFont(t.centerFont);
        p.setPen(tickTextColor_);
        p.drawText(QRectF(c.x() - textWidth / 2, top + percentHeight + gap, textWidth, cfm.height()),
                   Qt::AlignCenter, t.center);
    }
}

namespace {
// One set of colours serves every edit button.
const QColor kEditButtonBack(244, 247, 250);
const QColor kEditButtonHover(220, 242, 242);
const QColor kEditButtonText(36, 48, 64);
} // namespace

// WA_Hover makes Qt set State_MouseOver and repaint on enter and leave, which the hover colour
// relies on.
TDashboardEditButton::TDashboardEditButton(QWidget *parent) : QToolButton(parent)
{
    QFont f = font();
    f.setBold(true);
    setFont(f);
    // The colours are given to the painting only: a palette of its own per
    // button was a large share of a large dashboard's start.
    setAttribute(Qt::WA_Hover);
}

// Only CE_ToolButtonLabel is drawn, so the style's bevel never appears. The palette is changed on
// the option copy, and the widget's own palette stays as it was.
void TDashboardEditButton::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    QStyleOptionToolButton opt;
    initStyleOption(&opt);
    // No frame, not even the raised one of an auto-raise button under the
    // mouse: the background, then the glyph or text on it.
    const QColor back = opt.state & QStyle::State_MouseOver ? kEditButtonHover : kEditButtonBack;
    painter.fillRect(opt.rect, back);
    for (QPalette::ColorRole role : {QPalette::Window, QPalette::Base})
        opt.palette.setColor(role, kEditButtonBack);
    opt.palette.setColor(QPalette::Button, back);
    for (QPalette::ColorRole role : {QPalette::ButtonText, QPalette::WindowText, QPalette::Text})
        opt.palette.setColor(role, kEditButtonText);
    painter.drawControl(QStyle::CE_ToolButtonLabel, opt);
}

// A marker text suppresses all painting, the text included.
TGaugeValueCaption::TGaugeValueCaption(QWidget *parent) : QLabel(parent)
{
    // The background is painted here, and only with a reading.
    setAutoFillBackground(false);
}

// The background is filled from the palette's background role before QLabel draws the text.
void TGaugeValueCaption::paintEvent(QPaintEvent *event)
{
    if (IsReadingMarker(text()))
        return;
    QPainter(this).fillRect(rect(), palette().color(backgroundRole()));
    QLabel::paintEvent(event);
}

// ---- HTML text tile ------------------------------------------------------

QColor TileHtmlColor(const QString &text)
{
    // Blank or unreadable text gives an invalid QColor. Texts starting with "cl" or "$" go through
    // TryIndicatorColor and must be fully opaque; any other text goes through QColor's name
    // parsing.
    const QString t = text.trimmed();
    if (t.isEmpty())
        return {};
    if (t.startsWith(QStringLiteral("cl"), Qt::CaseInsensitive) || t.startsWith(QLatin1Char('$'))) {
        QColor c;
        if (TryIndicatorColor(t, c) && c.alpha() == 255)
            return c;
        return {};
    }
    QColor c(t); // "#rrggbb", "#rgb", "red", "lightsteelblue"
    return c.isValid() ? c : QColor();
}

// Each opening font tag is rebuilt from its attributes. size becomes CSS points in (0, 400]. color
// and bgcolor survive only when readable. face and style are kept HTML-escaped, and any other
// attribute is dropped. Text outside the tags and closing tags are copied unchanged. Example:
// <font size=12 color="#ff0000"> becomes <font color="#ff0000" style="font-size:12pt">.
QString TileHtmlToRichText(const QString &html)
{
    static const QRegularExpression fontTag(QStringLiteral("<font\\b([^>]*)>"),
                                            QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression attr(
        QStringLiteral("([A-Za-z-]+)\\s*=\\s*(\"[^\"]*\"|'[^']*'|[^\\s>]+)"));
    QString out;
    out.reserve(html.size() + 64);
    qsizetype last = 0;
    auto it = fontTag.globalMatch(html);
    while (it.hasNext()) {
        const auto m = it.next();
        out += html.mid(last, m.capturedStart() - last);
        last = m.capturedEnd();
        QStringList keep;
        QStringList style;
        auto ai = attr.globalMatch(m.captured(1));
        while (ai.hasNext()) {
            const auto a = ai.next();
            const QString name = a.captured(1).toLower();
            QString value = a.captured(2);
            // The attribute regex guarantees a matching closing quote, so the first and last
            // characters are dropped; unquoted values are kept as they are.
            if (value.size() >= 2 && (value.startsWith(QLatin1Char('"')) || value.startsWith(QLatin1Char('\''))))
                value = value.mid(1, value.size() - 2);
            if (name == QLatin1String("size")) {
                bool ok = false;
                const double pt = value.trimmed().toDouble(&ok);
                if (ok && pt > 0 && pt <= 400)
                    style << QStringLiteral("font-size:%1pt").arg(pt);
            } else if (name == QLatin1String("color")) {
                const QColor c = TileHtmlColor(value);
                if (c.isValid())
                    keep << QStringLiteral("color=\"%1\"").arg(c.name());
            } else if (name == QLatin1String("bgcolor")) {
                const QColor c = TileHtmlColor(value);
                if (c.isValid())
                    style << QStringLiteral("background-color:%1").arg(c.name());
            } else if (name == QLatin1String("face")) {
                keep << QStringLiteral("face=\"%1\"").arg(value.toHtmlEscaped());
            } else if (name == QLatin1String("style")) {
                style << value.toHtmlEscaped();
            }
        }
        // The kept attributes come first and the style after them; a tag with nothing left becomes
        // a bare font tag.
        QString tag = QStringLiteral("<font");
        for (const QString &k : keep)
            tag += QLatin1Char(' ') + k;
        if (!style.isEmpty())
            tag += QStringLiteral(" style=\"%1\"").arg(style.join(QLatin1Char(';')));
        out += tag + QLatin1Char('>');
    }
    out += html.mid(last);
    return out;
}

// autoFill with the Window role makes the label paint background_ itself, and rich text wraps at
// words.
THtmlTextTile::THtmlTextTile(QWidget *parent) : QLabel(parent)
{
    setTextFormat(Qt::RichText);
    setAlignment(Qt::AlignCenter);
    setWordWrap(true);
    setAutoFillBackground(true);
    setMargin(4);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, background_);
    pal.setColor(QPalette::WindowText, QColor(36, 48, 64));
    setPalette(pal);
    QFont f(QStringLiteral("Segoe UI"));
    f.setStyleHint(QFont::SansSerif);
    f.setPointSize(10);
    setFont(f);
    resize(300, 300);
}

// Drops any pending reading so an explicit text wins over a queued one; source_ keeps the text
// before rewriting.
void THtmlTextTile::setHtmlText(const QString &html)
{
    reading_.reset();
    source_ = html;
    setText(TileHtmlToRichText(html));
}

// Applies a pending reading first so the returned source matches what would be shown.
QString THtmlTextTile::htmlText() const
{
    if (reading_)
        const_cast<THtmlTextTile *>(this)->ApplyReading();
    return source_;
}

void THtmlTextTile::showEvent(QShowEvent *event)
{
    // A pending reading is applied only when the tile is about to appear.
    if (reading_)
        ApplyReading();
    QLabel::showEvent(event);
}

void THtmlTextTile::paintEvent(QPaintEvent *event)
{
    // A reading queued while visible is applied before the label paints.
    if (reading_)
        ApplyReading();
    QLabel::paintEvent(event);
}

QString FillTileTemplate(QString templ, const QString &title, const QString &combined, const QString &value,
                         const QString &unit)
{
    // Single quotes become double first; #Name is replaced next. "#Value #Unit" is replaced before
    // #Value and #Unit so a combined text is not split. "#Name: #Value #Unit" with "Temp" and
    // "21.5 °C" gives "Temp: 21.5 °C".
    templ.replace(QLatin1Char('\''), QLatin1Char('"'));
    templ.replace(QStringLiteral("#Name"), title, Qt::CaseSensitive);
    templ.replace(QStringLiteral("#Value #Unit"), combined, Qt::CaseSensitive);
    templ.replace(QStringLiteral("#Value"), value, Qt::CaseSensitive);
    templ.replace(QStringLiteral("#Unit"), unit, Qt::CaseSensitive);
    return templ;
}

namespace {

// Whether the tile's rich text fits the label's text area.
bool TileTextFits(const QLabel *tile, const QString &richText)
{
    // One document for every check: making one per tile was a large share
    // of a large dashboard's start, where every tile shows "Pending".
    static QPointer<QTextDocument> kept;
    // The document is parented to the application; it is recreated when the QPointer finds it
    // gone.
    if (!kept)
        kept = new QTextDocument(QCoreApplication::instance());
    QTextDocument &doc = *kept; // the label's own document keeps the default margin
    // Each setting lays out the document's text again: only what differs
    // from the last check is set, the width before the text.
    if (doc.defaultFont() != tile->font())
        doc.setDefaultFont(tile->font());
    if (doc.defaultTextOption().wrapMode() != QTextOption::WordWrap) {
        QTextOption wrap; // as the label wraps: at word boundaries only
        wrap.setWrapMode(QTextOption::WordWrap);
        doc.setDefaultTextOption(wrap);
    }
    // Margin and frame count on both sides; the layout width is at least 1.
    const int m = tile->margin() * 2 + tile->frameWidth() * 2;
    const qreal width = std::max(1, tile->width() - m);
    if (doc.textWidth() != width)
        doc.setTextWidth(width);
    doc.setHtml(richText);
    // idealWidth catches a single word wider than the area, which word wrap cannot break.
    return doc.size().height() <= tile->height() - m && doc.idealWidth() <= tile->width() - m;
}

} // namespace

void THtmlTextTile::ShowReading(const QString &templ, const QString &title, const QString &valueText,
                                const QString &unit)
{
    // The tooltip is set at once. The content follows now only when visible; otherwise it waits,
    // and a later call replaces the pending reading.
    const bool marker = IsReadingMarker(valueText);
    setToolTip(marker ? TrimCtl(valueText) : QString());
    reading_ = TReading{templ, title, valueText, unit, marker};
    if (isVisible())
        ApplyReading();
}

void THtmlTextTile::ApplyReading()
{
    if (!reading_)
        return;
    // The reading is taken and cleared before use so setHtmlText and a paint reached from inside
    // never apply it twice.
    const TReading r = std::move(*reading_);
    reading_.reset();
    const QString &templ = r.templ;
    const QString &title = r.title;
    const QString &valueText = r.valueText;
    const QString u = TrimCtl(r.unit);
    if (!r.marker) {
        QString value = valueText;
        // "21.5 °C" with unit "°C" gives #Value "21.5", while the combined placeholder keeps "21.5
        // °C".
        if (!u.isEmpty() && value.endsWith(QLatin1Char(' ') + u))
            value = TrimCtl(value.left(value.size() - u.size() - 1));
        setHtmlText(FillTileTemplate(templ, title, valueText, value, u));
        return;
    }
    // A marker in place of #Value and of the combined placeholder, the
    // unit in place of #Unit as for a reading; shortened to what fits.
    const QString marker = TrimCtl(valueText);
    auto fill = [&](const QString &m) {
        const QString e = m.toHtmlEscaped();
        return FillTileTemplate(templ, title, e, e, u);
    };
    QString html = fill(marker);
    if (!TileTextFits(this, TileHtmlToRichText(html))) {
        // Finds the longest prefix that still fits with an ellipsis; mid rounds up so lo always
        // moves. When no prefix fits, lo ends at 0 and only the ellipsis is shown.
        qsizetype lo = 0, hi = marker.size();
        while (lo < hi) {
            const qsizetype mid = (lo + hi + 1) / 2;
            if (TileTextFits(this, TileHtmlToRichText(fill(marker.left(mid).trimmed() + QChar(0x2026)))))
                lo = mid;
            else
                hi = mid - 1;
        }
        html = fill(marker.left(lo).trimmed() + QChar(0x2026));
    }
    setHtmlText(html);
}

void THtmlTextTile::setBackgroundColor(const QColor &color)
{
    // An invalid colour falls back to white, and the Window role follows background_.
    background_ = color.isValid() ? color : QColor(Qt::white);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, background_);
    setPalette(pal);
}
