// The gauge's value-to-arc mapping and drawing, and the tile's conversion of
// template markup (point sizes, colour texts) to rich text.
#include "UnitDashboardWidgets.h"

#include "UnitUiTheme.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextOption>
#include <QtMath>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

TEST(GaugeGeometry, SweepRunsClockwiseFromStartToEnd)
{
    const struct {
        double start, end, sweep;
    } cases[] = {{225, 135, 270}, {0, 90, 90}, {90, 0, 270}, {270, 90, 180}, {10, 10, 360}, {-135, 135, 270},
                 {225, 495, 270}};
    for (const auto &c : cases)
        EXPECT_DOUBLE_EQ(TDashboardGauge::Sweep(c.start, c.end), c.sweep) << c.start << " " << c.end;
}

TEST(GaugeGeometry, PercentMapsOntoTheArcAndIsClamped)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        // The angle is start + sweep × percent / 100, modulo 360. For example, 25 % gives 225 +
        // 67.5 = 292.5, and 50 % gives 360, which is 0 (straight up). Values below 0 or above 100
        // are clamped to the ends. NaN and +infinity both map to the start, as 0 % does.
        double percent, angle;
    } cases[] = {{0, 225}, {100, 135}, {50, 0}, {41.7, std::fmod(225 + 270 * 0.417, 360)}, {25, 292.5},
                 {-10, 225}, {150, 135}, {nan, 225}, {inf, 225}};
    for (const auto &c : cases)
        EXPECT_NEAR(TDashboardGauge::PercentToAngle(c.percent, 225, 135), c.angle, 1e-9) << c.percent;
}

TEST(GaugeValue, SetValueClampsAndIgnoresNonNumbers)
{
    TDashboardGauge g;
    const struct {
        // Values are clamped to 0–100. NaN gives 0 even right after a value of 100, so it does not
        // keep the previous value.
        double in, out;
    } cases[] = {{41.7, 41.7}, {-5, 0}, {250, 100}, {std::numeric_limits<double>::quiet_NaN(), 0}, {100, 100}};
    for (const auto &c : cases) {
        g.setValue(c.in);
        EXPECT_DOUBLE_EQ(g.value(), c.out) << c.in;
    }
    g.setValue(50);
    // 50 % lands at angle 0, the midpoint of the default arc.
    EXPECT_NEAR(g.valueAngle(), 0, 1e-9);
}

TEST(GaugeValue, PercentTextUsesTheNumberFormat)
{
    // The text has one decimal at most and drops a trailing zero, so 0 reads "0 %". 99.96 rounds
    // to "100 %", and a negative value reads as 0.
    EXPECT_EQ(TDashboardGauge::PercentText(41.7), QStringLiteral("41.7 %"));
    EXPECT_EQ(TDashboardGauge::PercentText(0), QStringLiteral("0 %"));
    EXPECT_EQ(TDashboardGauge::PercentText(99.96), QStringLiteral("100 %"));
    EXPECT_EQ(TDashboardGauge::PercentText(-3), QStringLiteral("0 %"));
    const QLocale previous;
    // The decimal separator follows the default QLocale, so a comma appears under Romanian. The
    // old default is restored afterwards so later tests see it. EXPECT_EQ does not return early,
    // so the restore runs even after a failure.
    QLocale::setDefault(QLocale(QLocale::Romanian, QLocale::Romania));
    EXPECT_EQ(TDashboardGauge::PercentText(41.7), QStringLiteral("41,7 %"));
    QLocale::setDefault(previous);
}

TEST(GaugeValue, ScaledSizesStayUsable)
{
    TDashboardGauge g;
    // Out-of-range sizes are raised to a floor: circle thickness to 1, tick and indicator sizes to
    // 0.
    g.setCircleThickness(0);
    g.setTickSize(-4);
    g.setValueIndicatorSize(-1);
    EXPECT_EQ(g.circleThickness(), 1);
    EXPECT_EQ(g.tickSize(), 0);
    EXPECT_EQ(g.valueIndicatorSize(), 0);
}

