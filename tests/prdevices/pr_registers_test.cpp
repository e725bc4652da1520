// PR registers one by one: the codec as a table of cases, the register help
// of the shipped file and of broken ones, and the register task against a
// scripted 4179B on a socat pseudo-terminal pair (identification, reading,
// verified and unverified writes, a silent device, a cancel, the display
// scaling of a stored device's indicators).
#include "PRPeer.h"
#include "TestSupport.h"
#include "UnitIndicatorSchema.h"
#include "UnitPR4179BCatalog.h"
#include "UnitPRRegisters.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <memory>
#include <mutex>

using namespace prpeer;

namespace {

// Converts a QString to std::string so that EXPECT_EQ can compare it with a char literal and print
// both sides as text when a check fails.
std::string S(const QString &s) { return s.toStdString(); }

// Builds an available, writable register at address 10 that holds two characters per 16-bit word,
// so Reg("ASCII CHAR", 3) holds up to 6 characters. ParseRegisterValues then fills what it derives
// from ValuesText (bit names, range, codes, Ambiguous) before any case uses the register.
TPRRegister Reg(const char *type, int size, const char *values = "", const char *description = "")
{
    TPRRegister r;
    r.Name = QStringLiteral("TEST");
    r.DataType = QString::fromUtf8(type);
    r.Size = size;
    r.Address = 10;
    r.MaxChars = size * 2;
    r.ValuesText = QString::fromUtf8(values);
    r.Description = QString::fromUtf8(description);
    r.Available = true;
    r.Writable = true;
    // This runs after Writable is set to true because parsing can turn it off again: the
    // duplicate-bit case below expects an Ambiguous register to come back read-only.
    ParseRegisterValues(r);
    return r;
}

} // namespace

// Multi-word numbers are read high word first: {0x0001, 0x0000} is 0x00010000, which is 65536, and
// the signed {0xFFFF, 0xFFFE} is 0xFFFFFFFE, which is -2. Each text word holds two characters, and
// the cases show the low byte first: 0x4241 shows as "AB". A register whose values text lists bits
// shows as '$' and four hex digits per word. A register with too few words, or a float of only one
// word, shows nothing.
TEST(PRRegisterCodec, FormatsWordsByType)
{
    const struct {
        const char *name;
        TPRRegister reg;
        TModbusWords words;
        const char *text;
    } cases[] = {
        {"text cut at NUL", Reg("ASCII CHAR", 3), {0x4241, 0x0043, 0x0000}, "ABC"},
        {"text trailing blanks", Reg("ASCII CHAR", 2), {0x4241, 0x2020}, "AB"},
        {"signed -1", Reg("INTEGER", 1), {0xFFFF}, "-1"},
        {"unsigned 65535", Reg("UNSIGNED INTEGER", 1), {0xFFFF}, "65535"},
        {"signed 32 bit", Reg("INTEGER", 2), {0xFFFF, 0xFFFE}, "-2"},
        {"unsigned 32 bit high word first", Reg("UNSIGNED INTEGER", 2), {0x0001, 0x0000}, "65536"},
        {"float high word first", Reg("FLOAT", 2), {0x3F80, 0x0000}, "1"},
        {"float fraction", Reg("FLOAT", 2), {0x4088, 0x0000}, "4.25"},
        {"bit list as hex", Reg("UNSIGNED INTEGER", 1, "Alarm bit 0 = 1\nFault bit 2 = 1"), {0x0005}, "$0005"},
        {"float bit list as hex", Reg("FLOAT", 2, "Alarm bit 0 = 1\nFault bit 17 = 1"), {0x0002, 0x0001}, "$00020001"},
        {"too few words", Reg("INTEGER", 2), {0x0001}, ""},
        {"float of one word", Reg("FLOAT", 1), {0x3F80}, ""},
    };
    // Every case goes through the same EXPECT, so SCOPED_TRACE is what names the failing case in
    // the output.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(S(FormatPRRegisterValue(c.reg, c.words)), c.text);
    }
}

