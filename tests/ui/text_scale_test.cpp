// The chosen text size reaches what the layout service never lays out: the
// style's check boxes and icons, message boxes, menus and tool tips.
#include "UnitUiLayout.h"
#include "UnitUiTheme.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QStyle>

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(TextScale, StyleMetricsAndClassFontsFollowTheLargerTextSize)
{
    QStyle *before = QApplication::style();
    const int indicator = before->pixelMetric(QStyle::PM_IndicatorWidth);
    const int icon = before->pixelMetric(QStyle::PM_SmallIconSize);
    QMessageBox plain;
    plain.ensurePolished();
    const QFont fontBefore = plain.font();

    ApplyTextScaleToApplication(100); // nothing at 100 %
    EXPECT_EQ(QApplication::style(), before);
    QMessageBox still;
    still.ensurePolished();
    EXPECT_EQ(still.font(), fontBefore);

    ApplyTextScaleToApplication(175);
    QStyle *scaled = QApplication::style();
    EXPECT_EQ(scaled->pixelMetric(QStyle::PM_IndicatorWidth), int(std::lround(indicator * 1.75)));
    EXPECT_EQ(scaled->pixelMetric(QStyle::PM_IndicatorHeight), int(std::lround(indicator * 1.75)));
    EXPECT_EQ(scaled->pixelMetric(QStyle::PM_SmallIconSize), int(std::lround(icon * 1.75)));

    const int boxIcon = scaled->pixelMetric(QStyle::PM_MessageBoxIconSize);
    EXPECT_GE(scaled->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(boxIcon).width(), boxIcon);

    QCheckBox box(QStringLiteral("HALT Timer"));
    EXPECT_GE(box.sizeHint().height(), int(std::lround(indicator * 1.75)));

    const int ppi = int(QGuiApplication::primaryScreen()->logicalDotsPerInchY());
    const int px = WorkspaceFontPixels(175, ppi);
    QMessageBox message(QMessageBox::Question, QStringLiteral("BRILO Kelvanta"), QStringLiteral("Continue?"));
    message.ensurePolished(); // class fonts are taken when a widget is polished
    EXPECT_EQ(message.font().pixelSize(), px);
    const auto labels = message.findChildren<QLabel *>();
    ASSERT_FALSE(labels.isEmpty());
    for (QLabel *l : labels) {
        l->ensurePolished();
        EXPECT_EQ(l->font().pixelSize(), px); // the text inside takes it from the box
    }
    QMenu tray;
    tray.ensurePolished();
    EXPECT_EQ(tray.font().pixelSize(), px);
}

} // namespace