// Colour of the gauge's arc at a percent, sampled on the arc's centre line.
QColor ArcColourAt(TDashboardGauge &g, double percent)
{
    // Angles from PercentToAngle are measured clockwise from 12 o'clock, with y growing downward.
    // That gives x = cx + r·sin a and y = cy − r·cos a. For example, 50 % is 0°, which samples
    // (cx, cy − r).
    const QImage img = g.grab().toImage();
    const QRectF arc = g.arcRect();
    const double a = qDegreesToRadians(TDashboardGauge::PercentToAngle(percent, g.circleStartAngle(), g.circleEndAngle()));
    const qreal r = arc.width() / 2;
    const QPointF p(arc.center().x() + r * std::sin(a), arc.center().y() - r * std::cos(a));
    return img.pixelColor(p.toPoint());
}

TEST(GaugePainting, ValueArcReachesTheValueAndTrackShowsBeyond)
{
    TDashboardGauge g;
    g.resize(300, 300);
    g.setCaptionText(QStringLiteral("Loop name"));
    g.setCircleFillColor(QColor(200, 200, 200));
    g.setValueIndicatorColor(QColor(0, 0, 255));
    // With ticks also removed, only the arcs can colour the sampled points.
    g.setValueIndicatorSize(0); // the knob would cover the sample point
    g.setTickCount(0);
    g.setValue(41.7);
    // The value is 41.7, so 20 % lies on the blue value arc and 60 % lies on the grey track beyond
    // it. With the value at 0, 20 % falls back to the track.
    EXPECT_EQ(ArcColourAt(g, 20), QColor(0, 0, 255));
    EXPECT_EQ(ArcColourAt(g, 60), QColor(200, 200, 200));
    g.setValue(0);
    EXPECT_EQ(ArcColourAt(g, 20), QColor(200, 200, 200));
    // The gap of the arc (straight down) is background.
    g.setBackgroundColor(QColor(10, 20, 30));
    const QImage img = g.grab().toImage();
    const QRectF arc = g.arcRect();
    // Straight down is 180°, which lies in the gap between the 135° end and the 225° start. Only
    // the background is painted there.
    EXPECT_EQ(img.pixelColor(QPointF(arc.center().x(), arc.bottom()).toPoint()), QColor(10, 20, 30));
}

TEST(GaugePainting, TrackOfTheValueColourIsTintedSoTheValueShows)
{
    // New indicators store one colour for the circle and the value indicator.
    TDashboardGauge g;
    g.resize(300, 300);
    // "$00D1CE00" parses to (0, 206, 209). The white fallback would only apply if parsing failed.
    const QColor teal = IndicatorColor(QStringLiteral("$00D1CE00"), colors::clWhite);
    g.setCircleFillColor(teal);
    g.setValueIndicatorColor(teal);
    g.setValueIndicatorSize(0);
    g.setTickCount(0);
    g.setValue(30);
    EXPECT_EQ(ArcColourAt(g, 10), teal);
    const QColor track = ArcColourAt(g, 80);
    EXPECT_NE(track, teal);
    // When the track and the value share one colour, the track is drawn lighter by more than 40
    // lightness, so the value arc stays distinct.
    EXPECT_GT(track.lightness(), teal.lightness() + 40);
}

TEST(GaugePainting, CaptionPositionMovesTheDial)
{
    TDashboardGauge g;
    g.resize(300, 300);
    g.setCaptionText(QStringLiteral("Pressure"));
    const QRectF top = g.arcRect();
    g.setCaptionPosition(TGaugeCaptionPosition::cpBottom);
    const QRectF bottom = g.arcRect();
    // With the caption on top, the dial sits lower, and cpBottom moves it up. Without a caption,
    // the dial is centred in the 300-pixel widget to within a pixel.
    EXPECT_GT(top.center().y(), bottom.center().y());
    g.setCaptionText(QString());
    EXPECT_NEAR(g.arcRect().center().y(), 150, 1);
}

// ---- colour texts ------------------------------------------------------------

