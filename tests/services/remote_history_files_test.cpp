// Reading device history files: GND sections and START_TIME correction, CSV
// delimiter, header and date/time detection, interval scans and the export
// of an interval, on small fixture files.
#include "TestSupport.h"
#include "UnitRemoteHistoryFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Resolves the name against the source tree's service fixture folder. A failed open records a test
// failure naming the file, and the test then goes on with the empty bytes an unopened QFile reads.
QByteArray Fixture(const char *name)
{
    QFile f(QStringLiteral(KELVANTA_SOURCE_DIR "/tests/fixtures/services/") + QString::fromLatin1(name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    return f.readAll();
}

// Expected moments are built in UTC, and the defaults let a call such as Utc(2024, 1, 5) stand for
// midnight of that day.
QDateTime Utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
}

QByteArray ReadFile(const QString &path)
{
    QFile f(path);
    // Gives a marker text rather than empty bytes when the file is absent. An output that was
    // never written then cannot match an expected text by accident.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

class RemoteFiles : public ::testing::Test {
protected:
    // Pins the default QLocale to C, so results stay the same on any machine if the code under
    // test reads decimal or date conventions from the default locale.
    void SetUp() override { QLocale::setDefault(QLocale::c()); }
};

} // namespace

TEST_F(RemoteFiles, LineEndsAndLines)
{
    // A CR LF pair becomes one LF, not two, and a lone CR becomes one LF as well.
    EXPECT_EQ(NormalizeLineEnds("a\r\nb\rc\nd"), QByteArray("a\nb\nc\nd"));
    // A line end at the very end yields no trailing empty line.
    EXPECT_EQ(SplitRemoteLines("a\r\nb\r\n"), (TByteLines{"a", "b"}));
    // An empty line between two others is kept as an empty entry.
    EXPECT_EQ(SplitRemoteLines("a\n\nb"), (TByteLines{"a", "", "b"}));
    // Empty input gives no lines at all, not one empty line.
    EXPECT_TRUE(SplitRemoteLines("").isEmpty());
}

TEST_F(RemoteFiles, GndRecognition)
{
    struct Case {
        const char *text;
        bool gnd;
    };
    // Taken together, the cases say a text is GND when its first line is a BASICS heading, or when
    // both a BASICS and a VALUES heading appear anywhere. Headings match in any letter case and
    // with blanks outside the brackets, but not with blanks inside them. "junk" then BASICS fails
    // because VALUES never appears.
    const Case cases[] = {
        {"[BASICS]\nA;1\n[VALUES]\n1;0;5\n", true},
        {"\n\n  [values]  \nx\n[ basics ]\n[Basics]\n", true},     // either order, any case
        {"[BASICS]\nA;1\n", true},                                   // first line alone decides
        {"junk\n[BASICS]\n", false},                                 // no VALUES, first line not BASICS
        {"junk\n[VALUES]\n[BASICS]\n", true},                        // both seen after the first line
        {"[ BASICS ]\n", false},                                     // blanks inside the brackets: not for this test
        {"Data;Ora\n2024-01-05;10:00\n", false},
        {"", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(IsGndText(c.text), c.gnd) << c.text;
}

TEST_F(RemoteFiles, GndBasicsAndValueLines)
{
    const QByteArray gnd = Fixture("gnd_basic.gnd");
    // Entries come back in file order as KEY=value lines, whatever separator the fixture uses.
    EXPECT_EQ(ParseGndBasics(gnd),
              (TByteLines{"DEVICE=VEGAMET 391", "TAG NAME=Tank 7", "START_TIME=45296.48993055556", "UNIT=mbar"}));
    QByteArray v;
    // The key lookup ignores letter case, and the value handed back is the text after the "=".
    EXPECT_TRUE(FindNamedValue(ParseGndBasics(gnd), "start_time", v));
    EXPECT_EQ(v, QByteArray("45296.48993055556"));
    EXPECT_FALSE(FindNamedValue(ParseGndBasics(gnd), "MISSING", v));

    struct Case {
        const char *line;
        bool ok;
        const char *value, *status;
        qint64 seconds;
    };
    // A sample line needs three fields split on ";": value, status and whole seconds. Blanks and
    // enclosing quotes are stripped, and fields past the third are ignored. The value keeps its
    // decimal comma as written. Negative stamps are accepted, but a stamp that overflows qint64
    // rejects the line.
    const Case cases[] = {
        {"1,25;0;1704449730", true, "1,25", "0", 1704449730},
        {" \"1.50\" ; \"0\" ; \"1704449790\" ;extra", true, "1.50", "0", 1704449790},
        {"2.00;1", false, "", "", 0},
        {"3.10;0;notanumber", false, "", "", 0},
        {"1;0;-86400", true, "1", "0", -86400},
        {"1;0;99999999999999999999", false, "", "", 0}, // beyond 64 bits
    };
    for (const Case &c : cases) {
        TGndSample s;
        EXPECT_EQ(ParseGndValueLine(c.line, s), c.ok) << c.line;
        // Outputs are checked only for accepted lines, so nothing is asserted about a rejected
        // line's sample.
        if (c.ok) {
            EXPECT_EQ(s.Value, QByteArray(c.value));
            EXPECT_EQ(s.Status, QByteArray(c.status));
            EXPECT_EQ(s.Seconds, c.seconds);
        }
    }
}

// Every case puts BASICS first, then the same two samples.
TEST_F(RemoteFiles, GndStartTimeCorrection)
{
    // First sample 2024-01-05 00:00 (day 45296 exactly).
    const QByteArray values = "[VALUES]\n1;0;1704412800\n2;0;1704416400\n";
    struct Case {
        const char *basics;
        bool applies;
        qint64 correctionMs;
    };
    // The correction is START_TIME in days minus the first sample's day, times 86,400,000 ms. For
    // example, 45296.0625 minus 45296 is 0.0625 days, which is 5,400,000 ms. For 45298.5 the
    // difference is 2.5 days, or 216,000,000 ms. A difference of exactly 3 days either way is
    // refused, so only a gap under 3 days applies.
    const Case cases[] = {
        {"START_TIME;45296.0625\n", true, 5400000},     // 1.5 hours later
        {"start_time 45295.9375\n", true, -5400000},    // 1.5 hours earlier, blank separator
        {"START_TIME;45299\n", false, 0},               // exactly 3 days
        {"START_TIME;45293\n", false, 0},
        {"START_TIME;45298.5\n", true, 216000000},      // under 3 days
        {"START_TIME;abc\n", false, 0},
        {"OTHER;1\n", false, 0},
    };
    for (const Case &c : cases) {
        const QByteArray text = QByteArray("[BASICS]\n") + c.basics + values;
        // Seeded with -1, and compared only when the correction applies, since a refused case
        // leaves nothing defined to check.
        qint64 corr = -1;
        const bool applies = GndStartTimeCorrection(SplitRemoteLines(text), corr);
        EXPECT_EQ(applies, c.applies) << c.basics;
        if (c.applies) {
            EXPECT_EQ(corr, c.correctionMs) << c.basics;
        }
    }
    // A comma decimal separator is read too.
    qint64 corr = 0;
    // 45296,0625 must give the same 5,400,000 ms as the dotted form.
    EXPECT_TRUE(GndStartTimeCorrection(SplitRemoteLines("[BASICS]\nSTART_TIME;45296,0625\n" + values), corr));
    EXPECT_EQ(corr, 5400000);
}

TEST_F(RemoteFiles, GndScanShiftsEverySampleAndCountsIgnored)
{
    // The fixture's first sample is 10:15:30 and its START_TIME fraction 0.48993055556 is
    // 11:45:30, so every sample moves by 5400 s. The last one goes from 11:15:30 to 12:45:30.
    const TRemoteScan scan = ScanRemoteInterval(Fixture("gnd_basic.gnd"));
    EXPECT_EQ(scan.Format, QStringLiteral("GND"));
    ASSERT_TRUE(scan.Found);
    EXPECT_EQ(scan.Earliest, Utc(2024, 1, 5, 11, 45, 30)); // +1.5 hours
    EXPECT_EQ(scan.Latest, Utc(2024, 1, 5, 12, 45, 30));
    EXPECT_EQ(scan.RowsWithTime, 3);
    // Of the fixture's non-empty VALUES lines, three carry a usable stamp and two are refused. The
    // blank line adds to neither count.
    EXPECT_EQ(scan.RowsIgnored, 2); // two fields; stamp not a number; the empty line counts for nothing
}

TEST_F(RemoteFiles, GndStampsADateCannotHoldAreIgnored)
{
    // There is no START_TIME here, so the stamps are not shifted and 1704449730 reads as 10:15:30.
    const QByteArray text = "[BASICS]\nA;1\n[VALUES]\n1;0;1704449730\n2;0;9223372036854775807\n"
                            "3;0;-9223372036854775807\n4;0;253402300800\n5;0;-62135596800\n";
    const TRemoteScan scan = ScanGndInterval(text);
    // 0001-01-01 00:00 is the earliest moment accepted, and 10000-01-01 is the first one refused,
    // so the range is the one a four-digit-year date can hold.
    EXPECT_EQ(scan.RowsWithTime, 2); // 2024 and 0001-01-01 00:00
    EXPECT_EQ(scan.RowsIgnored, 3);  // int64 extremes and 10000-01-01
    EXPECT_EQ(scan.Earliest, Utc(1, 1, 1));
    EXPECT_EQ(scan.Latest, Utc(2024, 1, 5, 10, 15, 30));
}

TEST_F(RemoteFiles, GndWithoutValuesFindsNothing)
{
    // The first line alone makes this GND, but with no VALUES section there is no sample to find.
    const TRemoteScan scan = ScanRemoteInterval("[BASICS]\nDEVICE;X\n");
    EXPECT_EQ(scan.Format, QStringLiteral("GND"));
    EXPECT_FALSE(scan.Found);
    EXPECT_EQ(scan.RowsWithTime, 0);
}

TEST_F(RemoteFiles, CsvDelimiterAndFields)
{
    struct Case {
        const char *line;
        char delimiter;
    };
    // Delimiters are counted outside quotes, and the most frequent one wins. Ties go to semicolon
    // over comma and tab, and to tab over comma. A line with none falls back to semicolon. In the
    // last case the quoted field a""b,c hides its comma, which leaves one comma and one semicolon
    // outside, so the tie gives ";".
    const Case cases[] = {
        {"a;b;d,e,f,g", ','},         // more commas
        {"a;b;c;d,e,f,g", ';'},       // three and three: semicolon wins the tie
        {"a\tb\tc,d,e,f", ','},       // more commas than tabs
        {"a\tb\tc,d", '\t'},
        {"a\tb,c", '\t'},             // tab wins a tie with comma
        {"\"x,y,z\";b", ';'},         // quoted commas do not count
        {"plain", ';'},
        {"\"a\"\"b,c\",d;e", ';'},    // escaped quote keeps the field quoted
    };
    for (const Case &c : cases)
        EXPECT_EQ(DetectCsvDelimiter(c.line), c.delimiter) << c.line;

    // A field that is quoted from end to end loses its quotes and has "" turned into one quote. A
    // field with blanks around its quotes is kept raw, though its quoted ";" still does not split
    // it. A trailing delimiter adds a final empty field.
    EXPECT_EQ(SplitCsvFields("a; \"b;c\" ;\"d\"\"e\";", ';'), (TByteLines{"a", " \"b;c\" ", "d\"e", ""}));
    // The quoted part a;";b hides two semicolons, and the two after it are counted.
    EXPECT_EQ(CountOutsideQuotes("\"a;\"\";b\";c;d", ';'), 2);
}

TEST_F(RemoteFiles, CsvHeaderColumns)
{
    struct Case {
        TByteLines fields;
        int date, time, dateTime;
    };
    // -1 marks a column not found. A combined name such as "Data ora", "Date-Time" or "Time_Stamp"
    // fills DateTime and also Time, and fills Date only when the name holds a date word. Names are
    // normalized first, so a BOM, blanks and the marks ". _ - /" do not stop a match.
    const Case cases[] = {
        {{"Data", "Ora", "Valoare"}, 0, 1, -1},
        {{"Data ora", "Valoare"}, 0, 0, 0},
        {{"Update time", "Valoare"}, -1, 0, -1},
        {{"Value", "Time_Stamp"}, -1, 1, 1},
        {{"\xEF\xBB\xBF" "Date", "x"}, 0, -1, -1},
        {{"a", "b"}, -1, -1, -1},
        {{" Date-Time ", "x"}, 0, 0, 0},
        {{"Time_Stamp/UTC", "x"}, -1, 0, 0},
        {{"D.A.T.A", "O R A"}, 0, 1, -1},
    };
    for (const Case &c : cases) {
        const TCsvColumns cols = DetectDateTimeColumns(c.fields);
        EXPECT_EQ(cols.Date, c.date) << c.fields.join('|').constData();
        EXPECT_EQ(cols.Time, c.time) << c.fields.join('|').constData();
        EXPECT_EQ(cols.DateTime, c.dateTime) << c.fields.join('|').constData();
    }
    // Letters are lowercased, and blanks, tabs and the marks "_ - / ." are dropped, so "
    // Data_Ora-Start/Stop.\tX " becomes "dataorastartstopx".
    EXPECT_EQ(NormalizeHeaderName(QStringLiteral(" Data_Ora-Start/Stop.\tX ")), QStringLiteral("dataorastartstopx"));

    // A header of a million fields: the columns at its far end are found.
    TByteLines wide(1000000, QByteArrayLiteral("Value x"));
    wide[999998] = "Time stamp";
    wide[999999] = "Data";
    const TCsvColumns cols = DetectDateTimeColumns(wide);
    EXPECT_EQ(cols.DateTime, 999998);
    EXPECT_EQ(cols.Time, 999998);
    EXPECT_EQ(cols.Date, 999999);
}

TEST_F(RemoteFiles, DateAndTimeTexts)
{
    struct Case {
        const char *text;
        bool ok;
        QDateTime when;
    };
    // Fractions of a second are dropped, and a time may use dots or no separator at all. Only a
    // two-digit year is read as 20xx; one or three digits, or a sign, leave the year as written. A
    // bad time, such as 24:00 or a zone offset, fails the whole text rather than falling back to
    // midnight.
    const Case cases[] = {
        {"2024-01-05 10:15", true, Utc(2024, 1, 5, 10, 15)},
        {"2024-01-05T10:15:30Z", true, Utc(2024, 1, 5, 10, 15, 30)},
        {"05.01.2024 10:15:30", true, Utc(2024, 1, 5, 10, 15, 30)},
        {"05.01.2024 10.15", true, Utc(2024, 1, 5, 10, 15)},
        {"05/01/2024", true, Utc(2024, 1, 5)},
        {"05\\01\\2024", true, Utc(2024, 1, 5)},
        {"20240105 101530", true, Utc(2024, 1, 5, 10, 15, 30)},
        {"20240105  1015", true, Utc(2024, 1, 5, 10, 15)},
        {"\xEF\xBB\xBF" "2024-01-05 10:15:30,250", true, Utc(2024, 1, 5, 10, 15, 30)},
        // Two-digit years are this century's; other widths stand as written.
        {"05.01.24", true, Utc(2024, 1, 5)},
        {"5/1/99 23:59", true, Utc(2099, 1, 5, 23, 59)},
        {"31-12-00", true, Utc(2000, 12, 31)},
        {"29.02.24", true, Utc(2024, 2, 29)},
        {"29.02.23", false, QDateTime()},              // 2023 has no 29 February
        {"24-01-05", true, Utc(2005, 1, 24)},          // day first unless the first part has four characters
        {"05.01. 24 ", true, Utc(2024, 1, 5)},
        {"05.01.7", true, Utc(7, 1, 5)},
        {"05.01.024", true, Utc(24, 1, 5)},
        {"0024-01-05", true, Utc(24, 1, 5)},
        {"05.01.+4", true, Utc(4, 1, 5)},              // a sign is no digit
        {"\"05\".01.24", true, Utc(2024, 1, 5)},       // parts are cut as CSV fields
        {"\"05.01\".2024", false, QDateTime()},        // a quoted separator cuts nothing
        {"05.01.2024.7", true, Utc(2024, 1, 5)},       // further whole-number parts are ignored
        {"05.01.2024.x", false, QDateTime()},
        {"2024-01-05 24:00", false, QDateTime()},      // 24:00 is no time, and the whole text no date
        {"2024-01-05 10:15+02:00", false, QDateTime()}, // zone offset makes it unreadable
        {"2024-02-30", false, QDateTime()},
        {"10000-01-01", false, QDateTime()},
        {"", false, QDateTime()},
        {"abc", false, QDateTime()},
    };
    for (const Case &c : cases) {
        QDateTime t;
        const bool ok = TryParseDateTimeText(QString::fromUtf8(c.text), t);
        EXPECT_EQ(ok, c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(t, c.when) << c.text;
        }
    }
    QTime tm;
    // A time part accepts hours 0 to 23 and minutes 0 to 59 only, and a trailing letter fails it.
    EXPECT_FALSE(TryParseTimePart(QStringLiteral("24:00"), tm));
    EXPECT_TRUE(TryParseTimePart(QStringLiteral("10:15:30,250"), tm));
    // The ",250" fraction is cut off, so 10:15:30,250 compares equal to 10:15:30 exactly.
    EXPECT_EQ(tm, QTime(10, 15, 30));
    EXPECT_FALSE(TryParseTimePart(QStringLiteral("10:60"), tm));
    EXPECT_FALSE(TryParseTimePart(QStringLiteral("1015x"), tm));
}

TEST_F(RemoteFiles, RowDateTimeRules)
{
    TCsvColumns none;
    // The order is Date, Time, DateTime, so this names date column 0 and time column 1, with no
    // combined column.
    TCsvColumns dateTime{0, 1, -1};
    struct Case {
        TByteLines fields;
        TCsvColumns cols;
        bool ok;
        QDateTime when;
    };
    // With columns given, a readable date and an unreadable or absent time still give midnight.
    // With none given, the first field is read as a date and time, and the next field adds a time
    // only when it is a written-out time: "21.5" is a value and leaves midnight.
    const Case cases[] = {
        {{"05.01.2024", "10:15:30", "1"}, dateTime, true, Utc(2024, 1, 5, 10, 15, 30)},
        {{"05.01.2024", "junk", "1"}, dateTime, true, Utc(2024, 1, 5)},       // time unreadable: midnight
        {{"05.01.2024"}, dateTime, true, Utc(2024, 1, 5)},                     // time column missing
        {{"x", "y"}, dateTime, false, QDateTime()},
        {{"2024-01-05T10:15:30Z", "1"}, none, true, Utc(2024, 1, 5, 10, 15, 30)},
        {{"2024-01-05", "10:15", "1"}, none, true, Utc(2024, 1, 5, 10, 15)},   // date, then a written-out time
        {{"2024-01-05", "21.5"}, none, true, Utc(2024, 1, 5)},                 // a value is no time: midnight
        {{"05.01.2024", "10:15"}, TCsvColumns{0, -1, -1}, true, Utc(2024, 1, 5)}, // no time column
        {{"20240105x", "10:15"}, none, false, QDateTime()},
    };
    for (const Case &c : cases) {
        QDateTime t;
        EXPECT_EQ(TryRowDateTime(c.fields, c.cols, t), c.ok) << c.fields.join('|').constData();
        if (c.ok) {
            EXPECT_EQ(t, c.when) << c.fields.join('|').constData();
        }
    }
}

TEST_F(RemoteFiles, CsvLayoutAndScan)
{
    struct Case {
        const char *fixture;
        char delimiter;
        int header, firstData;
        qint64 withTime, ignored;
        QDateTime earliest, latest;
    };
    // HeaderLine and FirstDataLine are zero-based line indexes. Even without a header (-1), data
    // starts at index 3, since the first three lines are passed over. The line counted as ignored
    // in the first fixture is one that has no readable date.
    const Case cases[] = {
        {"csv_header_line2.csv", ';', 2, 3, 3, 1, Utc(2024, 1, 5, 10, 15, 30), Utc(2024, 1, 6)},
        {"csv_no_header.csv", ',', -1, 3, 2, 0, Utc(2024, 1, 5, 10, 15, 30), Utc(2024, 1, 5, 11, 0)},
        {"csv_latin1_tab.csv", '\t', 3, 4, 2, 0, Utc(2024, 1, 5, 10, 15, 30), Utc(2024, 1, 5, 10, 20)},
    };
    for (const Case &c : cases) {
        const QByteArray text = Fixture(c.fixture);
        const TCsvLayout layout = AnalyzeCsvLayout(SplitRemoteLines(text));
        EXPECT_EQ(layout.Delimiter, c.delimiter) << c.fixture;
        EXPECT_EQ(layout.HeaderLine, c.header) << c.fixture;
        EXPECT_EQ(layout.FirstDataLine, c.firstData) << c.fixture;
        const TRemoteScan scan = ScanRemoteInterval(text);
        EXPECT_EQ(scan.Format, QStringLiteral("CSV"));
        EXPECT_EQ(scan.RowsWithTime, c.withTime) << c.fixture;
        EXPECT_EQ(scan.RowsIgnored, c.ignored) << c.fixture;
        EXPECT_EQ(scan.Earliest, c.earliest) << c.fixture;
        EXPECT_EQ(scan.Latest, c.latest) << c.fixture;
    }
    // After two lines the rest are blank, so there is no data line and the index is -1.
    EXPECT_EQ(AnalyzeCsvLayout(SplitRemoteLines("a\nb\n\n\n")).FirstDataLine, -1);
}

// Shapes no device writes: fields, separators and blanks by the million.
// Each is read by its rules (the few fields a time needs, the first three
// parts of a time) and exported whole.
TEST_F(RemoteFiles, HostileShapesReadByTheirRules)
{
    // Each case has 1,048,576 repeated characters, enough that any quadratic handling of fields or
    // parts would show as a timeout.
    const qsizetype n = 1 << 20;
    struct Case {
        const char *name;
        QByteArray text;
        qint64 withTime, ignored;
        QDateTime earliest;
    };
    // In every case only the few fields a time needs are read, and only the first three parts of a
    // date or a time. The "1TTT" field and the quoted date whose parts are cut by "-" give no date
    // and count as one ignored row.
    const Case cases[] = {
        {"header of empty fields, date column after them", "a\nb\n" + QByteArray(n, ';') + "Data\n05.01.24;10:15\n", 1,
         0, Utc(2024, 1, 5, 10, 15)},
        {"first row of empty fields", "a\nb\nc\n" + QByteArray(n, ';') + "\n05.01.24;10:15\n", 1, 0,
         Utc(2024, 1, 5, 10, 15)},
        {"data row of empty fields", "a\nb\nData;Ora\n05.01.24;10:15" + QByteArray(n, ';') + "\n", 1, 0,
         Utc(2024, 1, 5, 10, 15)},
        {"one field 1TTT...T", "a\nb\nData\n1" + QByteArray(n, 'T') + "\n", 0, 1, QDateTime()},
        {"run of blanks between date and time", "a\nb\nc\n05.01.2024" + QByteArray(n, ' ') + "10:15\n", 1, 0,
         Utc(2024, 1, 5, 10, 15)},
        {"blanks and Ts between date and time", "a\nb\nc\n2024-01-05" + QByteArray(" T").repeated(n / 2) + "10:15Z\n",
         1, 0, Utc(2024, 1, 5, 10, 15)},
        {"time of a million colons", "a\nb\nData;Ora\n05.01.24;10:15:30" + QByteArray(":1").repeated(n / 2) + "\n", 1, 0,
         Utc(2024, 1, 5, 10, 15, 30)},
        {"date of a million parts", "a\nb\nData;Ora\n05.01.2024" + QByteArray(".1").repeated(n / 2) + ";10:15\n", 1, 0,
         Utc(2024, 1, 5, 10, 15)},
        {"quoted date of a million parts", "a\nb\nData;Ora\n\"" + QByteArray("1-\"\"").repeated(n / 4) + "\";10:15\n",
         0, 1, QDateTime()},
        {"CR LF lines by the million", QByteArray("\r\n").repeated(n) + "x\r\n05.01.24;10:15\r\n", 1, 0,
         Utc(2024, 1, 5, 10, 15)},
        {"GND sample of a million fields", "[BASICS]\n[VALUES]\n1;0;1704412800" + QByteArray(n, ';') + "\n", 1, 0,
         Utc(2024, 1, 5)},
        {"GND of a million BASICS entries", "[BASICS]\n" + QByteArray("k v\n").repeated(n / 4)
                                                + "START_TIME;45296.5\n[VALUES]\n1;0;1704412800\n",
         1, 0, Utc(2024, 1, 5, 12)},
    };
    // All cases write to the same file, and each export replaces the previous output.
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("out.csv"));
    for (const Case &c : cases) {
        const TRemoteScan scan = ScanRemoteInterval(c.text);
        EXPECT_EQ(scan.RowsWithTime, c.withTime) << c.name;
        EXPECT_EQ(scan.RowsIgnored, c.ignored) << c.name;
        EXPECT_EQ(scan.Earliest, c.earliest) << c.name;
        const TRemoteExportResult r =
            WriteRemoteExport(out, c.text, scan.Format, EarliestHistoryMoment(), LatestHistoryMoment());
        // A CSV with no timed row and no ignored row has no data to write, so its status is not
        // checked.
        if (scan.Format == QLatin1String("CSV") && !scan.Found && scan.RowsIgnored == 0)
            continue;
        EXPECT_EQ(r.Status, TRemoteExportStatus::Written) << c.name;
        // The full interval from EarliestHistoryMoment to LatestHistoryMoment must export exactly
        // the rows the scan timed.
        EXPECT_EQ(r.Exported, c.withTime) << c.name;
    }
    // A data row is copied to the export as it stands, all its fields too.
    const QByteArray row = "05.01.24;10:15" + QByteArray(n, ';');
    ASSERT_EQ(WriteRemoteExport(out, "a\nb\nData;Ora\n" + row + "\n", QStringLiteral("CSV"), EarliestHistoryMoment(),
                                LatestHistoryMoment())
                  .Exported,
              1);
    // Each line goes out ending in CR LF even though the input used LF, and the million trailing
    // semicolons survive unchanged.
    EXPECT_EQ(ReadFile(out), "a\r\nb\r\nData;Ora\r\n" + row + "\r\n");
}

// The grid shows at most kRemoteMetaMaxEntries BASICS entries and is told
// how many more there are; the export writes every one.
TEST_F(RemoteFiles, MetadataEntriesAreBoundedAndTheRestCounted)
{
    // Builds a GND text with the given number of "k<i>;v" entries and one sample.
    const auto gndOf = [](int entries) {
        QByteArray text = "[BASICS]\n";
        for (int i = 0; i < entries; ++i)
            text += "k" + QByteArray::number(i) + ";v\n";
        return text + "[VALUES]\n1;0;1704412800\n";
    };
    struct Case {
        int entries;
        qsizetype shown;
        qint64 notShown;
    };
    const Case cases[] = {
        {0, 0, 0},
        {kRemoteMetaMaxEntries, kRemoteMetaMaxEntries, 0},
        {kRemoteMetaMaxEntries + 1, kRemoteMetaMaxEntries, 1},
        {262144, kRemoteMetaMaxEntries, 262144 - kRemoteMetaMaxEntries},
    };
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("basics.csv"));
    for (const Case &c : cases) {
        const QByteArray text = gndOf(c.entries);
        // The URL is only a label here; nothing is fetched.
        const TRemoteMeta meta = RemoteMetaEntries(text, QStringLiteral("http://x/a.gnd"));
        // The extra one is the leading FORMAT line, which sits outside the entry limit.
        ASSERT_EQ(meta.Entries.size(), 1 + c.shown) << c.entries;
        EXPECT_EQ(meta.Entries.first(), QByteArray("FORMAT=VEGAMET GND"));
        if (c.shown > 0) {
            // The last entry shown is k<shown-1>, so entries are cut at the end, in file order,
            // and written as key=value.
            EXPECT_EQ(meta.Entries.last(), "k" + QByteArray::number(c.shown - 1) + "=v") << c.entries;
        }
        EXPECT_EQ(meta.NotShown, c.notShown) << c.entries;
        ASSERT_EQ(WriteRemoteExport(out, text, QStringLiteral("GND"), EarliestHistoryMoment(), LatestHistoryMoment()).Status,
                  TRemoteExportStatus::Written);
        const QByteArray written = ReadFile(out);
        // Only BASICS entries end in ;"v" CR LF, since the sample row ends in its stamp. The count
        // therefore equals the number of entries, even past the grid's limit.
        EXPECT_EQ(written.count(";\"v\"\r\n"), c.entries);
        if (c.entries > 0) {
            EXPECT_TRUE(written.contains("\"k" + QByteArray::number(c.entries - 1) + "\";\"v\"\r\n")) << c.entries;
        }
    }
    const TRemoteMeta csv = RemoteMetaEntries(QByteArray(3000, 'a'), QStringLiteral("http://x/a.csv"));
    // 3000 bytes are shown as 2 KB, which is 3000/1024 with the fraction dropped.
    EXPECT_EQ(csv.Entries, (TByteLines{"FORMAT=CSV", "URL=http://x/a.csv", "DIMENSIUNE=2 KB"}));
    EXPECT_EQ(csv.NotShown, 0);
}

TEST_F(RemoteFiles, GndExportBytes)
{
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("g.csv"));
    // 11:45 to 11:45 holds the first two samples (11:45:30 and 11:46:30 is outside).
    const TRemoteExportResult r = WriteRemoteExport(out, Fixture("gnd_basic.gnd"), QStringLiteral("GND"),
                                                    Utc(2024, 1, 5, 11, 45), Utc(2024, 1, 5, 11, 46, 59, 999));
    ASSERT_EQ(r.Status, TRemoteExportStatus::Written) << r.Error.toStdString();
    EXPECT_EQ(r.Exported, 2);
    // WithTime and Ignored count the whole file, as the scan does, not just the chosen interval.
    EXPECT_EQ(r.WithTime, 3);
    EXPECT_EQ(r.Ignored, 2);
    // All output fields are quoted and ";"-separated, and a blank line divides the entries from
    // the samples. Date and time show the shifted moment, while the last column keeps the stamp as
    // read: 1704449730 next to 11:45:30.
    EXPECT_EQ(ReadFile(out), QByteArray("\"Format\";\"VEGAMET GND\"\r\n"
                                        "\"DEVICE\";\"VEGAMET 391\"\r\n"
                                        "\"TAG NAME\";\"Tank 7\"\r\n"
                                        "\"START_TIME\";\"45296.48993055556\"\r\n"
                                        "\"UNIT\";\"mbar\"\r\n"
                                        "\r\n"
                                        "\"Data\";\"Ora\";\"Valoare\";\"Status\";\"Timestamp numeric\"\r\n"
                                        "\"2024-01-05\";\"11:45:30\";\"1,25\";\"0\";\"1704449730\"\r\n"
                                        "\"2024-01-05\";\"11:46:30\";\"1.50\";\"0\";\"1704449790\"\r\n"));
}

