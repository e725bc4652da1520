// The history window driven by its controls: the indicator grid, storage
// settings (also a save the database refuses), the local export, the
// download of a device file from a local HTTP server (good, too large,
// cut off mid-body, compressed unasked, a dripping error page), the remote
// export and the close guard.
#include "../app/DashboardFixture.h"
#include "../engine/LocalHttpServer.h"
#include "ScriptedPrompter.h"
#include "StatementTrace.h"
#include "TestSupport.h"
#include "UserInput.h"
#include "UnitHistory.h"
#include "UnitHistoryCounts.h"
#include "UnitHistoryExport.h"
#include "UnitPlainMessage.h"
#include "UnitRemoteHistoryFiles.h"
#include "UnitUiLanguage.h"
#include "UnitUiLayout.h"
#include "WriteLimit.h"
#include "functions4all.h"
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
#include <QDeadlineTimer>
#include <QDir>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QElapsedTimer>
#include <QTabBar>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <ctime>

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
        WaitForCounts();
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
    static QString Counting() { return TranslateUiText(QStringLiteral("se numara...")); }
    // Rows whose count has not come yet.
    int CountsPending()
    {
        int pending = 0;
        for (int r = 0; r < form->GridIndicators->rowCount(); ++r)
            pending += form->GridIndicators->item(r, 6) && Cell(r, 6) == Counting() ? 1 : 0;
        return pending;
    }
    // Until the condition holds, the window taking its events meanwhile.
    static bool WaitFor(const std::function<bool()> &condition)
    {
        const QDeadlineTimer limit(120000);
        while (!condition() && !limit.hasExpired())
            QTest::qWait(10);
        return condition();
    }
    void WaitForCounts() { ASSERT_TRUE(WaitFor([this] { return CountsPending() == 0; })); }
    int RowOf(const QString &id)
    {
        for (int r = 0; r < form->GridIndicators->rowCount(); ++r)
            if (Cell(r, 0) == id)
                return r;
        return -1;
    }
    void NewForm()
    {
        form = new TFormIstoric;
        form->ChooseSaveFile = [this](const QString &proposed) {
            proposedNames << proposed;
            return saveAs;
        };
        form->showMaximized();
        // Laid out by the framework before anything is clicked.
        QApplication::processEvents();
        ApplyFormLayout(form);
        QApplication::processEvents();
    }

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

