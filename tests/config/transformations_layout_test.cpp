// The transformation editor laid out by its workspace layout at each text
// size in both languages: with nothing open, with a formula open and with a
// table and its chart open (values apart, and values close together whose
// axes name a base), every control inside its container and none
// overlapping. With KELVANTA_SCREENSHOT_DIR set, each state is also saved as
// a PNG file there.
#include "LayoutFixture.h"
#include "TestSupport.h"
#include "UnitUiLanguage.h"
#include "UnitUiLayout.h"
#include "unittransformations.h"

#include <QApplication>
#include <QChartView>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QGroupBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

using layoutfixture::Settle;
using layoutfixture::TextSize;

namespace {

class TransformationsLayout : public layoutfixture::TextSizeLayoutTest {
protected:
    void Save(QWidget *form, const char *page) const { TextSizeLayoutTest::Save(form, "transformations", page); }
    // Visible children of a container stay inside it and apart from each other.
    // `area`: the size the children must stay within; empty: the client
    // area (a form larger than the screen scrolls over its workspace).
    static void ExpectTidy(QWidget *container, QSize area = QSize())
    {
        layoutfixture::ExpectTidy(container, area, [](const QWidget *c) {
            return qobject_cast<const QStackedWidget *>(c) || c->objectName() == QLatin1String("Chart1");
        });
    }
};

// Each axis title and label of the chart is drawn whole: the text as given
// (QtCharts cuts a title longer than its axis, and a label longer than its
// share of the axis, to "..."); a title along no more than its axis and
// inside the view.
void ExpectWholeAxisTexts(QChartView *view)
{
    QChart *chart = view->chart();
    const QRectF plot = chart->mapRectToScene(chart->plotArea());
    QStringList texts;
    for (QGraphicsItem *item : view->scene()->items())
        if (auto *t = dynamic_cast<QGraphicsTextItem *>(item); t && t->isVisible())
            texts << t->toPlainText();
    SCOPED_TRACE("drawn: " + texts.join(QStringLiteral(" | ")).toStdString());
    EXPECT_TRUE(std::none_of(texts.cbegin(), texts.cend(), [](const QString &t) { return t.endsWith(QLatin1String("...")); }));
    ASSERT_EQ(chart->axes().size(), 2);
    for (QAbstractAxis *axis : chart->axes()) {
        const bool horizontal = axis->orientation() == Qt::Horizontal;
        SCOPED_TRACE(axis->titleText().toStdString());
        const QGraphicsTextItem *title = nullptr;
        for (QGraphicsItem *item : view->scene()->items())
            if (auto *t = dynamic_cast<QGraphicsTextItem *>(item); t && t->isVisible() && t->toPlainText() == axis->titleText())
                title = t;
        ASSERT_NE(title, nullptr);
        const QRectF r = title->sceneBoundingRect();
        EXPECT_LE(horizontal ? r.width() : r.height(), (horizontal ? plot.width() : plot.height()) + 1.0);
        EXPECT_TRUE(QRectF(view->viewport()->rect()).contains(view->mapFromScene(r).boundingRect()));
    }
}

} // namespace