// What the export writes of a GND file, byte for byte: entries whose key
// holds "=" or whose texts hold quotes, a second BASICS section after the
// samples (its START_TIME still shifts them), quoted sample fields, and
// samples at the first and last moments a date holds, before 1970 and
// just outside.
TEST_F(RemoteFiles, GndExportBytesOfUnusualEntriesAndSamples)
{
    // Lines before BASICS are skipped, as is the blank-keyed " ;skipped" entry. The later BASICS
    // section still supplies START_TIME and UNIT, so its shift applies to samples read before it.
    const QByteArray text = "junk before\r\n[BASICS]\nDEVICE;Tank \"7\"\na=b;c\nx=y=z v\n ;skipped\n[VALUES]\n"
                            "1,25;0;1704449730\n\"2\";\"1\";\"1704449790\";extra\n\"q\"\"x\";0;-62135596800\n3;0;-1\n"
                            "4;0;-62135602200\n5;0;-62135602201\n6;0;253402295399\n7;0;253402295400\n"
                            "[BASICS]\nSTART_TIME;45296.48993055556\nUNIT;\xc2\xb0" "C\n";
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("g.csv"));
    const TRemoteExportResult r =
        WriteRemoteExport(out, text, QStringLiteral("GND"), EarliestHistoryMoment(), LatestHistoryMoment());
    ASSERT_EQ(r.Status, TRemoteExportStatus::Written);
    // The range check falls after the 5400 s shift. -62135602200 moves to 0001-01-01 00:00:00,
    // which is kept, while one second earlier is refused. 253402295399 moves to 9999-12-31
    // 23:59:59, which is kept, while 253402295400 reaches 10000-01-01 and is refused.
    EXPECT_EQ(r.Exported, 6);
    EXPECT_EQ(r.WithTime, 6);
    EXPECT_EQ(r.Ignored, 2);
    // A key holding "=" is cut at its first "=", and the rest joins the value with "=". Quotes
    // inside a text are doubled on output. The value "q""x" loses only its outer quotes, so its
    // inner pair is doubled again.
    EXPECT_EQ(ReadFile(out), QByteArray("\"Format\";\"VEGAMET GND\"\r\n"
                                        "\"DEVICE\";\"Tank \"\"7\"\"\"\r\n"
                                        "\"a\";\"b=c\"\r\n"
                                        "\"x\";\"y=z=v\"\r\n"
                                        "\"START_TIME\";\"45296.48993055556\"\r\n"
                                        "\"UNIT\";\"\xc2\xb0" "C\"\r\n"
                                        "\r\n"
                                        "\"Data\";\"Ora\";\"Valoare\";\"Status\";\"Timestamp numeric\"\r\n"
                                        "\"2024-01-05\";\"11:45:30\";\"1,25\";\"0\";\"1704449730\"\r\n"
                                        "\"2024-01-05\";\"11:46:30\";\"2\";\"1\";\"1704449790\"\r\n"
                                        "\"0001-01-01\";\"01:30:00\";\"q\"\"\"\"x\";\"0\";\"-62135596800\"\r\n"
                                        "\"1970-01-01\";\"01:29:59\";\"3\";\"0\";\"-1\"\r\n"
                                        "\"0001-01-01\";\"00:00:00\";\"4\";\"0\";\"-62135602200\"\r\n"
                                        "\"9999-12-31\";\"23:59:59\";\"6\";\"0\";\"253402295399\"\r\n"));
    // Not told the format: found again, the same bytes.
    const QByteArray told = ReadFile(out);
    // An empty format makes the export detect GND itself, and the file is rewritten with identical
    // bytes.
    ASSERT_EQ(WriteRemoteExport(out, text, QString(), EarliestHistoryMoment(), LatestHistoryMoment()).Format,
              QStringLiteral("GND"));
    EXPECT_EQ(ReadFile(out), told);
}

