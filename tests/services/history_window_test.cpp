// The history window driven by its controls: the indicator grid, storage
// settings (also a save the database refuses), the local export, the
// download of a device file from a local HTTP server (good, too large,
// cut off mid-body), the remote export and the close guard.
#include "../app/DashboardFixture.h"
#include "../engine/LocalHttpServer.h"
#include "ScriptedPrompter.h"
#include "TestSupport.h"
#include "UnitHistory.h"
#include "UnitPlainMessage.h"
#include "UnitUiLanguage.h"
#include "unitIstoric.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimeEdit>
#include <QDir>
#include <QElapsedTimer>
#include <QTabBar>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

QByteArray Fixture(const char *name)
{
    QFile f(QStringLiteral(KELVANTA_SOURCE_DIR "/tests/fixtures/services/") + QString::fromLatin1(name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

QByteArray ReadFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

class HistoryWindow : public testsupport::ShippedDbTest {
protected:
    void SetUp() override
    {
        dashboardfixture::AddProgramColumns();
        first = dashboardfixture::AddIndicator({{QStringLiteral("titlu"), QStringLiteral("Tank level")}});
        hidden = dashboardfixture::AddIndicator({{QStringLiteral("titlu"), QString("")},
                                                 {QStringLiteral("visible"), QStringLiteral("0")}});
        SetHistoryConfig(first, true, 1);
        ASSERT_TRUE(SaveHistorySampleAt(first, QStringLiteral("Tank level"), QString(), QStringLiteral("3.5"),
                                        QStringLiteral("m"), QDateTime(QDate::currentDate(), QTime(0, 0, 30))));
        SetUserPrompter(&prompter);
        SetPlainMessageSink([this](const QString &text) { messages << text; });
        form = new TFormIstoric;
        form->ChooseSaveFile = [this](const QString &proposed) {
            proposedNames << proposed;
            return saveAs;
        };
        form->show();
    }
    void TearDown() override
    {
        delete form;
        SetPlainMessageSink({});
        SetUserPrompter(nullptr);
    }
    template <typename W> W *Find(const char *name) { return form->findChild<W *>(QString::fromLatin1(name)); }
    QString Cell(int row, int col) { return form->GridIndicators->item(row, col)->text(); }
    void Click(const char *name) { Find<QPushButton>(name)->click(); }

    testsupport::ScriptedPrompter prompter{true};
    QStringList messages, proposedNames;
    QString saveAs;
    QString first, hidden;
    TFormIstoric *form = nullptr;
};

} // namespace

TEST_F(HistoryWindow, ListsEveryIndicatorWithItsSettings)
{
    ASSERT_EQ(form->GridIndicators->rowCount(), 2);
    EXPECT_EQ(Cell(0, 0), first);
    EXPECT_EQ(Cell(0, 4), QStringLiteral("Da"));
    EXPECT_EQ(Cell(0, 5), QStringLiteral("1"));
    EXPECT_EQ(Cell(0, 6), QStringLiteral("1"));
    EXPECT_EQ(Cell(1, 0), hidden); // hidden indicators are listed too
    EXPECT_EQ(Cell(1, 4), QStringLiteral("Nu"));
    EXPECT_EQ(form->CurrentIndicatorId(), first);
    EXPECT_TRUE(form->CheckEnabled->isChecked());
    EXPECT_TRUE(form->ButtonExport->isEnabled());
    EXPECT_FALSE(form->ButtonDownloadRemote->isEnabled()); // no address
    EXPECT_FALSE(form->ButtonExportRemote->isEnabled());
    EXPECT_TRUE(form->LabelSelectedInfo->text().contains(QStringLiteral("Tank level")));
    // The framework's layout put both groups on pages.
    auto *pages = Find<QTabWidget>("UiHistoryPages");
    ASSERT_NE(pages, nullptr);
    EXPECT_EQ(pages->count(), 2);

    // The hidden one: storage off, no rows, nothing to export; rate shown as 5.
    form->GridIndicators->setCurrentCell(1, 0);
    EXPECT_EQ(form->CurrentIndicatorId(), hidden);
    EXPECT_FALSE(form->ButtonExport->isEnabled());
    EXPECT_EQ(form->SpinRate->value(), 5);
    EXPECT_TRUE(form->LabelSelectedInfo->text().contains(QStringLiteral("Indicator ") + hidden));
}

TEST_F(HistoryWindow, SavesSettingsAndSaysWhenTheDatabaseRefuses)
{
    form->GridIndicators->setCurrentCell(1, 0);
    form->CheckEnabled->setChecked(true);
    form->SpinRate->setValue(15);
    Click("ButtonSaveSettings");
    ASSERT_EQ(prompter.Questions.size(), 1);
    bool enabled = false;
    int interval = 0;
    QString last;
    ASSERT_TRUE(GetHistoryConfig(hidden, enabled, interval, last));
    EXPECT_TRUE(enabled);
    EXPECT_EQ(interval, 15);
    EXPECT_EQ(form->CurrentIndicatorId(), hidden); // reloaded with the saved one current
    EXPECT_EQ(Cell(1, 5), QStringLiteral("15"));
    EXPECT_TRUE(messages.isEmpty());

    // A database that refuses the write: said, not reported as saved.
    HistoryExec(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON `istoric_config` "
                               "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    form->SpinRate->setValue(30);
    Click("ButtonSaveSettings");
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages.constFirst().contains(TranslateUiText(
        QStringLiteral("Setarile de istoric nu au putut fi salvate pentru indicatorul "))));
    EXPECT_EQ(Cell(1, 5), QStringLiteral("15"));

    // Declining changes nothing.
    prompter.NoneLeft = false;
    messages.clear();
    Click("ButtonSaveSettings");
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(HistoryWindow, ExportsTheLocalInterval)
{
    saveAs = work.file(QStringLiteral("local.csv"));
    Click("ButtonExport");
    ASSERT_EQ(proposedNames.size(), 1);
    EXPECT_TRUE(proposedNames.constFirst().startsWith(HistoryTableName(first) + QLatin1Char('_')));
    const QByteArray bytes = ReadFile(saveAs);
    EXPECT_TRUE(bytes.startsWith("\"Numar inregistrare\";")) << bytes.constData();
    EXPECT_TRUE(bytes.contains("\"00:00:30\";\"Tank level\"")) << bytes.constData();
    EXPECT_TRUE(form->LabelStatus->text().endsWith(QStringLiteral("1"))) << form->LabelStatus->text().toStdString();

    // End before start: the message, no file dialog.
    form->TimeExportEnd->setTime(QTime(0, 0));
    form->DateExportEnd->setDate(form->DateExportStart->date().addDays(-1));
    Click("ButtonExport");
    EXPECT_EQ(proposedNames.size(), 1);
    ASSERT_EQ(messages.size(), 1);

    // A target that cannot be written is reported, never an exception.
    form->DateExportEnd->setDate(form->DateExportStart->date());
    form->TimeExportEnd->setTime(QTime(23, 59));
    saveAs = work.path();
    Click("ButtonExport");
    EXPECT_EQ(messages.size(), 2);
    EXPECT_TRUE(form->ButtonClose->isEnabled());
}

TEST_F(HistoryWindow, DownloadsADeviceFileAndExportsItsInterval)
{
    LocalHttpServer server;
    LocalHttpServer::Reply reply;
    reply.body = Fixture("gnd_basic.gnd");
    server.setReply(reply);
    form->EditRemoteUrl->setText(server.url(QStringLiteral("/hist.gnd")));
    EXPECT_TRUE(form->ButtonSaveRemote->isEnabled());
    // While the transfer runs the editor takes no command but Cancel, and
    // the window does not close.
    bool editorDuring = true, gridDuring = true, cancelDuring = false;
    QTimer::singleShot(0, form, [&] {
        editorDuring = form->GroupHistorySettings->isEnabled() || form->EditRemoteUrl->isEnabled()
                       || form->ButtonDownloadRemote->isEnabled() || form->ButtonSaveRemote->isEnabled();
        gridDuring = form->GridIndicators->isEnabled();
        cancelDuring = form->ButtonCancelRemote->isEnabled();
        form->close();
        form->reject();
    });
    Click("ButtonDownloadRemote");
    EXPECT_FALSE(editorDuring);
    EXPECT_FALSE(gridDuring);
    EXPECT_TRUE(cancelDuring);
    EXPECT_FALSE(form->ButtonCancelRemote->isEnabled());
    EXPECT_TRUE(form->isVisible());
    ASSERT_TRUE(form->RemoteLoaded) << messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(form->RemoteFormat, QStringLiteral("GND"));
    EXPECT_EQ(form->GridRemoteMeta->item(0, 0)->text(), QStringLiteral("FORMAT"));
    EXPECT_EQ(form->GridRemoteMeta->item(0, 1)->text(), QStringLiteral("VEGAMET GND"));
    EXPECT_EQ(form->DateRemoteStart->date(), QDate(2024, 1, 5));
    EXPECT_EQ(form->TimeRemoteStart->time(), QTime(11, 45));
    EXPECT_EQ(form->TimeRemoteEnd->time(), QTime(12, 45));
    EXPECT_TRUE(form->ButtonExportRemote->isEnabled());
    EXPECT_TRUE(form->ButtonClose->isEnabled());

    saveAs = work.file(QStringLiteral("remote.csv"));
    Click("ButtonExportRemote");
    EXPECT_EQ(proposedNames.value(0), HistoryTableName(first) + QStringLiteral("_remote_20240105_1145_20240105_1245.csv"));
    const QByteArray bytes = ReadFile(saveAs);
    EXPECT_TRUE(bytes.startsWith("\"Format\";\"VEGAMET GND\"\r\n"));
    EXPECT_EQ(bytes.count("\"2024-01-05\";"), 3); // the whole file by default

    // One character changed: the download no longer counts.
    form->EditRemoteUrl->setText(form->EditRemoteUrl->text() + QLatin1Char('x'));
    EXPECT_FALSE(form->ButtonExportRemote->isEnabled());
    EXPECT_FALSE(form->RemoteLoaded);
}

TEST_F(HistoryWindow, RefusesTooLargeAndCutOffBodies)
{
    struct Case {
        const char *what;
        LocalHttpServer::Reply reply;
        const char *expect;
    };
    LocalHttpServer::Reply tooLarge;
    tooLarge.body = "x";
    tooLarge.declaredLength = int(kRemoteHistoryMaxBytes + 1);
    LocalHttpServer::Reply cutOff;
    cutOff.body = Fixture("csv_no_header.csv");
    cutOff.declaredLength = 100000;
    const Case cases[] = {
        {"too large", tooLarge, "64 MiB"},
        {"cut off", cutOff, "HTTP download"},
    };
    for (const Case &c : cases) {
        LocalHttpServer server;
        server.setReply(c.reply);
        messages.clear();
        form->EditRemoteUrl->setText(server.url(QStringLiteral("/h.csv")));
        Click("ButtonDownloadRemote");
        EXPECT_FALSE(form->RemoteLoaded) << c.what;
        ASSERT_EQ(messages.size(), 1) << c.what;
        EXPECT_TRUE(messages.constFirst().contains(QString::fromLatin1(c.expect))) << messages.constFirst().toStdString();
        EXPECT_TRUE(form->LabelStatus->text().startsWith(TranslateUiText(QStringLiteral("Descarcare remote esuata: "))));
        EXPECT_TRUE(form->ButtonClose->isEnabled()) << c.what;
        EXPECT_TRUE(form->EditRemoteUrl->isEnabled() && form->ButtonDownloadRemote->isEnabled()) << c.what;
        EXPECT_FALSE(form->ButtonExportRemote->isEnabled()) << c.what;
    }
}

// A device that drips its file: the progress shows, Cancel (clicked as a
// person does) ends it at once, nothing is kept and the window is usable.
TEST_F(HistoryWindow, CancelEndsARunningDownloadAndKeepsNothing)
{
    LocalHttpServer server;
    LocalHttpServer::Reply drip;
    drip.body = Fixture("gnd_basic.gnd");
    drip.dripMs = 20;
    server.setReply(drip);
    form->EditRemoteUrl->setText(server.url(QStringLiteral("/hist.gnd")));
    QTabWidget *pages = Find<QTabWidget>("UiHistoryPages");
    ASSERT_NE(pages, nullptr);
    pages->setCurrentIndex(1);
    const QStringList before = QDir(work.path()).entryList(QDir::Files);

    QString progressDuring;
    bool cancelReachable = false;
    QTimer::singleShot(400, form, [&] {
        progressDuring = form->LabelRemoteProgress->text();
        QPushButton *cancel = form->ButtonCancelRemote;
        cancelReachable = cancel->isVisible() && cancel->isEnabled() && cancel->width() > 0 && cancel->height() > 0
                          && form->ButtonExportRemote->isHidden();
        QTest::mouseClick(cancel, Qt::LeftButton);
    });
    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(form->ButtonDownloadRemote, Qt::LeftButton);
    EXPECT_LT(clock.elapsed(), 2000);
    EXPECT_TRUE(cancelReachable);
    EXPECT_TRUE(progressDuring.contains(TranslateUiText(QStringLiteral(" KB din ")))) << progressDuring.toStdString();
    EXPECT_EQ(server.targets.size(), 1); // no second attempt through the proxy

    EXPECT_FALSE(form->RemoteLoaded);
    EXPECT_TRUE(form->RemoteText.isEmpty());
    EXPECT_EQ(form->LabelStatus->text(), TranslateUiText(QStringLiteral("Descarcare remote anulata.")));
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(QDir(work.path()).entryList(QDir::Files), before);
    EXPECT_FALSE(form->Busy);
    for (QWidget *w : std::initializer_list<QWidget *>{form->GroupHistorySettings, form->EditRemoteUrl,
                                                       form->ButtonDownloadRemote, form->GridIndicators,
                                                       form->ButtonClose, pages->tabBar()})
        EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
    EXPECT_TRUE(form->ButtonCancelRemote->isHidden());
    EXPECT_FALSE(form->ButtonExportRemote->isHidden());
    EXPECT_FALSE(form->ButtonExportRemote->isEnabled());

    // Usable: the same address downloads once the device answers at speed.
    server.setReply({200, "OK", Fixture("gnd_basic.gnd")});
    QTest::mouseClick(form->ButtonDownloadRemote, Qt::LeftButton);
    EXPECT_TRUE(form->RemoteLoaded);
    EXPECT_TRUE(form->ButtonExportRemote->isEnabled());
}

TEST_F(HistoryWindow, BusyWindowCannotBeClosed)
{
    form->Busy = true;
    form->ButtonClose->setEnabled(false);
    form->close();
    EXPECT_TRUE(form->isVisible());
    form->reject(); // Esc
    EXPECT_TRUE(form->isVisible());
    form->Busy = false;
    form->ButtonClose->setEnabled(true);
    form->reject();
    EXPECT_FALSE(form->isVisible());
}

TEST_F(HistoryWindow, StampsBeforeTheDatePickersAreSaid)
{
    // The pickers reach back to year 100: an older stamp is said, and the
    // interval starts at the first date they can show.
    LocalHttpServer server;
    LocalHttpServer::Reply reply;
    reply.body = "[BASICS]\nDEVICE;old\n[VALUES]\n1;0;-60576249600\n2;0;1704412800\n";
    server.setReply(reply);
    form->EditRemoteUrl->setText(server.url(QStringLiteral("/old.gnd")));
    Click("ButtonDownloadRemote");
    ASSERT_TRUE(form->RemoteLoaded);
    EXPECT_EQ(form->RemoteMinTime.date(), QDate(50, 6, 1));
    EXPECT_EQ(form->DateRemoteStart->date(), QDate(100, 1, 1));
    EXPECT_EQ(form->TimeRemoteStart->time(), QTime(0, 0));
    EXPECT_EQ(form->DateRemoteEnd->date(), QDate(2024, 1, 5));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages.constFirst().contains(QStringLiteral("100")));
}