// A case is accepted only if its text fits the register's type, size, range, listed codes and
// listed bits, and the register is writable. MaxChars wins over a description that promises more:
// two words take "ABCD" but not "ABCDE". A comma is taken as the decimal point, also in "Range:
// 0..10,5". The value 1e39 is refused because it is beyond the largest float. If the text contains
// a second "Range", no range is taken, so 101 is accepted.
TEST(PRRegisterCodec, EncodesOnlyValuesTheRegisterCanHold)
{
    const TPRRegister bits = Reg("UNSIGNED INTEGER", 1, "Alarm bit 0 = 1\nReserved bit 1 = 1\nFault bit 2 = 1");
    const TPRRegister oneBit = Reg("UNSIGNED INTEGER", 1, "Alarm bit 0 = 1");
    const TPRRegister floatBits = Reg("FLOAT", 2, "Alarm bit 0 = 1\nFault bit 17 = 1");
    // The device's current word has bit 1 set. The help names bit 1 "Reserved" and does not count
    // it as a listed bit, so an entered value must leave it as the device has it.
    const TModbusWords reservedSet{0x0002};
    TPRRegister readOnly = Reg("INTEGER", 1);
    readOnly.Writable = false;
    const struct {
        const char *name;
        TPRRegister reg;
        const char *text;
        bool ok;
        TModbusWords words;
        // Only the reserved-bit cases pass the device's current words; all other cases encode
        // without them.
        const TModbusWords *current = nullptr;
    } cases[] = {
        {"text padded with blanks", Reg("ASCII CHAR", 3), "AB", true, {0x4241, 0x2020, 0x2020}},
        {"lower case refused", Reg("ASCII CHAR", 3), "abc", false, {}},
        {"text longer than the register", Reg("ASCII CHAR", 2, "", "up to 8 characters"), "ABCDE", false, {}},
        {"text at the register's length", Reg("ASCII CHAR", 2, "", "up to 8 characters"), "ABCD", true, {0x4241, 0x4443}},
        {"signed -1", Reg("INTEGER", 1), "-1", true, {0xFFFF}},
        {"signed below range", Reg("INTEGER", 1), "-32769", false, {}},
        {"unsigned 65535", Reg("UNSIGNED INTEGER", 1), "65535", true, {0xFFFF}},
        {"unsigned 65536", Reg("UNSIGNED INTEGER", 1), "65536", false, {}},
        {"unsigned negative", Reg("UNSIGNED INTEGER", 2), "-1", false, {}},
        {"unsigned 32 bit hex", Reg("UNSIGNED INTEGER", 2), "$10000", true, {0x0001, 0x0000}},
        {"not a number", Reg("INTEGER", 1), "12a", false, {}},
        {"float 1", Reg("FLOAT", 2), "1", true, {0x3F80, 0x0000}},
        {"float comma", Reg("FLOAT", 2), "4,25", true, {0x4088, 0x0000}},
        {"float overflow", Reg("FLOAT", 2), "1e39", false, {}},
        {"float range", Reg("FLOAT", 2, "Range: 0..10,5"), "10.6", false, {}},
        {"range inside", Reg("INTEGER", 1, "Range: 0..100"), "100", true, {100}},
        {"range above", Reg("INTEGER", 1, "Range: 0..100"), "101", false, {}},
        {"second Range gives no range", Reg("INTEGER", 1, "Range: 0..100 (Range may differ)"), "101", true, {101}},
        {"listed code", Reg("UNSIGNED INTEGER", 1, "XXXX = 0 X.XXX = 1"), "1", true, {1}},
        {"unlisted code", Reg("UNSIGNED INTEGER", 1, "XXXX = 0 X.XXX = 1"), "2", false, {}},
        {"listed bits", bits, "$0005", true, {5}},
        {"unlisted bit", oneBit, "$0005", false, {}},
        {"reserved bit cleared by the user's value", bits, "$0001", false, {}, &reservedSet},
        {"reserved bit kept", bits, "$0003", true, {3}, &reservedSet},
        {"read-only", readOnly, "1", false, {}},
        {"float bit list in hex", floatBits, "$00020001", true, {0x0002, 0x0001}},
        {"float bit list, unlisted bit", floatBits, "$00020003", false, {}},
        {"float bit list, a number is no bit pattern", floatBits, "1.5", false, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TModbusWords words;
        QString error;
        // The error text is streamed so that a failing case shows why the codec refused or
        // accepted it.
        EXPECT_EQ(EncodePRRegisterValue(c.reg, QString::fromUtf8(c.text), words, error, c.current), c.ok) << S(error);
        EXPECT_EQ(words, c.words);
        // The error is set exactly when encoding fails, and the words stay empty on failure, as
        // the empty word lists of the refused cases require.
        EXPECT_EQ(error.isEmpty(), c.ok);
    }
}

// What the codec shows for words a register can hold, it takes back as the
// same words.
TEST(PRRegisterCodec, WhatIsShownIsTakenBack)
{
    // Each case tests a round trip. {0x4241, 0x2043, 0x2020} shows as "ABC" with its blanks
    // dropped, and encoding pads them back. 0x8000 is -32768, the lowest signed value. 0x3DCCCCCD
    // is the float nearest to 0.1, so the shown text must carry enough digits to give back the
    // same bits.
    const struct {
        const char *name;
        TPRRegister reg;
        TModbusWords words;
    } cases[] = {
        {"text", Reg("ASCII CHAR", 3), {0x4241, 0x2043, 0x2020}},
        {"signed", Reg("INTEGER", 1), {0x8000}},
        {"signed 32 bit", Reg("INTEGER", 2), {0xFFFF, 0xFFFE}},
        {"unsigned 32 bit", Reg("UNSIGNED INTEGER", 2), {0x0001, 0x0000}},
        {"float", Reg("FLOAT", 2), {0x3DCC, 0xCCCD}},
        {"bit list", Reg("UNSIGNED INTEGER", 1, "Alarm bit 0 = 1\nFault bit 2 = 1"), {0x0005}},
        {"float bit list", Reg("FLOAT", 2, "Alarm bit 0 = 1\nFault bit 17 = 1"), {0x0002, 0x0001}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString shown = FormatPRRegisterValue(c.reg, c.words);
        ASSERT_FALSE(shown.isEmpty());
        TModbusWords back;
        QString error;
        // The original words are passed as the device's current value, so any bits the help does
        // not list keep their state on the way back.
        EXPECT_TRUE(EncodePRRegisterValue(c.reg, shown, back, error, &c.words)) << S(shown) << ": " << S(error);
        EXPECT_EQ(back, c.words) << S(shown);
    }
}

// A bit name gathers the text of the lines before a "bit N = 1" match, joined with single spaces.
// The number or the "= 1" may sit on the next line. A heading line ending in ':' or an empty line
// drops what was gathered. The word "bit" matches in any case. A bit at or above the register's
// width is dropped: bit 16 of a one-word register is never listed.
TEST(PRRegisterCodec, BitNamesRunOverLines)
{
    const struct {
        const char *name;
        QString values;
        int size;
        QStringList bits; // "bit=name" in the order of the text
    } cases[] = {
        {"one line each", "Alarm bit 0 = 1\nFault bit 2 = 1", 1, {"0=Alarm", "2=Fault"}},
        {"name over two lines", "Fault\nlatched bit 2 = 1", 1, {"2=Fault latched"}},
        {"bit number on the next line", "Over range bit\n4 = 1", 1, {"4=Over range"}},
        {"\"= 1\" on the next line", "Under range bit 5 =\n1", 1, {"5=Under range"}},
        {"a heading line clears the name", "Status\nFlags:\nAlarm bit 1 = 1", 1, {"1=Alarm"}},
        {"an empty line clears the name", "Note\n\nAlarm bit 1 = 1", 1, {"1=Alarm"}},
        {"bit beyond the register", "High bit 16 = 1\nLow bit 15 = 1", 1, {"15=Low"}},
        {"case of the word bit", "Alarm BIT 3 = 1", 1, {"3=Alarm"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TPRRegister r = Reg("UNSIGNED INTEGER", c.size);
        r.ValuesText = c.values;
        ParseRegisterValues(r);
        QStringList got;
        // Each BitNames entry pairs the bit number, held as text, with its name, and entries come
        // in the order of the text.
        for (const auto &b : r.BitNames)
            got << b.first + QLatin1Char('=') + b.second;
        EXPECT_EQ(got, c.bits);
    }

    // A long text of lines without a bit: read once, the name kept whole.
    QString values;
    // Twenty thousand lines with no bit in them all end up in the name of bit 7. The checks on
    // both ends of the name show that no line was lost or split.
    for (int i = 0; i < 20000; ++i)
        values += QStringLiteral("word%1\n").arg(i);
    values += QStringLiteral("Alarm bit 7 = 1");
    TPRRegister r = Reg("UNSIGNED INTEGER", 1);
    r.ValuesText = values;
    ParseRegisterValues(r);
    ASSERT_EQ(r.BitNames.size(), 1);
    EXPECT_EQ(r.BitNames.at(0).first, QStringLiteral("7"));
    EXPECT_TRUE(r.BitNames.at(0).second.startsWith(QStringLiteral("word0 word1 ")));
    EXPECT_TRUE(r.BitNames.at(0).second.endsWith(QStringLiteral("word19999 Alarm")));
}

// ListedBitMask is 5 (binary 101): bits 0 and 2 are listed, and the reserved bit 1 is not counted.
// MergeListedBits takes the listed bits from the new value and every other bit from the current
// words: 0x0103 with bits 0 and 2 cleared is 0x0102, and OR-ing in 0x4 gives 0x0106.
TEST(PRRegisterCodec, BitListsKeepTheBitsTheHelpDoesNotList)
{
    const TPRRegister bits = Reg("UNSIGNED INTEGER", 1, "Alarm bit 0 = 1\nReserved bit 1 = 1\nFault\nlatched bit 2 = 1");
    ASSERT_EQ(bits.BitNames.size(), 2);
    EXPECT_EQ(S(bits.BitNames.at(1).second), "Fault latched");
    EXPECT_EQ(ListedBitMask(bits), 5u);
    // Bit 1 (reserved) and bit 8 (not mentioned) stay set; bit 0 is cleared, bit 2 set.
    EXPECT_EQ(MergeListedBits(bits, {0x0103}, 0x4), 0x0106u);
    // Two names for bit 0 mark the register Ambiguous and read-only, although Reg made it
    // writable.
    TPRRegister duplicate = Reg("UNSIGNED INTEGER", 1, "A bit 0 = 1\nB bit 0 = 1");
    EXPECT_TRUE(duplicate.Ambiguous);
    EXPECT_FALSE(duplicate.Writable);
    // A text that speaks of bits without any "bit N = 1" form is also marked Ambiguous.
    EXPECT_TRUE(Reg("UNSIGNED INTEGER", 1, "see bits 0 to 3").Ambiguous);
}

// With -1 as the version, every register of the shipped file loads as unavailable and read-only.
// With version 0, the DISPLAY UNIT, DISPLAY LOW, DEVICE NUMBER and TAG TEXT registers get the
// properties checked below.
TEST(PRRegisterHelp, ShippedHelpOfThe4179B)
{
    TPRRegisters regs;
    QString error;
    ASSERT_TRUE(LoadPRRegisterHelp(QStringLiteral("4179B"), -1, regs, error)) << S(error);
    for (const TPRRegister &r : regs)
        EXPECT_FALSE(r.Available || r.Writable) << S(r.Name);
    ASSERT_TRUE(LoadPRRegisterHelp(QStringLiteral("4179B"), 0, regs, error)) << S(error);
    // The lambda returns a copy of the first register with that name. If there is none, it records
    // a failure and returns a default register, so the remaining checks still run.
    const auto find = [&](const char *name) {
        for (const TPRRegister &r : regs)
            if (r.Name == QLatin1String(name))
                return r;
        ADD_FAILURE() << name;
        return TPRRegister();
    };
    const TPRRegister unit = find("DISPLAY UNIT");
    EXPECT_TRUE(unit.Writable);
    // PRRegisterMeaning maps code 38 of DISPLAY UNIT to its unit name, and the values text holds
    // the same pair as a "38=bar" line.
    EXPECT_EQ(S(PRRegisterMeaning(unit, {38})), "bar");
    EXPECT_TRUE(unit.ValuesText.contains(QStringLiteral("38=bar\r\n")));
    // The unit lines come in code order, not as texts sort (0, 1, 10, ...).
    const QString table = unit.ValuesText.mid(unit.ValuesText.indexOf(QStringLiteral("\r\n\r\n")) + 4);
    QList<int> codes;
    for (const QString &line : table.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
        codes << line.section(QLatin1Char('='), 0, 0).toInt();
    ASSERT_GE(codes.size(), 12);
    for (int i = 0; i < codes.size(); ++i)
        EXPECT_EQ(codes.at(i), i) << S(table);
    const TPRRegister low = find("DISPLAY LOW");
    EXPECT_TRUE(low.HasRange);
    EXPECT_EQ(low.RangeMin, -1999);
    EXPECT_EQ(low.RangeMax, 9999);
    EXPECT_FALSE(find("DEVICE NUMBER").Writable);
    EXPECT_EQ(find("TAG TEXT").MaxChars, 6);
    // Model names match case-sensitively: "4179b" is refused, and the list of registers is left
    // empty.
    EXPECT_FALSE(LoadPRRegisterHelp(QStringLiteral("4179b"), 0, regs, error));
    EXPECT_EQ(S(error), "PR register help is unavailable for this model.");
    EXPECT_TRUE(regs.isEmpty());
}

// Each case writes a help file for model "M". One bad register or bad unit table makes the whole
// load fail with no registers returned. Size 5 is refused. Address 65535 with size 2 runs past the
// last 16-bit address. Registers given as an object instead of a list are refused. A DISPLAY UNIT
// register needs unit tables that are objects with numeric keys. For bad JSON only a non-empty
// error is required.
TEST(PRRegisterHelp, BrokenHelpMakesTheModelUnavailable)
{
    // A valid first register is put before the broken one, so a refusal comes from the broken
    // entry and not from an empty or malformed list.
    const char *reg0 = R"({"name":"DEVICE NUMBER","address":0,"size":1,"type":"UNSIGNED INTEGER"})";
    const struct {
        const char *name;
        QByteArray json;
        const char *error;
    } cases[] = {
        {"size 5", QByteArray(R"({"models":{"M":{"registers":[)") + reg0
                       + R"(,{"name":"X","address":4,"size":5,"type":"ASCII CHAR"}]}}})",
         "PR register help is unavailable for this model."},
        {"past the last register", QByteArray(R"({"models":{"M":{"registers":[{"address":65535,"size":2}]}}})"),
         "PR register help is unavailable for this model."},
        {"no registers", QByteArray(R"({"models":{"M":{"registers":{}}}})"),
         "PR register help is unavailable for this model."},
        {"display unit without tables",
         QByteArray(R"({"models":{"M":{"registers":[{"name":"DISPLAY UNIT","address":1,"size":1}]}}})"),
         "PR register help lists no display units for this model."},
        {"display unit table of no object",
         QByteArray(R"({"models":{"M":{"unit_tables":[7],"registers":[{"name":"DISPLAY UNIT","address":1,"size":1}]}}})"),
         "PR register help lists no display units for this model."},
        {"unit code no number",
         QByteArray(R"({"models":{"M":{"unit_tables":[{"x":"bar"}],"registers":[{"name":"DISPLAY UNIT","address":1,"size":1}]}}})"),
         "PR register help has a display unit code that is no number: x"},
        {"bad JSON", QByteArray("{\"models\":"), nullptr},
    };
    // One temporary directory serves all cases, and Truncate makes sure no bytes of a longer
    // earlier file are left behind.
    QTemporaryDir dir;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QStringLiteral("help.json"));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.json);
        f.close();
        TPRRegisters regs;
        QString error;
        EXPECT_FALSE(LoadPRRegisterHelpFrom(path, QStringLiteral("M"), 0, regs, error));
        EXPECT_TRUE(regs.isEmpty());
        if (c.error)
            EXPECT_EQ(S(error), c.error);
        else
            EXPECT_FALSE(error.isEmpty());
    }
}

// The "versions" object maps a firmware version, as a string, to the values text for that version.
// Version 1 has a range and is available. "NONE" for version 2 makes the register unavailable.
// Version 3 is not listed, and the cases show it as unavailable too. Loading succeeds for all
// three.
TEST(PRRegisterHelp, VersionsDecideAvailability)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("help.json"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(R"({"models":{"M":{"registers":[{"name":"A","address":0,"size":1,"type":"INTEGER","access":"R/W",
        "versions":{"1":"Range: 0..5","2":"NONE"}}]}}})");
    f.close();
    TPRRegisters regs;
    QString error;
    for (int version : {1, 2, 3}) {
        SCOPED_TRACE(version);
        ASSERT_TRUE(LoadPRRegisterHelpFrom(path, QStringLiteral("M"), version, regs, error)) << S(error);
        EXPECT_EQ(regs.at(0).Available, version == 1);
        EXPECT_EQ(regs.at(0).Writable, version == 1);
        // Only version 1's text "Range: 0..5" gives the register a range.
        EXPECT_EQ(regs.at(0).HasRange, version == 1);
    }
}