TEST_F(HistoryWindow, SavesTheRemoteAddressAndSaysWhenTheDatabaseRefuses)
{
    form->EditRemoteUrl->setText(QStringLiteral(" http://10.0.0.7/istoric.csv "));
    Click("ButtonSaveRemote");
    EXPECT_EQ(GetHistoryRemoteUrl(first), QStringLiteral("http://10.0.0.7/istoric.csv"));
    EXPECT_EQ(Cell(0, 8), QStringLiteral("http://10.0.0.7/istoric.csv"));
    EXPECT_FALSE(form->ButtonSaveRemote->isEnabled());
    EXPECT_TRUE(messages.isEmpty());

    HistoryExec(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON `istoric_config` "
                               "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    form->EditRemoteUrl->setText(QStringLiteral("http://10.0.0.8/istoric.csv"));
    Click("ButtonSaveRemote");
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages.constFirst().contains(
        TranslateUiText(QStringLiteral("Adresa remote nu a putut fi salvata pentru indicatorul "))));
    EXPECT_EQ(Cell(0, 8), QStringLiteral("http://10.0.0.7/istoric.csv"));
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

// A file of more BASICS entries than the grid shows: its last row says how
// many are left out, in the language chosen; the export writes them all. A
// later file within the bound has no such row.
TEST_F(HistoryWindow, DeviceMetadataGridSaysWhatItLeavesOut)
{
    const auto gndOf = [](int entries) {
        QByteArray text = "[BASICS]\n";
        for (int i = 0; i < entries; ++i)
            text += "KEY" + QByteArray::number(i) + ";value " + QByteArray::number(i) + "\n";
        return text + "[VALUES]\n1,5;0;1704449730\n";
    };
    const QString language = CurrentLanguageCode();
    struct Case {
        const char *language;
        int entries;
        const char *said; // the last row, or nullptr for an entry there
    };
    const Case cases[] = {
        {"en", kRemoteMetaMaxEntries + 1234, "BASICS entries not shown: 1234; the export writes them all."},
        {"ro", kRemoteMetaMaxEntries + 1, "Intr\xc4\x83ri BASICS neafi\xc8\x99" "ate: 1; exportul le scrie pe toate."},
        {"en", kRemoteMetaMaxEntries, nullptr},
    };
    int n = 0;
    for (const Case &c : cases) {
        InitUiLanguage(QString::fromLatin1(c.language));
        LocalHttpServer server;
        LocalHttpServer::Reply reply;
        reply.body = gndOf(c.entries);
        server.setReply(reply);
        messages.clear();
        form->EditRemoteUrl->setText(server.url(QStringLiteral("/basics%1.gnd").arg(++n)));
        QTest::mouseClick(form->ButtonDownloadRemote, Qt::LeftButton);
        ASSERT_TRUE(form->RemoteLoaded) << c.entries << ": " << messages.join(QLatin1Char('\n')).toStdString();
        QTableWidget *grid = form->GridRemoteMeta;
        const int shownRows = 1 + kRemoteMetaMaxEntries; // the format, then the entries
        ASSERT_EQ(grid->rowCount(), shownRows + (c.said ? 1 : 0)) << c.entries;
        EXPECT_EQ(grid->item(shownRows - 1, 0)->text(), QStringLiteral("KEY%1").arg(kRemoteMetaMaxEntries - 1));
        const int last = grid->rowCount() - 1;
        if (c.said) {
            EXPECT_EQ(grid->item(last, 0)->text(), QString::fromUtf8(c.said)) << c.entries;
            EXPECT_EQ(grid->columnSpan(last, 0), 2);
            EXPECT_EQ(grid->item(last, 1), nullptr);
        } else {
            EXPECT_EQ(grid->columnSpan(last, 0), 1);
            EXPECT_EQ(grid->item(last, 1)->text(), QStringLiteral("value %1").arg(kRemoteMetaMaxEntries - 1));
        }
        saveAs = work.file(QStringLiteral("basics%1.csv").arg(n));
        QTest::mouseClick(form->ButtonExportRemote, Qt::LeftButton);
        const QByteArray bytes = ReadFile(saveAs);
        EXPECT_EQ(bytes.count("\"KEY"), c.entries);
        EXPECT_TRUE(bytes.contains("\"KEY" + QByteArray::number(c.entries - 1) + "\";\"value "))
            << c.entries;
    }
    InitUiLanguage(language);
}

// A compressed file is said to be one, not read for dates it cannot show.
TEST_F(HistoryWindow, RefusesTooLargeCutOffAndCompressedBodies)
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
    QList<Case> cases = {
        {"too large", tooLarge, "64 MiB"},
        {"cut off", cutOff, "HTTP download"},
    };
    const QByteArray packed = httptest::Gzip(Fixture("csv_no_header.csv"));
    ASSERT_FALSE(packed.isEmpty());
    for (const httptest::UnnamedCompression &unnamed : httptest::UnnamedCompressionForms(packed))
        cases.append({unnamed.what, unnamed.reply, "the server sent the answer compressed"});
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

// A device file sent in part is refused, not shown as downloaded: one whose
// Content-Length fields give no one length (the network layer framed it by
// the first, two rows short), and a 206 (no request of ours asks for a
// range), here the first 1,000 bytes with the last row cut.
TEST_F(HistoryWindow, AFileNotSentWholeIsNotTakenForTheWholeFile)
{
    QByteArray csv = "Data;Ora;Valoare\r\n";
    for (int i = 0; i < 2998; ++i)
        csv += QDateTime(QDate(2024, 1, 5), QTime(0, 0)).addSecs(60 * i).toString("dd.MM.yyyy;HH:mm:ss").toLatin1() + ";"
               + QByteArray::number(i) + "\r\n";
    qint64 twoRowsShort = csv.size();
    for (int i = 0; i < 2; ++i)
        twoRowsShort = csv.lastIndexOf('\n', twoRowsShort - 2) + 1;
    QList<httptest::MalformedLength> shapes = httptest::MalformedLengthForms(csv, twoRowsShort);
    for (const httptest::PartialAnswer &part : httptest::PartialAnswerForms(csv, 1000))
        shapes.append({part.what, part.reply, QStringLiteral("the server answered with ") + httptest::kPartialStatus});
    int n = 0;
    for (const httptest::MalformedLength &shape : shapes) {
        SCOPED_TRACE(shape.what);
        LocalHttpServer server;
        server.setReply(shape.reply);
        messages.clear();
        form->EditRemoteUrl->setText(server.url(QStringLiteral("/h%1.csv").arg(++n)));
        QTest::mouseClick(form->ButtonDownloadRemote, Qt::LeftButton);
        EXPECT_FALSE(form->RemoteLoaded);
        ASSERT_EQ(messages.size(), 1) << form->LabelStatus->text().toStdString();
        EXPECT_TRUE(messages.constFirst().contains(shape.failure)) << messages.constFirst().toStdString();
        EXPECT_TRUE(form->LabelStatus->text().startsWith(TranslateUiText(QStringLiteral("Descarcare remote esuata: "))))
            << form->LabelStatus->text().toStdString();
        EXPECT_FALSE(form->ButtonExportRemote->isEnabled());
        EXPECT_TRUE(form->ButtonDownloadRemote->isEnabled());
    }
}

// An error page has only its own small bound, not the device file's 600 s
// silence window: a 500 page that drips a byte a second ends the download
// within seconds, and the message names the status the server sent.
TEST_F(HistoryWindow, ADrippingErrorPageEndsWithinItsOwnBound)
{
    LocalHttpServer server;
    LocalHttpServer::Reply drip{500, "Internal Server Error", QByteArray(1000, 'e')};
    drip.dripMs = 1000;
    server.setReply(drip);
    form->EditRemoteUrl->setText(server.url(QStringLiteral("/h.csv")));
    // Only if the bound is lost: Cancel ends the transfer long before the
    // silence window would, and the checks below fail.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, form, [this] {
        if (form->Busy)
            QTest::mouseClick(form->ButtonCancelRemote, Qt::LeftButton);
    });
    guard.start(25000);
    QTest::mouseClick(form->ButtonDownloadRemote, Qt::LeftButton);

    // A lost bound would have ended in the guard's Cancel, without a message.
    ASSERT_EQ(messages.size(), 1) << form->LabelStatus->text().toStdString();
    const QString text = messages.constFirst();
    EXPECT_TRUE(text.endsWith(QLatin1String("HTTP download: the server answered with HTTP status 500 Internal Server "
                                            "Error (direct). URL: ")
                              + server.url(QStringLiteral("/h.csv"))))
        << text.toStdString();
    EXPECT_FALSE(text.contains(QLatin1String("Timeout:"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QLatin1String("istorice CSV mari"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QLatin1String("Prima incercare directa"))) << "no second attempt through the proxy";
    EXPECT_FALSE(form->RemoteLoaded);
    EXPECT_TRUE(form->ButtonDownloadRemote->isEnabled());
}

// A device that drips its file: the progress shows, Cancel (clicked as a
// person does) ends it at once, nothing is kept and the window is usable.
TEST_F(HistoryWindow, CancelEndsARunningDownloadAndKeepsNothing)
{
    LocalHttpServer server;
    LocalHttpServer::Reply drip;
    drip.body = Fixture("gnd_basic.gnd");
    drip.dripMs = 50;
    server.setReply(drip);
    form->EditRemoteUrl->setText(server.url(QStringLiteral("/hist.gnd")));
    QTabWidget *pages = Find<QTabWidget>("UiHistoryPages");
    ASSERT_NE(pages, nullptr);
    pages->setCurrentIndex(1);
    const QStringList before = QDir(work.path()).entryList(QDir::Files);

    // Cancel once the progress shows bytes received, however slowly they come.
    QString progressDuring;
    bool cancelReachable = false;
    QElapsedTimer sinceCancel;
    testsupport::WhenReady(
        [&] { return form->LabelRemoteProgress->text().contains(TranslateUiText(QStringLiteral(" KB din "))); },
        [&] {
            progressDuring = form->LabelRemoteProgress->text();
            QPushButton *cancel = form->ButtonCancelRemote;
            cancelReachable = cancel->isVisible() && cancel->isEnabled() && cancel->width() > 0
                              && cancel->height() > 0 && form->ButtonExportRemote->isHidden();
            sinceCancel.start();
            QTest::mouseClick(cancel, Qt::LeftButton);
        },
        30000, form);
    QTest::mouseClick(form->ButtonDownloadRemote, Qt::LeftButton);
    // At once: long before the rest of the drip would have come.
    ASSERT_TRUE(sinceCancel.isValid());
    EXPECT_LT(sinceCancel.elapsed(), drip.body.size() * drip.dripMs / 2);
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

TEST_F(HistoryWindow, DeviceIntervalsTheDatePickersShowAndSay)
{
    static const char kSomeBefore[] =
        "Fisierul contine date anterioare anului 100, pe care selectoarele de data nu le pot afisa. Intervalul de "
        "export incepe la prima data afisabila, iar randurile anterioare nu pot fi exportate.";
    static const char kAllBefore[] =
        "Toate datele din fisier sunt anterioare anului 100, pe care selectoarele de data nu le pot afisa. Niciun "
        "interval ales aici nu cuprinde aceste randuri, deci exportul nu poate scrie niciunul.";
    // The pickers go back to year 100 only (as far as a date edit goes):
    // a file's stamps before it are said as they are.
    EXPECT_EQ(form->DateRemoteStart->minimumDate(), EarliestPickerDate());
    EXPECT_EQ(form->DateRemoteEnd->maximumDate(), LatestHistoryMoment().date());
    form->DateRemoteStart->setDate(EarliestPickerDate().addDays(-1));
    EXPECT_EQ(form->DateRemoteStart->date(), EarliestPickerDate());

    struct Case {
        const char *what;
        QByteArray body;
        QDate startDate, endDate;
        QTime startTime, endTime;
        const char *message; // the message, or nullptr for none
        int exported;        // data rows in the default export
    };
    const Case cases[] = {
        {"two-digit years", "Device 4\nTank\nData;Ora;Valoare\n05.01.24;10:15:30;1\n06.01.24;08:00;2\n",
         QDate(2024, 1, 5), QDate(2024, 1, 6), QTime(10, 15), QTime(8, 0), nullptr, 2},
        {"some before year 100", "[BASICS]\nDEVICE;old\n[VALUES]\n1;0;-60576249600\n2;0;1704412800\n",
         QDate(100, 1, 1), QDate(2024, 1, 5), QTime(0, 0), QTime(0, 0), kSomeBefore, 1},
        {"all before year 100", "[BASICS]\nDEVICE;old\n[VALUES]\n1;0;-60576249600\n2;0;-60576163200\n",
         QDate(100, 1, 1), QDate(100, 1, 1), QTime(0, 0), QTime(0, 0), kAllBefore, 0},
    };
    int n = 0;
    for (const Case &c : cases) {
        LocalHttpServer server;
        LocalHttpServer::Reply reply;
        reply.body = c.body;
        server.setReply(reply);
        messages.clear();
        form->EditRemoteUrl->setText(server.url(QStringLiteral("/h%1").arg(++n)));
        QTest::mouseClick(form->ButtonDownloadRemote, Qt::LeftButton);
        ASSERT_TRUE(form->RemoteLoaded) << c.what;
        EXPECT_EQ(form->DateRemoteStart->date(), c.startDate) << c.what;
        EXPECT_EQ(form->TimeRemoteStart->time(), c.startTime) << c.what;
        EXPECT_EQ(form->DateRemoteEnd->date(), c.endDate) << c.what;
        EXPECT_EQ(form->TimeRemoteEnd->time(), c.endTime) << c.what;
        if (c.message) {
            ASSERT_EQ(messages.size(), 1) << c.what;
            EXPECT_TRUE(messages.constFirst().contains(QStringLiteral("100"))) << c.what;
            EXPECT_EQ(messages.constFirst(), TranslateUiText(QString::fromLatin1(c.message))) << c.what;
        } else {
            EXPECT_TRUE(messages.isEmpty()) << c.what << ": " << messages.join(QLatin1Char('\n')).toStdString();
        }
        // The export takes what the message says it takes.
        saveAs = work.file(QStringLiteral("device%1.csv").arg(n));
        QTest::mouseClick(form->ButtonExportRemote, Qt::LeftButton);
        EXPECT_TRUE(form->LabelStatus->text().contains(TranslateUiText(QStringLiteral(" | Randuri exportate: "))
                                                       + QString::number(c.exported) + QLatin1Char(' ')))
            << c.what << ": " << form->LabelStatus->text().toStdString();
    }
}

TEST_F(HistoryWindow, LocalExportOnTheDayTheClockSkipsAnHour)
{
    // The stamps carry no zone: on the day Bucharest skips 03:00-03:59, the
    // minutes picked are the minutes exported, and so named.
    const QByteArray oldZone = qgetenv("TZ");
    const bool hadZone = qEnvironmentVariableIsSet("TZ");
    qputenv("TZ", "Europe/Bucharest");
    tzset();
    const QDate day(2024, 3, 31);
    ASSERT_FALSE(QDateTime(day, QTime(3, 15), Qt::LocalTime).isValid());
    QStringList statements;
    for (const char *t : {"02:59:59", "03:15:00", "03:59:00", "04:00:00", "04:30:59", "04:31:00"})
        statements << QStringLiteral("INSERT INTO ") + SqlIdent(HistoryTableName(first))
                          + QStringLiteral("(`data`,`ora`,`titlu_indicator`,`valoare_masurata`) VALUES('2024-03-31','")
                          + QLatin1String(t) + QStringLiteral("','Tank level','1')");
    QString error;
    ASSERT_TRUE(DbExecBatchFile(kHistoryDatabase, statements, error)) << error.toStdString();
    form->DateExportStart->setDate(day);
    form->TimeExportStart->setTime(QTime(3, 15));
    form->DateExportEnd->setDate(day);
    form->TimeExportEnd->setTime(QTime(4, 30));
    saveAs = work.file(QStringLiteral("spring.csv"));
    QTest::mouseClick(form->ButtonExport, Qt::LeftButton);
    if (hadZone)
        qputenv("TZ", oldZone);
    else
        qunsetenv("TZ");
    tzset();
    ASSERT_EQ(proposedNames.size(), 1) << messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(proposedNames.constFirst(), HistoryTableName(first) + QStringLiteral("_20240331_0315_20240331_0430.csv"));
    const QByteArray bytes = ReadFile(saveAs);
    EXPECT_EQ(bytes.count("\"2024-03-31\""), 4) << bytes.constData();
    EXPECT_FALSE(bytes.contains("02:59:59"));
    EXPECT_FALSE(bytes.contains("04:31:00"));
    EXPECT_FALSE(bytes.contains("00:00:30")); // the sample of today
    EXPECT_TRUE(form->LabelStatus->text().contains(QStringLiteral("2024-03-31 03:15:00 - 2024-03-31 04:30:59")))
        << form->LabelStatus->text().toStdString();
}

TEST_F(HistoryWindow, ExportErrorsSayTheirCause)
{
    // A device file downloaded first, so both exports can run.
    LocalHttpServer server;
    LocalHttpServer::Reply reply;
    reply.body = Fixture("gnd_basic.gnd");
    server.setReply(reply);
    form->EditRemoteUrl->setText(server.url(QStringLiteral("/hist.gnd")));
    QTest::mouseClick(form->ButtonDownloadRemote, Qt::LeftButton);
    ASSERT_TRUE(form->RemoteLoaded);

    struct Case {
        const char *button;
        const char *statusStart;
    };
    const Case cases[] = {
        {"ButtonExport", "Export CSV esuat: "},
        {"ButtonExportRemote", "Export remote esuat: "},
    };
    for (const Case &c : cases) {
        messages.clear();
        saveAs = work.file(QStringLiteral("out.csv"));
        {
            const writelimit::TFileSizeLimitScope limit(0);
            ASSERT_TRUE(limit.Ok());
            QTest::mouseClick(Find<QPushButton>(c.button), Qt::LeftButton);
        }
        EXPECT_EQ(form->LabelStatus->text(), TranslateUiText(QString::fromLatin1(c.statusStart)) + QStringLiteral("File too large"))
            << c.button;
        ASSERT_EQ(messages.size(), 1) << c.button;
        EXPECT_TRUE(messages.constFirst().endsWith(QStringLiteral("\r\nFile too large"))) << messages.constFirst().toStdString();
        EXPECT_FALSE(QFile::exists(saveAs)) << c.button;
        EXPECT_TRUE(form->ButtonClose->isEnabled()) << c.button;
    }
}

namespace {

// Another program holding the history file: by default its write lock (the
// tables cannot be made meanwhile; reading goes on); with a read in an open
// transaction, a lock no commit gets past.
class THistoryHolder {
public:
    explicit THistoryHolder(const QStringList &statements = {QStringLiteral("BEGIN IMMEDIATE")})
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder"));
        db.setDatabaseName(QFileInfo(kHistoryDatabase).absoluteFilePath());
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=30000"));
        EXPECT_TRUE(db.open());
        for (const QString &sql : statements) {
            QSqlQuery q(db);
            EXPECT_TRUE(q.exec(sql)) << q.lastError().text().toStdString();
            // A read's lock stays until the transaction ends.
            while (q.next()) {
            }
        }
    }
    ~THistoryHolder()
    {
        {
            QSqlDatabase db = QSqlDatabase::database(QStringLiteral("holder"));
            QSqlQuery q(db);
            q.exec(QStringLiteral("ROLLBACK"));
            q.finish();
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("holder"));
    }
};

void DropTables(const QStringList &ids)
{
    QStringList drops;
    for (const QString &id : ids)
        drops << QStringLiteral("DROP TABLE IF EXISTS ") + QLatin1Char('`') + HistoryTableName(id) + QLatin1Char('`');
    QString error;
    ASSERT_TRUE(DbExecBatchFile(kHistoryDatabase, drops, error)) << error.toStdString();
}

QString HistoryCell(const QString &sql)
{
    dasa rows;
    HistorySelect(rows, sql);
    return TableCell(rows, 0, 0);
}

// `count` copies of an indicator's row, made in one statement; their ids.
QStringList CopiesOf(const QString &id, int count)
{
    dasa columns;
    DbSelect(columns, QStringLiteral("PRAGMA table_info(`indicator`)"));
    QStringList names;
    for (const dsa &column : std::as_const(columns))
        if (column.size() >= 2 && column.at(1) != QStringLiteral("id"))
            names << QLatin1Char('`') + column.at(1) + QLatin1Char('`');
    const QString list = names.join(QLatin1Char(','));
    dasa last;
    DbSelect(last, QStringLiteral("SELECT IFNULL(MAX(`id`),0) FROM `indicator`"));
    QString error;
    EXPECT_TRUE(DbTryExec(QStringLiteral("WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k+1 FROM n WHERE k<%1) "
                                         "INSERT INTO `indicator`(%2) SELECT %2 FROM `indicator`, n WHERE `id`=%3")
                              .arg(count)
                              .arg(list, SqlQuote(id)),
                          error))
        << error.toStdString();
    dasa rows;
    DbSelect(rows, QStringLiteral("SELECT `id` FROM `indicator` WHERE `id`>%1 ORDER BY `id`").arg(TableCell(last, 0, 0)));
    QStringList ids;
    for (const dsa &row : std::as_const(rows))
        ids << row.value(0);
    return ids;
}

} // namespace

// A start's maker still making the tables (held back by another program)
// when the window opens: every indicator is listed at once and the window
// makes no table itself; the counts of the tables there come meanwhile, the
// rest once they are made. A reload and a close while counts are pending,
// and a setting saved, work; every table and settings row is there after.
TEST_F(HistoryWindow, ListsAndSavesWhileTheTablesAreMade)
{
    delete form;
    form = nullptr;
    constexpr int kMore = 300;
    QStringList more;
    for (int i = 0; i < kMore; ++i)
        more << dashboardfixture::AddIndicator({{QStringLiteral("titlu"), QStringLiteral("Level %1").arg(i)}});
    EnsureAllHistoryTables();
    DropTables(more);
    const testsupport::TStatementTrace trace;
    // History tables this thread (the window's) made from here on.
    const auto madeHere = [&trace] {
        QStringList made;
        for (const auto &s : trace.Statements())
            if (s.thread == QThread::currentThread() && s.sql.startsWith(QStringLiteral("CREATE TABLE IF NOT EXISTS `istoric-")))
                made << s.sql.section(QLatin1Char('`'), 1, 1);
        return made;
    };
    // The start's maker, held back.
    EnsureAllHistoryTablesSoon(10);
    {
        THistoryHolder holder;
        NewForm();
        ASSERT_EQ(form->GridIndicators->rowCount(), kMore + 2);
        for (int i = 0; i < kMore; ++i) {
            const int row = RowOf(more.at(i));
            ASSERT_GE(row, 0) << i;
            EXPECT_EQ(Cell(row, 1), QStringLiteral("Level %1").arg(i));
            EXPECT_EQ(Cell(row, 3), HistoryTableName(more.at(i)));
            EXPECT_EQ(Cell(row, 4), QStringLiteral("Nu"));
            // Counted (a table the maker made before it was held) or waiting.
            EXPECT_TRUE(Cell(row, 6) == Counting() || Cell(row, 6) == QStringLiteral("0")) << i;
        }
        EXPECT_TRUE(HistoryTablesBeingMade());
        // The counts of the tables there come while the rest wait.
        EXPECT_TRUE(WaitFor([&] { return Cell(RowOf(first), 6) == QStringLiteral("1"); }));
        EXPECT_TRUE(WaitFor([&] { return Cell(RowOf(hidden), 6) == QStringLiteral("0"); }));
        EXPECT_GT(CountsPending(), 0);
        EXPECT_TRUE(HistoryTablesBeingMade());
        EXPECT_TRUE(form->ButtonExport->isEnabled());

        // Reloaded, closed and opened again while counting: the window goes on.
        userinput::Press(form->ButtonRefresh);
        EXPECT_EQ(form->GridIndicators->rowCount(), kMore + 2);
        userinput::Press(form->ButtonClose);
        EXPECT_FALSE(form->isVisible());
        form->show();
        EXPECT_EQ(CountsPending(), kMore + 2);
    }
    WaitForCounts();
    EXPECT_EQ(Cell(RowOf(first), 6), QStringLiteral("1"));
    for (const QString &id : std::as_const(more))
        EXPECT_EQ(Cell(RowOf(id), 6), QStringLiteral("0")) << id.toStdString();
    ASSERT_TRUE(WaitForHistoryTables(120000));
    const QString all = QString::number(kMore + 2);
    EXPECT_EQ(HistoryCell(QStringLiteral("SELECT COUNT(*) FROM `sqlite_master` WHERE `type`='table' AND `name` LIKE 'istoric-%'")), all);
    EXPECT_EQ(HistoryCell(QStringLiteral("SELECT COUNT(*) FROM `istoric_config`")), all);
    EXPECT_EQ(madeHere(), QStringList());

    // A setting saved by hand: stored, shown in its row, the other counts kept.
    const QString chosen = more.at(kMore / 2);
    userinput::ClickCell(form->GridIndicators, RowOf(chosen), 1);
    ASSERT_EQ(form->CurrentIndicatorId(), chosen);
    EXPECT_FALSE(form->CheckEnabled->isChecked());
    userinput::ClickOn(form->CheckEnabled);
    ASSERT_TRUE(form->CheckEnabled->isChecked());
    userinput::Press(form->ButtonSaveSettings);
    ASSERT_EQ(prompter.Questions.size(), 1);
    bool enabled = false;
    int interval = 0;
    QString last;
    ASSERT_TRUE(GetHistoryConfig(chosen, enabled, interval, last));
    EXPECT_TRUE(enabled);
    EXPECT_EQ(interval, 5);
    EXPECT_EQ(Cell(RowOf(chosen), 4), QStringLiteral("Da"));
    EXPECT_EQ(Cell(RowOf(chosen), 5), QStringLiteral("5"));
    EXPECT_EQ(form->CurrentIndicatorId(), chosen);
    EXPECT_EQ(Cell(RowOf(first), 6), QStringLiteral("1"));
    EXPECT_EQ(CountsPending(), 0);
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();

    // Gone while its counts are pending: nothing is written into it after.
    // The maker starts held, so the tables dropped cannot be made, nor
    // their counts come, before the window is gone.
    const QStringList dropped = more.mid(0, 50);
    DropTables(dropped);
    {
        THistoryHolder holder;
        EnsureAllHistoryTablesSoon(10);
        ASSERT_TRUE(HistoryTablesBeingMade());
        userinput::Press(form->ButtonRefresh);
        for (const QString &id : dropped)
            EXPECT_EQ(Cell(RowOf(id), 6), Counting()) << id.toStdString();
        delete form;
        form = nullptr;
    }
    ASSERT_TRUE(WaitForHistoryTables(120000));
    EXPECT_EQ(HistoryCell(QStringLiteral("SELECT COUNT(*) FROM `sqlite_master` WHERE `type`='table' AND `name` LIKE 'istoric-%'")), all);
    EXPECT_EQ(madeHere(), QStringList());
}

// A save the window gives up on, while a start's maker makes the tables and
// another program holds the file past the window's wait, is not stored
// later: what the window says, the file and the settings the cycles go by
// agree once the hold ends; the next save goes through.
TEST_F(HistoryWindow, ASaveGivenUpIsNotStoredLater)
{
    delete form;
    NewForm();
    WaitForCounts();
    const QString chosen = hidden;
    userinput::ClickCell(form->GridIndicators, RowOf(chosen), 1);
    ASSERT_EQ(form->CurrentIndicatorId(), chosen);
    ASSERT_FALSE(form->CheckEnabled->isChecked());
    userinput::ClickOn(form->CheckEnabled);
    ASSERT_TRUE(form->CheckEnabled->isChecked());
    // Indicators with storage on whose tables a start has still to make:
    // their readings go to the start's maker, which makes those tables in
    // the transaction that stores them, ahead of the save.
    constexpr int kMore = 800;
    const QStringList more = CopiesOf(first, kMore);
    ASSERT_EQ(more.size(), kMore);
    QStringList rows;
    QVector<THistorySample> samples;
    for (const QString &id : more) {
        rows << QStringLiteral("INSERT INTO `istoric_config`(`indicator_id`,`table_name`,`enabled`,"
                               "`sample_interval_min`) VALUES(%1,%2,1,1)")
                    .arg(SqlQuote(id), SqlQuote(HistoryTableName(id)));
        samples.append({id, QStringLiteral("Tank level"), QString(), QStringLiteral("1.5"), QStringLiteral("m")});
    }
    QString error;
    ASSERT_TRUE(DbExecBatchFile(kHistoryDatabase, rows, error)) << error.toStdString();
    const testsupport::TStatementTrace trace;
    {
        // Another program reads the file in a transaction it keeps open
        // from the start to past the window's wait: no commit gets through.
        THistoryHolder reader({QStringLiteral("BEGIN"), QStringLiteral("SELECT COUNT(*) FROM `istoric_config`")});
        EnsureAllHistoryTablesSoon(10);
        ASSERT_TRUE(HistoryTablesBeingMade());
        QString problem;
        EXPECT_EQ(SaveHistorySamplesAt(samples, QDateTime::currentDateTime(), &problem), kMore);
        // The readings' transaction under way, the save is asked for.
        ASSERT_TRUE(trace.WaitFor(
            [](const testsupport::TStatementTrace::TStatement &s) { return s.sql == QStringLiteral("SAVEPOINT `sample`"); },
            120000));
        userinput::Press(form->ButtonSaveSettings);
    }
    ASSERT_TRUE(WaitForHistoryTables(120000));
    const QString refused = TranslateUiText(QStringLiteral("Setarile de istoric nu au putut fi salvate pentru indicatorul ")) + chosen
                            + TranslateUiText(QStringLiteral(". Baza de date istoric este ocupata sau nu poate fi scrisa."));
    EXPECT_EQ(messages, QStringList{refused});
    EXPECT_EQ(form->LabelStatus->text(), refused);
    EXPECT_EQ(Cell(RowOf(chosen), 4), QStringLiteral("Nu"));
    const QString enabledInFile = QStringLiteral("SELECT `enabled` FROM `istoric_config` WHERE `indicator_id`=") + SqlQuote(chosen);
    EXPECT_EQ(HistoryCell(enabledInFile), QStringLiteral("0"));
    EXPECT_FALSE(CurrentHistorySettings().MayStore(chosen));

    // Saved again with the file free: stored, shown and gone by alike.
    messages.clear();
    ASSERT_TRUE(form->CheckEnabled->isChecked());
    userinput::Press(form->ButtonSaveSettings);
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(form->LabelStatus->text(),
              TranslateUiText(QStringLiteral("Setarile de istoric au fost salvate pentru indicatorul ")) + chosen + QLatin1Char('.'));
    EXPECT_EQ(Cell(RowOf(chosen), 4), QStringLiteral("Da"));
    EXPECT_EQ(HistoryCell(enabledInFile), QStringLiteral("1"));
    EXPECT_TRUE(CurrentHistorySettings().MayStore(chosen));
}