TEST(DashboardColours, IndicatorColourTexts)
{
    // Colour names take a "cl" prefix and match case-insensitively, and surrounding spaces are
    // trimmed. A "$" hex value is read with the lowest byte as red, so $000000FF is red. A plain
    // decimal 16777215 is white. Empty text, unknown words and bad hex are rejected.
    const struct {
        const char *text;
        bool ok;
        QColor colour;
    } cases[] = {{"clRed", true, QColor(255, 0, 0)},
                 {"clblack", true, QColor(0, 0, 0)},
                 {"$00D1CE00", true, QColor(0, 0xCE, 0xD1)},
                 {"$000000FF", true, QColor(255, 0, 0)},
                 {"16777215", true, QColor(255, 255, 255)},
                 {" clTeal ", true, QColor(0, 128, 128)},
                 {"", false, {}},
                 {"reddish", false, {}},
                 {"$ZZ", false, {}}};
    for (const auto &c : cases) {
        // The sentinel colour shows that a failed parse leaves the output argument untouched.
        QColor got(1, 2, 3);
        EXPECT_EQ(TryIndicatorColor(QString::fromLatin1(c.text), got), c.ok) << c.text;
        if (c.ok)
            EXPECT_EQ(got, c.colour) << c.text;
        else
            EXPECT_EQ(got, QColor(1, 2, 3)) << c.text;
    }
    // IndicatorColor returns the given default when TryIndicatorColor would reject the text.
    EXPECT_EQ(IndicatorColor(QStringLiteral("nonsense"), colors::clWhite), QColor(Qt::white));
    EXPECT_EQ(IndicatorColor(QStringLiteral("clNavy"), colors::clWhite), QColor(0, 0, 128));
}

TEST(DashboardColours, TileColourTexts)
{
    // Tile colours accept "cl" names, "$" hex (low byte red), "#" hex, and named colours such as
    // "red" or "DarkSlateGray". clNone, unknown names, empty text and the too-short "#12" all give
    // an invalid QColor.
    const struct {
        const char *text;
        QColor colour;
    } cases[] = {{"clRed", QColor(255, 0, 0)},  {"$00FF0000", QColor(0, 0, 255)}, {"#008b8f", QColor(0, 139, 143)},
                 {"red", QColor(255, 0, 0)},    {"DarkSlateGray", QColor(47, 79, 79)}, {"clNone", QColor()},
                 {"clNotAColour", QColor()},    {"", QColor()},                   {"#12", QColor()}};
    for (const auto &c : cases)
        EXPECT_EQ(TileHtmlColor(QString::fromLatin1(c.text)), c.colour) << c.text;
}

// ---- HTML conversion ----------------------------------------------------------

// The first character format whose text contains `needle`.
QTextCharFormat FormatOf(const QString &richText, const QString &needle)
{
    // Parses the rich text the way a QTextDocument does, then walks every block and fragment. It
    // returns the first fragment containing the needle. If none matches, it records a test failure
    // and returns a default format so the test can continue.
    QTextDocument doc;
    doc.setHtml(richText);
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            if (it.fragment().text().contains(needle))
                return it.fragment().charFormat();
    ADD_FAILURE() << "text not found: " << needle.toStdString();
    return {};
}

TEST(TileHtml, FontSizesArePoints)
{
    // Font sizes are taken as point sizes, not HTML's 1–7 scale, so size 7 becomes 7 points.
    // Single-quoted, double-quoted and unquoted attribute values are all read.
    const QString html = TileHtmlToRichText(QStringLiteral(
        "<p align='center'><font size='24'>Name</font></p><p align=\"center\"><font size=\"30\">12.5 bar</font></p>"
        "<font size=7>Small</font><font size='0'>Zero</font><font size='x'>Bad</font>"));
    EXPECT_DOUBLE_EQ(FormatOf(html, QStringLiteral("Name")).fontPointSize(), 24);
    EXPECT_DOUBLE_EQ(FormatOf(html, QStringLiteral("12.5 bar")).fontPointSize(), 30);
    EXPECT_DOUBLE_EQ(FormatOf(html, QStringLiteral("Small")).fontPointSize(), 7);
    // Sizes that are not a positive number leave the tile's own size.
    EXPECT_EQ(FormatOf(html, QStringLiteral("Zero")).fontPointSize(), 0);
    EXPECT_EQ(FormatOf(html, QStringLiteral("Bad")).fontPointSize(), 0);
}