// ---- the task against a scripted device ---------------------------------------

namespace {

// The fixture connects a scripted RTU peer, which serves the shared TWritableDevice on one end of
// a socat pseudo-terminal pair, to tasks that open the other end. The peer and the test both
// change the device's registers, which is why the test takes device->lock when it changes them
// during a run. Without socat, every test in this fixture is skipped.
class PRRegisterTaskTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!modbuspeers::SocatAvailable())
            GTEST_SKIP() << modbuspeers::kNoSocat;
        QString error;
        ASSERT_TRUE(pty.start(error)) << S(error);
        peer = std::make_unique<modbuspeers::ScriptedRtuPeer>(pty.a(), ServeWritable(device));
        ASSERT_TRUE(peer->ok());
    }
    // The tests use Mode 0 to read every register, 1 to read only TargetAddress, and 2 to write
    // NewWords to TargetAddress.
    std::unique_ptr<TPRRegisterTask> Task(int mode, int target = 0)
    {
        auto task = std::make_unique<TPRRegisterTask>(Device(pty.b()), std::make_unique<TPRRegisterTransport>());
        task->Mode = mode;
        task->TargetAddress = target;
        return task;
    }
    // Runs as the editor does: start, poll every 100 ms, wait.
    static void Run(TPRRegisterTask &task, const std::function<void(const QString &)> &onProgress = nullptr)
    {
        task.start();
        while (!task.wait(100)) {
            QString text;
            int done = 0, total = 0;
            task.GetProgress(text, done, total);
            if (onProgress)
                onProgress(text);
        }
    }
    // Returns -1 if no register has that address. Callers index with the result directly, so the
    // address must be in the help.
    static int IndexOf(const TPRRegisterTask &task, int address)
    {
        for (int i = 0; i < task.Registers.size(); ++i)
            if (task.Registers.at(i).Address == address)
                return i;
        return -1;
    }
    // ExpectedWords are the words the caller last read. The task reads the register again and
    // refuses to write if the device now holds something else, as the "changed since reading" case
    // shows.
    std::unique_ptr<TPRRegisterTask> Write(int address, TModbusWords expected, TModbusWords words)
    {
        auto task = Task(2, address);
        task->ExpectedWords = std::move(expected);
        task->NewWords = std::move(words);
        Run(*task);
        return task;
    }

    // Members are destroyed in reverse order, so the peer stops serving before the pseudo-terminal
    // pair closes. The device lives on through the shared pointer the peer was given.
    std::shared_ptr<TWritableDevice> device = std::make_shared<TWritableDevice>();
    modbuspeers::PtyPair pty;
    std::unique_ptr<modbuspeers::ScriptedRtuPeer> peer;
};

} // namespace

