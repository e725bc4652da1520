// Reading a PR device's parameters into indicator settings: the 4179B over
// a socat pseudo-terminal pair (answers, late answers, a device that falls
// silent, a cancel), and the rules of the other models through a reader that
// decodes a register image as the RTU read does.
#include "PRPeer.h"
#include "TestSupport.h"
#include "UnitModbusRead.h"
#include "UnitPR4179BCatalog.h"
#include "UnitPRIndicators.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLocale>

using namespace prpeer;

namespace {

// Converts to std::string so gtest can compare QString results with string literals and print them
// readably on failure.
std::string S(const QString &s) { return s.toStdString(); }

// Reads the register image the way the RTU read renders a reply.
class TImageReader : public TPRSetupReader {
public:
    explicit TImageReader(Registers r) : regs(std::move(r)) {}
    // Used in place of the serial reader: each read takes `count` words from the image, starting
    // at `first`, and runs them through DecodeModbusData as the RTU read renders a reply. A decode
    // failure returns false with "cannot decode", so derivation errors can be told apart from read
    // errors.
    bool ReadRegisterText(const TPRNetworkDevice &, quint16 first, quint16 count, const QString &dataType,
                          QString &valueText, QString &errorText) override
    {
        // Only the first address of each read is logged, in call order, so a test can check which
        // reads happened or that none did.
        addresses << first;
        QByteArray data;
        for (quint16 i = 0; i < count; ++i) {
            // Registers that the image does not hold read as 0, so a model's table rows always
            // decode, even where the image was built for another model.
            const quint16 w = regs.value(quint16(first + i), 0);
            // High byte first, then low byte, as a Modbus register is sent: 0x1234 becomes 0x12,
            // 0x34.
            data.append(char(w >> 8));
            data.append(char(w & 0xFF));
        }
        if (!DecodeModbusData(data, count, dataType, true, valueText)) {
            errorText = QStringLiteral("cannot decode");
            return false;
        }
        return true;
    }
    Registers regs;
    QList<int> addresses;
};

// One row of a register table: parameter name, first register, size in registers and the type text
// used for decoding.
struct TMapRow {
    const char *name;
    int address, size;
    const char *type;
};

// Register tables of a model as the catalog migrations write them.
void AddModel(const QString &model, const std::vector<TMapRow> &config, const std::vector<TMapRow> &process,
              const QStringList &units = {})
{
    QStringList sql;
    // Table names are the model name with a suffix, so model "4511" gets the table
    // "4511config-par-list".
    const QString c = SqlIdent(model + QStringLiteral("config-par-list"));
    const QString p = SqlIdent(model + QStringLiteral("process-par-list"));
    const QString u = SqlIdent(model + QStringLiteral("display-units"));
    sql << QStringLiteral("CREATE TABLE ") + c
               + QStringLiteral(" (category TEXT,parameter_name TEXT,modbus_address TEXT,register_size TEXT,"
                                "read_access TEXT,type TEXT,description TEXT,`values` TEXT)")
        << QStringLiteral("CREATE TABLE ") + p
               + QStringLiteral(" (name TEXT,register_address TEXT,size TEXT,read_access TEXT,type TEXT,"
                                "description TEXT,`values` TEXT)")
        << QStringLiteral("CREATE TABLE ") + u + QStringLiteral(" (id TEXT,unit TEXT)");
    // Only name, address, size and type are filled in; the other columns stay NULL. Address and
    // size go in quoted because every column is TEXT.
    for (const TMapRow &r : config)
        sql << QStringLiteral("INSERT INTO %1 (parameter_name,modbus_address,register_size,type) VALUES(%2,'%3','%4',%5)")
                   .arg(c, SqlQuote(QString::fromUtf8(r.name)))
                   .arg(r.address)
                   .arg(r.size)
                   .arg(SqlQuote(QString::fromUtf8(r.type)));
    for (const TMapRow &r : process)
        sql << QStringLiteral("INSERT INTO %1 (name,register_address,size,type) VALUES(%2,'%3','%4',%5)")
                   .arg(p, SqlQuote(QString::fromUtf8(r.name)))
                   .arg(r.address)
                   .arg(r.size)
                   .arg(SqlQuote(QString::fromUtf8(r.type)));
    // Unit ids are list positions, so for 4511 unit code 0 is "°C" and code 1 is "bar".
    for (int i = 0; i < units.size(); ++i)
        sql << QStringLiteral("INSERT INTO %1 VALUES('%2',%3)").arg(u).arg(i).arg(SqlQuote(units.at(i)));
    QString error;
    // An ASSERT in this void helper only returns from the helper; the calling test goes on with
    // the models added so far.
    ASSERT_TRUE(DbExecBatch(sql, error)) << S(error);
}

class PRSetupTest : public testsupport::ShippedDbTest {
protected:
    // Every test starts with the 4179B catalog installed. The default locale is process-wide, so
    // it is put back to C after the locale loop changes it.
    void SetUp() override { InstallPr4179BCatalog(); }
    void TearDown() override { QLocale::setDefault(QLocale::c()); }
};

// Runs the thread as the window does: start, poll every 100 ms, wait.
QStringList RunThread(TPRSetupThread &thread, const std::function<void(const QString &)> &onProgress = nullptr)
{
    // Records each new progress text once; consecutive repeats and empty texts are dropped. A text
    // that lasts less than one 100 ms poll can be missed. Text set after the last poll is not
    // collected either, so callers read GetProgressText again at the end.
    QStringList seen;
    thread.start();
    while (!thread.wait(100)) {
        const QString p = thread.GetProgressText();
        if (!p.isEmpty() && (seen.isEmpty() || seen.last() != p)) {
            seen << p;
            if (onProgress)
                onProgress(p);
        }
    }
    return seen;
}

// Settings expected from the unchanged Pr4179B image: display range 0..100, so Factor is the span
// 100 and Offset is the low end 0. The value is a two-register FLOAT at 1003.
void ExpectPressureGauge(const TPRIndicatorSettings &s)
{
    EXPECT_EQ(s.Channel, 1);
    EXPECT_EQ(S(s.Title), "PT-101");
    EXPECT_EQ(S(s.UnitText), "bar");
    EXPECT_EQ(s.Decimals, 1);
    EXPECT_EQ(s.Address, 1003);
    EXPECT_EQ(s.Size, 2);
    EXPECT_EQ(S(s.DataFormat), "FLOAT");
    EXPECT_EQ(s.Mask, 0);
    EXPECT_DOUBLE_EQ(s.MinValue, 0);
    EXPECT_DOUBLE_EQ(s.MaxValue, 100);
    EXPECT_DOUBLE_EQ(s.Factor, 100);
    EXPECT_DOUBLE_EQ(s.Offset, 0);
}

} // namespace