TEST(TileHtml, ColourTextsBecomeColours)
{
    // Colour attributes are converted from all accepted spellings, and the attribute name is
    // matched regardless of case. Other attributes, such as size and face, survive the conversion.
    // An unknown colour is dropped rather than guessed, which leaves no foreground brush. bgcolor
    // is converted the same way as color.
    const QString html = TileHtmlToRichText(QStringLiteral(
        "<font color='clRed'>A</font><font color=\"$00FF0000\" size='12'>B</font><font color='#008b8f'>C</font>"
        "<font COLOR='navy' face='Arial'>D</font><font color='clNoSuch'>E</font><font bgcolor='clYellow'>F</font>"));
    EXPECT_EQ(FormatOf(html, QStringLiteral("A")).foreground().color(), QColor(255, 0, 0));
    EXPECT_EQ(FormatOf(html, QStringLiteral("B")).foreground().color(), QColor(0, 0, 255));
    EXPECT_DOUBLE_EQ(FormatOf(html, QStringLiteral("B")).fontPointSize(), 12);
    EXPECT_EQ(FormatOf(html, QStringLiteral("C")).foreground().color(), QColor(0, 139, 143));
    EXPECT_EQ(FormatOf(html, QStringLiteral("D")).foreground().color(), QColor(0, 0, 128));
    EXPECT_TRUE(FormatOf(html, QStringLiteral("D")).fontFamilies().toStringList().contains(QStringLiteral("Arial")));
    EXPECT_EQ(FormatOf(html, QStringLiteral("E")).foreground().style(), Qt::NoBrush);
    EXPECT_EQ(FormatOf(html, QStringLiteral("F")).background().color(), QColor(255, 255, 0));
}

TEST(TileHtml, OtherMarkupPassesThrough)
{
    // Markup without font tags must come back byte for byte, including empty paragraphs and sup.
    const QString in = QStringLiteral("<p><br></p><p align=\"center\">69452.23 m<sup>3</sup></p><b>x</b>");
    EXPECT_EQ(TileHtmlToRichText(in), in);
}

TEST(TileWidget, KeepsTheTemplateAndShowsRichText)
{
    THtmlTextTile tile;
    tile.setHtmlText(QStringLiteral("<font size='30'>Pending</font>"));
    // htmlText keeps the template as given, while text() holds the converted rich text with a CSS
    // point size.
    EXPECT_EQ(tile.htmlText(), QStringLiteral("<font size='30'>Pending</font>"));
    EXPECT_TRUE(tile.text().contains(QStringLiteral("font-size:30pt")));
    EXPECT_EQ(tile.textFormat(), Qt::RichText);
    tile.setBackgroundColor(QColor(1, 2, 3));
    EXPECT_EQ(tile.backgroundColor(), QColor(1, 2, 3));
    tile.resize(300, 300);
    // Pixel (2, 2) lies inside the margin, so it shows the painted background.
    EXPECT_EQ(tile.grab().toImage().pixelColor(2, 2), QColor(1, 2, 3));
    tile.setBackgroundColor(QColor());
    // Setting an invalid colour resets the background to white.
    EXPECT_EQ(tile.backgroundColor(), QColor(Qt::white));
}

// A tile out of sight (another page, a window not shown yet) shows the last
// reading it was given once it is shown or painted, as a tile in sight does
// at once; a template set directly replaces a reading not yet shown.
TEST(TileWidget, ATileOutOfSightShowsItsLastReadingWhenItComesIntoSight)
{
    // In the template, #Name, #Value and #Unit are placeholders.
    const QString templ = QStringLiteral("<b>#Name</b> #Value #Unit");
    // A marker takes the combined placeholder alone.
    const std::string pending = TileHtmlToRichText(QStringLiteral("<b>Level</b> Pending")).toStdString();
    const std::string reading = TileHtmlToRichText(QStringLiteral("<b>Level</b> 12.5 bar")).toStdString();
    QWidget page;
    page.resize(320, 320);
    auto *tile = new THtmlTextTile(&page);
    page.show();
    ASSERT_TRUE(tile->isVisible());
    // A tile in sight renders the reading at once. With a marker, the tooltip carries the marker
    // text.
    tile->ShowReading(templ, QStringLiteral("Level"), QStringLiteral("Pending"), QStringLiteral("bar"));
    EXPECT_EQ(tile->text().toStdString(), pending) << "in sight: shown at once";
    EXPECT_EQ(tile->toolTip(), QStringLiteral("Pending"));

    // Another page: the readings given meanwhile, the last one shown on return.
    tile->hide();
    // While the tile is hidden, readings are only stored. The tooltip no longer shows the earlier
    // marker.
    tile->ShowReading(templ, QStringLiteral("Level"), QStringLiteral("7 bar"), QStringLiteral("bar"));
    tile->ShowReading(templ, QStringLiteral("Level"), QStringLiteral("12.5 bar"), QStringLiteral("bar"));
    EXPECT_TRUE(tile->toolTip().isEmpty());
    // Showing the tile applies only the last stored reading (12.5 bar), both to the shown text and
    // to the kept template.
    tile->show();
    EXPECT_EQ(tile->text().toStdString(), reading);
    EXPECT_EQ(tile->htmlText().toStdString(), "<b>Level</b> 12.5 bar");

    // The window hidden, then shown again.
    page.hide();
    tile->ShowReading(templ, QStringLiteral("Level"), QStringLiteral("Pending"), QStringLiteral("bar"));
    page.show();
    EXPECT_EQ(tile->text().toStdString(), pending);

    // Painted while out of sight, as a grab of it is: the last reading.
    page.hide();
    tile->ShowReading(templ, QStringLiteral("Level"), QStringLiteral("12.5 bar"), QStringLiteral("bar"));
    // A directly filled tile of the same size is the reference. A grab paints the hidden tile, so
    // the two images match only if painting applies the pending reading.
    THtmlTextTile direct;
    direct.resize(tile->size());
    direct.setHtmlText(QStringLiteral("<b>Level</b> 12.5 bar"));
    EXPECT_EQ(tile->grab().toImage(), direct.grab().toImage());

    // A template set directly wins over a reading not yet shown.
    tile->ShowReading(templ, QStringLiteral("Level"), QStringLiteral("3 bar"), QStringLiteral("bar"));
    // setHtmlText discards the pending 3-bar reading, so showing the page keeps "Manual".
    tile->setHtmlText(QStringLiteral("Manual"));
    page.show();
    EXPECT_EQ(tile->text().toStdString(), "Manual");
    EXPECT_EQ(tile->htmlText().toStdString(), "Manual");
}

