// The parameter list's routines with the inputs it really has (none) and
// with hostile ones: rows it does not have are never read, matches are
// exact, and the picture path stays in the program's folder.
#include "TestSupport.h"
#include "UnitIndicatorSchema.h"
#include "UnitPR4179BCatalog.h"
#include "unitParamListFullDisplay.h"

#include <QCoreApplication>
#include <QDir>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

namespace {

// Builds nine configuration rows with four columns each, all holding filler text, and puts the
// given code only in column 2 of row 8, the cell the device code is read from.
dasa ConfigWithCode(const QString &code)
{
    dasa rows(9, dsa{QStringLiteral("c"), QStringLiteral("n"), QStringLiteral("v"), QStringLiteral("d")});
    rows[8][2] = code;
    return rows;
}

// Works on the shipped database, and SetUp adds the indicator columns before any test inserts a
// row.
class PRParamListTest : public testsupport::ShippedDbTest {
protected:
    void SetUp() override { EnsureIndicatorColumns(); }
    // Inserts one analog indicator. Every value goes through SqlQuote, so a registry such as 1x0"
    // is stored as literal text.
    void AddIndicator(const QString &type, const QString &slave, const QString &registry)
    {
        DbExec(QStringLiteral("INSERT INTO indicator(tip,tipindicator,type,linked_address,linked_registry,titlu) "
                              "VALUES('-','analog',")
               + SqlQuote(type) + QLatin1Char(',') + SqlQuote(slave) + QLatin1Char(',') + SqlQuote(registry)
               + QStringLiteral(",'t')"));
    }
};

} // namespace

// The code is decimal text shown as four upper-case hex digits: 16662 is 0x4116, 37126 is 0x9106
// and 0 pads to 0000. 65535 is the largest value accepted; 65536, negatives, letters, exponent
// form and empty text give an empty code, while surrounding spaces are allowed.
TEST(PRParamList, DeviceCodeFromConfigurationRowEight)
{
    struct Case {
        const char *code;
        const char *expected;
    } cases[] = {
        {"16662", "4116"}, {"37126", "9106"}, {"0", "0000"}, {"65535", "FFFF"}, {"65536", ""},
        {"-1", ""},        {"x", ""},         {"", ""},       {" 16662 ", "4116"}, {"1e3", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ParamDeviceCode(ConfigWithCode(QString::fromLatin1(c.code))), QString::fromLatin1(c.expected)) << c.code;
    // Input that is too short gives an empty code instead of a read past the end: no rows, only
    // eight rows, or a row 8 with a single column.
    EXPECT_EQ(ParamDeviceCode(dasa()), QString());
    EXPECT_EQ(ParamDeviceCode(dasa(8, dsa{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("16662")})), QString());
    EXPECT_EQ(ParamDeviceCode(dasa(9, dsa{QStringLiteral("a")})), QString()) << "row 8 without a value column";
}

TEST(PRParamList, InformationRowsNeverReadRowsThatAreMissing)
{
    // The inputs are empty in the running program.
    const dasa empty = ParamInfoRows(dasa(), QStringLiteral("4116"), 3);
    // With no configuration rows the list still has six rows. Type and address come from the
    // arguments, and serial number and TAG are left empty.
    ASSERT_EQ(empty.size(), 6);
    EXPECT_EQ(empty.at(0), (dsa{QStringLiteral("Type"), QStringLiteral("4116")}));
    EXPECT_EQ(empty.at(1), (dsa{QStringLiteral("Address"), QStringLiteral("3")}));
    EXPECT_EQ(empty.at(2), (dsa{QStringLiteral("Serial number"), QString()}));
    EXPECT_EQ(empty.at(3), (dsa{QStringLiteral("TAG"), QString()}));
    // For code 9106 a missing serial number reads N/A, not empty, so the fallback depends on the
    // device code.
    EXPECT_EQ(ParamInfoRows(dasa(), QStringLiteral("9106"), 1).at(2).value(1), QStringLiteral("N/A"));

    // Fourteen rows make row 13, the highest one read, present. The serial number comes from row
    // 13, and the TAG comes from row 6 for 4116 but from row 10 for 9106.
    dasa full(14, dsa{QString(), QString(), QString(), QString()});
    full[13][2] = QStringLiteral("SN-7");
    full[6][2] = QStringLiteral("TT-1");
    full[10][2] = QStringLiteral("TT-2");
    EXPECT_EQ(ParamInfoRows(full, QStringLiteral("4116"), 1).at(2).value(1), QStringLiteral("SN-7"));
    EXPECT_EQ(ParamInfoRows(full, QStringLiteral("4116"), 1).at(3).value(1), QStringLiteral("TT-1"));
    EXPECT_EQ(ParamInfoRows(full, QStringLiteral("9106"), 1).at(3).value(1), QStringLiteral("TT-2"));
    // For a code with neither layout, such as 4179B, the third row is blank in both columns.
    EXPECT_EQ(ParamInfoRows(full, QStringLiteral("4179B"), 1).at(2), (dsa{QString(), QString()}));
}

TEST(PRParamList, PicturePathStaysInTheProgramFolder)
{
    // Every accepted result is this img/ folder beside the executable plus the code and .jpg.
    const QString base = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("img/"));
    EXPECT_EQ(ParamPicturePath(QStringLiteral("4116")), base + QStringLiteral("4116.jpg"));
    EXPECT_EQ(ParamPicturePath(QStringLiteral("9106b")), base + QStringLiteral("9106b.jpg"));
    // Each of these inputs is refused with an empty path: empty text, .., an absolute path, a
    // space, a code already ending in .jpg, a backslash, a non-ASCII letter and a trailing
    // newline.
    for (const char *bad : {"", "../4116", "/etc/x", "41 16", "4116.jpg", "a\\b", "ț4116", "4116\n"})
        EXPECT_EQ(ParamPicturePath(QString::fromUtf8(bad)), QString()) << bad;
}

