// The MODBUS tester window driven by its control names: the port list and
// ready texts, reads and writes against the libmodbus slave over TCP and a
// socat RTU pair with their log lines, the write confirmation, refused
// requests, a silent device, the layout in both languages and text sizes,
// and the main window's command with its service-mode and read-cycle rules.
// With KELVANTA_SCREENSHOT_DIR set, the window is saved there after a read
// and after a write.
#include "../app/DashboardFixture.h"
#include "../peers/ModbusPeers.h"
#include "TestSupport.h"
#include "Unit1.h"
#include "UnitModbusRead.h"
#include "UnitPlainMessage.h"
#include "UnitServicesCommands.h"
#include "LayoutFixture.h"
#include "UnitUiLanguage.h"
#include "UnitUiLayout.h"
#include "unitModbusTester.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace modbuspeers;

namespace {

// Expected texts go through the same translation as the window, so one assertion holds in every UI
// language the suite sets.
QString Tr(const char *text) { return TranslateUiText(QString::fromUtf8(text)); }

// Stands in for the user: every yes/no question is recorded and answered with `answer`, which is
// yes unless a test sets it to false to cancel a write. Plain messages are kept in `shown`.
class ScriptedPrompter : public IUserPrompter {
public:
    bool AskYesNo(const QString &caption, const QString &message) override
    {
        // Caption and message are joined with '|' so a test can check both with a single
        // startsWith.
        questions << caption + QLatin1Char('|') + message;
        return answer;
    }
    void ShowMessage(const QString &text) override { shown << text; }
    bool answer = true;
    QStringList questions, shown;
};

// A device that answers a read with its quantity of registers 1, 2, 3...
// and two bytes more, and any write with exception 02.
Script AnswersWithExtraBytes()
{
    // Reads a MODBUS TCP request by byte position: 0-1 transaction id, 2-3 protocol, 4-5 length, 6
    // unit, 7 function, 8-9 address, 10-11 quantity. For a read of 3, the PDU is 03 06 00 01 00 02
    // 00 03 AB CD. That is 10 bytes, so the length field becomes 11 (0B).
    return [](const QByteArray &request, int) {
        const quint8 function = quint8(request.at(7));
        QByteArray pdu;
        if (function == 3) {
            // The quantity is big-endian: high byte at 10, low byte at 11.
            const int quantity = (quint8(request.at(10)) << 8) | quint8(request.at(11));
            pdu.append(char(3));
            // The byte count covers only the register data, so the two trailing bytes sit outside
            // what the count announces.
            pdu.append(char(2 * quantity));
            for (int i = 0; i < quantity; ++i)
                pdu.append(char(0)).append(char(i + 1));
            pdu.append(Hex("ABCD"));
        } else {
            // Any other function gets an exception reply: the function code with its top bit set,
            // followed by code 02.
            pdu.append(char(function | 0x80)).append(char(2));
        }
        // The reply reuses the request's transaction and protocol ids. Its length is the PDU size
        // plus one for the unit byte, and the unit is echoed from byte 6. Only the low length byte
        // is set, which is enough for these short PDUs.
        QByteArray reply = request.left(4);
        reply.append(char(0)).append(char(pdu.size() + 1)).append(request.at(6)).append(pdu);
        return ScriptedReply{reply, 0};
    };
}

// Each test gets a fresh window with the prompter, the message sink and the serial port lister
// routed to the fixture's members. It can then drive controls by object name.
class ModbusTesterWindow : public testsupport::ShippedDbTest {
protected:
    void SetUp() override
    {
        // The C locale keeps number formatting in the checked texts the same on every machine.
        QLocale::setDefault(QLocale::c());
        SetUserPrompter(&prompter);
        SetPlainMessageSink([this](const QString &t) { messages << t; });
        // The lister returns `ports` as it is at call time, so a test can change the list and hide
        // and show the window to make it scan again.
        SetSerialPortLister([this] { return ports; });
        // The ready-text test expects the timeout spin box at this 1500.
        TcpTimeoutMs = 1500;
    }
    void TearDown() override
    {
        // The window is destroyed first, while the hooks it may use are still set. The hooks are
        // cleared and the TCP time-out restored only after that.
        form.reset();
        SetUserPrompter(nullptr);
        SetPlainMessageSink(nullptr);
        SetSerialPortLister(nullptr);
        TcpTimeoutMs = 5000;
    }