// The edit button paints what its former style sheet painted, plain, under
// the mouse and pressed, with a glyph and with the text it shows without one.
TEST(TileEditButton, LooksAsTheStyleSheetMadeIt)
{
    // A 16×16 transparent pixmap with two blue dots stands in as the glyph.
    QPixmap glyph(16, 16);
    glyph.fill(Qt::transparent);
    {
        QPainter p(&glyph);
        p.setBrush(QColor(10, 120, 200));
        p.drawEllipse(2, 6, 4, 4);
        p.drawEllipse(10, 6, 4, 4);
    }
    // This is the style sheet the edit button's own painting must reproduce, in its normal and
    // hover colours.
    const QString sheet = QStringLiteral(
        "QToolButton{background:rgb(244,247,250);border:none;color:rgb(36,48,64);font-weight:bold;}"
        "QToolButton:hover{background:rgb(220,242,242);}");
    for (const bool withGlyph : {true, false}) {
        for (const int state : {0, 1, 2}) {
            QWidget parent;
            TDashboardEditButton ours(&parent);
            QToolButton theirs(&parent);
            theirs.setStyleSheet(sheet);
            // The button under test and a style-sheet button receive the same setup: auto-raise,
            // then either the glyph or an ellipsis text, plus the same size and state.
            for (QToolButton *b : {static_cast<QToolButton *>(&ours), &theirs}) {
                b->setAutoRaise(true);
                if (withGlyph)
                    b->setIcon(QIcon(glyph));
                else
                    b->setText(QStringLiteral("\u2026"));
                b->setGeometry(0, 0, 28, 30);
                // State 1 fakes hover through WA_UnderMouse, and state 2 holds the button pressed.
                b->setAttribute(Qt::WA_UnderMouse, state == 1);
                b->setDown(state == 2);
            }
            // Both grabs are converted to one format, so the comparison checks pixels rather than
            // storage formats.
            const QImage a = ours.grab().toImage().convertToFormat(QImage::Format_ARGB32);
            const QImage b = theirs.grab().toImage().convertToFormat(QImage::Format_ARGB32);
            EXPECT_EQ(a, b) << "glyph " << withGlyph << ", state " << state;
        }
    }
}

// ---- markers: a value text that is no reading ------------------------------

const char *const kLongPlanError =
    "Plan error: Plan 1, operation 1, first input: field value Level tank T1 read failed from device "
    "Tank farm PLC (connection refused)";

struct MarkerCase {
    // The interface text size in percent (100 or 175) and the value text tried.
    int textScale;
    const char *marker;
};