// The task runs on its own thread with a 4 MiB stack. The scripted device reports firmware 0 and
// holds "PT-101" at 46, the unit bar at 23 and 0.425 at 1003. Each register read gets its own
// request.
TEST_F(PRRegisterTaskTest, ReadsAllRegistersAfterIdentifying)
{
    auto task = Task(0);
    EXPECT_EQ(task->stackSize(), 4u * 1024 * 1024);
    Run(*task);
    ASSERT_TRUE(task->Succeeded) << S(task->ErrorText);
    EXPECT_EQ(task->FirmwareVersion, 0);
    EXPECT_FALSE(task->Locked);
    EXPECT_TRUE(task->Notice.isEmpty()) << S(task->Notice);
    ASSERT_EQ(task->Values.size(), task->Registers.size());
    const int tag = IndexOf(*task, 46), unit = IndexOf(*task, 23), input = IndexOf(*task, 1003);
    EXPECT_EQ(S(FormatPRRegisterValue(task->Registers.at(tag), task->Values.at(tag).Words)), "PT-101");
    EXPECT_EQ(S(PRRegisterMeaning(task->Registers.at(unit), task->Values.at(unit).Words)), "bar");
    EXPECT_EQ(S(FormatPRRegisterValue(task->Registers.at(input), task->Values.at(input).Words)), "0.425");
    for (const TPRRegisterValue &v : task->Values)
        EXPECT_TRUE(v.ErrorText.isEmpty());
    QString text;
    int done = 0, total = 0;
    task->GetProgress(text, done, total);
    EXPECT_EQ(S(text), "PR register operation finished.");
    EXPECT_EQ(done, total);
    // Identification (0..1, variant 2), then one request per register.
    EXPECT_EQ(peer->log().count(), 2 + task->Registers.size());
}

