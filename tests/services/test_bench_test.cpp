// The calculation test bench: its calculations give the engine's values for
// the same inputs and the bench's messages for bad ones, the window writes
// results and Memo2 lines, the legacy RTU read ends within its time-out,
// the layout puts the groups on pages, and the main window's command opens
// the bench without stopping the read cycle.
// With KELVANTA_SCREENSHOT_DIR set, the laid-out window is saved there after
// each calculation.
#include "ModalStep.h"
#include "../app/DashboardFixture.h"
#include "../engine/LocalHttpServer.h"
#include "../peers/ModbusPeers.h"
#include "TestSupport.h"
#include "Unit1.h"
#include "UnitGPL.h"
#include "UnitModbusRead.h"
#include "UnitOpenMeteo.h"
#include "UnitPlainMessage.h"
#include "UnitServicesCommands.h"
#include "UnitStartup.h"
#include "LayoutFixture.h"
#include "UnitUiLanguage.h"
#include "UnitUiLayout.h"
#include "uniTest.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSerialPort>
#include <QTabWidget>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>

using namespace dashboardfixture;

namespace {

// Builds an Open-Meteo style JSON body whose current temperature_2m is t. QByteArray::number
// writes 3.456 and -7.1 as given, and the bench then shows them rounded to two decimals, as "3.46"
// and "-7.10".
QByteArray TempReply(double t)
{
    return QByteArray("{\"current\":{\"time\":\"2026-12-14T08:00\",\"temperature_2m\":") + QByteArray::number(t)
           + "}}";
}

// A bench text as the window shows it in the language in use.
QString T(const char *key) { return TranslateUiText(QString::fromLatin1(key)); }

// Runs the call and returns the text of any std::exception it throws, or an empty string when it
// returns normally. Expected messages are built as the bench prefix plus this text, so they follow
// the engine's own wording for the same inputs.
QString EngineError(const std::function<void()> &call)
{
    try {
        call();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
    return QString();
}

// Inserts a products row with other_percent fixed at "0" and returns what Insert returns, which
// the tests use as the product id. The gas method defaults to legacy_ideal and the isobutane share
// to empty. ProductListAndComposition shows an empty share listed as n/i 50/50 and a blank basis
// listed as massic.
QString AddGplProduct(const QString &name, const QString &type, const QString &butane, const QString &propane,
                      const QString &basis, const QString &method = QStringLiteral("legacy_ideal"),
                      const QString &isobutaneShare = QString())
{
    return Insert(QStringLiteral("products"), {{QStringLiteral("name"), name},
                                               {QStringLiteral("product_type"), type},
                                               {QStringLiteral("butane_percent"), butane},
                                               {QStringLiteral("propane_percent"), propane},
                                               {QStringLiteral("composition_basis"), basis},
                                               {QStringLiteral("gas_calc_method"), method},
                                               {QStringLiteral("butane_isobutane_percent"), isobutaneShare},
                                               {QStringLiteral("other_percent"), QStringLiteral("0")}});
}

// Fixture on top of the shipped-database test. It routes plain messages into messages instead of
// message boxes and points Open-Meteo at the local server. The window under test lives in form,
// which TearDown destroys before the sink and settings are undone.
class TestBench : public testsupport::ShippedDbTest {
protected:
    void SetUp() override
    {
        // Proxy variables are removed so requests for the local server go straight to it instead
        // of to a proxy taken from the environment.
        for (const char *v : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
            qunsetenv(v);
        // The C locale gives dot decimals. Tests that need comma decimals set ro_RO themselves,
        // and TearDown puts C back.
        QLocale::setDefault(QLocale::c());
        // While this sink is set, a refused input appends its text to messages and no modal box
        // blocks the test.
        SetPlainMessageSink([this](const QString &t) { messages << t; });
        AddProgramColumns();
        // Clearing the cache keeps a temperature from an earlier test from answering this test's
        // requests, so server.targets counts only this test's misses.
        ClearOpenMeteoCache();
        SetOpenMeteoBaseUrl(server.base());
        // Finite time-outs make a request that gets no answer end with an error instead of
        // stalling the test.
        SetOpenMeteoTimeouts(THttpTimeouts{2000, 1000, 1000});
        OpenMeteoIntervalMin = 15;
    }
    void TearDown() override
    {
        // The window goes first, while the message sink and Open-Meteo settings it may use during
        // destruction are still in place.
        form.reset();
        SetPlainMessageSink(nullptr);
        SetOpenMeteoBaseUrl(QString());
        ClearOpenMeteoCache();
        QLocale::setDefault(QLocale::c());
        // Restored because LegacyReadInTheWindowWithinItsTimeOut raises TcpTimeoutMs to 20000.
        TcpTimeoutMs = 5000;
    }

    // Replaces any earlier window with a new one, shows it and processes pending events. This lets
    // work done on showing, such as reloading the product combo, finish before the test reads
    // controls.
    TFormTest &Open()
    {
        form = std::make_unique<TFormTest>();
        form->show();
        QApplication::processEvents();
        return *form;
    }
    // Looks a child of the current window up by object name, so Open must have been called first.
    template <typename T> T *Find(const char *name)
    {
        return testsupport::FindNamed<T>(form.get(), name);
    }
    void Type(const char *edit, const QString &text) { Find<QLineEdit>(edit)->setText(text); }
    void Click(const char *button) { Find<QPushButton>(button)->click(); }
    QString Text(const char *edit) { return Find<QLineEdit>(edit)->text(); }
    // An empty memo gives an empty list instead of one empty string, so size checks count only
    // real lines.
    QStringList MemoLines()
    {
        const QString t = Find<QPlainTextEdit>("Memo2")->toPlainText();
        return t.isEmpty() ? QStringList() : t.split(QLatin1Char('\n'));
    }
    // Shows the page of a control and saves the window as a picture.
    void Shot(const char *name, const char *control)
    {
        // Without the variable, no picture is taken and the test runs unchanged.
        const QString dir = qEnvironmentVariable("KELVANTA_SCREENSHOT_DIR");
        if (dir.isEmpty())
            return;
        // The tab holding the control is made current so the picture shows it. With no UiTestPages
        // widget, the window is saved as it stands.
        if (auto *pages = form->findChild<QTabWidget *>(QStringLiteral("UiTestPages")))
            for (int i = 0; i < pages->count(); ++i)
                if (pages->widget(i)->isAncestorOf(Find<QWidget>(control)))
                    pages->setCurrentIndex(i);
        QApplication::processEvents();
        QDir().mkpath(dir);
        // The language code and text scale are part of the file name, so runs at each language and
        // size do not overwrite each other's pictures.
        form->grab().save(QDir(dir).filePath(QStringLiteral("test-bench-%1-%2-%3.png")
                                                 .arg(QString::fromLatin1(name), CurrentLanguageCode())
                                                 .arg(CurrentTextScale())));
    }

    // Runs `action` with the real message boxes and saves the box it shows.
    void ShotMessage(const char *name, const std::function<void()> &action)
    {
        const QString dir = qEnvironmentVariable("KELVANTA_SCREENSHOT_DIR");
        if (dir.isEmpty())
            return;
        // The sink is cleared so the real message box appears. WhenReady waits for a modal widget,
        // saves it and closes it, and the sink is set again afterwards so later checks keep
        // capturing messages.
        SetPlainMessageSink(nullptr);
        testsupport::WhenReady([] { return QApplication::activeModalWidget() != nullptr; }, [&] {
            if (QWidget *box = QApplication::activeModalWidget()) {
                box->grab().save(QDir(dir).filePath(QStringLiteral("test-bench-%1-%2-%3.png")
                                                        .arg(QString::fromLatin1(name), CurrentLanguageCode())
                                                        .arg(CurrentTextScale())));
                // Closing the box ends its modal loop, which lets action() return.
                box->close();
            }
        });
        action();
        SetPlainMessageSink([this](const QString &t) { messages << t; });
    }

    // Local HTTP server that answers with queued replies and records each request path in targets.
    // The tests count targets to tell a cache hit from a new request.
    LocalHttpServer server;
    std::unique_ptr<TFormTest> form;
    QStringList messages;
};

} // namespace

// ---- the calculations, without a window --------------------------------------------

TEST(TestBenchText, ParsingAndPipes)
{
    // Each locale accepts both separators. Thousands grouping in either style and trailing text
    // are refused. v starts at -99 so a success that never writes the value would fail the value
    // check.
    struct Case {
        const char *locale, *text;
        bool ok;
        double value;
    } cases[] = {
        {"C", "15.5", true, 15.5},       {"C", "15,5", true, 15.5},     {"C", " -3 ", true, -3},
        {"ro_RO", "15,5", true, 15.5},   {"ro_RO", "15.5", true, 15.5}, {"C", "", false, 0},
        {"C", "abc", false, 0},          {"C", "1,000.5", false, 0},    {"ro_RO", "1.000,5", false, 0},
        {"C", "12abc", false, 0},
    };
    for (const Case &c : cases) {
        QLocale::setDefault(QLocale(QString::fromLatin1(c.locale)));
        double v = -99;
        EXPECT_EQ(TryParseTestFloat(QString::fromLatin1(c.text), v), c.ok) << c.locale << " " << c.text;
        if (c.ok) {
            EXPECT_DOUBLE_EQ(v, c.value) << c.text;
        }
    }
    // Reset before the pipe checks so they run in the C locale again.
    QLocale::setDefault(QLocale::c());
    // Keeps the trimmed text before the first pipe. Without a pipe, the whole trimmed text is
    // kept, so "  7  " gives "7" and an empty string stays empty.
    EXPECT_EQ(TextBeforePipe(" 12 | Mix | massic lichid"), "12");
    EXPECT_EQ(TextBeforePipe("  7  "), "7");
    EXPECT_EQ(TextBeforePipe(""), "");
}

TEST_F(TestBench, DensityGivesTheEnginesValues)
{
    // Each method is compared with LiquidDensity formatted to three decimals, so the bench may not
    // alter the engine's value.
    for (const char *method : {"legacy_table", "api_15c"}) {
        const TTestBenchOutcome r = RunGplDensityTest("15", "550", method);
        ASSERT_TRUE(r.Ok()) << r.Message.toStdString();
        EXPECT_EQ(r.Output, FormatFloat(LiquidDensity(15, 550, method), 3));
        EXPECT_EQ(r.MemoLine, QStringLiteral("calculDensNowGPL: Ti=15, dens15C=550, method=%1, densNow=%2")
                                  .arg(method, r.Output));
    }
    // "30,5" and "540.25" mix separators in the C locale. The memo line shows 30.5 and 540.25,
    // which means it carries the parsed numbers, not the typed text.
    const TTestBenchOutcome warm = RunGplDensityTest("30,5", "540.25", "api_15c");
    ASSERT_TRUE(warm.Ok()) << warm.Message.toStdString();
    EXPECT_EQ(warm.Output, FormatFloat(LiquidDensity(30.5, 540.25, "api_15c"), 3));
    EXPECT_TRUE(warm.MemoLine.startsWith("calculDensNowGPL: Ti=30.5, dens15C=540.25, method=api_15c"));
}

TEST_F(TestBench, DensityRefusesBadInputsWithItsMessages)
{
    // The first four cases fail parsing and get the bench's own text. The last three reach the
    // engine, and their expected text is the prefix plus whatever LiquidDensity throws for the
    // same inputs.
    struct Case {
        const char *ti, *dens, *method;
        QString message;
    } cases[] = {
        {"", "550", "legacy_table", T("Ti must be a numeric value.")},
        {"warm", "550", "legacy_table", T("Ti must be a numeric value.")},
        {"15", "", "legacy_table", T("dens15C must be a numeric value.")},
        {"15", "x1", "api_15c", T("dens15C must be a numeric value.")},
        {"200", "550", "api_15c",
         T("GPL density calculation error: ") + EngineError([] { LiquidDensity(200, 550, "api_15c"); })},
        {"15", "-5", "legacy_table",
         T("GPL density calculation error: ") + EngineError([] { LiquidDensity(15, -5, "legacy_table"); })},
        {"15", "550", "no_such_method",
         T("GPL density calculation error: ") + EngineError([] { LiquidDensity(15, 550, "no_such_method"); })},
    };
    // Every refusal leaves both the output and the memo line empty.
    for (const Case &c : cases) {
        const TTestBenchOutcome r = RunGplDensityTest(c.ti, c.dens, c.method);
        EXPECT_EQ(r.Message, c.message) << c.ti << " " << c.dens;
        EXPECT_TRUE(r.Output.isEmpty());
        EXPECT_TRUE(r.MemoLine.isEmpty());
    }
    // The engine's reasons are there, not only the prefix.
    EXPECT_GT(cases[4].message.size(), T("GPL density calculation error: ").size());
}

TEST_F(TestBench, PressureGivesTheEnginesValues)
{
    // Pure propane on a molar basis with the default gas method.
    const QString propane = AddGplProduct("Propane", "GPL", "0", "100", "molar");
    // A padded, lower-case type still gives a product the pressure test accepts, here with the
    // peng_robinson method and a 50% isobutane share.
    const QString pr = AddGplProduct("Mix PR", " gpl ", "60", "40", "massic", "peng_robinson", "50");
    // The composition text passed in is copied into the memo line as given. The output is
    // GasPressure formatted to four decimals: about 8.5938 bar absolute for propane at 20 degrees.
    const TTestBenchOutcome r = RunGasPressureTest(propane, "20", "molar L: B=0% n/i; P=100%");
    ASSERT_TRUE(r.Ok()) << r.Message.toStdString();
    EXPECT_EQ(r.Output, FormatFloat(GasPressure(propane, 20), 4));
    EXPECT_NEAR(r.Output.toDouble(), 8.5938, 1e-4);
    EXPECT_EQ(r.MemoLine, "FazaGazPres: ProductId=" + propane
                              + ", T=20 deg C, composition molar L: B=0% n/i; P=100%, Pabs=" + r.Output + " bar");
    // An empty composition text is accepted, since only the id and temperature are checked.
    const TTestBenchOutcome p = RunGasPressureTest(pr, "12.5", "");
    ASSERT_TRUE(p.Ok()) << p.Message.toStdString();
    EXPECT_EQ(p.Output, FormatFloat(GasPressure(pr, 12.5), 4));

    // A blank or whitespace id asks for a product, and bad temperatures are refused by the bench.
    // The 80-degree mix and the unknown id 999 reach the engine, whose exception text follows the
    // prefix.
    struct Case {
        QString id;
        const char *temp;
        QString message;
    } cases[] = {
        {"", "15", T("Selecteaza un produs GPL.")},
        {"  ", "15", T("Selecteaza un produs GPL.")},
        {propane, "", T("Temperatura trebuie sa fie o valoare numerica.")},
        {propane, "cald", T("Temperatura trebuie sa fie o valoare numerica.")},
        {pr, "80", T("FazaGazPres test error: ") + EngineError([&] { GasPressure(pr, 80); })},
        {"999", "15", T("FazaGazPres test error: ") + EngineError([] { GasPressure("999", 15); })},
    };
    for (const Case &c : cases) {
        const TTestBenchOutcome f = RunGasPressureTest(c.id, c.temp, "");
        EXPECT_EQ(f.Message, c.message) << c.id.toStdString() << " " << c.temp;
        EXPECT_TRUE(f.Output.isEmpty());
    }
}

TEST_F(TestBench, ProductListAndComposition)
{
    // The shipped database has no GPL product to start with.
    EXPECT_TRUE(GplProductItems().isEmpty());
    const QString b = AddGplProduct("beta", " gpl", "30", "70", "  ");
    const QString a = AddGplProduct("Alpha", "GPL", "60", "40", "molar", "peng_robinson", "25");
    AddGplProduct("Water", "Liquid", "", "", "");
    // Beta was added first but Alpha comes first, and Water is left out because its type is
    // Liquid. Each item is id, name, basis with "lichid", butane with its n/i split, then propane.
    EXPECT_EQ(GplProductItems(),
              QStringList({a + " | Alpha | molar lichid | Butan=60% (n/i 75/25) | Propan=40%",
                           b + " | beta | massic lichid | Butan=30% (n/i 50/50) | Propan=70%"}));
    EXPECT_EQ(GplProductComposition(b), "massic L: B=30% n/i; P=70%");
    // An id that is SQL text, like an empty id, gives an empty composition instead of an error.
    EXPECT_EQ(GplProductComposition("'; DROP TABLE products; --"), "");
    EXPECT_EQ(GplProductComposition(""), "");
    EXPECT_EQ(GplProductItems().size(), 2);
}

TEST_F(TestBench, OpenMeteoThroughTheEnginesCache)
{
    // Replies are used in order: the first request gets 3.456 and the second gets -7.1.
    server.setReplies({{200, "OK", TempReply(3.456)}, {200, "OK", TempReply(-7.1)}});
    // A reading the read cycle made for the same place serves the bench.
    EXPECT_DOUBLE_EQ(OpenMeteoTemp(44.4268, 26.1025), 3.456);
    // In the C locale, "26,1025" parses to the same place the read cycle just asked for. The
    // cached reading answers and no second request is made.
    const TTestBenchOutcome cached = RunOpenMeteoTest("44.4268", "26,1025");
    ASSERT_TRUE(cached.Ok()) << cached.Message.toStdString();
    EXPECT_EQ(cached.Output, "3.46");
    EXPECT_EQ(cached.MemoLine, "OpenMeteoTemp: Latitudine=44.4268, Longitudine=26.1025, Temperatura=3.46 deg C");
    EXPECT_EQ(server.targets.size(), 1);

    // A different place misses the cache and takes the second queued reply.
    const TTestBenchOutcome other = RunOpenMeteoTest("45", "25");
    ASSERT_TRUE(other.Ok()) << other.Message.toStdString();
    EXPECT_EQ(other.Output, "-7.10");
    EXPECT_EQ(server.targets.size(), 2);
    EXPECT_TRUE(server.targets.last().startsWith("/v1/forecast?latitude=45&longitude=25&"));

    struct Case {
        const char *lat, *lon;
        QString message;
    } cases[] = {
        {"", "26", T("Latitudinea trebuie sa fie o valoare numerica.")},
        {"nord", "26", T("Latitudinea trebuie sa fie o valoare numerica.")},
        {"44", "", T("Longitudinea trebuie sa fie o valoare numerica.")},
        {"95", "26", T("Open-Meteo temperature test error: ") + "OpenMeteoTemp: Latitudine invalida. Valoarea trebuie sa "
                     "fie intre -90 si 90."},
        {"44", "-181", T("Open-Meteo temperature test error: ") + "OpenMeteoTemp: Longitudine invalida. Valoarea trebuie "
                       "sa fie intre -180 si 180."},
    };
    // Each of these is refused before any request. The out-of-range cases carry the engine's own
    // range text after the prefix.
    for (const Case &c : cases)
        EXPECT_EQ(RunOpenMeteoTest(c.lat, c.lon).Message, c.message) << c.lat << " " << c.lon;
    EXPECT_EQ(server.targets.size(), 2); // refused before any request

    // For a 500 reply, only the start of the message is fixed: the prefix and the engine's status
    // text.
    server.setReply({500, "Internal Server Error", "oops"});
    const TTestBenchOutcome failed = RunOpenMeteoTest("10", "10");
    EXPECT_TRUE(failed.Message.startsWith(T("Open-Meteo temperature test error: ")
                                          + "OpenMeteoTemp: Open-Meteo request failed with HTTP status 500"))
        << failed.Message.toStdString();
}

TEST_F(TestBench, CommaLocaleOutputs)
{
    // Under ro_RO, "15.5" is still accepted. The output and the memo line use a comma and no dot.
    QLocale::setDefault(QLocale(QStringLiteral("ro_RO")));
    const TTestBenchOutcome r = RunGplDensityTest("15.5", "550,5", "api_15c");
    ASSERT_TRUE(r.Ok()) << r.Message.toStdString();
    EXPECT_EQ(r.Output, FormatFloat(LiquidDensity(15.5, 550.5, "api_15c"), 3));
    EXPECT_TRUE(r.Output.contains(',') && !r.Output.contains('.')) << r.Output.toStdString();
    EXPECT_TRUE(r.MemoLine.startsWith("calculDensNowGPL: Ti=15,5, dens15C=550,5, method=api_15c, densNow="));
}

// ---- the legacy RTU read ------------------------------------------------------------

TEST_F(TestBench, LegacyReadInTheWindowWithinItsTimeOut)
{
    // A missing port fails at once, long before the time-out.
    TcpTimeoutMs = 20000;
    // The default legacy port is /dev/ttyS3. Below, it is pointed at a path in the work directory
    // where no device exists, so opening fails at once.
    Open();
    EXPECT_EQ(form->LegacyPort, "/dev/ttyS3");
    form->LegacyPort = QDir(work.path()).filePath("ttyS3");
    QElapsedTimer t;
    t.start();
    Click("Button2");
    // Must end in under half of the 20000 time-out set above, showing the failure does not wait
    // for it.
    EXPECT_LT(t.elapsed(), 10000);
    EXPECT_EQ(MemoLines(), QStringList{kReadError});
    // The read reports through Memo2 with kReadError alone and shows no message box.
    EXPECT_TRUE(messages.isEmpty());
}

// The bench and the read cycle never share a line: a port that one master
// holds cannot be opened by the other.
TEST_F(TestBench, HeldPortIsNotShared)
{
    // The pty pair needs socat, so the test is skipped where it is missing.
    if (!modbuspeers::SocatAvailable())
        GTEST_SKIP() << modbuspeers::kNoSocat;
    QString error;
    modbuspeers::PtyPair pty;
    ASSERT_TRUE(pty.start(error)) << error.toStdString();
    // Opening end b here plays the other master. The read below, on the same end, must then fail
    // at connect.
    QSerialPort held(pty.b());
    ASSERT_TRUE(held.open(QIODevice::ReadWrite)) << held.errorString().toStdString();
    QString text;
    ReadModbusRtuDetailed(text, error, pty.b(), "19200", "8", "None", "1", "0", "0", 247, 17, 1, "INTEGER");
    EXPECT_EQ(text, kReadError);
    EXPECT_TRUE(error.startsWith("Serial connect error: cannot open")) << error.toStdString();
}

// ---- the window -----------------------------------------------------------------------

TEST_F(TestBench, WindowWritesResultsAndMemoLines)
{
    const QString propane = AddGplProduct("Propane", "GPL", "0", "100", "molar");
    server.setReply({200, "OK", TempReply(21.5)});
    Open();
    // The window opens with 15, 550 and legacy_table filled in, and the result field is read-only.
    EXPECT_EQ(Text("EditGPLTi"), "15");
    EXPECT_EQ(Text("EditGPLDens15C"), "550");
    EXPECT_EQ(Find<QComboBox>("ComboGPLMethod")->currentText(), "legacy_table");
    EXPECT_TRUE(Find<QLineEdit>("EditGPLDensNow")->isReadOnly());

    Click("ButtonGPLCalc");
    EXPECT_EQ(Text("EditGPLDensNow"), FormatFloat(LiquidDensity(15, 550, "legacy_table"), 3));
    ASSERT_EQ(MemoLines().size(), 1);
    EXPECT_TRUE(MemoLines().at(0).startsWith("calculDensNowGPL: Ti="));

    // While the request waits the button is off and the cursor busy.
    bool offWhileWaiting = false, busyWhileWaiting = false;
    // A zero-delay timer can only fire during the click if the request waits in an event loop. It
    // records the button state and the override cursor at that moment.
    QTimer::singleShot(0, [&] {
        offWhileWaiting = !form->ButtonOpenMeteoTemp->isEnabled();
        busyWhileWaiting = QApplication::overrideCursor() != nullptr;
    });
    Click("ButtonOpenMeteoTemp");
    EXPECT_TRUE(offWhileWaiting);
    EXPECT_TRUE(busyWhileWaiting);
    // Afterwards the button is enabled again, the cursor is restored, and 21.5 is shown with two
    // decimals.
    EXPECT_EQ(Text("EditMeteoTemp"), "21.50");
    EXPECT_TRUE(Find<QPushButton>("ButtonOpenMeteoTemp")->isEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // On opening, the composition shows the only product, which the combo has selected.
    EXPECT_EQ(Text("EditFazaGazComposition"), "molar L: B=0% n/i; P=100%");
    Type("EditFazaGazTemp", "20");
    Click("ButtonFazaGazPres");
    EXPECT_EQ(Text("EditFazaGazPressure"), FormatFloat(GasPressure(propane, 20), 4));

    // Button1 adds "7" as the fourth memo line, after the three calculation lines.
    Click("Button1");
    const QStringList lines = MemoLines();
    ASSERT_EQ(lines.size(), 4);
    EXPECT_TRUE(lines.at(1).startsWith("OpenMeteoTemp: Latitudine=44.4268"));
    EXPECT_TRUE(lines.at(2).startsWith("FazaGazPres: ProductId=" + propane + ", T=20 deg C"));
    EXPECT_EQ(lines.at(3), "7");
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();

    // A refused input leaves the results as they were.
    Type("EditGPLTi", "abc");
    // Both refusals only add messages: the earlier results stay, no memo line is added, and the
    // button is enabled again after the engine error.
    Click("ButtonGPLCalc");
    Type("EditMeteoLat", "95");
    Click("ButtonOpenMeteoTemp");
    EXPECT_EQ(messages,
              QStringList({T("Ti must be a numeric value."),
                           T("Open-Meteo temperature test error: ") + "OpenMeteoTemp: Latitudine invalida. Valoarea trebuie "
                           "sa fie intre -90 si 90."}));
    EXPECT_EQ(Text("EditGPLDensNow"), FormatFloat(LiquidDensity(15, 550, "legacy_table"), 3));
    EXPECT_EQ(Text("EditMeteoTemp"), "21.50");
    EXPECT_TRUE(Find<QPushButton>("ButtonOpenMeteoTemp")->isEnabled());
    EXPECT_EQ(MemoLines().size(), 4);
}

TEST_F(TestBench, EachShowingReloadsTheProducts)
{
    Open();
    // No GPL product exists yet, so the combo is empty and the pressure button asks for a product.
    EXPECT_EQ(Find<QComboBox>("ComboFazaGazProduct")->count(), 0);
    EXPECT_EQ(Text("EditFazaGazComposition"), "");
    Click("ButtonFazaGazPres");
    EXPECT_EQ(messages, QStringList{T("Selecteaza un produs GPL.")});

    form->hide();
    // Products are added while the window is hidden. Showing it again reloads them, with A first
    // although B was added first.
    const QString b = AddGplProduct("B", "GPL", "50", "50", "");
    const QString a = AddGplProduct("A", "GPL", "20", "80", "molar");
    form->show();
    QApplication::processEvents();
    auto *combo = Find<QComboBox>("ComboFazaGazProduct");
    ASSERT_EQ(combo->count(), 2);
    EXPECT_EQ(form->SelectedGplProductId(), a);
    EXPECT_EQ(Text("EditFazaGazComposition"), "molar L: B=20% n/i; P=80%");
    combo->setCurrentIndex(1);
    EXPECT_EQ(form->SelectedGplProductId(), b);
    EXPECT_EQ(Text("EditFazaGazComposition"), "massic L: B=50% n/i; P=50%");
    // Shown again: the first product again.
    form->hide();
    form->show();
    QApplication::processEvents();
    EXPECT_EQ(form->SelectedGplProductId(), a);
}

// ---- layout, at each text size and language ---------------------------------------------

class TestBenchLayout : public TestBench, public ::testing::WithParamInterface<std::tuple<std::string, int>> {
protected:
    void SetUp() override
    {
        TestBench::SetUp();
        // The parameter gives the language and text size applied on top of the base setup.
        // TearDown restores the size only after the base TearDown.
        layoutfixture::UseTextSize(QString::fromStdString(std::get<0>(GetParam())), std::get<1>(GetParam()));
    }
    void TearDown() override
    {
        TestBench::TearDown();
        layoutfixture::RestoreTextSize();
    }
    void Settle() { layoutfixture::Settle(300, 50); }
};

TEST_P(TestBenchLayout, GroupsOnPagesAndCalculationsShown)
{
    const QString propane = AddGplProduct("Propane", "GPL", "0", "100", "molar");
    server.setReply({200, "OK", TempReply(4.25)});
    Open();
    Settle();
    auto *pages = Find<QTabWidget>("UiTestPages");
    ASSERT_NE(pages, nullptr);
    // Four pages: one for each calculator group, then diagnostics.
    ASSERT_EQ(pages->count(), 4);
    EXPECT_EQ(pages->currentIndex(), 0);
    const struct {
        const char *group, *title;
    } groups[] = {{"GroupBoxGPLDensity", "GPL density calculator"},
                  {"GroupBoxOpenMeteo", "Open-Meteo temperature test"},
                  {"GroupBoxFazaGazPres", "FazaGazPres liquid-vapour pressure test"}};
    for (int i = 0; i < 3; ++i) {
        auto *g = Find<QGroupBox>(groups[i].group);
        EXPECT_EQ(g->parentWidget(), pages->widget(i)) << groups[i].group;
        // The tab names the group; the group does not repeat it below the tab.
        EXPECT_EQ(pages->tabText(i), TranslateUiText(QString::fromLatin1(groups[i].title)));
        EXPECT_TRUE(g->title().isEmpty()) << groups[i].group;
    }
    EXPECT_EQ(pages->tabText(3), TranslateUiText("ui.diagnostics"));
    // The diagnostics page holds both memos, the preview group and the two buttons.
    for (const char *n : {"Memo1", "Memo2", "GroupBox1", "Button1", "Button2"})
        EXPECT_EQ(Find<QWidget>(n)->parentWidget(), pages->widget(3)) << n;
    EXPECT_EQ(Find<QLabel>("TMSFNCHTMLText1")->parentWidget(), Find<QWidget>("GroupBox1"));
    EXPECT_EQ(Find<QPushButton>("Button2")->text(), TranslateUiText("ui.legacy.modbus"));
    EXPECT_EQ(Find<QGroupBox>("GroupBox1")->title(), TranslateUiText("ui.html.preview"));
    // The close footer stays on the form; nothing else is left there.
    for (QWidget *c : UiChildControls(form.get()))
        EXPECT_TRUE(c == pages || c->objectName() == "UiCommandFooter") << c->objectName().toStdString();
    ASSERT_NE(form->findChild<QWidget *>("UiCommandFooter"), nullptr);

    // Every calculator field lies inside its group.
    for (const char *n : {"EditGPLTi", "EditGPLDens15C", "EditGPLDensNow", "ComboGPLMethod", "ButtonGPLCalc",
                          "EditMeteoLat", "EditMeteoLon", "EditMeteoTemp", "ButtonOpenMeteoTemp",
                          "ComboFazaGazProduct", "EditFazaGazTemp", "EditFazaGazPressure", "EditFazaGazComposition",
                          "ButtonFazaGazPres"}) {
        // Each field's geometry must fit inside its parent's rectangle, so no field is cut off at
        // the larger text size.
        QWidget *w = Find<QWidget>(n);
        const QRect r = w->geometry();
        EXPECT_TRUE(w->parentWidget()->rect().contains(r)) << n;
    }

    // A second pass moves nothing.
    const QRect memo = Find<QWidget>("Memo2")->geometry();
    // Applying the layout again must not add a second tab widget, move Memo2 or change its page.
    ApplyFormLayout(form.get());
    EXPECT_EQ(form->findChildren<QTabWidget *>("UiTestPages").size(), 1);
    EXPECT_EQ(Find<QWidget>("Memo2")->geometry(), memo);
    EXPECT_EQ(Find<QWidget>("Memo2")->parentWidget(), pages->widget(3));

    // Pictures are taken only when the directory is set, but the calculations and checks run
    // either way.
    Shot("start", "EditGPLTi");
    Click("ButtonGPLCalc");
    Shot("density", "EditGPLTi");
    Click("ButtonOpenMeteoTemp");
    Shot("meteo", "EditMeteoTemp");
    Click("ButtonFazaGazPres");
    Shot("pressure", "EditFazaGazPressure");
    Click("Button1");
    Shot("diagnostics", "Memo2");
    EXPECT_EQ(MemoLines().size(), 4);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();

    // ShotMessage returns without running its action when no directory is set, so these refusals
    // are not run then.
    ShotMessage("message-input", [&] {
        Type("EditGPLTi", "abc");
        Click("ButtonGPLCalc");
    });
    ShotMessage("message-engine", [&] {
        Type("EditMeteoLat", "95");
        Click("ButtonOpenMeteoTemp");
    });
}

// Four instances, English and Romanian at sizes 100 and 175, named like en_175.
INSTANTIATE_TEST_SUITE_P(LanguagesAndSizes, TestBenchLayout,
                         ::testing::Combine(::testing::Values(std::string("en"), std::string("ro")),
                                            ::testing::Values(100, 175)),
                         [](const auto &info) {
                             return std::get<0>(info.param) + "_" + std::to_string(std::get<1>(info.param));
                         });

// ---- the main window's command ----------------------------------------------------------

TEST_F(TestBench, CommandAndStartupForm)
{
    InstallServicesCommands();
    EXPECT_TRUE(HasMainWindowCommand("Test"));
    ASSERT_TRUE(HasStartupFormFactory(TStartupForm::Test));
    // Any earlier FormTest is deleted so CreateStartupForm must make a new one, which starts
    // hidden.
    delete FormTest;
    FormTest = nullptr;
    CreateStartupForm(TStartupForm::Test);
    ASSERT_NE(FormTest, nullptr);
    EXPECT_FALSE(FormTest->isVisible());

    // The read cycle is enabled before the main window is built, so Timer1 can be running when the
    // bench opens.
    AutoReadEnabled = true;
    auto main = std::make_unique<TForm1>();
    Form1 = main.get();
    main->show();
    QApplication::processEvents();
    // The Test command stays hidden until service mode is on and the menu is applied.
    EXPECT_FALSE(main->Test->isVisible());
    ServiceModeActive = true;
    main->ApplyServiceModeMenu();
    EXPECT_TRUE(main->Test->isVisible() && main->Test->isEnabled());

    bool shown = false, reading = false;
    // Runs once FormTest is the active modal widget. It records that the window and the timer were
    // active, then rejects the window so trigger() returns.
    testsupport::WhenModal([] { return FormTest; }, [&] {
        shown = QApplication::activeModalWidget() == FormTest;
        reading = main->Timer1->isActive();
        FormTest->reject();
    });
    main->Test->trigger();
    EXPECT_TRUE(shown);
    EXPECT_TRUE(reading);

    // The main window is destroyed before FormTest. The globals, command and factory are then
    // undone so later tests start from the defaults.
    main.reset();
    Form1 = nullptr;
    delete FormTest;
    FormTest = nullptr;
    UnregisterMainWindowCommand("Test");
    SetStartupFormFactory(TStartupForm::Test, nullptr);
    ServiceModeActive = false;
    AutoReadEnabled = false;
}