class DashboardMarkers : public ::testing::TestWithParam<MarkerCase> {
protected:
    // Fonts as they grow with the interface text size.
    static QFont Scaled(const QFont &f, int scale)
    {
        QFont s = f;
        s.setPointSizeF(f.pointSizeF() * scale / 100.0);
        return s;
    }
    // With KELVANTA_SCREENSHOT_DIR set, what is checked is also saved there.
    static void Save(QWidget *w, const char *what)
    {
        const QString dir = qEnvironmentVariable("KELVANTA_SCREENSHOT_DIR");
        if (dir.isEmpty())
            return;
        // The parameterised test names contain '/', which would otherwise be taken as a directory
        // in the file path.
        QString name = QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
        name.replace(QLatin1Char('/'), QLatin1Char('-'));
        w->grab().save(QStringLiteral("%1/marker-%2-%3.png").arg(dir, QLatin1String(what), name));
    }
    // Counts pixels whose summed absolute RGB difference from c is below 40. For example, (0, 0,
    // 240) against (0, 0, 255) differs by 15 and is counted.
    static int CountNear(const QImage &img, const QColor &c)
    {
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QColor p = img.pixelColor(x, y);
                n += (std::abs(p.red() - c.red()) + std::abs(p.green() - c.green()) + std::abs(p.blue() - c.blue()) < 40)
                    ? 1 : 0;
            }
        return n;
    }
};

TEST_P(DashboardMarkers, GaugeShowsTheMarkerOnceAndNoValue)
{
    const int scale = GetParam().textScale;
    const QString marker = QString::fromUtf8(GetParam().marker);
    TDashboardGauge g;
    g.resize(300, 300);
    g.setCaptionText(QStringLiteral("Level T1"));
    g.setTickFont(Scaled(g.tickFont(), scale));
    g.setValueFont(Scaled(g.valueFont(), scale));
    g.setCaptionFont(Scaled(g.captionFont(), scale));
    const QColor knob(0, 0, 255);
    g.setValueIndicatorColor(knob);
    g.setCircleFillColor(QColor(0, 200, 0));
    // The value caption is a child laid over the lower part of the dial, where a reading's value
    // would appear.
    auto *caption = new TGaugeValueCaption(&g);
    caption->setGeometry(75, 180, 150, 48);
    caption->setText(marker);
    // Even a percent left from an earlier reading does not show as a position.
    g.setValue(73);
    g.setTickCenterText(marker);
    EXPECT_TRUE(g.showsMarker());
    EXPECT_TRUE(g.shownPercentText().isEmpty());
    const QString shown = g.shownCenterText();
    ASSERT_FALSE(shown.isEmpty());
    // A long marker may be elided. The shown text must then end with an ellipsis, and what comes
    // before it must be a prefix of the marker.
    if (shown != marker.trimmed()) {
        // Elided at the end, never cut mid-word without saying so.
        EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
        EXPECT_TRUE(marker.startsWith(shown.chopped(1).trimmed())) << shown.toStdString();
    }
    EXPECT_EQ(g.toolTip(), marker.trimmed());
    const QImage img = g.grab().toImage();
    Save(&g, "gauge");
    // No pixel may be near the blue knob or the green fill. This proves the value arc and knob are
    // absent and the track is muted.
    EXPECT_EQ(CountNear(img, knob), 0) << "no value arc, no knob";
    EXPECT_EQ(CountNear(img, QColor(0, 200, 0)), 0) << "the track is drawn muted";
    // The value caption draws nothing over the dial: the marker shows once.
    caption->hide();
    EXPECT_EQ(g.grab().toImage(), img);
    caption->show();

    // The next reading shows as a value again.
    g.setTickCenterText(QStringLiteral("12.5 bar"));
    caption->setText(QStringLiteral("12.5 bar"));
    g.setValue(41.7);
    // A numeric centre text and a value switch the gauge back to showing a reading: it shows a
    // percent, the knob reappears and the tooltip clears.
    EXPECT_FALSE(g.showsMarker());
    EXPECT_EQ(g.shownPercentText(), QStringLiteral("41.7 %"));
    EXPECT_EQ(g.shownCenterText(), QStringLiteral("12.5 bar"));
    EXPECT_TRUE(g.toolTip().isEmpty());
    const QImage reading = g.grab().toImage();
    EXPECT_GT(CountNear(reading, knob), 0);
    caption->hide();
    // While a reading shows, the caption paints, so hiding it changes the image.
    EXPECT_NE(g.grab().toImage(), reading) << "the caption shows a reading";
}