// Each case changes one identification register: a device number of 0x4180, or a nonzero variant
// at address 2. The task must refuse after at most the two identification exchanges, without
// reading any register. The saved registers are put back under the lock so that the next case
// starts from the scripted values.
TEST_F(PRRegisterTaskTest, IdentificationRefusesAnotherModelAndReadsNothing)
{
    const struct {
        const char *name;
        quint16 address, value;
    } cases[] = {{"device number", 0, 0x4180}, {"4179 variant", 2, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Registers saved;
        {
            std::lock_guard<std::mutex> g(device->lock);
            saved = device->regs;
            device->regs[c.address] = c.value;
        }
        const int before = peer->log().count();
        auto task = Task(0);
        Run(*task);
        EXPECT_FALSE(task->Succeeded);
        EXPECT_EQ(S(task->ErrorText), "Connected PR model does not match the configured model.");
        // Only requests sent in this case are counted, because the log keeps growing across cases.
        EXPECT_LE(peer->log().count() - before, 2);
        std::lock_guard<std::mutex> g(device->lock);
        device->regs = saved;
    }
}

// Firmware version 7 is not in the help. The read still succeeds, but with a notice, and every
// register comes back read-only. A later write is then refused before anything is sent.
TEST_F(PRRegisterTaskTest, UnknownFirmwareReadsButWritesNothing)
{
    device->regs[1] = 7;
    auto task = Task(0);
    Run(*task);
    ASSERT_TRUE(task->Succeeded) << S(task->ErrorText);
    EXPECT_EQ(S(task->Notice), "Unknown PR firmware version: writing is disabled.");
    for (const TPRRegister &r : task->Registers)
        EXPECT_FALSE(r.Writable);
    auto write = Write(24, {3}, {2});
    EXPECT_FALSE(write->Succeeded);
    EXPECT_FALSE(write->WriteAttempted);
    EXPECT_EQ(S(write->ErrorText), "This PR register is read-only or unavailable for this device version.");
}

// Only the target register gets words in Values; every other entry stays empty.
TEST_F(PRRegisterTaskTest, ReadsOneRegister)
{
    auto task = Task(1, 24);
    Run(*task);
    ASSERT_TRUE(task->Succeeded) << S(task->ErrorText);
    for (int i = 0; i < task->Registers.size(); ++i)
        EXPECT_EQ(task->Values.at(i).Words.isEmpty(), task->Registers.at(i).Address != 24);
    EXPECT_EQ(task->Values.at(IndexOf(*task, 24)).Words, TModbusWords{3});
}

// DECIMAL POINT at 24 goes from 3 to 2, is acknowledged, and reads back as 2. The text write to 46
// spans three words, "AB" followed by blanks, so register 47 holds the blanks of the second word.
TEST_F(PRRegisterTaskTest, AVerifiedWriteIsDone)
{
    auto task = Write(24, {3}, {2});
    ASSERT_TRUE(task->Succeeded) << S(task->ErrorText);
    EXPECT_TRUE(task->WriteAttempted);
    EXPECT_TRUE(task->WriteAcknowledged);
    EXPECT_TRUE(task->WriteVerified);
    EXPECT_FALSE(task->NeedsDeviceCheck);
    EXPECT_TRUE(task->ErrorText.isEmpty());
    EXPECT_EQ(task->Values.at(IndexOf(*task, 24)).Words, TModbusWords{2});
    EXPECT_EQ(device->regs.value(24), 2);

    auto text = Write(46, {0x5450, 0x312D, 0x3130}, {0x4241, 0x2020, 0x2020});
    ASSERT_TRUE(text->Succeeded) << S(text->ErrorText);
    EXPECT_EQ(device->regs.value(47), 0x2020);
}

// With storeInstead set to 1, the device reads back 1 after a write of 2. The write still counts
// as done, but it is flagged for a device check. The notice names the register, its address, and
// the read and expected values, and Values holds what was read back.
TEST_F(PRRegisterTaskTest, AnAcknowledgedWriteWhoseReadBackDiffersIsDoneWithANotice)
{
    device->storeInstead = 1;
    auto task = Write(24, {3}, {2});
    EXPECT_TRUE(task->Succeeded) << S(task->ErrorText);
    EXPECT_TRUE(task->WriteAcknowledged);
    EXPECT_FALSE(task->WriteVerified);
    EXPECT_TRUE(task->NeedsDeviceCheck);
    EXPECT_TRUE(task->ErrorText.isEmpty()) << S(task->ErrorText);
    EXPECT_TRUE(task->Notice.startsWith(QStringLiteral(
        "PR write acknowledged, but readback differs or is unavailable. Check the device before continuing.")))
        << S(task->Notice);
    EXPECT_TRUE(task->Notice.contains(QStringLiteral("DECIMAL POINT [24]: read back 1, expected 2"))) << S(task->Notice);
    EXPECT_EQ(task->Values.at(IndexOf(*task, 24)).Words, TModbusWords{1});
    EXPECT_EQ(device->writes, 1); // never retried
}

// Every case is refused before a write request goes out. The value changed since it was read, 9 is
// not a listed code, 10000 is outside the register's range, there are too many words, the register
// is read-only, or the text is lower case (0x6261). The write count stays at zero over all cases.
TEST_F(PRRegisterTaskTest, NothingIsSentForAValueThatChangedOrDoesNotFit)
{
    const struct {
        const char *name;
        int address;
        TModbusWords expected, words;
        const char *error;
    } cases[] = {
        {"changed since reading", 24, {2}, {1}, "PR value changed since reading. Read again before writing."},
        {"unlisted code", 24, {3}, {9}, "Invalid PR register value."},
        {"outside the range", 25, {0}, {10000}, "Invalid PR register value."},
        {"more words than the register", 24, {3}, {0, 2}, "Invalid PR register value."},
        {"read-only register", 0, {0x4179}, {1}, "This PR register is read-only or unavailable for this device version."},
        {"text of more words than the register", 46, {0x5450, 0x312D, 0x3130}, {0x4241, 0x2020, 0x2020, 0x2020},
         "Invalid PR register value."},
        {"lower-case text", 46, {0x5450, 0x312D, 0x3130}, {0x6261, 0x2020, 0x2020}, "Invalid PR register value."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto task = Write(c.address, c.expected, c.words);
        EXPECT_FALSE(task->Succeeded);
        EXPECT_FALSE(task->WriteAttempted);
        EXPECT_EQ(S(task->ErrorText), c.error);
    }
    EXPECT_EQ(device->writes, 0);
}

// The device answers only while the log holds fewer than answerFirst requests, so 0 keeps it
// silent from the first request on. The identification failure must come before three answer
// time-outs have passed.
TEST_F(PRRegisterTaskTest, ADeviceThatStopsAnswering)
{
    // Silent from the start: identification fails within the answer time-out.
    device->answerFirst = 0;
    QElapsedTimer clock;
    clock.start();
    auto task = Task(0);
    Run(*task);
    EXPECT_FALSE(task->Succeeded);
    EXPECT_FALSE(task->ErrorText.isEmpty());
    EXPECT_LT(clock.elapsed(), 3 * TPRRegisterTransport::kAnswerTimeoutMs);

    // Silent after taking the write: done, but the device must be checked,
    // and the notice says what failed.
    {
        std::lock_guard<std::mutex> g(device->lock);
        // Four answered requests means the write is acknowledged and only the read-back goes
        // unanswered. The task then succeeds, but flags a device check and records an error on the
        // value.
        device->answerFirst = peer->log().count() + 4; // identify, variant, fresh read, write
    }
    auto write = Write(24, {3}, {2});
    EXPECT_TRUE(write->Succeeded) << S(write->ErrorText);
    EXPECT_TRUE(write->WriteAcknowledged);
    EXPECT_TRUE(write->NeedsDeviceCheck);
    EXPECT_TRUE(write->Notice.contains(QStringLiteral("DECIMAL POINT [24]: the read-back failed: ")))
        << S(write->Notice);
    EXPECT_FALSE(write->Values.at(IndexOf(*write, 24)).ErrorText.isEmpty());

    // Silent on the write itself: never reported done.
    {
        std::lock_guard<std::mutex> g(device->lock);
        // After the previous case the device holds 2, so 2 is expected. With only three answers,
        // the write itself is never acknowledged, and the task must not report it as done.
        device->answerFirst = peer->log().count() + 3; // identify, variant, fresh read
    }
    auto unanswered = Write(24, {2}, {1});
    EXPECT_FALSE(unanswered->Succeeded);
    EXPECT_TRUE(unanswered->WriteAttempted);
    EXPECT_FALSE(unanswered->WriteAcknowledged);
    EXPECT_TRUE(unanswered->NeedsDeviceCheck);
    EXPECT_TRUE(unanswered->ErrorText.startsWith(QStringLiteral(
        "PR write could not be confirmed. Do not retry automatically; check the device and connection.")))
        << S(unanswered->ErrorText);
}

// A delay of 150 ms per answer makes the read take long enough to be caught in its reading phase.
// The cancel is asked for at the first "Reading PR register" progress. The task must stop within 2
// s and leave fewer than 12 requests in the log.
TEST_F(PRRegisterTaskTest, CancelDuringAReadStopsBetweenExchanges)
{
    device->delayMs = 150;
    auto task = Task(0);
    bool cancelled = false;
    QElapsedTimer clock;
    Run(*task, [&](const QString &progress) {
        if (!cancelled && progress.startsWith(QStringLiteral("Reading PR register"))) {
            task->requestInterruption();
            cancelled = true;
            clock.start();
        }
    });
    ASSERT_TRUE(cancelled);
    EXPECT_LT(clock.elapsed(), 2000);
    EXPECT_FALSE(task->Succeeded);
    EXPECT_EQ(S(task->ErrorText), "PR register operation cancelled.");
    EXPECT_LT(peer->log().count(), 12);
}

// The task is reset 250 ms into a slowed read. Destroying it must return within 2 s, which the
// test name ties to waiting for the running thread.
TEST_F(PRRegisterTaskTest, DestroyingARunningTaskWaitsForIt)
{
    device->delayMs = 100;
    auto task = Task(0);
    task->start();
    QThread::msleep(250);
    QElapsedTimer clock;
    clock.start();
    task.reset();
    EXPECT_LT(clock.elapsed(), 2000);
}

// ---- display scaling of a stored device's indicators ---------------------------------

namespace {

// The fixture uses a shipped database with the 4179B catalog and indicator columns installed, so a
// device's indicators can be stored and their display scaling read back.
class PRRegisterRefreshTest : public testsupport::ShippedDbTest {
protected:
    void SetUp() override
    {
        if (!modbuspeers::SocatAvailable())
            GTEST_SKIP() << modbuspeers::kNoSocat;
        InstallPr4179BCatalog();
        EnsureIndicatorColumns();
        QString error;
        ASSERT_TRUE(pty.start(error)) << S(error);
        peer = std::make_unique<modbuspeers::ScriptedRtuPeer>(pty.a(), ServeWritable(device));
        ASSERT_TRUE(peer->ok());
    }
    // Returns the factor of the first row of pr_display_sources. The test stores only one device,
    // so that row is its row.
    static QString Factor()
    {
        dasa rows;
        DbSelect(rows, QStringLiteral("SELECT factor FROM pr_display_sources"));
        return TableCell(rows, 0, 0);
    }
    std::shared_ptr<TWritableDevice> device = std::make_shared<TWritableDevice>();
    modbuspeers::PtyPair pty;
    std::unique_ptr<modbuspeers::ScriptedRtuPeer> peer;
};

} // namespace

// The setup thread reads the device's settings, and CreatePRIndicators stores the device and its
// indicators, giving a factor of 100. A full read then refreshes the scaling without changing it.
// A write to register 26 recomputes it, and the factor halves along with the display high.
TEST_F(PRRegisterRefreshTest, ReadingKeepsAndAConfigurationWriteRecomputesTheScaling)
{
    TPRNetworkDevice stored = Device(pty.b());
    TPRSetupThread setup(stored, std::make_unique<TPRSetupReader>());
    setup.start();
    ASSERT_TRUE(setup.wait(30000));
    ASSERT_TRUE(setup.Succeeded) << S(setup.ErrorText);
    dsa ids;
    QString error;
    ASSERT_TRUE(CreatePRIndicators(stored, setup.Settings, ids, error)) << S(error);
    ASSERT_GT(stored.Id, 0);
    EXPECT_EQ(S(Factor()), "100");

    const std::string refreshed = "Imported source conversion refreshed. Indicator titles, ranges, units and "
                                  "appearance are preserved; review them after device changes.";
    // The refresh after a full read cannot be cancelled: Cancel is off while
    // it runs, and a cancel then changes nothing.
    device->delayMs = 60;
    TPRRegisterTask read(stored, std::make_unique<TPRRegisterTransport>());
    bool cancellableWhileReading = false, refreshSeen = false;
    read.start();
    while (!read.wait(20)) {
        QString text;
        int done = 0, total = 0;
        read.GetProgress(text, done, total);
        const bool cancellable = read.CanCancel();
        if (text.startsWith(QStringLiteral("Reading PR register")))
            cancellableWhileReading = cancellableWhileReading || cancellable;
        if (text.startsWith(QStringLiteral("Refreshing the display scaling")) && !refreshSeen) {
            refreshSeen = true;
            EXPECT_FALSE(cancellable);
            read.requestInterruption();
        }
    }
    // Delays are turned off so that the write that follows runs at full speed.
    device->delayMs = 0;
    EXPECT_TRUE(cancellableWhileReading);
    EXPECT_TRUE(refreshSeen);
    ASSERT_TRUE(read.Succeeded) << S(read.ErrorText);
    EXPECT_EQ(S(read.Notice), refreshed);
    EXPECT_EQ(S(Factor()), "100");

    // Display high 1000 -> 500: the display range becomes 0..50.0 bar.
    TPRRegisterTask write(stored, std::make_unique<TPRRegisterTransport>());
    write.Mode = 2;
    write.TargetAddress = 26;
    write.ExpectedWords = {1000};
    write.NewWords = {500};
    write.start();
    ASSERT_TRUE(write.wait(30000));
    ASSERT_TRUE(write.Succeeded) << S(write.ErrorText);
    EXPECT_TRUE(write.WriteVerified);
    EXPECT_EQ(S(write.Notice), refreshed);
    EXPECT_EQ(S(Factor()), "50");
}

// ---- writes to the 4511's communication registers ------------------------------------

namespace {

// A stored 4179B behind a 4511 that answers only at its own baud rate.
class PRCommunicationWriteTest : public testsupport::ShippedDbTest {
protected:
    // The 4511's registers are added to the device, and a help file that knows them replaces the
    // shipped one. The device is stored with SavePRDevice, so Row can compare its database row
    // with what each task leaves in its Device.
    void SetUp() override
    {
        if (!modbuspeers::SocatAvailable())
            GTEST_SKIP() << modbuspeers::kNoSocat;
        InstallPr4179BCatalog();
        ASSERT_TRUE(WriteHelpWith4511(work.file(QStringLiteral("help.json"))));
        SetPRRegisterHelpFile(work.file(QStringLiteral("help.json")));
        QString error;
        ASSERT_TRUE(pty.start(error)) << S(error);
        Put4511(device->regs);
        ASSERT_TRUE(OpenLine(*device, pty.b()));
        peer = std::make_unique<modbuspeers::ScriptedRtuPeer>(pty.a(), ServeWritable(device));
        ASSERT_TRUE(peer->ok());
        stored = Device(pty.b());
        ASSERT_TRUE(SavePRDevice(stored, error)) << S(error);
    }
    // An empty path sets the help file back, so later tests read the shipped help again.
    void TearDown() override { SetPRRegisterHelpFile(QString()); }
    // This uses EXPECT instead of ASSERT because gtest's ASSERT cannot be used in a function that
    // returns a value. On a time-out, the task is still returned for the caller's checks.
    std::unique_ptr<TPRRegisterTask> Run(const TPRNetworkDevice &d, int mode, int address = 0,
                                         TModbusWords expected = {}, TModbusWords words = {})
    {
        auto task = std::make_unique<TPRRegisterTask>(d, std::make_unique<TPRRegisterTransport>());
        task->Mode = mode;
        task->TargetAddress = address;
        task->ExpectedWords = std::move(expected);
        task->NewWords = std::move(words);
        task->start();
        EXPECT_TRUE(task->wait(30000));
        return task;
    }
    // The stored row as "baud/parity/stop/slave/active".
    QString Row() const
    {
        dasa rows;
        DbSelect(rows, QStringLiteral("SELECT baudrate||'/'||parity||'/'||stopbits||'/'||address||'/'||active FROM net "
                                      "WHERE id=")
                           + QString::number(stored.Id));
        return TableCell(rows, 0, 0);
    }

    std::shared_ptr<TWritableDevice> device = std::make_shared<TWritableDevice>();
    modbuspeers::PtyPair pty;
    std::unique_ptr<modbuspeers::ScriptedRtuPeer> peer;
    TPRNetworkDevice stored;
};

} // namespace

// Each case writes one communication register of the 4511 and checks both the task's Device
// settings and the stored row. Code 3 to 2 at 3001 moves the rate from 19200 to 9600, 3003 sets
// even parity, 3004 sets two stop bits, 3005 moves the slave address from 1 to 7, and 3000 turns
// MODBUS off. Only a write that is not acknowledged leaves the old settings in place and fails.
TEST_F(PRCommunicationWriteTest, AnAcknowledgedWriteMovesTheConnectionToTheNewSettings)
{
    const char *acknowledged =
        "PR write acknowledged, but readback differs or is unavailable. Check the device before continuing.";
    const char *unconfirmed = "PR write could not be confirmed. Do not retry automatically; check the device and connection.";
    const struct {
        const char *name;
        int address;
        quint16 from, to;
        bool takeWrites;
        int silentAfterWrite; // the device still settling at its new rate
        bool succeeded, verified;
        const char *text;     // the notice, else the error, starts with it; empty: none
        const char *row;      // the device and the stored row afterwards
    } cases[] = {
        {"baud rate, read back at the new rate", 3001, 3, 2, true, 0, true, true, "", "9600/None/1/1/1"},
        {"baud rate, read-back unanswered", 3001, 3, 2, true, 1, true, false, acknowledged, "9600/None/1/1/1"},
        {"baud rate, write not acknowledged", 3001, 3, 2, false, 0, false, false, unconfirmed, "19200/None/1/1/1"},
        // A pseudo-terminal takes no parity: the read-back cannot even be sent.
        {"parity, read-back refused by the line", 3003, 0, 1, true, 0, true, false, acknowledged, "19200/Even/1/1/1"},
        {"stop bits", 3004, 0, 1, true, 0, true, true, "", "19200/None/2/1/1"},
        {"slave address, read-back unanswered", 3005, 1, 7, true, 1, true, false, acknowledged, "19200/None/1/7/1"},
        {"MODBUS off", 3000, 1, 0, true, 0, true, false, "MODBUS was disabled. Re-enable it using the 4511 front menu.",
         "19200/None/1/1/0"},
    };
    // Each case starts from the same stored device, saved again before its write.
    const TPRNetworkDevice original = stored;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::lock_guard<std::mutex> g(device->lock);
            device->regs = Pr4179B();
            Put4511(device->regs);
            device->rate = B19200;
            device->takeWrites = c.takeWrites;
            device->silentAfterWrite = c.silentAfterWrite;
            // Clearing silentLeft keeps silence left over from an earlier case from swallowing
            // this case's requests.
            device->silentLeft = 0;
        }
        stored = original;
        QString error;
        ASSERT_TRUE(SavePRDevice(stored, error)) << S(error);

        auto task = Run(stored, 2, c.address, {c.from}, {c.to});
        EXPECT_EQ(task->Succeeded, c.succeeded) << S(task->ErrorText);
        EXPECT_EQ(task->WriteVerified, c.verified);
        // In every case, a device check is asked for exactly when the read-back did not confirm
        // the new value.
        EXPECT_EQ(task->NeedsDeviceCheck, !c.verified);
        // A succeeded task reports through its notice, and a failed one through its error. An
        // empty expected text means that text must be empty.
        const QString text = c.succeeded ? task->Notice : task->ErrorText;
        EXPECT_TRUE(*c.text ? text.startsWith(QString::fromUtf8(c.text)) : text.isEmpty()) << S(text);
        const TPRNetworkDevice &d = task->Device;
        EXPECT_EQ(S(QStringLiteral("%1/%2/%3/%4/%5")
                        .arg(d.BaudRate)
                        .arg(d.Parity)
                        .arg(d.StopBits)
                        .arg(d.SlaveAddress)
                        .arg(d.Active ? 1 : 0)),
                  c.row);
        EXPECT_EQ(S(Row()), c.row);
    }

    // After an unanswered read-back the device is reached at its new rate,
    // and no longer at the old one.
    {
        // The device is set up as in the unanswered-baud-rate case. Its new rate is then confirmed
        // by reading 3001 with the moved settings and failing with the original ones.
        std::lock_guard<std::mutex> g(device->lock);
        device->regs = Pr4179B();
        Put4511(device->regs);
        device->rate = B19200;
        device->takeWrites = true;
        device->silentAfterWrite = 1;
    }
    stored = original;
    QString error;
    ASSERT_TRUE(SavePRDevice(stored, error)) << S(error);
    auto write = Run(stored, 2, 3001, {3}, {2});
    ASSERT_TRUE(write->Succeeded) << S(write->ErrorText);
    auto atNewRate = Run(write->Device, 1, 3001);
    ASSERT_TRUE(atNewRate->Succeeded) << S(atNewRate->ErrorText);
    for (int i = 0; i < atNewRate->Registers.size(); ++i) {
        if (atNewRate->Registers.at(i).Address == 3001) {
            EXPECT_EQ(atNewRate->Values.at(i).Words, TModbusWords{2});
        }
    }
    auto atOldRate = Run(original, 1, 3001);
    EXPECT_FALSE(atOldRate->Succeeded);
}