TEST_P(TransformationsLayout, EveryPageFits)
{
    EnsureTransformationStore();
    struct Table {
        const char *name;
        QVector<TXYPair> pairs;
    } const tables[] = {
        {"Tank level", {{"0", "0"}, {"1.5", "12.5"}, {"3", "40"}, {"4.5", "41"}}},
        // Values that agree in their leading digits: both axes name their base.
        {"Close values",
         {{"-1.79769313485148e+308", "-1.79769313486231e+308"}, {"-1.79769313318808e+308", "-1.7976931348623e+308"}}},
        // Labels as long as a label gets, seven of them at the nice step.
        {"Subnormal values",
         {{"3.23696989185809e-319", "3.23696989185809e-319"}, {"3.23706870498726e-319", "3.23706870498726e-319"}}},
        // Ticks across zero, whose labels Qt writes itself.
        {"Small values", {{"-0.00001", "1234567.89012"}, {"0.00022", "1234567.89034"}}},
    };
    for (const Table &t : tables)
        ASSERT_TRUE(CreateTableTransformation(QString::fromLatin1(t.name), t.pairs).Ok) << t.name;
    TForm_Transformations form;
    form.show();
    Settle();
    const TWorkspace ws(&form);
    const std::string squeezed = layoutfixture::SqueezedWorkspace(ws.Width, ws.Height, ws.Scale(1320), ws.Scale(820));
    if (!squeezed.empty())
        GTEST_SKIP() << squeezed;
    ExpectTidy(&form, QSize(ws.Width, ws.Height));
    Save(&form, "list");

    // Opens the last entry of this type, or of this name.
    auto open = [&form](const QString &typeWord, const QString &name = QString()) {
        for (int r = 0; r < form.sg_trans_list->rowCount(); ++r)
            if (form.sg_trans_list->item(r, 2)->text() == typeWord
                && (name.isNull() || form.sg_trans_list->item(r, 1)->text() == name)) {
                form.sg_trans_list->setCurrentCell(r, 1);
                emit form.sg_trans_list->cellClicked(r, 1);
            }
        Settle();
    };
    open(QStringLiteral("Gas Phase Density"));
    ASSERT_EQ(form.Notebook_transformTypes->currentIndex(), 1);
    ExpectTidy(&form, QSize(ws.Width, ws.Height));
    ExpectTidy(form.gb_formula);
    // The list gives way to the editor: a third of the height, at least S(292) for the editor.
    const int E = ws.Height - (ws.Margin + ws.Scale(86) + ws.Gap) - ws.RowHeight - 2 * ws.Margin;
    EXPECT_EQ(form.sg_trans_list->height(), std::max(ws.Scale(90), std::min(E / 3, E - ws.Scale(292))));
    Save(&form, "builtin");

    open(QStringLiteral("Table"), QStringLiteral("Tank level"));
    ASSERT_EQ(form.Notebook_transformTypes->currentIndex(), 2);
    ExpectTidy(&form, QSize(ws.Width, ws.Height));
    ExpectTidy(form.gb_tabel);
    {
        SCOPED_TRACE("open table");
        ExpectWholeAxisTexts(form.Chart1);
    }
    Save(&form, "table");

    open(QStringLiteral("Table"), QStringLiteral("Close values"));
    ASSERT_EQ(form.Notebook_transformTypes->currentIndex(), 2);
    ExpectTidy(&form, QSize(ws.Width, ws.Height));
    ExpectTidy(form.gb_tabel);
    {
        SCOPED_TRACE("close values");
        for (QAbstractAxis *axis : form.Chart1->chart()->axes())
            EXPECT_TRUE(axis->titleText().contains(QStringLiteral("e+308"))) << axis->titleText().toStdString();
        ExpectWholeAxisTexts(form.Chart1);
    }
    Save(&form, "table-close");
    Save(form.Chart1, "table-close-chart");

    for (const auto &[name, file] : {std::pair{"Subnormal values", "table-subnormal-chart"}, std::pair{"Small values", "table-small-chart"}}) {
        SCOPED_TRACE(name);
        open(QStringLiteral("Table"), QString::fromLatin1(name));
        ASSERT_EQ(form.Notebook_transformTypes->currentIndex(), 2);
        ExpectTidy(form.gb_tabel);
        ExpectWholeAxisTexts(form.Chart1);
        Save(form.Chart1, file);
    }

    form.cb_type->setCurrentIndex(form.cb_type->findText(QStringLiteral("table")));
    form.BitBtn_CreateTransf->click();
    Settle();
    ASSERT_EQ(form.Notebook_transformTypes->currentIndex(), 2);
    ExpectTidy(&form, QSize(ws.Width, ws.Height));
    {
        SCOPED_TRACE("new table");
        ExpectWholeAxisTexts(form.Chart1);
    }
    Save(&form, "new-table");
}

INSTANTIATE_TEST_SUITE_P(TextSizes, TransformationsLayout,
                         ::testing::Values(TextSize{"en", 100}, TextSize{"en", 175}, TextSize{"ro", 100}, TextSize{"ro", 175},
                                           TextSize{"en", 125}, TextSize{"ro", 150}),
                         layoutfixture::TextSizeName);