TEST_P(DashboardMarkers, TextTileShowsTheMarkerWithTheUnitAndFits)
{
    const int scale = GetParam().textScale;
    const QString marker = QString::fromUtf8(GetParam().marker);
    THtmlTextTile t;
    t.resize(300, 300);
    t.setFont(Scaled(t.font(), scale));
    // The template uses #Value inside a sized font with #Unit after it. It also has a paragraph
    // with the combined "#Value #Unit" that a marker replaces alone.
    const QString templ = QStringLiteral("<p align='center'>#Name</p><p align='center'><font size='30'>#Value</font> "
                                         "#Unit</p><p>#Value #Unit</p>");
    t.ShowReading(templ, QStringLiteral("Pressure"), marker, QStringLiteral("bar"));
    const QString html = t.htmlText();
    Save(&t, "tile");
    // The unit in place of #Unit; the combined placeholder takes the marker alone.
    EXPECT_TRUE(html.contains(QStringLiteral("</font> bar</p><p>"))) << html.toStdString();
    EXPECT_FALSE(html.endsWith(QStringLiteral("bar</p>"))) << html.toStdString();
    // Unless the marker was elided, the last paragraph holds exactly the trimmed, HTML-escaped
    // marker.
    if (!html.contains(QChar(0x2026))) {
        EXPECT_TRUE(html.endsWith(QStringLiteral("<p>") + marker.trimmed().toHtmlEscaped() + QStringLiteral("</p>")))
            << html.toStdString();
    }
    EXPECT_TRUE(html.startsWith(QStringLiteral("<p align=\"center\">Pressure</p>"))) << html.toStdString();
    EXPECT_EQ(t.toolTip(), marker.trimmed());
    // Lays out the same converted HTML with the tile's font and word-only wrapping. This checks
    // that the text fits inside the margins in both height and width.
    QTextDocument doc;
    doc.setDefaultFont(t.font());
    QTextOption wrap; // the label breaks lines between words only
    wrap.setWrapMode(QTextOption::WordWrap);
    doc.setDefaultTextOption(wrap);
    doc.setHtml(TileHtmlToRichText(html));
    doc.setTextWidth(t.width() - 2 * t.margin());
    EXPECT_LE(doc.size().height(), t.height() - 2 * t.margin()) << html.toStdString();
    EXPECT_LE(doc.idealWidth(), t.width() - 2 * t.margin()) << html.toStdString();
    EXPECT_TRUE(html.contains(marker.trimmed().toHtmlEscaped()) || html.contains(QChar(0x2026)));

    // A reading: the unit after the value, taken off #Value.
    t.ShowReading(templ, QStringLiteral("Pressure"), QStringLiteral("12.5 bar"), QStringLiteral("bar"));
    EXPECT_EQ(t.htmlText(), QStringLiteral("<p align=\"center\">Pressure</p><p align=\"center\"><font size=\"30\">12.5"
                                           "</font> bar</p><p>12.5 bar</p>"));
    EXPECT_TRUE(t.toolTip().isEmpty());
}

// Two text scales by six markers gives 12 parameter sets. The long plan error tests elision.
std::vector<MarkerCase> AllMarkerCases()
{
    std::vector<MarkerCase> v;
    for (int scale : {100, 175})
        for (const char *m : {"Read Error", "Not active", "Pending", "Unsupported communication",
                              "Plan error: missing plan id", kLongPlanError})
            v.push_back({scale, m});
    return v;
}

// Names the instances by scale and index, such as "175_11", so they are valid test-name
// characters.
INSTANTIATE_TEST_SUITE_P(Markers, DashboardMarkers, ::testing::ValuesIn(AllMarkerCases()),
                         [](const ::testing::TestParamInfo<MarkerCase> &info) {
                             return std::to_string(info.param.textScale) + "_" + std::to_string(info.index);
                         });

TEST(DashboardMarkerTexts, OnlyMarkersAreMarkers)
{
    // Matching trims spaces. "Plan error:" counts as a marker only with its colon. Near-misses
    // such as "Read Errors", "Error", plain numbers and empty text are not markers.
    for (const char *m : {"Read Error", " Not active ", "Pending", "Unsupported communication", "Plan error: x"})
        EXPECT_TRUE(IsReadingMarker(QString::fromUtf8(m))) << m;
    for (const char *v : {"12.5 bar", "0", "", "Plan error", "Read Errors", "Error"})
        EXPECT_FALSE(IsReadingMarker(QString::fromUtf8(v))) << v;
}

} // namespace