// The 4179B lists no display value: its relative input, scaled by the span
// of the display range, is what the dashboard shows.
TEST_F(PRSetupTest, Reads4179BOverTheSerialLineInEveryLocale)
{
    if (!modbuspeers::SocatAvailable())
        GTEST_SKIP() << modbuspeers::kNoSocat;
    // The same read runs in the C locale and in German, whose decimal comma must not change how
    // register values are parsed.
    for (const QLocale &locale : {QLocale::c(), QLocale(QLocale::German, QLocale::Germany)}) {
        SCOPED_TRACE(S(locale.name()));
        QLocale::setDefault(locale);
        modbuspeers::PtyPair pty;
        QString error;
        ASSERT_TRUE(pty.start(error)) << S(error);
        // The scripted peer answers on one end of the pty pair from the 4179B image, and the
        // thread reads through the other end.
        modbuspeers::ScriptedRtuPeer peer(pty.a(), Serve(Pr4179B()));
        ASSERT_TRUE(peer.ok());
        TPRSetupThread thread(Device(pty.b()), std::make_unique<TPRSetupReader>());
        EXPECT_EQ(thread.stackSize(), 4u * 1024 * 1024);
        const QStringList progress = RunThread(thread);
        ASSERT_TRUE(thread.Succeeded) << S(thread.ErrorText);
        EXPECT_TRUE(thread.ErrorText.isEmpty());
        ASSERT_EQ(thread.Settings.size(), 1);
        ExpectPressureGauge(thread.Settings.first());
        EXPECT_EQ(S(thread.GetProgressText()), "Channel 1 | DISPLAY VALUE [1003]");
        // Version, tag, unit, decimal point, range, then the value register.
        QList<int> asked;
        // In an RTU request, bytes 2 and 3 follow the slave address and function code and hold the
        // start register, high byte first.
        for (const QByteArray &r : peer.log().requests())
            asked << ((quint8(r.at(2)) << 8) | quint8(r.at(3)));
        // The order expected here is: version 1, tag 46, unit 23, decimal point 24, display low
        // 25, display high 26, then the value register 1003.
        EXPECT_EQ(asked, (QList<int>{1, 46, 23, 24, 25, 26, 1003}));
        // At most one distinct progress text per read, seven in all.
        EXPECT_LE(progress.size(), 7);
    }
}

