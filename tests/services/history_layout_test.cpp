// The history window's workspace layout at each text size and language:
// the two groups on their pages once, every control inside its container,
// the grid between the pages and the legend. With KELVANTA_SCREENSHOT_DIR
// set, both pages are also saved as PNG files there.
#include "../app/DashboardFixture.h"
#include "../engine/LocalHttpServer.h"
#include "ContrastCheck.h"
#include "TestSupport.h"
#include "UnitHistory.h"
#include "UnitUiLanguage.h"
#include "UnitUiLayout.h"
#include "unitIstoric.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

struct TLayoutCase {
    const char *language;
    int scale;
};

// Each case saves its language and text size as the UI preferences before InitUiLanguage runs, and
// TearDown saves "en" at 100 again so later cases start from that.
class HistoryLayout : public ::testing::TestWithParam<TLayoutCase> {
protected:
    void SetUp() override
    {
        RegisterUiServices();
        QString err;
        ASSERT_TRUE(SaveUiPreferences(QString::fromLatin1(GetParam().language), err, GetParam().scale))
            << err.toStdString();
        InitUiLanguage(QString());
        dashboardfixture::AddProgramColumns();
        // Two indicators give the grid rows; only the first gets storage on, rate 5, and a remote
        // address, so the remote page opens with an address filled in.
        const QString a = dashboardfixture::AddIndicator({{QStringLiteral("titlu"), QStringLiteral("Tank 1 level")}});
        dashboardfixture::AddIndicator({{QStringLiteral("titlu"), QStringLiteral("Outdoor temperature")}});
        SetHistoryConfig(a, true, 5);
        SetHistoryRemoteUrl(a, QStringLiteral("http://192.168.1.20/history.gnd"));
    }
    void TearDown() override
    {
        QString err;
        SaveUiPreferences(QStringLiteral("en"), err, 100);
        InitUiLanguage(QString());
    }
    // Does nothing unless KELVANTA_SCREENSHOT_DIR is set; the first arg call fills %1 and %2 with
    // the two strings and the second fills %3, so "ro", "remote" and 175 give
    // istoric-ro-remote-175.png.
    void Save(QWidget *form, const QString &page)
    {
        const QString dir = qEnvironmentVariable("KELVANTA_SCREENSHOT_DIR");
        if (dir.isEmpty())
            return;
        QDir().mkpath(dir);
        form->grab().save(QDir(dir).filePath(
            QStringLiteral("istoric-%1-%2-%3.png").arg(QString::fromLatin1(GetParam().language), page).arg(GetParam().scale)));
    }
    testsupport::TempWorkDir work{true};
};

// Widgets hidden within their window, or with no parent, are skipped; QRect::right() is left +
// width - 1, so +1 gives the true edge: left 10 and width 90 give right 99, and 100 must not
// exceed the parent's client width.
void ExpectInsideParent(QWidget *w)
{
    if (!w->isVisibleTo(w->window()) || !w->parentWidget())
        return;
    const QRect r = UiBounds(w);
    const QSize client = UiClientSize(w->parentWidget());
    EXPECT_GE(r.left(), 0) << w->objectName().toStdString();
    EXPECT_GE(r.top(), 0) << w->objectName().toStdString();
    EXPECT_LE(r.right() + 1, client.width()) << w->objectName().toStdString();
    EXPECT_LE(r.bottom() + 1, client.height()) << w->objectName().toStdString();
}

} // namespace