    // Events are processed after show so the work done on showing, such as the port scan and the
    // ready line, is finished before any assertion.
    TFormModbusTester &Open()
    {
        form = std::make_unique<TFormModbusTester>();
        form->show();
        QApplication::processEvents();
        return *form;
    }
    template <typename T> T *Find(const char *name)
    {
        return testsupport::FindNamed<T>(form.get(), name);
    }
    void Click(const char *button) { Find<QPushButton>(button)->click(); }
    void Set(const char *spin, int v) { Find<QSpinBox>(spin)->setValue(v); }
    void Pick(const char *combo, int index) { Find<QComboBox>(combo)->setCurrentIndex(index); }
    QString Status() { return Find<QLabel>("LabelStatus")->text(); }
    // Log lines without their time stamps; the ready line has none.
    QStringList Log()
    {
        // Every non-empty line must carry an hh:mm:ss.mmm stamp followed by two spaces, except the
        // ready line. Any other line fails the test and is still returned, with the stamp pattern
        // removed.
        QStringList lines = Find<QPlainTextEdit>("MemoLog")->toPlainText().split(QLatin1Char('\n'));
        static const QRegularExpression stamp(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d  "));
        QStringList out;
        for (const QString &l : lines) {
            if (l.isEmpty())
                continue;
            EXPECT_TRUE(stamp.match(l).hasMatch() || l == Tr("MODBUS tester ready.")) << l.toStdString();
            out << QString(l).remove(stamp);
        }
        return out;
    }
    QString Cell(int row, int column)
    {
        const QTableWidgetItem *item = Find<QTableWidget>("GridResult")->item(row, column);
        // A missing grid item reads as an empty string, so rows that were never filled can be
        // compared without a null check.
        return item ? item->text() : QString();
    }
    // Selects TCP to the loopback address on the given port, with a 1000 ms time-out.
    void UseTcp(quint16 port)
    {
        Find<QRadioButton>("RadioProtocolTcp")->setChecked(true);
        Find<QLineEdit>("EditTcpIp")->setText("127.0.0.1");
        Set("SpinTcpPort", port);
        Set("SpinTimeout", 1000);
    }
    void Shot(const char *name)
    {
        // Without the environment variable, nothing is saved. File names are
        // modbus-tester-<name>-<language code>-<text scale>.png.
        const QString dir = qEnvironmentVariable("KELVANTA_SCREENSHOT_DIR");
        if (dir.isEmpty())
            return;
        // Pending layout and paint events run before the grab so the picture matches the final
        // geometry.
        QApplication::processEvents();
        QDir().mkpath(dir);
        form->grab().save(QDir(dir).filePath(QStringLiteral("modbus-tester-%1-%2-%3.png")
                                                 .arg(QString::fromLatin1(name), CurrentLanguageCode())
                                                 .arg(CurrentTextScale())));
    }

    ScriptedPrompter prompter;
    QStringList ports;
    QStringList messages;
    std::unique_ptr<TFormModbusTester> form;
};

TEST_F(ModbusTesterWindow, ControlsAndReadyTexts)
{
    TFormModbusTester &f = Open();
    EXPECT_STREQ(f.metaObject()->className(), "TFormModbusTester");
    for (const char *n : {"RadioProtocol", "LabelStatus", "GroupSerial", "GroupTCP", "ComboComPort", "ComboBaudRate",
                          "ComboDataBits", "ComboParity", "ComboStopBits", "CheckSoftFlow", "CheckHardFlow",
                          "EditTcpIp", "SpinTcpPort", "GroupRequest", "SpinUnitId", "SpinTimeout", "SpinAddress",
                          "SpinQuantity", "ComboReadFunction", "ComboWriteFunction", "ComboDataType",
                          "ComboWriteFormat", "EditWriteValues", "ButtonRead", "ButtonWrite", "ButtonClear",
                          "ButtonClose", "GroupResult", "GroupLog", "GridResult", "MemoLog"})
        EXPECT_NE(f.findChild<QWidget *>(QString::fromLatin1(n)), nullptr) << n;
    // A freshly opened window logs only the untimed ready line.
    EXPECT_EQ(Log(), QStringList{Tr("MODBUS tester ready.")});
    EXPECT_EQ(Find<QSpinBox>("SpinTimeout")->value(), 1500);
    EXPECT_EQ(Find<QComboBox>("ComboBaudRate")->currentText(), "19200");
    EXPECT_EQ(Find<QComboBox>("ComboParity")->currentText(), "Even");
    // RTU is selected at start, so only the serial group is enabled; checking TCP swaps which
    // group is enabled.
    EXPECT_TRUE(Find<QGroupBox>("GroupSerial")->isEnabled());
    EXPECT_FALSE(Find<QGroupBox>("GroupTCP")->isEnabled());
    Find<QRadioButton>("RadioProtocolTcp")->setChecked(true);
    EXPECT_FALSE(Find<QGroupBox>("GroupSerial")->isEnabled());
    EXPECT_TRUE(Find<QGroupBox>("GroupTCP")->isEnabled());
    EXPECT_EQ(Find<QTableWidget>("GridResult")->rowCount(), 1);

    // No ports: the typed path stays.
    EXPECT_EQ(Status(), Tr("Ready - no serial ports detected; you can type one manually."));
    // Hiding and showing runs the show-time port scan again; with an empty list, the typed path
    // must survive it.
    Find<QComboBox>("ComboComPort")->setEditText("/dev/pts/7");
    form->hide();
    form->show();
    EXPECT_EQ(Find<QComboBox>("ComboComPort")->currentText(), "/dev/pts/7");

    // Ports by name and number; the first is taken when nothing was typed,
    // a typed path is kept.
    ports = {"/dev/ttyUSB10", "/dev/ttyUSB2", "/dev/ttyS0"};
    form->hide();
    form->show();
    EXPECT_EQ(Status(), Tr("Ready - ") + "3" + Tr(" serial port(s) detected."));
    auto *combo = Find<QComboBox>("ComboComPort");
    ASSERT_EQ(combo->count(), 3);
    EXPECT_EQ(combo->itemText(1), "/dev/ttyUSB2");
    EXPECT_EQ(combo->currentText(), "/dev/pts/7");
    // With the edit text emptied, the next scan selects the first sorted port.
    combo->setEditText(QString());
    form->hide();
    form->show();
    EXPECT_EQ(combo->currentText(), "/dev/ttyS0");
    // A port picked from the list is kept across a rescan just like a typed one.
    combo->setCurrentIndex(2);
    form->hide();
    form->show();
    EXPECT_EQ(combo->currentText(), "/dev/ttyUSB10");
}

TEST_F(ModbusTesterWindow, TcpReadAndWriteAgainstTheSlave)
{
    SlaveProcess slave;
    QString error;
    // The slave holds 0x3F80 at register 100 and 0 at 101: together the float bit pattern
    // 0x3F800000, which is 1.0.
    ASSERT_TRUE(slave.startTcp({"--regs", "100=0x3F80,101=0"}, error)) << error.toStdString();
    Open();
    UseTcp(slave.port());
    Set("SpinAddress", 100);
    Set("SpinQuantity", 2);
    Pick("ComboDataType", 3);
    // Clearing first leaves the log with exactly this exchange's lines, which is why the sizes
    // below are exact.
    Click("ButtonClear");
    Click("ButtonRead");
    EXPECT_EQ(Status(), Tr("Read OK: ") + "2" + Tr(" register(s)."));
    QStringList log = Log();
    ASSERT_EQ(log.size(), 4) << log.join('\n').toStdString();
    EXPECT_EQ(log[0], Tr("READ ") + "MODBUS TCP FC 3" + Tr(" unit ") + "1" + Tr(" address ") + "100" + Tr(" qty ") + "2");
    // Transaction 1, protocol 0, length 6 (unit, function, two address bytes and two quantity
    // bytes), unit 1, function 3, address 0x0064 = 100, quantity 2.
    EXPECT_EQ(log[1], "TX: 00 01 00 00 00 06 01 03 00 64 00 02");
    // Length 7 counts the unit, the function, the byte count 04 and four data bytes.
    EXPECT_EQ(log[2], "RX: 00 01 00 00 00 07 01 03 04 3F 80 00 00");
    EXPECT_EQ(log[3], "Float = 1");
    EXPECT_EQ(Find<QTableWidget>("GridResult")->rowCount(), 2);
    // Row 0 columns: index, address, hex, binary, unsigned and signed. 0x3F80 is 16256 both ways
    // because its top bit is clear.
    const char *row0[] = {"0", "100", "$3F80", "0011 1111 1000 0000", "16256", "16256"};
    for (int c = 0; c < 6; ++c)
        EXPECT_EQ(Cell(0, c), row0[c]) << c;
    EXPECT_EQ(Cell(1, 1), "101");
    Shot("read");

    // Write two registers with function 16, confirmed.
    Click("ButtonClear");
    Pick("ComboWriteFunction", 1);
    // 0xFFFF and 0b1000000000000000 are both accepted and logged in $ hex as $FFFF and $8000.
    Find<QLineEdit>("EditWriteValues")->setText("0xFFFF 0b1000000000000000");
    Click("ButtonWrite");
    EXPECT_EQ(Status(), Tr("Write OK."));
    ASSERT_EQ(prompter.questions.size(), 1);
    EXPECT_TRUE(prompter.questions[0].startsWith(Tr("Confirm MODBUS write") + "|" + Tr("Write ") + "2"
                                                 + Tr(" register(s) to unit ") + "1" + Tr(", start address ")
                                                 + "100" + Tr(" using function ") + "16?"))
        << prompter.questions[0].toStdString();
    log = Log();
    ASSERT_EQ(log.size(), 6) << log.join('\n').toStdString();
    EXPECT_EQ(log[0], Tr("WRITE parsed register values: ") + "$FFFF, $8000");
    EXPECT_EQ(log[1], Tr("WRITE multiple registers count ") + "2");
    EXPECT_EQ(log[2], Tr("WRITE ") + "MODBUS TCP FC 16" + Tr(" unit ") + "1" + Tr(" address ") + "100");
    // Transaction 2. Length 0x0B = 11 is made of unit, function, two address bytes, two quantity
    // bytes, byte count 04 and four data bytes.
    EXPECT_EQ(log[3], "TX: 00 02 00 00 00 0B 01 10 00 64 00 02 04 FF FF 80 00");
    // The reply to function 16 echoes the start address and the quantity only.
    EXPECT_EQ(log[4], "RX: 00 02 00 00 00 06 01 10 00 64 00 02");
    EXPECT_EQ(log[5], Tr("Write OK."));
    Shot("write");
    // The slave holds what was written.
    arr_word words;
    // The slave is read back outside the window, so the check does not rely on the window's own
    // decoding.
    ModbusTcpReadWords(words, "127.0.0.1", slave.port(), 100, 2);
    EXPECT_EQ(words, (arr_word{0xFFFF, 0x8000}));

    // A cancelled write sends nothing; its transaction id is not used again.
    prompter.answer = false;
    Pick("ComboWriteFunction", 0);
    Find<QLineEdit>("EditWriteValues")->setText("7");
    Click("ButtonWrite");
    EXPECT_EQ(Status(), Tr("Write cancelled."));
    EXPECT_EQ(Log().last(), Tr("Write cancelled by user."));
    // Reads used id 1 and writes id 2, and the cancelled write still advanced the counter to 3.
    // The next read therefore goes out as transaction 4.
    EXPECT_EQ(form->TransactionId, 3);
    Click("ButtonRead");
    EXPECT_TRUE(Log().contains("TX: 00 04 00 00 00 06 01 03 00 64 00 02"));
    // Register 100 now holds 0xFFFF, which the signed column shows as -1.
    EXPECT_EQ(Cell(0, 3), "1111 1111 1111 1111");
    EXPECT_EQ(Cell(0, 5), "-1");
}

TEST_F(ModbusTesterWindow, RefusedWritesAndReadsSendNothing)
{
    // The peer never answers, so the only way it would notice a request is the connection count
    // checked at the end.
    ScriptedTcpPeer peer([](const QByteArray &, int) { return ScriptedReply{}; });
    Open();
    UseTcp(peer.port());
    struct Case {
        const char *name;
        int function, quantity, format, address;
        const char *values;
        QString error;
    };
    // Fields in order: write-function index, quantity, write-format index, address, the typed
    // values and the expected error. Each case is refused before anything is sent.
    const Case cases[] = {
        {"06 with two values", 0, 1, 0, 0, "1 2",
         Tr("Function 06 writes exactly one 16-bit register. Parsed values count: ") + "2"
             + Tr(". Use function 16 for multiple registers.")},
        {"16 quantity 3, two values", 1, 3, 0, 0, "1 2",
         Tr("Write values count (") + "2" + Tr(") must match Quantity (") + "3" + Tr(") for function 16.")},
        {"16 binary stream, one register for quantity 2", 1, 2, 2, 0, "1",
         Tr("Write values count (") + "1" + Tr(") must match Quantity (") + "2" + Tr(") for function 16.")
             + Tr(" Binary stream is packed as 16 bits per register.")},
        {"16 quantity 124", 1, 124, 0, 0, "1", Tr("Write multiple quantity must be between 1 and 123.")},
        {"bad value", 0, 1, 0, 0, "x",
         Tr("Invalid write value: ") + "x"
             + Tr(". Use decimal, $hex, 0xhex, or prefixed binary like 0b0101 / %0101.")},
    };
    // Each case starts from a cleared log, so the error must be the last log line and must also be
    // the status text.
    for (const Case &c : cases) {
        Click("ButtonClear");
        Pick("ComboWriteFunction", c.function);
        Set("SpinQuantity", c.quantity);
        Pick("ComboWriteFormat", c.format);
        Set("SpinAddress", c.address);
        Find<QLineEdit>("EditWriteValues")->setText(c.values);
        Click("ButtonWrite");
        EXPECT_EQ(Status(), c.error) << c.name;
        EXPECT_EQ(Log().last(), Tr("ERROR: ") + c.error) << c.name;
    }
    // Validation comes before the confirmation question, so no refused write ever asks.
    EXPECT_TRUE(prompter.questions.isEmpty());
    // The short pause gives any stray connection attempt time to reach the peer before the count
    // is checked.
    QThread::msleep(50);
    EXPECT_EQ(peer.connections(), 0);
    // Refused requests take no transaction id.
    EXPECT_EQ(form->TransactionId, 0);

    // The clear command leaves an empty log and a reset grid.
    Click("ButtonClear");
    EXPECT_TRUE(Find<QPlainTextEdit>("MemoLog")->toPlainText().isEmpty());
    EXPECT_EQ(Find<QTableWidget>("GridResult")->rowCount(), 1);
    EXPECT_EQ(Status(), Tr("Ready"));
}

// What the device sends is shown: a range past the last address goes out
// as asked, and bytes after the data are logged, not refused.
TEST_F(ModbusTesterWindow, RangesPastTheLastAddressAndBytesAfterTheData)
{
    ScriptedTcpPeer peer(AnswersWithExtraBytes());
    Open();
    UseTcp(peer.port());
    Click("ButtonClear");
    // Address 65534 with quantity 3 reaches past 65535. The request goes out unchanged as FF FE 00
    // 03.
    Set("SpinAddress", 65534);
    Set("SpinQuantity", 3);
    Click("ButtonRead");
    EXPECT_EQ(Status(), Tr("Read OK: ") + "3" + Tr(" register(s)."));
    QStringList log = Log();
    ASSERT_EQ(log.size(), 5) << log.join('\n').toStdString();
    EXPECT_EQ(log[1], "TX: 00 01 00 00 00 06 01 03 FF FE 00 03");
    // The byte count says 06 but two more bytes (AB CD) follow, and these are reported on a line
    // of their own.
    EXPECT_EQ(log[2], "RX: 00 01 00 00 00 0B 01 03 06 00 01 00 02 00 03 AB CD");
    EXPECT_EQ(log[3], Tr("Extra bytes after the data (not decoded): ") + "AB CD");
    EXPECT_EQ(log[4], "Raw registers = 3");
    // Row addresses are the start plus the row index without wrapping, so the third row shows
    // 65536.
    const char *addresses[] = {"65534", "65535", "65536"};
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(Cell(r, 1), addresses[r]) << r;
        EXPECT_EQ(Cell(r, 4), QString::number(r + 1)) << r;
    }