TEST_F(PRSetupTest, CancelDuringAReadEndsWithTheCancelTextAndNoSettings)
{
    if (!modbuspeers::SocatAvailable())
        GTEST_SKIP() << modbuspeers::kNoSocat;
    modbuspeers::PtyPair pty;
    QString error;
    ASSERT_TRUE(pty.start(error)) << S(error);
    modbuspeers::ScriptedRtuPeer peer(pty.a(), Serve(Pr4179B(), {-1, 400}));
    ASSERT_TRUE(peer.ok());
    TPRSetupThread thread(Device(pty.b()), std::make_unique<TPRSetupReader>());
    QElapsedTimer clock;
    bool cancelled = false;
    // Cancel is called from the polling thread while the worker is blocked in the tag read.
    RunThread(thread, [&](const QString &p) {
        // Cancel while the tag is being read.
        if (!cancelled && p.contains(QStringLiteral("TAG TEXT"))) {
            thread.Cancel();
            cancelled = true;
            clock.start();
        }
    });
    ASSERT_TRUE(cancelled);
    // The clock starts at Cancel, so this limits how long a pending read may hold up the cancel.
    EXPECT_LT(clock.elapsed(), 3000);
    EXPECT_FALSE(thread.Succeeded);
    EXPECT_EQ(S(thread.ErrorText), "PR parameter reading cancelled.");
    EXPECT_TRUE(thread.Settings.isEmpty());
    // Version, tag and at most one more request reach the peer, so no further reads are started
    // once the cancel is seen.
    EXPECT_LE(peer.log().count(), 3);
}

