// The PR data files shipped beside the program agree with the register maps
// the program installs, and are in the shapes their readers take.
#include "TestSupport.h"
#include "UnitPR4179BCatalog.h"
#include "UnitPRNetwork.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

std::string S(const QString &s) { return s.toStdString(); }

// Opens a shipped data file and parses it. Open and parse failures are recorded with EXPECT rather
// than ASSERT, so the caller receives an empty object and its own checks then fail on that.
QJsonObject ReadShipped(const QString &name)
{
    QFile f(PRDataFilePath(name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << S(f.fileName());
    QJsonParseError parse;
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &parse);
    EXPECT_EQ(parse.error, QJsonParseError::NoError) << S(name) << ": " << S(parse.errorString());
    return doc.object();
}

class PRDataFilesTest : public testsupport::ShippedDbTest {
protected:
    // Each test starts with the 4179B register tables installed, so database rows can be compared
    // against the shipped JSON.
    void SetUp() override { InstallPr4179BCatalog(); }
};

} // namespace

TEST_F(PRDataFilesTest, RegisterHelpListsThe4179BMapInOrder)
{
    // An absent "models" or "4179B" key yields an empty object, which the next assertion catches.
    const QJsonObject model = ReadShipped(QStringLiteral("register-help.json"))
                                  .value(QStringLiteral("models")).toObject().value(QStringLiteral("4179B")).toObject();
    ASSERT_FALSE(model.isEmpty());
    EXPECT_EQ(model.value(QStringLiteral("manual_url")).toString(), QString());
    // The configuration registers, then the process registers, as the
    // database lists them.
    dasa expected, rows;
    DbSelect(expected, QStringLiteral("SELECT parameter_name,modbus_address,register_size,type,read_access,category,"
                                      "description,`values` FROM `4179Bconfig-par-list` ORDER BY rowid"));
    DbSelect(rows, QStringLiteral("SELECT name,register_address,size,type,read_access,'PROCESS',description,`values` "
                                  "FROM `4179Bprocess-par-list` ORDER BY rowid"));
    // The help is compared row by row with the config rows followed by the process rows. Process
    // rows have no category column, so their query supplies the literal 'PROCESS' in column 5 to
    // match the help's "section".
    expected += rows;
    const QJsonArray registers = model.value(QStringLiteral("registers")).toArray();
    ASSERT_EQ(registers.size(), expected.size());
    // The fixed count of 70 catches a map that shrank in the database and the help alike, which
    // the size comparison alone would pass.
    ASSERT_EQ(registers.size(), 70);
    for (int i = 0; i < registers.size(); ++i) {
        const QJsonObject r = registers.at(i).toObject();
        const dsa &e = expected.at(i);
        SCOPED_TRACE(S(e.value(0)));
        EXPECT_EQ(r.value(QStringLiteral("name")).toString(), e.value(0));
        // toInt(-1) keeps a missing or non-numeric address from comparing equal to a 0 in the
        // database.
        EXPECT_EQ(r.value(QStringLiteral("address")).toInt(-1), e.value(1).toInt());
        EXPECT_EQ(r.value(QStringLiteral("size")).toInt(-1), e.value(2).toInt());
        EXPECT_EQ(r.value(QStringLiteral("type")).toString(), e.value(3));
        EXPECT_EQ(r.value(QStringLiteral("access")).toString(), e.value(4));
        EXPECT_EQ(r.value(QStringLiteral("section")).toString(), e.value(5));
        EXPECT_EQ(r.value(QStringLiteral("description")).toString(), e.value(6));
        // Ranges with two dots: the help's range grammar does not read "…".
        QString values = e.value(7);
        values.replace(QChar(0x2026), QStringLiteral(".."));
        EXPECT_EQ(r.value(QStringLiteral("values")).toString(), values);
    }
    // The device-number and version registers come first.
    EXPECT_EQ(S(registers.at(0).toObject().value(QStringLiteral("name")).toString()), "DEVICE NUMBER");
    EXPECT_EQ(S(registers.at(1).toObject().value(QStringLiteral("name")).toString()), "DEVICE VERSION");
    // Index 18 shows the rewritten form, a range written with "..".
    EXPECT_EQ(S(registers.at(18).toObject().value(QStringLiteral("values")).toString()), "Range: -1999..9999");

    const QJsonArray tables = model.value(QStringLiteral("unit_tables")).toArray();
    // The help holds a single unit table keyed by the unit id as text. It must have as many
    // entries as `4179Bdisplay-units` and map every id to the same unit.
    ASSERT_EQ(tables.size(), 1);
    const QJsonObject units = tables.at(0).toObject();
    DbSelect(rows, QStringLiteral("SELECT id,unit FROM `4179Bdisplay-units`"));
    ASSERT_EQ(units.size(), rows.size());
    for (const dsa &u : rows)
        EXPECT_EQ(units.value(u.value(0)).toString(), u.value(1)) << S(u.value(0));
    // A non-ASCII unit checks that the text comes through the JSON file and the database alike.
    EXPECT_EQ(S(units.value(QStringLiteral("56")).toString()), "Ω");
}

TEST_F(PRDataFilesTest, CatalogAndSerialDefaultsHaveTheirShapes)
{
    const QJsonObject catalog = ReadShipped(QStringLiteral("catalog.json"));
    EXPECT_TRUE(catalog.value(QStringLiteral("models")).isObject());
    // The shipped catalog has a "models" object, and that object is empty.
    EXPECT_TRUE(catalog.value(QStringLiteral("models")).toObject().isEmpty());
    // Only models whose register map ships have serial defaults.
    const QJsonObject defaults = ReadShipped(QStringLiteral("serial-defaults.json")).value(QStringLiteral("models")).toObject();
    // For each model with serial defaults, sqlite_master must list its process table. The table
    // name is passed through SqlQuote before it is joined into the query.
    for (const QString &model : defaults.keys()) {
        dasa rows;
        DbSelect(rows, QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' AND name=")
                           + SqlQuote(model + QStringLiteral("process-par-list")));
        EXPECT_EQ(rows.size(), 1) << S(model);
    }
}