// The time of a row, read from fields of plain ASCII, of other UTF-8 and
// in quotes (with doubled quotes too), as the scan and the export read it.
TEST_F(RemoteFiles, CsvRowTimesInEveryFieldForm)
{
    struct Case {
        QByteArray row;
        QDateTime when; // invalid: the row has no time
    };
    // Every row follows the same Data;Ora;Valoare header. A no-break space, an em space and a BOM
    // are trimmed from a field, but an Arabic-Indic digit is not read as a digit. A quoted field
    // of 70,000 semicolons has no date. A quoted date followed by 70,000 blanks still reads once
    // trimmed.
    const Case cases[] = {
        {"\"05.01.2024\";\"10:15:30\";\"1,5\"", Utc(2024, 1, 5, 10, 15, 30)},
        {"\"05.01.\"\"2024\";10:16;2", Utc(2024, 1, 5, 10, 16)},
        {"05.01.2024\xc2\xa0;10:17;3", Utc(2024, 1, 5, 10, 17)},       // a no-break space is trimmed
        {"\xef\xbb\xbf" "05.01.2024 10:18;;4", Utc(2024, 1, 5, 10, 18)}, // a BOM before a date and time
        {"\"2024-01-05T10:19:00Z\";x;5", Utc(2024, 1, 5, 10, 19)},
        {"05.01.24;1020;6", Utc(2024, 1, 5, 10, 20)},
        {"\"05.01.2024\t\";10.21.30,5;9", Utc(2024, 1, 5, 10, 21, 30)},
        {"05.01.2024;25:00;8", Utc(2024, 1, 5)},                        // an unreadable time is midnight
        {"\xd9\xa5.01.2024;10:00;1", QDateTime()},                      // digits other than ASCII are no digits
        {"05.01.2024\xe2\x80\x83;10:22;1", Utc(2024, 1, 5, 10, 22)},    // an em space is trimmed too
        {"\"" + QByteArray(70000, ';') + "\";10:15;1", QDateTime()},
        {"\"05.01.2024" + QByteArray(70000, ' ') + "\";10:23;1", Utc(2024, 1, 5, 10, 23)},
        {"junk;;7", QDateTime()},
    };
    for (const Case &c : cases) {
        const QByteArray text = QByteArray("a\nb\nData;Ora;Valoare\n") + c.row + "\n";
        const TRemoteScan scan = ScanRemoteInterval(text);
        const std::string row = c.row.left(40).toStdString();
        EXPECT_EQ(scan.Found, c.when.isValid()) << row;
        EXPECT_EQ(scan.Earliest, c.when) << row;
        // A row without a readable date counts as ignored, which is one row here.
        EXPECT_EQ(scan.RowsIgnored, c.when.isValid() ? 0 : 1) << row;
    }
}

