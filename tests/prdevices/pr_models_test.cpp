// What the PR devices window shows about a model: which models are listed,
// the register map's sections and order, the register details, the catalog
// entry, the picture and diagram files it may read, and the web links it
// may open.
#include "TestSupport.h"
#include "UnitPR4179BCatalog.h"
#include "UnitPRModels.h"
#include "UnitPRNetwork.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>

namespace {


// Creates the config, process and display-units tables for a model, with the column names the
// loaders read. The model name goes through QuoteSqlIdentifier, so a name containing a quote still
// makes one table. withUnits false leaves out the display-units table.
void MakeModelTables(const QString &model, bool withUnits = true)
{
    DbExec(QStringLiteral("CREATE TABLE ") + QuoteSqlIdentifier(model + QStringLiteral("config-par-list"))
           + QStringLiteral(" (category,parameter_name,modbus_address,register_size,read_access,type,description,"
                            "\"values\")"));
    DbExec(QStringLiteral("CREATE TABLE ") + QuoteSqlIdentifier(model + QStringLiteral("process-par-list"))
           + QStringLiteral(" (name,register_address,size,read_access,type,description,\"values\")"));
    if (withUnits)
        DbExec(QStringLiteral("CREATE TABLE ") + QuoteSqlIdentifier(model + QStringLiteral("display-units"))
               + QStringLiteral(" (id,unit)"));
}

class PRModelsTest : public testsupport::ShippedDbTest {};

} // namespace

TEST_F(PRModelsTest, OnlyModelsWithAllThreeTablesAndFourDigitsAreListed)
{
    InstallPr4179BCatalog();
    MakeModelTables(QStringLiteral("9106"));
    MakeModelTables(QStringLiteral("5333"), false); // no display units
    MakeModelTables(QStringLiteral("ab12"));        // not four digits
    MakeModelTables(QStringLiteral("4116\"x"));      // a quote in the name is only a name
    // The listed models are those with all three tables and four leading digits. 5333 lacks units
    // and ab12 has no digits. The expected list is in ascending order.
    EXPECT_EQ(LoadPRModelList(), (QStringList{QStringLiteral("4116\"x"), QStringLiteral("4179B"), QStringLiteral("9106")}));
    // The quoted name's tables exist but hold no rows, so its map is empty.
    EXPECT_TRUE(LoadPRRegisterMap(QStringLiteral("4116\"x")).isEmpty());
    // A model whose tables are missing gives an empty map, not an error.
    EXPECT_TRUE(LoadPRRegisterMap(QStringLiteral("7777")).isEmpty());
    EXPECT_TRUE(LoadPRDisplayUnits(QStringLiteral("7777")).isEmpty());
}

TEST_F(PRModelsTest, RegisterMapSectionsAndOrder)
{
    MakeModelTables(QStringLiteral("1234"));
    DbExec(QStringLiteral("INSERT INTO \"1234process-par-list\" VALUES('SIM VALUE','2000','2','R/W','FLOAT','sim',''),"
                          "('LAST SIM','2999','1','R','INTEGER','',''),('PV','3000','2','R','FLOAT','',''),"
                          "('DISPLAY VALUE','10','2','R','FLOAT','','')"));
    DbExec(QStringLiteral("INSERT INTO \"1234config-par-list\" VALUES('Input','TAG','2500','3','R/W','ASCII','',''),"
                          "(NULL,'DISPLAY UNIT','10','1','R/W','INTEGER','unit','0..63')"));
    DbExec(QStringLiteral("INSERT INTO \"1234display-units\" VALUES('10','bar'),('2','mA')"));
    // Both tables merge into rows of eight columns, with the section in column 0 and the name in
    // column 1.
    const dasa map = LoadPRRegisterMap(QStringLiteral("1234"));
    ASSERT_EQ(map.size(), 6);
    QStringList order;
    for (const dsa &r : map)
        order << r.value(0) + QLatin1Char(':') + r.value(1);
    // Rows come out by ascending address: 10, 10, 2000, 2500, 2999, 3000, with the config row
    // first on the tie at 10. Config rows get "Config / " plus their category, which is empty for
    // NULL. Process rows at 2000 and 2999 are Simulation, while 10 and 3000 are Process.
    EXPECT_EQ(order, (QStringList{QStringLiteral("Config / :DISPLAY UNIT"), QStringLiteral("Process:DISPLAY VALUE"),
                                  QStringLiteral("Simulation:SIM VALUE"), QStringLiteral("Config / Input:TAG"),
                                  QStringLiteral("Simulation:LAST SIM"), QStringLiteral("Process:PV")}));
    EXPECT_EQ(map.at(0).size(), 8);

    const dasa units = LoadPRDisplayUnits(QStringLiteral("1234"));
    // Units are ordered by numeric id: '2' comes before '10', which a text sort would reverse.
    ASSERT_EQ(units.size(), 2);
    EXPECT_EQ(units.at(0).value(1), QStringLiteral("mA"));

    // The display units follow the values of "DISPLAY UNIT" in any case and with blanks.
    dsa row = map.at(0);
    row[1] = QStringLiteral("  display Unit ");
    const TPRRegisterDetails d = PRRegisterDetails(row, units);
    EXPECT_EQ(d.Description.value(0), QStringLiteral("  display Unit "));
    EXPECT_EQ(d.Description.value(1), QStringLiteral("Address: 10 | Length: 1 | R/W | INTEGER"));
    EXPECT_EQ(d.Values, (QStringList{QStringLiteral("0..63"), QString(), QStringLiteral("2 = mA"),
                                     QStringLiteral("10 = bar")}));
    // For any other register no unit lines are added, and an empty values text still gives one
    // empty entry. A row with no columns gives no description at all.
    EXPECT_EQ(PRRegisterDetails(map.at(1), units).Values, QStringList{QString()});
    EXPECT_TRUE(PRRegisterDetails(dsa{}, units).Description.isEmpty());
}