    // A write past the end is sent after the question; the answer is shown.
    Click("ButtonClear");
    Pick("ComboWriteFunction", 1);
    Set("SpinAddress", 65535);
    Set("SpinQuantity", 2);
    Find<QLineEdit>("EditWriteValues")->setText("1 2");
    Click("ButtonWrite");
    // The write past the end is not refused locally: the question is still asked and the frame is
    // sent.
    EXPECT_EQ(prompter.questions.size(), 1);
    EXPECT_EQ(Status(), "MODBUS exception 02: illegal data address.");
    log = Log();
    ASSERT_GE(log.size(), 2);
    EXPECT_TRUE(log.contains("TX: 00 02 00 00 00 0B 01 10 FF FF 00 02 04 00 01 00 02")) << log.join('\n').toStdString();
    EXPECT_EQ(log.last(), Tr("ERROR: ") + "MODBUS exception 02: illegal data address.");
    // Two connections for two exchanges: the read and the write each opened their own.
    EXPECT_EQ(peer.connections(), 2);
}

TEST_F(ModbusTesterWindow, TcpExceptionAndSilentHost)
{
    SlaveProcess slave;
    QString error;
    // The slave starts with no register values given. The read function at index 1 is answered
    // with exception 02.
    ASSERT_TRUE(slave.startTcp({}, error)) << error.toStdString();
    Open();
    UseTcp(slave.port());
    Pick("ComboReadFunction", 1);
    Click("ButtonClear");
    Click("ButtonRead");
    EXPECT_EQ(Status(), "MODBUS exception 02: illegal data address.");
    QStringList log = Log();
    ASSERT_EQ(log.size(), 4);
    EXPECT_TRUE(log[2].startsWith("RX: "));
    EXPECT_EQ(log[3], Tr("ERROR: ") + "MODBUS exception 02: illegal data address.");
    // A failed read leaves the grid at its single empty row.
    EXPECT_EQ(Find<QTableWidget>("GridResult")->rowCount(), 1);

    ScriptedTcpPeer silent([](const QByteArray &, int) { return ScriptedReply{}; });
    UseTcp(silent.port());
    // The time-out comes from the spin box, so the silent peer is given up after 300 ms.
    Set("SpinTimeout", 300);
    QElapsedTimer clock;
    clock.start();
    Click("ButtonRead");
    EXPECT_LT(clock.elapsed(), 5000); // the 0.3 s time-out, with room for a busy machine
    EXPECT_EQ(Status(), Tr("Timeout waiting for TCP MBAP header."));
}

// A reply that fails the exchange is logged byte for byte before its error.
TEST_F(ModbusTesterWindow, BytesOfARefusedReplyAreLogged)
{
    ScriptedTcpPeer otherUnit([](const QByteArray &request, int) {
        // The reply keeps the request's transaction id but carries unit 2 instead of 1. Protocol
        // 0, length 5, function 3, byte count 2 and value 1 are otherwise well formed.
        return ScriptedReply{request.left(2) + Hex("000000050203020001"), 0};
    });
    Open();
    UseTcp(otherUnit.port());
    Click("ButtonClear");
    Click("ButtonRead");
    EXPECT_EQ(Status(), Tr("Unexpected TCP unit id in response."));
    const QStringList log = Log();
    ASSERT_EQ(log.size(), 4) << log.join('\n').toStdString();
    // The received bytes are logged before the unit check fails, so the log shows what was
    // refused.
    EXPECT_EQ(log[2], "RX: 00 01 00 00 00 05 02 03 02 00 01");
    EXPECT_EQ(log[3], Tr("ERROR: ") + Tr("Unexpected TCP unit id in response."));
}

class ModbusTesterWindowRtu : public ModbusTesterWindow {
protected:
    void SetUp() override
    {
        ModbusTesterWindow::SetUp();
        // Without socat there is no pseudo-terminal pair, so every RTU test is skipped.
        if (!SocatAvailable())
            GTEST_SKIP() << kNoSocat;
        QString error;
        // The device side uses one end, a(), and the window opens the other, b().
        ASSERT_TRUE(pty.start(error)) << error.toStdString();
    }
    void UseRtu()
    {
        Find<QRadioButton>("RadioProtocolRtu")->setChecked(true);
        Find<QComboBox>("ComboComPort")->setEditText(pty.b());
        Pick("ComboBaudRate", 3); // 9600
        Pick("ComboParity", 0);   // None
        Set("SpinTimeout", 1000);
    }
    PtyPair pty;
};

TEST_F(ModbusTesterWindowRtu, ReadWriteAndSilentDevice)
{
    SlaveProcess slave;
    QString error;
    // Register 0 holds 0x4142.
    ASSERT_TRUE(slave.startRtu(pty.a(), {"--regs", "0=0x4142"}, error)) << error.toStdString();
    Open();
    UseRtu();
    Pick("ComboDataType", 5);
    Click("ButtonClear");
    Click("ButtonRead");
    EXPECT_EQ(Status(), Tr("Read OK: ") + "1" + Tr(" register(s)."));
    QStringList log = Log();
    ASSERT_EQ(log.size(), 5) << log.join('\n').toStdString();
    EXPECT_EQ(log[0], Tr("READ ") + "MODBUS RTU FC 3" + Tr(" unit ") + "1" + Tr(" address ") + "0" + Tr(" qty ") + "1");
    // Slave 1, function 3, address 0, quantity 1, then the two CRC bytes.
    EXPECT_EQ(log[1], "TX: 01 03 00 00 00 01 84 0A");
    // The port settings are logged after the request bytes and before the reply.
    EXPECT_EQ(log[2], "RTU CONFIG: port=" + pty.b()
                          + ", baudrate=9600, data bits=8, parity=None (N), stop bits=1 (driver value=0), soft "
                            "flow=False, hard flow=False, timeout=1000 ms");
    // Only the start is compared because the reply's CRC follows the data.
    EXPECT_TRUE(log[3].startsWith("RX: 01 03 02 41 42"));
    // Bytes 41 42 decode as "BA": the low byte of the register is shown first.
    EXPECT_EQ(log[4], "ASCII = BA");

    // Function 06, then read back.
    Find<QLineEdit>("EditWriteValues")->setText("$1234");
    Click("ButtonWrite");
    EXPECT_EQ(Status(), Tr("Write OK."));
    // $1234 is 4660 in decimal; it is logged in decimal, $ hex and grouped binary.
    EXPECT_TRUE(Log().contains(Tr("WRITE single register value ") + "4660 / $1234 / 0001 0010 0011 0100"));
    Click("ButtonRead");
    EXPECT_EQ(Cell(0, 2), "$1234");

    // A slave address nobody answers: the exchange's advice, then the error.
    slave.stop();
    Set("SpinTimeout", 300);
    Click("ButtonClear");
    QElapsedTimer clock;
    clock.start();
    Click("ButtonRead");
    EXPECT_LT(clock.elapsed(), 5000);
    const QString timeout = Tr("Timeout waiting for RTU response.");
    EXPECT_EQ(Status(), timeout);
    log = Log();
    ASSERT_EQ(log.size(), 7) << log.join('\n').toStdString();
    EXPECT_EQ(log[3], Tr("ERROR: ") + timeout);
    EXPECT_TRUE(log[4].startsWith(Tr("PARAMETRI FOLOSITI: ") + "port="));
    EXPECT_TRUE(log[5].contains("/dev/ttyUSB0"));
    EXPECT_EQ(log[6], Tr("ERROR: ") + timeout);
}

// ---- layout in both languages and at two text sizes ---------------------------------------

// Over RTU a frame whose CRC closes nothing is refused, its bytes logged.
TEST_F(ModbusTesterWindowRtu, BytesOfAFrameWithABadCrcAreLogged)
{
    ScriptedRtuPeer peer(pty.a(), [](const QByteArray &request, int) {
        // The reply echoes the request's slave address and returns one register with value 7,
        // given a correct CRC before the next step.
        QByteArray frame = WithCrc(request.left(1) + Hex("030200 07"));
        // XOR with 0x5A flips bits of the last CRC byte, so the check fails however the CRC was
        // computed.
        frame[frame.size() - 1] = char(frame.at(frame.size() - 1) ^ 0x5A);
        return ScriptedReply{frame, 0};
    });
    ASSERT_TRUE(peer.ok());
    Open();
    UseRtu();
    Click("ButtonClear");
    Click("ButtonRead");
    EXPECT_EQ(Status(), Tr("RTU CRC error."));
    const QStringList log = Log();
    // The last two bytes are matched as anything, since they are the corrupted CRC.
    const qsizetype rx = log.indexOf(QRegularExpression(QStringLiteral("^RX: 01 03 02 00 07 .. ..$")));
    ASSERT_GE(rx, 0) << log.join('\n').toStdString();
    // The CRC error follows directly after the logged bytes.
    EXPECT_EQ(log.value(rx + 1), Tr("ERROR: ") + Tr("RTU CRC error."));
}

class ModbusTesterLayout : public ModbusTesterWindow,
                           public ::testing::WithParamInterface<std::tuple<std::string, int>> {
protected:
    void SetUp() override
    {
        ModbusTesterWindow::SetUp();
        // The parameter is a language code and a text size; each test runs under one of these
        // combinations.
        layoutfixture::UseTextSize(QString::fromStdString(std::get<0>(GetParam())), std::get<1>(GetParam()));
    }
    void TearDown() override
    {
        // The window is destroyed before the text size is restored, so it never relayouts under
        // the restored size.
        ModbusTesterWindow::TearDown();
        layoutfixture::RestoreTextSize();
    }
    void Settle() { layoutfixture::Settle(300, 50); }
};

TEST_P(ModbusTesterLayout, ControlsInsideTheirGroupsAfterReadAndWrite)
{
    SlaveProcess slave;
    QString error;
    ASSERT_TRUE(slave.startTcp({"--regs", "0=123,1=456"}, error)) << error.toStdString();
    // Two listed ports give the port combo real content while the layout is measured.
    ports = {"/dev/ttyUSB0", "/dev/ttyUSB1"};
    Open();
    Settle();
    UseTcp(slave.port());
    Set("SpinQuantity", 2);
    Pick("ComboDataType", 1);
    Click("ButtonRead");
    Settle();
    ASSERT_EQ(Find<QTableWidget>("GridResult")->rowCount(), 2);
    for (const char *n : {"ComboComPort", "ComboBaudRate", "ComboDataBits", "ComboParity", "ComboStopBits",
                          "CheckSoftFlow", "CheckHardFlow", "EditTcpIp", "SpinTcpPort", "SpinUnitId", "SpinTimeout",
                          "SpinAddress", "SpinQuantity", "ComboReadFunction", "ComboWriteFunction", "ComboDataType",
                          "ComboWriteFormat", "EditWriteValues", "GridResult", "MemoLog"}) {
        QWidget *w = Find<QWidget>(n);
        // Each control must lie wholly inside its parent's rectangle, so nothing is clipped at
        // large text or with longer translated captions.
        EXPECT_TRUE(w->parentWidget()->rect().contains(w->geometry())) << n;
    }
    // The groups and the command row do not overlap.
    const char *blocks[] = {"RadioProtocol", "LabelStatus", "GroupSerial", "GroupTCP", "GroupRequest",
                            "ButtonRead",    "ButtonClose", "GroupResult", "GroupLog"};
    // Every ordered pair of distinct blocks is compared, so each overlap is reported twice, once
    // from each side.
    for (const char *a : blocks)
        for (const char *b : blocks)
            if (a != b) {
                EXPECT_FALSE(Find<QWidget>(a)->geometry().intersects(Find<QWidget>(b)->geometry())) << a << " " << b;
            }
    // The fields of one row line up when a caption wraps.
    EXPECT_EQ(Find<QWidget>("SpinUnitId")->y(), Find<QWidget>("ComboWriteFunction")->y());
    EXPECT_EQ(Find<QWidget>("ComboDataType")->y(), Find<QWidget>("EditWriteValues")->y());
    // The command row lies under the request group, the grid and log under it.
    const QRect request = Find<QWidget>("GroupRequest")->geometry();
    EXPECT_GE(Find<QWidget>("ButtonRead")->y(), request.bottom());
    EXPECT_GE(Find<QWidget>("GroupLog")->y(), Find<QWidget>("ButtonRead")->geometry().bottom());
    Shot("read");
    Find<QLineEdit>("EditWriteValues")->setText("42");
    Click("ButtonWrite");
    Settle();
    EXPECT_EQ(Status(), Tr("Write OK."));
    Shot("write");
    // A reply with bytes after the data: the extra line fits the log.
    ScriptedTcpPeer extra(AnswersWithExtraBytes());
    UseTcp(extra.port());
    Click("ButtonRead");
    Settle();
    EXPECT_EQ(Status(), Tr("Read OK: ") + "2" + Tr(" register(s)."));
    EXPECT_TRUE(Log().contains(Tr("Extra bytes after the data (not decoded): ") + "AB CD"));
    Shot("extra-bytes");
}

INSTANTIATE_TEST_SUITE_P(LanguagesAndSizes, ModbusTesterLayout,
                         ::testing::Combine(::testing::Values(std::string("en"), std::string("ro")),
                                            ::testing::Values(100, 175)),
                         [](const auto &info) {
                             // Test names become code_size, for example en_100 or ro_175.
                             return std::get<0>(info.param) + "_" + std::to_string(std::get<1>(info.param));
                         });

// ---- the main window's command ---------------------------------------------------------------

TEST_F(ModbusTesterWindow, CommandNeedsServiceModeAndAnEndedReadCycle)
{
    dashboardfixture::AddProgramColumns();
    SetMainWindowMessageSink([this](const QString &t) { messages << t; });
    InstallServicesCommands();
    EXPECT_TRUE(HasMainWindowCommand("ModbusTester"));
    // Any existing tester window is removed so the command has to create its own.
    delete FormModbusTester;
    FormModbusTester = nullptr;

    // Auto-read is on and service mode is off, so the menu entry starts hidden and appears only
    // once service mode is active.
    AutoReadEnabled = true;
    ServiceModeActive = false;
    auto main = std::make_unique<TForm1>();
    Form1 = main.get();
    main->show();
    QApplication::processEvents();
    main->ApplyServiceModeMenu();
    EXPECT_FALSE(main->ModbusTester->isVisible());
    ServiceModeActive = true;
    main->ApplyServiceModeMenu();
    EXPECT_TRUE(main->ModbusTester->isVisible() && main->ModbusTester->isEnabled());

    // A read cycle that does not end: refused, the window is not made.
    main->CommandWaitLimitMs = 60;
    QElapsedTimer clock;
    clock.start();
    // The shown main window starts its own read cycle. The loop waits up to 5 s for it to end, and
    // the timer is stopped so no further cycle begins.
    while (ThreadRunning && clock.elapsed() < 5000) // a cycle of the shown main window
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    main->Timer1->stop();
    // Setting the flag by hand for the length of the trigger simulates a cycle that never ends
    // within the 60 ms wait.
    ThreadRunning = true;
    main->ModbusTester->trigger();
    ThreadRunning = false;
    EXPECT_EQ(FormModbusTester, nullptr);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains(Tr("Citirea automata MODBUS inca ruleaza si poate tine portul ocupat. Asteapta "
                                        "pana cand status bar-ul arata \"Modbus idle\" si incearca din nou.")));
    // The read timer, which the test had stopped, is running again after the refusal.
    EXPECT_TRUE(main->Timer1->isActive());