TEST_F(RemoteFiles, CsvExportCopiesBytesUnchanged)
{
    QTemporaryDir dir;
    struct Case {
        const char *fixture;
        QDateTime start, end;
        QByteArray expected;
        qint64 exported;
    };
    // Lines before the first data line are copied whatever they hold, and line ends become CR LF.
    // Latin-1 bytes are written unchanged.
    const Case cases[] = {
        // The minute of the end is inclusive: 10:15:30 lies inside 10:15.
        {"csv_header_line2.csv", Utc(2024, 1, 5, 10, 15), Utc(2024, 1, 5, 10, 15, 59, 999),
         "Export device 17\r\nModel X;serial 44\r\nData;Ora;Valoare\r\n05.01.2024;10:15:30;1,5\r\n", 1},
        // No header: the first three lines are copied though never read.
        {"csv_no_header.csv", Utc(2024, 1, 5, 11, 0), Utc(2024, 1, 5, 11, 0, 59, 999),
         "2024-01-04 08:00:00,1\r\n2024-01-04 09:00:00,2\r\n2024-01-04 10:00:00,3\r\n2024-01-05 11:00,5\r\n", 1},
        // Not UTF-8: the bytes go out as they came; the header after line 2 too.
        {"csv_latin1_tab.csv", Utc(2024, 1, 5, 10, 20), Utc(2024, 1, 5, 10, 20, 59, 999),
         "Ger\xe4t 5\r\nTemperatur \xb0" "C\r\n\r\nZeit\tWert\r\n2024-01-05 10:20:00\t22\xb0\r\n", 1},
    };
    for (const Case &c : cases) {
        const QString out = dir.filePath(QString::fromLatin1(c.fixture));
        // Each fixture gets its own output file in the shared temporary folder.
        const TRemoteExportResult r = WriteRemoteExport(out, Fixture(c.fixture), QStringLiteral("CSV"), c.start, c.end);
        ASSERT_EQ(r.Status, TRemoteExportStatus::Written) << c.fixture;
        EXPECT_EQ(r.Exported, c.exported) << c.fixture;
        EXPECT_EQ(ReadFile(out), c.expected) << c.fixture;
    }
}