TEST_F(PRParamListTest, IndicatorMatchesAreExactWithBoundValues)
{
    // All three rows have type 4116. Slave 1 has registries 100 and the literal 1x0", and slave 12
    // has 200.
    AddIndicator(QStringLiteral("4116"), QStringLiteral("1"), QStringLiteral("100"));
    AddIndicator(QStringLiteral("4116"), QStringLiteral("1"), QStringLiteral("1x0\""));
    AddIndicator(QStringLiteral("4116"), QStringLiteral("12"), QStringLiteral("200"));
    QString id;
    // An exact type, slave and registry counts one row and fills id with that row's key.
    EXPECT_EQ(ParamIndicatorCount(QStringLiteral("4116"), QStringLiteral("1"), QStringLiteral("100"), &id), 1);
    EXPECT_FALSE(id.isEmpty());
    // Wildcards and quotes are text, not patterns or SQL.
    EXPECT_EQ(ParamIndicatorCount(QStringLiteral("4116"), QStringLiteral("1"), QStringLiteral("1_0")), 0);
    EXPECT_EQ(ParamIndicatorCount(QStringLiteral("4116"), QStringLiteral("1"), QStringLiteral("%")), 0);
    EXPECT_EQ(ParamIndicatorCount(QStringLiteral("4116"), QStringLiteral("1"), QStringLiteral("1x0\"")), 1);
    // The quoted OR clause is compared as a plain registry string, so it counts nothing.
    EXPECT_EQ(ParamIndicatorCount(QStringLiteral("4116"), QStringLiteral("1"), QStringLiteral("x' OR '1'='1")), 0);
    EXPECT_EQ(ParamIndicatorCount(QStringLiteral("41%"), QStringLiteral("1"), QStringLiteral("100")), 0);
    // With an empty type only slave and registry are matched: 1% finds nothing, and 12 with 200
    // finds its one row.
    EXPECT_EQ(ParamIndicatorCount(QString(), QStringLiteral("1%"), QStringLiteral("200")), 0);
    EXPECT_EQ(ParamIndicatorCount(QString(), QStringLiteral("12"), QStringLiteral("200")), 1);

    // Marks follow the register list of the device code; an empty code reads nothing.
    InstallPr4179BCatalog();
    // The table name is built from the device code and contains a hyphen, so it needs backticks.
    // Only name and register_address are filled.
    DbExec(QStringLiteral("CREATE TABLE `4116process-par-list` (name,register_address,size,read_access,type,"
                          "description,`values`)"));
    DbExec(QStringLiteral("INSERT INTO `4116process-par-list`(name,register_address) VALUES('A','100'),('B','1_0'),"
                          "('C','300')"));
    // There is one flag per register row, in table order, for slave 1. Only A at address 100
    // matches an indicator; B's 1_0 does not.
    EXPECT_EQ(ParamMarkedRows(QStringLiteral("4116"), 1), (QVector<bool>{true, false, false}));
    EXPECT_TRUE(ParamMarkedRows(QString(), 1).isEmpty());
    // A code holding a backtick returns no flags.
    EXPECT_TRUE(ParamMarkedRows(QStringLiteral("41`6"), 1).isEmpty());
}

TEST_F(PRParamListTest, CountingReadsBesideAWriterWithoutWaitingForIt)
{
    AddIndicator(QStringLiteral("4116"), QStringLiteral("1"), QStringLiteral("100"));
    {
        // Another program holds the write lock of the file: a count must
        // still read (a write transaction would wait out the busy time-out
        // and fail).
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("writer"));
        // A second connection to the program's database file, under its own name, so it holds a
        // lock of its own.
        other.setDatabaseName(QDir::current().absoluteFilePath(kAppDatabase));
        ASSERT_TRUE(other.open());
        QSqlQuery hold(other);
        // BEGIN IMMEDIATE takes SQLite's reserved lock at once, so any other writer must wait for
        // the COMMIT.
        ASSERT_TRUE(hold.exec(QStringLiteral("BEGIN IMMEDIATE")));
        EXPECT_EQ(ParamIndicatorCount(QStringLiteral("4116"), QStringLiteral("1"), QStringLiteral("100")), 1);
        // A reader takes no write lock of its own: the writer still commits.
        EXPECT_TRUE(hold.exec(QStringLiteral("COMMIT"))) << hold.lastError().text().toStdString();
        // Releases the statement before close so the connection can shut down.
        hold.finish();
        other.close();
    }
    // Called outside the block, after the QSqlDatabase handle is gone, because Qt warns when
    // removing a connection that is still held.
    QSqlDatabase::removeDatabase(QStringLiteral("writer"));
}
