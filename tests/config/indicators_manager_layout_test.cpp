// The indicator manager laid out by its workspace layout at each text size in
// both languages with a dozen indicators: every control inside its
// container, none over another. With KELVANTA_SCREENSHOT_DIR set, the window
// is also saved as a PNG file there.
#include "../app/DashboardFixture.h"
#include "TestSupport.h"
#include "UnitUiLanguage.h"
#include "UnitUiLayout.h"
#include "unitIndicatorsManager.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QTableWidget>

#include <gtest/gtest.h>

using namespace dashboardfixture;

namespace {

struct Param {
    const char *language;
    int scale;
};
void PrintTo(const Param &p, std::ostream *os) { *os << p.language << ' ' << p.scale << '%'; }

class IndicatorsManagerLayout : public ::testing::TestWithParam<Param> {
protected:
    void SetUp() override
    {
        RegisterUiServices();
        QString err;
        ASSERT_TRUE(SaveUiPreferences(QString::fromLatin1(GetParam().language), err, GetParam().scale))
            << err.toStdString();
        InitUiLanguage(QString());
        AddProgramColumns();
        const QString dev = AddTcpDevice(QStringLiteral("Tank farm PLC"), QStringLiteral("192.168.10.20"));
        const char *names[] = {"Level tank T1", "Level tank T2", "Temperature T1", "Temperature T2",
                               "Pressure line A", "Pressure line B", "Flow pump 1", "Flow pump 2",
                               "Density T1", "Outdoor temperature", "Tank T1 volume", "Tank T2 volume"};
        int i = 0;
        for (const char *n : names) {
            const QString reg = AddRegister(dev, QString::fromLatin1(n));
            AddIndicator({{QStringLiteral("linked_registry"), reg},
                          {QStringLiteral("titlu"), QString::fromLatin1(n)},
                          {QStringLiteral("tipindicator"), i % 3 == 2 ? QStringLiteral("text") : QStringLiteral("analog")},
                          {QStringLiteral("visible"), i % 4 == 3 ? QStringLiteral("0") : QStringLiteral("1")}});
            ++i;
        }
        DbExec(QStringLiteral("INSERT INTO `plans_all`(`name`) VALUES('Tank T1 volume')"));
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
    void Save(QWidget *form, const char *state)
    {
        const QString dir = qEnvironmentVariable("KELVANTA_SCREENSHOT_DIR");
        if (dir.isEmpty())
            return;
        QDir().mkpath(dir);
        form->grab().save(QDir(dir).filePath(QStringLiteral("indicators-%1-%2-%3.png")
                                                 .arg(QLatin1String(state), QLatin1String(GetParam().language))
                                                 .arg(GetParam().scale)));
    }
    // `area`: the room the container's controls have (a form's workspace may
    // be larger than its visible client area, which then scrolls).
    static void ExpectTidy(QWidget *container, QSize area = QSize())
    {
        const QSize client = area.isValid() ? area : UiClientSize(container);
        QList<QWidget *> shown;
        for (QWidget *c : UiChildControls(container))
            if (!c->isHidden() && !c->objectName().isEmpty() && !c->objectName().startsWith(QLatin1String("qt_")))
                shown << c;
        for (QWidget *c : shown) {
            const QRect r = UiBounds(c);
            const std::string n = c->objectName().toStdString() + " in " + container->objectName().toStdString();
            EXPECT_GE(r.left(), 0) << n;
            EXPECT_GE(r.top(), 0) << n;
            EXPECT_LE(r.right(), client.width()) << n;
            EXPECT_LE(r.bottom(), client.height()) << n;
        }
        for (int i = 0; i < shown.size(); ++i)
            for (int j = i + 1; j < shown.size(); ++j)
                EXPECT_FALSE(ControlBoundsWithLabel(shown[i]).intersects(ControlBoundsWithLabel(shown[j])))
                    << shown[i]->objectName().toStdString() << " overlaps " << shown[j]->objectName().toStdString();
        for (QWidget *c : shown)
            if (IsLayoutContainer(c) && !qobject_cast<QTableWidget *>(c))
                ExpectTidy(c);
    }

    testsupport::TempWorkDir work{true};
};

} // namespace

TEST_P(IndicatorsManagerLayout, FitsWithADozenIndicators)
{
    TFormIndicatorsManager form;
    form.show();
    Settle();
    ASSERT_EQ(form.Grid->rowCount(), 12);
    // The offscreen screen (800 x 600) squeezes the window: placement is only
    // checked when it has its full workspace.
    const TWorkspace ws(&form);
    const bool fullSize = ws.Width >= ws.Scale(1180) && ws.Height >= ws.Scale(720) - ws.Scale(64);
    if (fullSize)
        ExpectTidy(&form, QSize(ws.Width, ws.Height));
    Save(&form, "list");
    // A row selected and another source chosen: the highlight and the commands.
    form.Grid->setCurrentCell(3, 2);
    form.ComboRegistry->setCurrentIndex(0);
    Settle();
    if (fullSize)
        ExpectTidy(&form, QSize(ws.Width, ws.Height));
    Save(&form, "selected");
}

INSTANTIATE_TEST_SUITE_P(TextSizes, IndicatorsManagerLayout,
                         ::testing::Values(Param{"en", 100}, Param{"en", 175}, Param{"ro", 100}, Param{"ro", 175}),
                         [](const ::testing::TestParamInfo<Param> &info) {
                             return std::string(info.param.language) + std::to_string(info.param.scale);
                         });