// Version, tag and unit come back; the decimal point is answered wrongly or
// not at all. No wrong answer becomes a setting.
TEST_F(PRSetupTest, FaultyAnswersEndWithTheReadFailureWithinTheTimeOuts)
{
    if (!modbuspeers::SocatAvailable())
        GTEST_SKIP() << modbuspeers::kNoSocat;
    // A 300 ms timeout keeps every faulty read well inside the 5 s bound checked below.
    modbuspeers::ScopedValue<std::atomic<int>> timeout(TcpTimeoutMs, 300);
    using Fault = std::function<QByteArray(const QByteArray &good)>;
    const struct {
        const char *name;
        Fault fault;
    } faults[] = {
        {"silent", [](const QByteArray &) { return QByteArray(); }},
        {"another slave", [](const QByteArray &g) { QByteArray r = g.left(g.size() - 2); r[0] = 2; return modbuspeers::WithCrc(r); }},
        {"bad CRC", [](const QByteArray &g) { QByteArray r = g; r[r.size() - 1] = char(r.at(r.size() - 1) ^ 0x55); return r; }},
        {"cut short", [](const QByteArray &g) { return g.left(4); }},
        {"exception", [](const QByteArray &) { return modbuspeers::WithCrc(QByteArray::fromHex("018302")); }},
        {"garbage", [](const QByteArray &) { return QByteArray::fromHex("ffffffffffffff"); }},
    };
    for (const auto &f : faults) {
        SCOPED_TRACE(f.name);
        modbuspeers::PtyPair pty;
        QString error;
        ASSERT_TRUE(pty.start(error)) << S(error);
        const Registers regs = Pr4179B();
        modbuspeers::ScriptedRtuPeer peer(pty.a(), [&](const QByteArray &request, int index) {
            const QByteArray good = Answer(request, regs);
            // The first three requests (version, tag, unit) get good answers. The fourth, the
            // decimal point at register 24, gets the fault.
            return modbuspeers::ScriptedReply{index < 3 ? good : f.fault(good), 0};
        });
        ASSERT_TRUE(peer.ok());
        TPRSetupThread thread(Device(pty.b()), std::make_unique<TPRSetupReader>());
        QElapsedTimer clock;
        clock.start();
        RunThread(thread);
        EXPECT_LT(clock.elapsed(), 5000);
        EXPECT_FALSE(thread.Succeeded);
        EXPECT_TRUE(thread.Settings.isEmpty());
        // The failure text joins channel, parameter name with its address, port, slave address and
        // the generic hint, separated by " | ". Every fault ends in this same text.
        EXPECT_EQ(S(thread.ErrorText),
                  S(QStringLiteral("Channel 1 | DECIMAL POINT [24] | ") + pty.b()
                    + QStringLiteral(" | Slave address 1 | RTU parameter read failed. Check the serial port, slave "
                                     "address, serial settings and wiring.")));
    }
}

// Freed while running: the destructor cancels and waits, never leaving a
// running thread behind.
TEST_F(PRSetupTest, FreedWhileRunningCancelsAndWaits)
{
    if (!modbuspeers::SocatAvailable())
        GTEST_SKIP() << modbuspeers::kNoSocat;
    modbuspeers::PtyPair pty;
    QString error;
    ASSERT_TRUE(pty.start(error)) << S(error);
    modbuspeers::ScriptedRtuPeer peer(pty.a(), Serve(Pr4179B(), {-1, 300}));
    // The thread is held in a unique_ptr so that reset() runs the destructor while a read is still
    // in progress.
    auto thread = std::make_unique<TPRSetupThread>(Device(pty.b()), std::make_unique<TPRSetupReader>());
    thread->start();
    // Waits until at least one reply has been sent, so the thread is past its start and inside the
    // read sequence when it is freed.
    ASSERT_TRUE(peer.waitForReplies(1, 5000));
    QElapsedTimer clock;
    clock.start();
    // The destructor must cancel and join within 3 s, despite the peer's slow replies.
    thread.reset();
    EXPECT_LT(clock.elapsed(), 3000);
}