TEST_P(HistoryLayout, BothPagesFitTheirControls)
{
    TFormIstoric form;
    form.showMaximized();
    // The second pass handles events posted while the first ran, so the maximized size is in place
    // before the layout is checked.
    QApplication::processEvents();
    QApplication::processEvents();
    // Laid out again: still one page control, the groups stay on their pages.
    ApplyFormLayout(&form);
    const QList<QTabWidget *> pages = form.findChildren<QTabWidget *>(QStringLiteral("UiHistoryPages"));
    ASSERT_EQ(pages.size(), 1);
    EXPECT_EQ(pages.constFirst()->count(), 2);
    EXPECT_EQ(form.GroupHistorySettings->parentWidget(), pages.constFirst()->widget(0));
    EXPECT_EQ(form.GroupRemoteHistory->parentWidget(), pages.constFirst()->widget(1));

    // Only named direct children of each group are checked; unnamed helper widgets are left out.
    for (QWidget *group : {static_cast<QWidget *>(form.GroupHistorySettings), static_cast<QWidget *>(form.GroupRemoteHistory),
                           static_cast<QWidget *>(form.GroupLegend)})
        for (QWidget *w : group->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
            if (!w->objectName().isEmpty())
                ExpectInsideParent(w);
    ExpectInsideParent(form.LabelStatus);
    ExpectInsideParent(form.ButtonClose);
    // The grid starts below the pages.
    EXPECT_GT(UiBounds(form.GridIndicators).top(), UiBounds(pages.constFirst()).bottom());

    Save(&form, QStringLiteral("settings"));
    // The coloured rows and everything else on the page read at 4.5:1.
    for (const contrastcheck::Finding &f : contrastcheck::LowContrastTexts(&form))
        ADD_FAILURE() << f.what.toStdString() << " contrast " << f.ratio;
    // Page 1 is made current and events run so the next grab shows the remote page rather than the
    // settings page.
    pages.constFirst()->setCurrentIndex(1);
    QApplication::processEvents();
    Save(&form, QStringLiteral("remote"));

    // A downloaded device file: metadata and the long progress text.
    LocalHttpServer server;
    LocalHttpServer::Reply reply;
    QFile gnd(QStringLiteral(KELVANTA_SOURCE_DIR "/tests/fixtures/services/gnd_basic.gnd"));
    ASSERT_TRUE(gnd.open(QIODevice::ReadOnly));
    reply.body = gnd.readAll();
    server.setReply(reply);
    form.EditRemoteUrl->setText(server.url(QStringLiteral("/history.gnd")));
    // The assertion right after the click expects the download to have finished by the time
    // click() returns.
    form.ButtonDownloadRemote->click();
    ASSERT_TRUE(form.RemoteLoaded);
    // The downloaded metadata and progress text change the content, so the layout is applied again
    // before the bounds are checked.
    ApplyFormLayout(&form);
    QApplication::processEvents();
    ExpectInsideParent(form.LabelRemoteProgress);
    ExpectInsideParent(form.GridRemoteMeta);
    Save(&form, QStringLiteral("remote-loaded"));

    // While a download runs, Cancel stands in the export's place, inside
    // the group and over none of its other controls.
    LocalHttpServer::Reply drip = reply;
    // Sending the body slowly keeps the download running long enough for the WhenReady condition
    // to see Busy with Cancel visible.
    drip.dripMs = 50;
    server.setReply(drip);
    bool checked = false;
    // Set up before the click below: once the download is busy, this callback checks Cancel's
    // place and then clicks it, so the download started at the next click ends cancelled and
    // RemoteLoaded stays false; the wait is bounded by 30000.
    testsupport::WhenReady([&] { return form.Busy && form.ButtonCancelRemote->isVisible(); }, [&] {
        checked = true;
        QWidget *cancel = form.ButtonCancelRemote;
        EXPECT_TRUE(cancel->isVisible() && cancel->isEnabled());
        ExpectInsideParent(cancel);
        for (QWidget *w : form.GroupRemoteHistory->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
            if (w != cancel && w->isVisible()) {
                EXPECT_FALSE(UiBounds(w).intersects(UiBounds(cancel))) << w->objectName().toStdString();
            }
        }
        Save(&form, QStringLiteral("remote-downloading"));
        form.ButtonCancelRemote->click();
    }, 30000, &form);
    form.ButtonDownloadRemote->click();
    // Shows the callback really ran, rather than the download finishing before Cancel appeared.
    EXPECT_TRUE(checked);
    EXPECT_FALSE(form.RemoteLoaded);
}

INSTANTIATE_TEST_SUITE_P(LanguagesAndSizes, HistoryLayout,
                         ::testing::Values(TLayoutCase{"en", 100}, TLayoutCase{"en", 175}, TLayoutCase{"ro", 100},
                                           TLayoutCase{"ro", 175}),
                         [](const ::testing::TestParamInfo<TLayoutCase> &info) {
                             // Test names join language and scale with no separator, giving en100,
                             // en175, ro100 and ro175.
                             return std::string(info.param.language) + std::to_string(info.param.scale);
                         });