    // The cycle has ended: shown modally with the read timer off, then on again.
    bool shown = false, reading = true;
    // The tester runs modally, so trigger() only returns once it closes. This timer runs inside
    // the modal loop, records whether the read timer was active, then clicks Close.
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // Until the tester is the active modal widget, the tick does nothing and waits for the
        // next one.
        if (!FormModbusTester || QApplication::activeModalWidget() != FormModbusTester)
            return; // not in its modal loop yet
        poll.stop();
        shown = true;
        reading = main->Timer1->isActive();
        FormModbusTester->findChild<QPushButton *>("ButtonClose")->click();
    });
    poll.start();
    main->ModbusTester->trigger();
    poll.stop();
    EXPECT_TRUE(shown);
    EXPECT_FALSE(reading);
    EXPECT_TRUE(main->Timer1->isActive());
    // Closing hides the window but does not destroy it, which is why it is deleted explicitly
    // below.
    EXPECT_FALSE(FormModbusTester->isVisible());

    // Cleanup releases the main window before clearing Form1, then the tester and the command. It
    // ends by restoring the sink and both mode flags for later tests.
    main.reset();
    Form1 = nullptr;
    delete FormModbusTester;
    FormModbusTester = nullptr;
    UnregisterMainWindowCommand("ModbusTester");
    SetMainWindowMessageSink(nullptr);
    ServiceModeActive = false;
    AutoReadEnabled = false;
}

} // namespace