// The derivation rules, on register images decoded as the RTU read does.
TEST_F(PRSetupTest, DerivationRulesAndTheirFailures)
{
    // Configuration rows shared by 4511 and 4131. The register numbers match the 4179B image, so
    // Pr4179B() can feed these models too.
    const std::vector<TMapRow> general = {{"DEVICE VERSION", 1, 1, "UNSIGNED INTEGER"},
                                          {"DISPLAY UNIT", 23, 1, "UNSIGNED INTEGER"},
                                          {"DECIMAL POINT", 24, 1, "UNSIGNED INTEGER"},
                                          {"DISPLAY LOW", 25, 1, "INTEGER"},
                                          {"DISPLAY HIGH", 26, 1, "INTEGER"},
                                          {"TAG TEXT", 46, 3, "ASCII CHAR"}};
    // A model with a display value of its own, a two-channel current model,
    // a temperature model without output limits.
    AddModel(QStringLiteral("4511"), general, {{"DISPLAY VALUE", 1000, 1, "INTEGER"}},
             {QStringLiteral("°C"), QStringLiteral("bar")});
    // 9106 maps only a version and two display values, with no tag, unit, range or decimal rows.
    AddModel(QStringLiteral("9106"), {{"DEVICE VERSION", 1, 1, "UNSIGNED INTEGER"}},
             {{"DISPLAY VALUE 1", 1000, 1, "UNSIGNED INTEGER"}, {"DISPLAY VALUE 2", 1001, 1, "UNSIGNED INTEGER"}});
    std::vector<TMapRow> tc = general;
    tc.insert(tc.end(), {{"INPUT TYPE", 30, 1, "UNSIGNED INTEGER"}, {"TEMP UNIT", 31, 1, "UNSIGNED INTEGER"},
                         {"TEMP SENSOR TYPE", 32, 1, "UNSIGNED INTEGER"}, {"TC TYPE", 33, 1, "UNSIGNED INTEGER"}});
    AddModel(QStringLiteral("4131"), tc, {{"DISPLAY VALUE", 1000, 1, "INTEGER"}});
    AddModel(QStringLiteral("4998"), {{"TAG TEXT", 46, 3, "ASCII CHAR"}}, {{"DISPLAY VALUE", 1000, 1, "INTEGER"}});

    // Returns a copy of the image with the listed registers overwritten; the source image is left
    // as it is.
    auto with = [](Registers r, std::initializer_list<std::pair<quint16, quint16>> changes) {
        for (const auto &c : changes)
            r[c.first] = c.second;
        return r;
    };
    Registers tcRegs = with(Pr4179B(), {{30, 0}, {31, 1}, {32, 0}, {33, 3}});
    Registers twoChannels;
    // Tags for the two channels of 9106. The second is blank, so channel 2 falls back to the
    // device name with " [2]".
    PutTag(twoChannels, 10, "FT-1");
    PutTag(twoChannels, 13, "");

    struct Expect {
        int channel;
        const char *title, *unit;
        int decimals, address;
        double min, max, factor, offset;
    };
    // Worked numbers for the cases below. Low -500 and high 1500 with one decimal give -50..150,
    // Factor 200 (the span) and Offset -50. quint16(-500) wraps, and the INTEGER type reads it
    // back as -500. For 4511, which has a display value, Factor is 10^-decimals: 0.1 at one
    // decimal and 0.001 at three, where the same raw high gives 1.000 instead of 100.0.
    struct Case {
        const char *name, *model;
        Registers regs;
        const char *error; // null: success with `expect`
        std::vector<Expect> expect;
    } cases[] = {
        {"4179B", "4179B", Pr4179B(), nullptr, {{1, "PT-101", "bar", 1, 1003, 0, 100, 100, 0}}},
        {"4179B display range -50.0..150.0 is offset and span", "4179B", with(Pr4179B(), {{25, quint16(-500)}, {26, 1500}}),
         nullptr, {{1, "PT-101", "bar", 1, 1003, -50, 150, 200, -50}}},
        {"blank tag: the device name", "4179B", with(Pr4179B(), {{46, 0x2020}, {47, 0}, {48, 0}}), nullptr,
         {{1, "Tank pressure", "bar", 1, 1003, 0, 100, 100, 0}}},
        {"unit [blank] is no unit", "4179B", with(Pr4179B(), {{23, 71}}), nullptr,
         {{1, "PT-101", "", 1, 1003, 0, 100, 100, 0}}},
        {"unit 69 is a listed unit of the 4179B", "4179B", with(Pr4179B(), {{23, 69}}), nullptr,
         {{1, "PT-101", "V RMS", 1, 1003, 0, 100, 100, 0}}},
        {"unknown unit", "4179B", with(Pr4179B(), {{23, 72}}), "The device returned an unknown display unit.", {}},
        {"unit 69 without a table row is no unit", "4511", with(Pr4179B(), {{23, 69}}), nullptr,
         {{1, "PT-101", "", 1, 1000, 0, 100, 0.1, 0}}},
        {"decimal point 1: three decimals", "4511", with(Pr4179B(), {{24, 1}, {23, 1}}), nullptr,
         {{1, "PT-101", "bar", 3, 1000, 0, 1, 0.001, 0}}},
        {"decimal point code 4", "4179B", with(Pr4179B(), {{24, 4}}), "The device returned an invalid decimal-point code.",
         {}},
        {"equal display limits", "4179B", with(Pr4179B(), {{26, 0}}), "DISPLAY LOW and DISPLAY HIGH define a zero range.",
         {}},
        {"version code with a sign", "4179B", with(Pr4179B(), {{1, 0xFFFF}}), nullptr,
         {{1, "PT-101", "bar", 1, 1003, 0, 100, 100, 0}}},
        {"two channels", "9106", twoChannels, nullptr,
         {{1, "FT-1", "mA", 1, 1000, 0, 20, 0.1, 0}, {2, "Tank pressure [2]", "mA", 1, 1001, 0, 20, 0.1, 0}}},
        {"4131 thermocouple in °F", "4131", tcRegs, nullptr, {{1, "PT-101", "°F", 1, 1000, -292, 2501.6, 0.1, 0}}},
        {"4131 thermocouple type 13", "4131", with(tcRegs, {{33, 13}}),
         "The device returned an invalid parameter code: TC TYPE", {}},
        {"no device version", "4998", Pr4179B(), "PR parameter is missing from the register map: DEVICE VERSION", {}},
        {"no register map", "4100", Pr4179B(), "PR register map is unavailable.", {}},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        TPRNetworkDevice device = Device(QStringLiteral("/dev/ttyUSB0"));
        device.Model = QString::fromUtf8(c.model);
        TImageReader reader(c.regs);
        // Starts with one default entry, so the failure cases show that a failed read clears the
        // array.
        TPRIndicatorSettingsArray settings{TPRIndicatorSettings()};
        QString error;
        const bool ok = ReadPRIndicatorSettings(device, reader, settings, error);
        if (c.error) {
            EXPECT_FALSE(ok);
            EXPECT_EQ(S(error), c.error);
            EXPECT_TRUE(settings.isEmpty());
            continue;
        }
        ASSERT_TRUE(ok) << S(error);
        ASSERT_EQ(settings.size(), int(c.expect.size()));
        for (size_t i = 0; i < c.expect.size(); ++i) {
            const Expect &e = c.expect[i];
            const TPRIndicatorSettings &s = settings.at(int(i));
            EXPECT_EQ(s.Channel, e.channel);
            EXPECT_EQ(S(s.Title), e.title);
            EXPECT_EQ(S(s.UnitText), e.unit);
            EXPECT_EQ(s.Decimals, e.decimals);
            EXPECT_EQ(s.Address, e.address);
            // Values are compared with a tolerance because they come from dividing decoded
            // register values.
            EXPECT_NEAR(s.MinValue, e.min, 1e-9);
            EXPECT_NEAR(s.MaxValue, e.max, 1e-9);
            EXPECT_NEAR(s.Factor, e.factor, 1e-12);
            EXPECT_NEAR(s.Offset, e.offset, 1e-12);
        }
    }
}

// A reader that is cancelled refuses before touching the device.
TEST_F(PRSetupTest, CancelledReaderDoesNotRead)
{
    TImageReader reader(Pr4179B());
    // With the flag set before the call, ReadPRIndicatorSettings must fail without asking the
    // reader for any register.
    reader.Cancelled = true;
    TPRIndicatorSettingsArray settings;
    QString error;
    EXPECT_FALSE(ReadPRIndicatorSettings(Device(QStringLiteral("/dev/ttyUSB0")), reader, settings, error));
    EXPECT_EQ(S(error), "PR parameter reading cancelled.");
    EXPECT_TRUE(reader.addresses.isEmpty());
    TPRSetupReader serial;
    // The serial reader also checks the flag before any I/O, so even /dev/null is never read.
    serial.Cancelled = true;
    QString text;
    EXPECT_FALSE(serial.ReadRegisterText(Device(QStringLiteral("/dev/null")), 0, 1, QStringLiteral("INTEGER"), text, error));
    EXPECT_EQ(S(error), "PR parameter reading cancelled.");
}
