#pragma once
// The dashboard's own widgets: the analog gauge and the HTML text tile that
// sit on every indicator tile of the main window. The indicator editor shows
// the same widgets as its preview.

#include "UnitReadingMarkers.h"
#include "functions4all.h"

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QString>
#include <QToolButton>
#include <QWidget>

#include <optional>

// ---- colour texts of the indicator rows ---------------------------------
// A stored colour text ("clRed", "$00BBGGRR", a decimal number) as a QColor;
// `def` when the text is not a colour (the lenient rule of `backcolor`).
QColor IndicatorColor(const QString &text, TColor def);
// The strict rule of the other colour columns: false for anything that is
// neither a colour identifier nor a number.
bool TryIndicatorColor(const QString &text, QColor &color);

// Fonts of the indicator rows: a stored font name ("default" and empty keep
// the interface family; a family the machine lacks falls back to it while
// the font keeps the stored name first) and a stored point size (ignored
// unless a whole number above 0).
void ApplyFontName(QFont &font, const QString &name);
void ApplyFontSize(QFont &font, const QString &size);

enum class TGaugeCaptionPosition { cpTop, cpBottom };

// Analog gauge: an arc (270 degrees by default, open at the bottom) with a
// track, a value arc ending in a round knob, tick marks, the min/max texts
// at the two ends, the percent in the value font in the middle with the
// centre text (the reading) under it, and a caption above or below. Angles are compass degrees: 0 at the top,
// growing clockwise; the arc runs clockwise from the start to the end angle.
class TDashboardGauge : public QWidget {
    Q_OBJECT
public:
    explicit TDashboardGauge(QWidget *parent = nullptr);

    // Value in percent of the range, clamped to 0..100 (the needle position).
    void setValue(double percent);
    double value() const { return value_; }

    void setBackgroundColor(const QColor &color);
    QColor backgroundColor() const { return background_; }

    // CircleOptions
    void setCircleStartAngle(double degrees);
    void setCircleEndAngle(double degrees);
    double circleStartAngle() const { return startAngle_; }
    double circleEndAngle() const { return endAngle_; }
    void setCircleMargin(int pixels);
    int circleMargin() const { return margin_; }
    void setCircleThickness(int pixels);
    int circleThickness() const { return thickness_; }
    void setCircleFillColor(const QColor &color); // the track
    QColor circleFillColor() const { return trackColor_; }

    // Tickmarks
    void setTickCount(int count);
    int tickCount() const { return tickCount_; }
    void setTickSize(int pixels); // length of the ordinary marks
    int tickSize() const { return tickSize_; }
    void setTickStartEndMarkSize(int pixels);
    int tickStartEndMarkSize() const { return endMarkSize_; }
    void setTickStartEndMarkWidth(int pixels);
    int tickStartEndMarkWidth() const { return endMarkWidth_; }
    void setTickStrokeColor(const QColor &color);
    QColor tickStrokeColor() const { return tickColor_; }
    void setTickCenterText(const QString &text);
    QString tickCenterText() const { return centerText_; }
    void setTickStartText(const QString &text);
    QString tickStartText() const { return startText_; }
    void setTickEndText(const QString &text);
    QString tickEndText() const { return endText_; }
    // Font of the centre, start and end texts (family, point size).
    void setTickFont(const QFont &font);
    QFont tickFont() const { return tickFont_; }
    void setTickTextColor(const QColor &color);
    QColor tickTextColor() const { return tickTextColor_; }

    // Caption (the loop name)
    void setCaptionText(const QString &text);
    QString captionText() const { return caption_; }
    void setCaptionFont(const QFont &font);
    QFont captionFont() const { return captionFont_; }
    void setCaptionColor(const QColor &color);
    QColor captionColor() const { return captionColor_; }
    void setCaptionPosition(TGaugeCaptionPosition position);
    TGaugeCaptionPosition captionPosition() const { return captionPos_; }

    // ValueIndicator: the value arc and its knob
    void setValueIndicatorColor(const QColor &color);
    QColor valueIndicatorColor() const { return knobColor_; }
    void setValueIndicatorSize(int pixels); // knob diameter
    int valueIndicatorSize() const { return knobSize_; }

    // The percent text in the middle of the dial.
    void setValueFont(const QFont &font);
    QFont valueFont() const { return valueFont_; }
    void setValueColor(const QColor &color);
    QColor valueColor() const { return valueColor_; }

