// The transformation editor laid out by its workspace layout at each text
// size in both languages: with nothing open, with a formula open and with a
// table and its chart open, every control inside its container and none
// overlapping. With KELVANTA_SCREENSHOT_DIR set, each state is also saved as
// a PNG file there.
#include "TestSupport.h"
#include "UnitUiLanguage.h"
#include "UnitUiLayout.h"
#include "unittransformations.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QStackedWidget>
#include <QTableWidget>

#include <gtest/gtest.h>

namespace {

struct Param {
    const char *language;
    int scale;
};
void PrintTo(const Param &p, std::ostream *os) { *os << p.language << ' ' << p.scale << '%'; }

class TransformationsLayout : public ::testing::TestWithParam<Param> {
protected:
    void SetUp() override
    {
        RegisterUiServices();
        QString err;
        ASSERT_TRUE(SaveUiPreferences(QString::fromLatin1(GetParam().language), err, GetParam().scale))
            << err.toStdString();
        InitUiLanguage(QString());
    }
    void TearDown() override
    {
        QString err;
        SaveUiPreferences(QStringLiteral("en"), err, 100);
        InitUiLanguage(QString());
    }
    static void Settle()
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 300)
            QApplication::processEvents(QEventLoop::AllEvents, 30);
    }
    void Save(QWidget *form, const char *page)
    {
        const QString dir = qEnvironmentVariable("KELVANTA_SCREENSHOT_DIR");
        if (dir.isEmpty())
            return;
        QDir().mkpath(dir);
        form->grab().save(QDir(dir).filePath(
            QStringLiteral("transformations-%1-%2-%3.png").arg(QLatin1String(page), QLatin1String(GetParam().language)).arg(GetParam().scale)));
    }
    // Visible children of a container stay inside it and apart from each other.
    // `area`: the size the children must stay within; empty: the client
    // area (a form larger than the screen scrolls over its workspace).
    static void ExpectTidy(QWidget *container, QSize area = QSize())
    {
        const QList<QWidget *> kids = UiChildControls(container);
        const QSize client = area.isValid() ? area : UiClientSize(container);
        QList<QWidget *> shown;
        for (QWidget *c : kids)
            if (!c->isHidden() && !c->objectName().isEmpty() && !c->objectName().startsWith(QLatin1String("qt_")))
                shown << c;
        for (QWidget *c : shown) {
            const QRect r = UiBounds(c);
            EXPECT_GE(r.left(), 0) << c->objectName().toStdString();
            EXPECT_GE(r.top(), 0) << c->objectName().toStdString();
            EXPECT_LE(r.right(), client.width()) << c->objectName().toStdString() << " in "
                                                 << container->objectName().toStdString();
            EXPECT_LE(r.bottom(), client.height()) << c->objectName().toStdString() << " in "
                                                   << container->objectName().toStdString();
        }
        for (int i = 0; i < shown.size(); ++i)
            for (int j = i + 1; j < shown.size(); ++j) {
                const QRect a = ControlBoundsWithLabel(shown[i]), b = ControlBoundsWithLabel(shown[j]);
                EXPECT_FALSE(a.intersects(b)) << shown[i]->objectName().toStdString() << " overlaps "
                                              << shown[j]->objectName().toStdString();
            }
        for (QWidget *c : shown)
            if (IsLayoutContainer(c) && !qobject_cast<QTableWidget *>(c) && !qobject_cast<QStackedWidget *>(c)
                && c->objectName() != QLatin1String("Chart1"))
                ExpectTidy(c);
    }

    testsupport::TempWorkDir work{true};
};

} // namespace

TEST_P(TransformationsLayout, EveryPageFits)
{
    EnsureTransformationStore();
    ASSERT_TRUE(CreateTableTransformation(QStringLiteral("Tank level"),
                                          {{QStringLiteral("0"), QStringLiteral("0")},
                                           {QStringLiteral("1.5"), QStringLiteral("12.5")},
                                           {QStringLiteral("3"), QStringLiteral("40")},
                                           {QStringLiteral("4.5"), QStringLiteral("41")}})
                    .Ok);
    TForm_Transformations form;
    form.show();
    Settle();
    const TWorkspace ws(&form);
    const bool fullSize = ws.Width >= ws.Scale(1320) && ws.Height >= ws.Scale(820);
    if (fullSize)
        ExpectTidy(&form, QSize(ws.Width, ws.Height));
    Save(&form, "list");

    auto open = [&form](const QString &typeWord) {
        for (int r = 0; r < form.sg_trans_list->rowCount(); ++r)
            if (form.sg_trans_list->item(r, 2)->text() == typeWord) {
                form.sg_trans_list->setCurrentCell(r, 1);
                emit form.sg_trans_list->cellClicked(r, 1);
            }
        Settle();
    };
    open(QStringLiteral("Gas Phase Density"));
    ASSERT_EQ(form.Notebook_transformTypes->currentIndex(), 1);
    if (fullSize) {
        ExpectTidy(&form, QSize(ws.Width, ws.Height));
        ExpectTidy(form.gb_formula);
        // The list gives way to the editor: a third of the height, at least S(292) for the editor.
        const int E = ws.Height - (ws.Margin + ws.Scale(86) + ws.Gap) - ws.RowHeight - 2 * ws.Margin;
        EXPECT_EQ(form.sg_trans_list->height(), std::max(ws.Scale(90), std::min(E / 3, E - ws.Scale(292))));
    }
    Save(&form, "builtin");

    open(QStringLiteral("Table"));
    ASSERT_EQ(form.Notebook_transformTypes->currentIndex(), 2);
    if (fullSize) {
        ExpectTidy(&form, QSize(ws.Width, ws.Height));
        ExpectTidy(form.gb_tabel);
    }
    Save(&form, "table");
}

INSTANTIATE_TEST_SUITE_P(TextSizes, TransformationsLayout,
                         ::testing::Values(Param{"en", 100}, Param{"en", 175}, Param{"ro", 100}, Param{"ro", 175},
                                           Param{"en", 125}, Param{"ro", 150}),
                         [](const ::testing::TestParamInfo<Param> &info) {
                             return std::string(info.param.language) + std::to_string(info.param.scale);
                         });