TEST_F(PRModelsTest, CatalogEntriesReadOnlyWhatHasTheRightShape)
{
    const QJsonObject catalog = QJsonDocument::fromJson(R"({"models":{
        "4179B":{"description":"Universal transmitter","note":7,"page":"https://x/",
                 "diagrams":[{"file":"a.png","title":"2-wire"},{"title":"no file"},3,{"file":"b.png","page":"p"}]},
        "9106":{"diagrams":{"file":"a.png"}},
        "4116":"not an object"}})").object();
    // "note" is a number, so Note stays empty. Diagram entries that are not objects or have no
    // "file" are dropped, which leaves a.png and b.png with their own "page".
    const TPRCatalogEntry e = PRCatalogEntry(catalog, QStringLiteral("4179B"));
    EXPECT_TRUE(e.Found);
    EXPECT_EQ(e.Description, QStringLiteral("Universal transmitter"));
    EXPECT_EQ(e.Note, QString());
    ASSERT_EQ(e.Diagrams.size(), 2);
    EXPECT_EQ(e.Diagrams.at(1).File, QStringLiteral("b.png"));
    EXPECT_EQ(e.Diagrams.at(1).Page, QStringLiteral("p"));
    // A "diagrams" value that is an object instead of an array gives no diagrams, but the model is
    // still found. A model whose value is a string is not found.
    EXPECT_TRUE(PRCatalogEntry(catalog, QStringLiteral("9106")).Found);
    EXPECT_TRUE(PRCatalogEntry(catalog, QStringLiteral("9106")).Diagrams.isEmpty());
    EXPECT_FALSE(PRCatalogEntry(catalog, QStringLiteral("4116")).Found);
    EXPECT_FALSE(PRCatalogEntry(catalog, QStringLiteral("4179b")).Found) << "model names are exact";
    EXPECT_FALSE(PRCatalogEntry(QJsonObject(), QStringLiteral("4179B")).Found);

    // Missing and broken files read as no catalog.
    EXPECT_TRUE(LoadPRCatalog(work.file(QStringLiteral("none.json"))).isEmpty());
    work.writeFile(QStringLiteral("broken.json"), "{\"models\":");
    EXPECT_TRUE(LoadPRCatalog(work.file(QStringLiteral("broken.json"))).isEmpty());
    work.writeFile(QStringLiteral("array.json"), "[1,2]");
    EXPECT_TRUE(LoadPRCatalog(work.file(QStringLiteral("array.json"))).isEmpty());
    // The shipped catalog is empty but whole.
    EXPECT_TRUE(LoadPRCatalog(PRDataFilePath(QStringLiteral("catalog.json"))).contains(QStringLiteral("models")));
}

TEST_F(PRModelsTest, DiagramAndPictureFilesAreBareNamesMatchedExactly)
{
    const QString folder = work.path();
    for (const char *name : {"wiring.png", "Upper.PNG", "pr-4225.png", "pr-4179B.png", "notes.txt", "pr-4116.PNG"})
        work.writeFile(QString::fromLatin1(name), "x");
    QDir(folder).mkdir(QStringLiteral("sub"));
    work.writeFile(QStringLiteral("sub/inner.png"), "x");

    struct Case {
        const char *file;
        bool shown;
    } cases[] = {
        {"wiring.png", true},     {"Upper.PNG", true},    {"WIRING.png", false}, {"wiring.PNG", false},
        {"notes.txt", false},     {"sub/inner.png", false}, {"sub\\inner.png", false}, {"../wiring.png", false},
        {"..", false},            {".", false},           {"", false},           {".png", false},
        {"/etc/passwd.png", false}, {"wiring.png\n", false},
    };
    // PRDiagramPath gives a path only for a bare name that exists in the folder with the same
    // case. WIRING.png and wiring.PNG miss. Names with separators, dot names, an empty name,
    // ".png", absolute paths and a trailing newline each give an empty path.
    for (const Case &c : cases)
        EXPECT_EQ(!PRDiagramPath(QString::fromLatin1(c.file), folder).isEmpty(), c.shown) << c.file;

    EXPECT_FALSE(IsBarePRFileName(QStringLiteral("a/b")));
    EXPECT_FALSE(IsBarePRFileName(QStringLiteral("..")));
    // A name that merely starts with two dots is bare, while ".." itself and names with a slash
    // are not.
    EXPECT_TRUE(IsBarePRFileName(QStringLiteral("..a.png")));

    // Traced from the cases: 4225B gives pr-4225.png, and 4179b gives pr-4179B.png with its letter
    // upper-cased. Names with a slash, a trailing blank or nothing give an empty name.
    EXPECT_EQ(PRProductPictureName(QStringLiteral("4225B")), QStringLiteral("pr-4225.png"));
    EXPECT_EQ(PRProductPictureName(QStringLiteral("4179b")), QStringLiteral("pr-4179B.png"));
    EXPECT_EQ(PRProductPictureName(QStringLiteral("41/6")), QString());
    EXPECT_EQ(PRProductPictureName(QStringLiteral("4116 ")), QString());
    EXPECT_EQ(PRProductPictureName(QString()), QString());
    // 4225C also finds pr-4225.png. The file match keeps case, so pr-4116.PNG does not serve 4116,
    // and 9106 has no file at all.
    EXPECT_FALSE(PRProductPicturePath(QStringLiteral("4225C"), folder).isEmpty());
    EXPECT_FALSE(PRProductPicturePath(QStringLiteral("4179B"), folder).isEmpty());
    EXPECT_TRUE(PRProductPicturePath(QStringLiteral("4116"), folder).isEmpty()) << "pr-4116.PNG is another name";
    EXPECT_TRUE(PRProductPicturePath(QStringLiteral("9106"), folder).isEmpty());
}