    // ---- geometry, public for the indicator editor and the tests ----
    // Clockwise sweep from start to end, in (0, 360]; equal angles sweep a full circle.
    static double Sweep(double startAngle, double endAngle);
    // Compass angle of a percent (clamped to 0..100) on the arc.
    static double PercentToAngle(double percent, double startAngle, double endAngle);
    // The percent as shown in the middle ("41.7 %", "0 %").
    static QString PercentText(double percent);
    // While the centre text is a marker the dial shows no value: no percent,
    // no value arc and no knob, a muted track, the marker once (elided to the
    // room it has) and the whole marker as tool tip.
    bool showsMarker() const { return marker_; }
    // The texts as drawn in the middle (empty when not drawn).
    QString shownPercentText() const;
    QString shownCenterText() const;
    double valueAngle() const { return PercentToAngle(value_, startAngle_, endAngle_); }
    // Where the arc is drawn (the square left after the caption and margin).
    QRectF arcRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QRectF dialArea() const;
    QRectF captionRect() const;
    struct CenterTexts {
        QString percent, center;
        QFont percentFont, centerFont;
        qreal width = 0;
    };
    CenterTexts centerTexts() const;

    double value_ = 0;
    bool marker_ = false;
    QColor background_{Qt::white};
    double startAngle_ = 225, endAngle_ = 135;
    int margin_ = 0, thickness_ = 16;
    QColor trackColor_{226, 232, 240};
    int tickCount_ = 11, tickSize_ = 7, endMarkSize_ = 13, endMarkWidth_ = 2;
    QColor tickColor_{100, 116, 139};
    QString centerText_, startText_, endText_;
    QFont tickFont_;
    QColor tickTextColor_{36, 48, 64};
    QString caption_;
    QFont captionFont_;
    QColor captionColor_{36, 48, 64};
    TGaugeCaptionPosition captionPos_ = TGaugeCaptionPosition::cpTop;
    QColor knobColor_{0, 139, 143};
    int knobSize_ = 14;
    QFont valueFont_;
    QColor valueColor_{71, 85, 105};
};

// The value caption under a gauge's centre (the "Static" text): it shows a
// reading; a marker is already shown once in the gauge's centre, so the
// caption then draws nothing and lets the dial show through.
class TGaugeValueCaption : public QLabel {
    Q_OBJECT
public:
    explicit TGaugeValueCaption(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The edit button at the right end of a tile's product label: flat, on the
// label's background, a teal wash under the mouse, bold text when it has no
// glyph. Painted here as a style sheet would paint it: a style sheet per
// button was parsed again for every tile of a large dashboard.
class TDashboardEditButton : public QToolButton {
public:
    explicit TDashboardEditButton(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The HTML text tile. Templates are written for the original tile, where
// <font size="24"> means 24 points and colours may be component-library
// colour texts ("clRed", "$000000FF"); they are turned into Qt rich text.
class THtmlTextTile : public QLabel {
    Q_OBJECT
public:
    explicit THtmlTextTile(QWidget *parent = nullptr);
    // The template after placeholder replacement, as stored (not converted).
    void setHtmlText(const QString &html);
    QString htmlText() const;
    // The tile's template filled with a title and a value text: a reading's
    // unit goes to #Unit and is taken off #Value; a marker takes #Value (and
    // "#Value #Unit") without a unit, shortened with an ellipsis when it would
    // not fit the tile, its whole text then the tile's tool tip. A hidden
    // tile fills it in when it is shown, painted or asked for its text: most
    // tiles of a large dashboard sit on other pages.
    void ShowReading(const QString &templ, const QString &title, const QString &valueText, const QString &unit);
    void setBackgroundColor(const QColor &color);
    QColor backgroundColor() const { return background_; }

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    struct TReading {
        QString templ, title, valueText, unit;
        bool marker = false; // a marker in place of a value
    };
    void ApplyReading();

    QString source_;
    QColor background_{Qt::white};
    std::optional<TReading> reading_; // shown by ShowReading, not yet filled in
};

// The template with its placeholders replaced (single quotes become double
// ones; "#Name", "#Value #Unit", "#Value", "#Unit", case-sensitive, in order).
QString FillTileTemplate(QString templ, const QString &title, const QString &combined, const QString &value,
                         const QString &unit);

// The rich-text conversion: <font size=N> -> N pt, color/bgcolor colour
// texts -> #rrggbb, face kept. Other markup passes through unchanged.
QString TileHtmlToRichText(const QString &html);
// A colour of a tile template: "clRed", "$00BBGGRR", "#rrggbb", "red".
// Invalid QColor when the text names no colour.
QColor TileHtmlColor(const QString &text);