TEST_F(RemoteFiles, CsvExportWithoutDataWritesNothing)
{
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("empty.csv"));
    const TRemoteExportResult r =
        WriteRemoteExport(out, "a\nb\nc\n", QStringLiteral("CSV"), Utc(2024, 1, 1), Utc(2024, 1, 2));
    EXPECT_EQ(r.Status, TRemoteExportStatus::EmptyCsv);
    // Besides the EmptyCsv status, no file may be created at all.
    EXPECT_FALSE(QFile::exists(out));
}

TEST_F(RemoteFiles, FailedExportIsReported)
{
    QTemporaryDir dir;
    // A folder in the way of the save file's rename: the write fails.
    const QString folder = dir.filePath(QStringLiteral("taken.csv"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // The output path is an existing folder, so the write cannot replace it.
    const TRemoteExportResult r = WriteRemoteExport(folder, Fixture("csv_no_header.csv"), QStringLiteral("CSV"),
                                                    Utc(2024, 1, 1), Utc(2024, 12, 31));
    EXPECT_EQ(r.Status, TRemoteExportStatus::WriteFailed);
    EXPECT_FALSE(r.Error.isEmpty());
    // The failure must leave the folder standing rather than removing it.
    EXPECT_TRUE(QFileInfo(folder).isDir());
}