TEST(PRLinks, OnlyHttpsAddressesUnderThePrefixOpen)
{
    const QString prefix = QStringLiteral("https://docs.maker.example/archive/");
    struct Case {
        const char *address;
        bool opens;
    } cases[] = {
        {"https://docs.maker.example/archive/4179B.pdf", true},
        {"https://docs.maker.example/archive/en/manual%20v2.pdf?lang=en#p3", true},
        {"https://DOCS.MAKER.EXAMPLE/archive/x.pdf", true},
        {"https://docs.maker.example:443/archive/x.pdf", true},
        {"https://docs.maker.example/archive/", true},
        {"http://docs.maker.example/archive/x.pdf", false},
        {"https://docs.maker.example/archive", false},
        {"https://docs.maker.example/archived/x.pdf", false},
        {"https://docs.maker.example/Archive/x.pdf", false},
        {"https://docs.maker.example/other/x.pdf", false},
        {"https://docs.maker.example/archive/../other/x.pdf", false},
        {"https://docs.maker.example/archive/%2e%2e/other", false},
        {"https://docs.maker.example/archive/a%2Fb", false},
        {"https://docs.maker.example/archive/./x.pdf", false},
        {"https://docs.maker.example.evil.test/archive/x.pdf", false},
        {"https://docs.maker.example@evil.test/archive/x.pdf", false},
        {"https://user:pw@docs.maker.example/archive/x.pdf", false},
        {"https://evil.test/docs.maker.example/archive/x.pdf", false},
        {"https://evil.test/?https://docs.maker.example/archive/", false},
        {"https://docs.maker.example:8443/archive/x.pdf", false},
        {"https://xdocs.maker.example/archive/x.pdf", false},
        {"https://docs.maker.example\\archive\\x.pdf", false},
        {"https://docs.maker.example/archive/x.pdf\n", false},
        {" https://docs.maker.example/archive/x.pdf", false},
        {"file:///docs.maker.example/archive/x.pdf", false},
        {"javascript:alert(1)//docs.maker.example/archive/", false},
        {"//docs.maker.example/archive/x.pdf", false},
        {"", false},
    };
    // Only https addresses open, and they must have the prefix's host, compared without case, and
    // its port, where an explicit 443 counts as the default. They must also have no user info and
    // a path beginning with the prefix's path with case kept. Query and fragment are allowed. Dot
    // segments, encoded dots or slashes, backslashes, a trailing newline, a leading blank, other
    // schemes and scheme-relative addresses are all refused.
    for (const Case &c : cases)
        EXPECT_EQ(IsUnderLinkPrefix(QString::fromLatin1(c.address), prefix), c.opens) << c.address;

    // A prefix that is not an https address ending in "/" opens nothing.
    for (const char *bad : {"https://docs.maker.example/archive", "http://docs.maker.example/", "", "https:///",
                            "https://docs.maker.example/a/../"})
        EXPECT_FALSE(IsUnderLinkPrefix(QStringLiteral("https://docs.maker.example/archive/x.pdf"),
                                       QString::fromLatin1(bad)))
            << bad;

    // The settings: both prefixes end in "/" and guard their own links.
    EXPECT_TRUE(PRManualPrefix().endsWith(QLatin1Char('/')));
    EXPECT_TRUE(PRProductPagePrefix().endsWith(QLatin1Char('/')));
    EXPECT_TRUE(IsManualUrl(PRManualPrefix() + QStringLiteral("m.pdf")));
    EXPECT_TRUE(IsProductPageUrl(PRProductPagePrefix() + QStringLiteral("4179b")));
    EXPECT_FALSE(IsProductPageUrl(PRManualPrefix() + QStringLiteral("m.pdf")));
}
