// Language catalogs, translation, the standard-text translator and the
// interface preferences stored in the application database.
#include "TestSupport.h"
#include "UnitUiLanguage.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace {

// Builds a catalog text with the three expected members. `body` is pasted between the braces
// without escaping, so callers pass ready member text such as "\"a\": \"b\"", or an empty body for
// no translations.
QByteArray Catalog(const QByteArray &code, const QByteArray &name, const QByteArray &body)
{
    return "{\n  \"language_code\": \"" + code + "\",\n  \"language_name\": \"" + name
           + "\",\n  \"translations\": {" + body + "}\n}\n";
}

// A connection of the test's own to inspect or prepare the database.
class TestDb {
public:
    explicit TestDb(const QString &file)
    {
        // QSqlDatabase connection names are global to the process, so each TestDb gets a numbered
        // name of its own. The counter is atomic because WaitsForAnotherWriter opens one from a
        // second thread.
        static std::atomic<int> serial{0};
        name_ = QStringLiteral("langtest-%1").arg(++serial);
        db_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
        db_.setDatabaseName(file);
        // A failed open is recorded as a test failure, but the object is still built; every query
        // through it then fails and is reported in turn.
        if (!db_.open())
            ADD_FAILURE() << db_.lastError().text().toStdString();
    }
    ~TestDb()
    {
        // The handle is closed and dropped before removeDatabase, since Qt warns when a connection
        // is removed while a QSqlDatabase still refers to it.
        db_.close();
        db_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(name_);
    }
    void exec(const QString &sql)
    {
        QSqlQuery q(db_);
        // A failing statement is a non-fatal failure that names the SQL, so the test goes on and
        // later checks show its effect.
        if (!q.exec(sql))
            ADD_FAILURE() << sql.toStdString() << ": " << q.lastError().text().toStdString();
    }
    QVariant scalar(const QString &sql)
    {
        QSqlQuery q(db_);
        if (!q.exec(sql)) {
            ADD_FAILURE() << sql.toStdString() << ": " << q.lastError().text().toStdString();
            return {};
        }
        // Gives the first column of the first row. No row, or a failed query, gives an invalid
        // QVariant, which converts to 0 or an empty string.
        return q.next() ? q.value(0) : QVariant();
    }
    bool hasColumn(const QString &table, const QString &column)
    {
        QSqlQuery q(db_);
        q.exec(QStringLiteral("PRAGMA table_info(%1)").arg(table));
        while (q.next())
            if (q.value(QStringLiteral("name")).toString() == column)
                return true;
        return false;
    }
    bool hasTable(const QString &table)
    {
        QSqlQuery q(db_);
        // The table name is bound as a parameter and matched against the tables listed in
        // sqlite_master.
        q.prepare(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' AND name=?"));
        q.addBindValue(table);
        q.exec();
        return q.next();
    }

private:
    QString name_;
    QSqlDatabase db_;
};

class LanguageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Any catalogs left by an earlier test are dropped first, catalogs are then read from this
        // test's own languages folder, and no window-services starter is set.
        DoneUiLanguage();
        SetLanguageCatalogFolderOverride(work.file(QStringLiteral("languages")));
        SetUiWindowServicesStarter(nullptr);
    }
    void TearDown() override
    {
        // Undoes SetUp, so tests without the fixture see the default folder and no starter.
        DoneUiLanguage();
        SetLanguageCatalogFolderOverride(QString());
        SetUiWindowServicesStarter(nullptr);
    }
    QString catalogPath(const QString &file) const
    {
        return work.file(QStringLiteral("languages/") + file);
    }
    void writeCatalog(const QString &file, const QByteArray &content) const
    {
        work.writeFile(QStringLiteral("languages/") + file, content);
    }
    // Path of the application database in the work folder. The preference routines are expected to
    // use this same file, as the checks through TestDb show.
    QString db() const { return work.file(QStringLiteral("4511modbus.db3")); }

    testsupport::TempWorkDir work{true};
};

// ---------------------------------------------------------------------------

TEST(LanguageCodeRules, TableOfCodes)
{
    const struct {
        QString code;
        bool valid;
    } cases[] = {
        {QStringLiteral("ro"), true},
        {QStringLiteral("en"), true},
        {QStringLiteral("pt-br"), true},
        {QStringLiteral("ro1"), true},
        {QStringLiteral("zh-hant-tw"), true},
        {QString(32, QLatin1Char('a')), true},
        {QString(33, QLatin1Char('a')), false},
        {QStringLiteral("a"), false},
        {QString(), false},
        {QStringLiteral("1ro"), false},
        {QStringLiteral("-ro"), false},
        {QStringLiteral("ro-"), false},
        {QStringLiteral("ro--md"), false},
        {QStringLiteral("RO"), false},
        {QStringLiteral("Ro"), false},
        {QStringLiteral("ro_md"), false},
        {QStringLiteral("ro md"), false},
        {QStringLiteral("ro "), false},
        {QStringLiteral("r\u0103"), false},
        {QStringLiteral("ro.json"), false},
    };
    // The table pins the rules: 2 to 32 characters, lower-case letters and digits, a letter first,
    // and dashes only between non-empty parts. So "ro1" and "zh-hant-tw" pass, while "a", "1ro",
    // "ro-", "ro--md", "RO" and "ro.json" fail.
    for (const auto &c : cases)
        EXPECT_EQ(IsValidLanguageCode(c.code), c.valid) << c.code.toStdString();
}

// ---------------------------------------------------------------------------

TEST_F(LanguageTest, ReadsEntriesInFileOrderWithEscapes)
{
    // The unknown "extra" member holds every JSON value kind and must be skipped. Its inner "k"
    // must not clash with the translation "k". The metadata comes after it, and the translations
    // use escaped quotes, a newline, a non-ASCII key, a surrogate-pair escape and an empty value.
    writeCatalog(QStringLiteral("ro.json"),
                 "\xEF\xBB\xBF" // a BOM is accepted
                 "{\"extra\": [1, 2.5e3, true, null, {\"k\": \"v\"}],\n"
                 " \"language_code\": \"ro\", \"language_name\": \"  Rom\\u00e2n\\u0103 \",\n"
                 " \"translations\": {\"zeta\": \"ultimul\", \"alpha\": \"primul\",\n"
                 "   \"say \\\"hi\\\"\\n\": \"spune \\\"salut\\\"\\n\",\n"
                 "   \"\xC8\x98tefan\": \"\\ud83d\\ude00\", \"empty\": \"\", \"k\": \"v\"}}");
    QString code, name;
    // The catalog is returned, and the code and name come back through the reference arguments.
    auto cat = ReadLanguageCatalog(catalogPath(QStringLiteral("ro.json")), code, name);
    ASSERT_TRUE(cat);
    EXPECT_EQ(code, QStringLiteral("ro"));
    EXPECT_EQ(name, QStringLiteral("  Rom\u00e2n\u0103 ")); // returned untrimmed
    // Six entries: zeta, alpha, the quoted one, the non-ASCII key, empty and k. Ids follow file
    // order rather than sorted order, so zeta is ui.0 and alpha is ui.1.
    ASSERT_EQ(cat->Count(), 6);
    const auto &e = cat->Entries();
    EXPECT_EQ(e[0].id, QStringLiteral("ui.0"));
    EXPECT_EQ(e[0].source, QStringLiteral("zeta"));
    EXPECT_EQ(e[1].id, QStringLiteral("ui.1"));
    EXPECT_EQ(e[1].source, QStringLiteral("alpha"));
    EXPECT_EQ(e[5].id, QStringLiteral("ui.5"));
    EXPECT_EQ(*cat->Find(QStringLiteral("say \"hi\"\n")), QStringLiteral("spune \"salut\"\n"));
    EXPECT_EQ(*cat->Find(QStringLiteral("\u0218tefan")), QString::fromUtf8("\xF0\x9F\x98\x80"));
    // An empty translation is found as an empty string, which is distinct from the null pointer
    // Find gives for an absent key.
    EXPECT_EQ(*cat->Find(QStringLiteral("empty")), QString());
    // Lookup is exact, so "Zeta" does not find "zeta".
    EXPECT_EQ(cat->Find(QStringLiteral("Zeta")), nullptr);
}

TEST_F(LanguageTest, ReadFailuresTable)
{
    const QByteArray good = "\"a\": \"b\"";
    const struct {
        const char *label;
        QString file;
        QByteArray content;
        QString expected; // "%P" stands for the path
    } cases[] = {
        {"upper-case code", QStringLiteral("ro.json"), Catalog("RO", "Rom", good),
         QStringLiteral("Invalid language metadata: %P")},
        {"code ending in dash", QStringLiteral("ro.json"), Catalog("ro-", "Rom", good),
         QStringLiteral("Invalid language metadata: %P")},
        {"code of another file", QStringLiteral("ro.json"), Catalog("ru", "Rom", good),
         QStringLiteral("Invalid language metadata: %P")},
        {"file name in another case", QStringLiteral("Ro.json"), Catalog("ro", "Rom", good),
         QStringLiteral("Invalid language metadata: %P")},
        {"blank name", QStringLiteral("ro.json"), Catalog("ro", "   ", good),
         QStringLiteral("Invalid language metadata: %P")},
        {"control-character name", QStringLiteral("ro.json"), Catalog("ro", "\\t\\n\\u0001", good),
         QStringLiteral("Invalid language metadata: %P")},
        {"missing code", QStringLiteral("ro.json"),
         "{\"language_name\": \"Rom\", \"translations\": {}}",
         QStringLiteral("Invalid language metadata: %P")},
        {"numeric code", QStringLiteral("ro.json"),
         "{\"language_code\": 12, \"language_name\": \"Rom\", \"translations\": {}}",
         QStringLiteral("Invalid language metadata: %P")},
        {"missing name", QStringLiteral("ro.json"),
         "{\"language_code\": \"ro\", \"translations\": {}}",
         QStringLiteral("Invalid language metadata: %P")},
        {"metadata checked before translations", QStringLiteral("ro.json"),
         "{\"language_code\": \"RO\", \"language_name\": \"Rom\", \"translations\": []}",
         QStringLiteral("Invalid language metadata: %P")},
        {"root array", QStringLiteral("ro.json"), "[{\"language_code\": \"ro\"}]",
         QStringLiteral("Invalid language catalog: %P")},
        {"root text", QStringLiteral("ro.json"), "\"ro\"",
         QStringLiteral("Invalid language catalog: %P")},
        {"root number", QStringLiteral("ro.json"), "42",
         QStringLiteral("Invalid language catalog: %P")},
        {"no translations", QStringLiteral("ro.json"),
         "{\"language_code\": \"ro\", \"language_name\": \"Rom\"}",
         QStringLiteral("Missing translations: %P")},
        {"translations array", QStringLiteral("ro.json"),
         "{\"language_code\": \"ro\", \"language_name\": \"Rom\", \"translations\": []}",
         QStringLiteral("Missing translations: %P")},
        {"translations text", QStringLiteral("ro.json"),
         "{\"language_code\": \"ro\", \"language_name\": \"Rom\", \"translations\": \"x\"}",
         QStringLiteral("Missing translations: %P")},
        {"number value", QStringLiteral("ro.json"), Catalog("ro", "Rom", "\"a\": \"b\", \"n\": 5"),
         QStringLiteral("Translation must be text: n")},
        {"null value", QStringLiteral("ro.json"), Catalog("ro", "Rom", "\"z\": null"),
         QStringLiteral("Translation must be text: z")},
        {"object value", QStringLiteral("ro.json"), Catalog("ro", "Rom", "\"o.k\": {}"),
         QStringLiteral("Translation must be text: o.k")},
        {"array value", QStringLiteral("ro.json"), Catalog("ro", "Rom", "\"arr\": [\"x\"]"),
         QStringLiteral("Translation must be text: arr")},
        {"boolean value", QStringLiteral("ro.json"), Catalog("ro", "Rom", "\"b\": false"),
         QStringLiteral("Translation must be text: b")},
        {"duplicate translation key", QStringLiteral("ro.json"),
         Catalog("ro", "Rom", "\"Save\": \"Salvare\", \"Close\": \"x\", \"Save\": \"Salvează\""),
         QStringLiteral("Duplicate object member: \"Save\"")},
        {"duplicate after unescaping", QStringLiteral("ro.json"),
         Catalog("ro", "Rom", "\"ab\": \"1\", \"a\\u0062\": \"2\""),
         QStringLiteral("Duplicate object member: \"ab\"")},
        {"duplicate root member", QStringLiteral("ro.json"),
         "{\"language_code\": \"ro\", \"language_name\": \"Rom\", \"language_code\": \"ro\","
         " \"translations\": {}}",
         QStringLiteral("Duplicate object member: \"language_code\"")},
        {"duplicate in an ignored member", QStringLiteral("ro.json"),
         "{\"meta\": [{\"x\": 1, \"x\": 2}], \"language_code\": \"ro\","
         " \"language_name\": \"Rom\", \"translations\": {}}",
         QStringLiteral("Duplicate object member: \"x\"")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        // The folder is emptied before each case. Otherwise a file left by one case, such as
        // "Ro.json" beside "ro.json" on a case-sensitive file system, would remain for the next.
        QDir(work.file(QStringLiteral("languages"))).removeRecursively();
        writeCatalog(c.file, c.content);
        const QString path = catalogPath(c.file);
        QString code, name;
        try {
            // A read that returns normally counts as a failure. Otherwise the message must match
            // exactly once "%P" is replaced by the real path.
            ReadLanguageCatalog(path, code, name);
            ADD_FAILURE() << "read succeeded";
        } catch (const std::runtime_error &e) {
            QString expected = c.expected;
            expected.replace(QStringLiteral("%P"), path);
            EXPECT_EQ(QString::fromStdString(e.what()), expected);
        }
    }
}

TEST_F(LanguageTest, SameKeyInDifferentObjectsIsNoDuplicate)
{
    // "a" is both a root member and a translation key, and "language_code" also appears inside a
    // nested object. Duplicates are judged per object, so the read succeeds with one entry.
    writeCatalog(QStringLiteral("ro.json"),
                 "{\"a\": {\"language_code\": \"x\"}, \"language_code\": \"ro\","
                 " \"language_name\": \"Rom\", \"translations\": {\"a\": \"b\"}}");
    QString code, name;
    EXPECT_EQ(ReadLanguageCatalog(catalogPath(QStringLiteral("ro.json")), code, name)->Count(), 1);
}

TEST_F(LanguageTest, MalformedFilesFailWithReaderMessage)
{
    // Each text breaks the JSON syntax in one way: empty input, unclosed or trailing text, bad
    // numbers, literals or escapes, a raw tab, an unterminated string or invalid UTF-8. The last
    // is 2000 open brackets, which must also fail with a JSON error.
    const QByteArray cases[] = {
        "",
        "{",
        "{\"language_code\": \"ro\",}",
        "{\"language_code\" \"ro\"}",
        "{'language_code': 'ro'}",
        "{\"language_code\": \"ro\"} trailing",
        "{\"a\": 01}",
        "{\"a\": 1.}",
        "{\"a\": -}",
        "{\"a\": tru}",
        "{\"a\": \"bad \\q escape\"}",
        "{\"a\": \"bad \\u12g4\"}",
        "{\"a\": \"raw\ttab\"}",
        "{\"a\": \"unterminated}",
        "{\"a\": \"\xC3\x28\"}", // invalid UTF-8
        QByteArray(2000, '['),
    };
    for (const QByteArray &content : cases) {
        // Only the first 60 bytes go into the trace, which keeps the 2000-bracket case readable.
        SCOPED_TRACE(content.left(60).toStdString());
        writeCatalog(QStringLiteral("ro.json"), content);
        const QString path = catalogPath(QStringLiteral("ro.json"));
        QString code, name;
        try {
            ReadLanguageCatalog(path, code, name);
            ADD_FAILURE() << "read succeeded";
        } catch (const std::runtime_error &e) {
            const QString msg = QString::fromStdString(e.what());
            // Syntax errors have their own message form, starting "JSON error at line " and naming
            // the file's path.
            EXPECT_TRUE(msg.startsWith(QStringLiteral("JSON error at line "))) << e.what();
            EXPECT_TRUE(msg.contains(path)) << e.what();
        }
    }
}

TEST_F(LanguageTest, FolderOrPipeIsNoCatalog)
{
    // ro.json is made a directory and de.json a FIFO with POSIX mkfifo. Neither is a regular file,
    // and the read of each must throw rather than succeed.
    QDir().mkpath(catalogPath(QStringLiteral("ro.json")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(catalogPath(QStringLiteral("de.json"))).constData(), 0600),
              0);
    for (const QString &file : {QStringLiteral("ro.json"), QStringLiteral("de.json")}) {
        QString code, name;
        EXPECT_THROW(ReadLanguageCatalog(catalogPath(file), code, name), std::runtime_error)
            << file.toStdString();
    }
}

TEST_F(LanguageTest, MissingFileFailsWithFileSystemMessage)
{
    // de.json is never written, so the file system reports it absent and its message must appear
    // with the path.
    const QString path = catalogPath(QStringLiteral("de.json"));
    QString code, name;
    try {
        ReadLanguageCatalog(path, code, name);
        FAIL() << "read succeeded";
    } catch (const std::runtime_error &e) {
        const QString msg = QString::fromStdString(e.what());
        EXPECT_TRUE(msg.contains(path)) << e.what();
        EXPECT_TRUE(msg.contains(QStringLiteral("No such file"))) << e.what();
    }
}

// ---------------------------------------------------------------------------

class TranslationTest : public LanguageTest {
protected:
    void SetUp() override
    {
        LanguageTest::SetUp();
        // English knows Hello, Only English, Empty in ro, ui.diagnostics, and Empty everywhere
        // with an empty value.
        writeCatalog(QStringLiteral("en.json"),
                     Catalog("en", "English",
                             "\"Hello\": \"Hello EN\", \"Only English\": \"Only English EN\","
                             " \"Empty in ro\": \"Empty in ro EN\", \"Empty everywhere\": \"\","
                             " \"ui.diagnostics\": \"Diagnostics\""));
        // The Romanian catalog has Hello, an empty "Empty in ro", an empty "Empty everywhere", a
        // lower-case "hello" and Only Romanian.
        writeCatalog(QStringLiteral("ro.json"),
                     Catalog("ro", "Rom\xC3\xA2n\xC4\x83",
                             "\"Hello\": \"Salut\", \"Empty in ro\": \"\","
                             " \"Empty everywhere\": \"\", \"hello\": \"mic\","
                             " \"Only Romanian\": \"Doar rom\xC3\xA2n\xC4\x83\""));
    }
};

TEST_F(TranslationTest, FallbackChain)
{
    // The order is the chosen catalog, then English, then the text itself, and an empty value
    // counts as absent. For ro, "Empty in ro" is empty in ro and so gives "Empty in ro EN".
    // Matching is exact, so "HELLO" and "Hello " come back unchanged. With en chosen, Romanian
    // entries are never used.
    const struct {
        const char *chosen;
        QString text;
        QString expected;
    } cases[] = {
        {"ro", QString(), QString()},
        {"ro", QStringLiteral("Hello"), QStringLiteral("Salut")},
        {"ro", QStringLiteral("Only English"), QStringLiteral("Only English EN")},
        {"ro", QStringLiteral("Empty in ro"), QStringLiteral("Empty in ro EN")},
        {"ro", QStringLiteral("Empty everywhere"), QStringLiteral("Empty everywhere")},
        {"ro", QStringLiteral("HELLO"), QStringLiteral("HELLO")},
        {"ro", QStringLiteral("Hello "), QStringLiteral("Hello ")},
        {"ro", QStringLiteral("ui.diagnostics"), QStringLiteral("Diagnostics")},
        {"ro", QStringLiteral("ui.unknown"), QStringLiteral("ui.unknown")},
        {"ro", QStringLiteral("Only Romanian"), QStringLiteral("Doar rom\u00e2n\u0103")},
        {"en", QStringLiteral("Hello"), QStringLiteral("Hello EN")},
        {"en", QStringLiteral("hello"), QStringLiteral("hello")},
        {"en", QStringLiteral("Only Romanian"), QStringLiteral("Only Romanian")},
        {"en", QStringLiteral("Empty everywhere"), QStringLiteral("Empty everywhere")},
    };
    for (const auto &c : cases) {
        // Each case starts up again with its own language, so one case's choice never leaks into
        // the next.
        InitUiLanguage(QString::fromLatin1(c.chosen));
        EXPECT_EQ(TranslateUiText(c.text), c.expected)
            << c.chosen << " / " << c.text.toStdString();
    }
}

TEST_F(TranslationTest, BeforeStartUpTextsPassThrough)
{
    // SetUp called DoneUiLanguage and nothing has started since, so texts come back as given, the
    // code is en and there is no error.
    EXPECT_EQ(TranslateUiText(QStringLiteral("Hello")), QStringLiteral("Hello"));
    EXPECT_EQ(CurrentLanguageCode(), QStringLiteral("en"));
    EXPECT_TRUE(LastLanguageError().isEmpty());
}

TEST_F(TranslationTest, StartUpFailuresTable)
{
    const QString enPath = catalogPath(QStringLiteral("en.json"));
    const QString roPath = catalogPath(QStringLiteral("ro.json"));
    const struct {
        const char *label;
        bool removeEn;
        QByteArray roContent; // empty keeps the good one
        QString argument;
        QString code;
        QString error; // "%E" / "%R": path of en.json / ro.json
        QString hello;
        QString onlyEnglish;
    } cases[] = {
        {"both load", false, {}, QStringLiteral("ro"), QStringLiteral("ro"), QString(),
         QStringLiteral("Salut"), QStringLiteral("Only English EN")},
        {"chosen invalid", false, Catalog("ro", "", ""), QStringLiteral("ro"),
         QStringLiteral("en"), QStringLiteral("Invalid language metadata: %R"),
         QStringLiteral("Hello EN"), QStringLiteral("Only English EN")},
        {"chosen missing", false, {}, QStringLiteral("de"), QStringLiteral("en"),
         QStringLiteral("Cannot open file \"%D\": No such file or directory"),
         QStringLiteral("Hello EN"), QStringLiteral("Only English EN")},
        {"English missing", true, {}, QStringLiteral("ro"), QStringLiteral("ro"),
         QStringLiteral("Cannot open file \"%E\": No such file or directory"),
         QStringLiteral("Salut"), QStringLiteral("Only English")},
        {"both fail, chosen's error kept", true, Catalog("ro", "Rom", "\"x\": 1"),
         QStringLiteral("ro"), QStringLiteral("en"), QStringLiteral("Translation must be text: x"),
         QStringLiteral("Hello"), QStringLiteral("Only English")},
        {"code failing the rules is not read", false, {}, QStringLiteral("RO"),
         QStringLiteral("en"), QString(), QStringLiteral("Hello EN"),
         QStringLiteral("Only English EN")},
    };
    // The good catalogs written by SetUp are read once here. Each case rewrites both, because an
    // earlier case may have replaced ro.json or removed en.json.
    const QByteArray goodRo = [&] {
        QFile f(roPath);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    const QByteArray goodEn = [&] {
        QFile f(enPath);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        writeCatalog(QStringLiteral("en.json"), goodEn);
        // An empty roContent keeps the good Romanian catalog.
        writeCatalog(QStringLiteral("ro.json"), c.roContent.isEmpty() ? goodRo : c.roContent);
        if (c.removeEn)
            QFile::remove(enPath);
        // A failing chosen catalog falls back to en and keeps its error. A missing English catalog
        // still leaves ro in use, with en's error. When both fail, the chosen catalog's error is
        // kept. A code failing the rules is never read, so no error is recorded.
        InitUiLanguage(c.argument);
        QString error = c.error;
        // The placeholders, including "%D" for de.json, are replaced by this test's real paths.
        error.replace(QStringLiteral("%E"), enPath)
            .replace(QStringLiteral("%R"), roPath)
            .replace(QStringLiteral("%D"), catalogPath(QStringLiteral("de.json")));
        EXPECT_EQ(CurrentLanguageCode(), c.code);
        EXPECT_EQ(LastLanguageError(), error);
        EXPECT_EQ(TranslateUiText(QStringLiteral("Hello")), c.hello);
        EXPECT_EQ(TranslateUiText(QStringLiteral("Only English")), c.onlyEnglish);
    }
}

TEST_F(TranslationTest, SavedLanguageAndScaleAppliedAtStartUpOnly)
{
    QString error;
    // Saving stores ro with scale 150 but applies neither until InitUiLanguage runs.
    ASSERT_TRUE(SaveUiPreferences(QStringLiteral("ro"), error, 150)) << error.toStdString();
    EXPECT_EQ(CurrentTextScale(), 100); // nothing applied before start-up
    // An empty argument takes the saved language, and the saved scale comes with it.
    InitUiLanguage(QString());
    EXPECT_EQ(CurrentLanguageCode(), QStringLiteral("ro"));
    EXPECT_EQ(CurrentTextScale(), 150);

    // A later choice waits for the next start.
    ASSERT_TRUE(SaveUiPreferences(QStringLiteral("en"), error, 175)) << error.toStdString();
    EXPECT_EQ(CurrentLanguageCode(), QStringLiteral("ro"));
    EXPECT_EQ(CurrentTextScale(), 150);
    EXPECT_EQ(TranslateUiText(QStringLiteral("Hello")), QStringLiteral("Salut"));

    // The argument wins over the saved language; a second run reloads.
    writeCatalog(QStringLiteral("ro.json"), Catalog("ro", "Rom", "\"Hello\": \"Bun\\u0103\""));
    InitUiLanguage(QStringLiteral("ro"));
    EXPECT_EQ(CurrentLanguageCode(), QStringLiteral("ro"));
    EXPECT_EQ(CurrentTextScale(), 175);
    EXPECT_EQ(TranslateUiText(QStringLiteral("Hello")), QStringLiteral("Bun\u0103"));
}

TEST_F(TranslationTest, WindowServicesStartOnce)
{
    int started = 0;
    // The starter runs on the first InitUiLanguage only; the second call reloads catalogs without
    // calling it again.
    SetUiWindowServicesStarter([&] { ++started; });
    InitUiLanguage(QStringLiteral("ro"));
    InitUiLanguage(QStringLiteral("en"));
    EXPECT_EQ(started, 1);
}

TEST_F(TranslationTest, ConcurrentReadersSeeTheCatalogs)
{
    // Catalogs are loaded once before the threads start, and no language change happens while they
    // read.
    InitUiLanguage(QStringLiteral("ro"));
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 5000; ++i) {
                if (TranslateUiText(QStringLiteral("Hello")) != QStringLiteral("Salut")
                    || TranslateUiText(QStringLiteral("Only English"))
                           != QStringLiteral("Only English EN")
                    || TranslateUiText(QStringLiteral("nobody")) != QStringLiteral("nobody"))
                    ++wrong;
            }
        });
    for (auto &th : threads)
        th.join();
    EXPECT_EQ(wrong.load(), 0);
}

// ---------------------------------------------------------------------------

class StandardTextTest : public LanguageTest {
protected:
    void SetUp() override
    {
        LanguageTest::SetUp();
        // English translates "Cancel"; Romanian translates "&Yes" and has an empty "&No".
        writeCatalog(QStringLiteral("en.json"),
                     Catalog("en", "English", "\"&Yes\": \"&Yes\", \"Cancel\": \"Stop it\""));
        writeCatalog(QStringLiteral("ro.json"),
                     Catalog("ro", "Rom", "\"&Yes\": \"&Da\", \"&No\": \"\""));
    }
    static QString Tr(const char *context, const char *text)
    {
        // Goes through QCoreApplication::translate, so the result comes from the translator
        // installed by InitUiLanguage.
        return QCoreApplication::translate(context, text);
    }
};

TEST_F(StandardTextTest, FromChosenCatalogWithoutEnglishFallback)
{
    InitUiLanguage(QStringLiteral("ro"));
    EXPECT_EQ(Tr("QPlatformTheme", "&Yes"), QStringLiteral("&Da"));
    EXPECT_EQ(Tr("QPlatformTheme", "Cancel"), QStringLiteral("Cancel")); // only English knows it
    EXPECT_EQ(Tr("QPlatformTheme", "&No"), QStringLiteral("&No"));       // empty: absent
    EXPECT_EQ(Tr("SomeForm", "&Yes"), QStringLiteral("&Yes")); // not a standard-text context

    // QDialogButtonBox takes its standard button texts from the platform theme, so real buttons
    // must show the same results.
    QDialogButtonBox box(QDialogButtonBox::Yes | QDialogButtonBox::No);
    EXPECT_EQ(box.button(QDialogButtonBox::Yes)->text(), QStringLiteral("&Da"));
    EXPECT_EQ(box.button(QDialogButtonBox::No)->text(), QStringLiteral("&No"));
}

TEST_F(StandardTextTest, FromEnglishWhenNoOtherCatalog)
{
    // With English chosen, the English catalog serves the standard texts, including the changed
    // Cancel.
    InitUiLanguage(QStringLiteral("en"));
    EXPECT_EQ(Tr("QPlatformTheme", "Cancel"), QStringLiteral("Stop it"));
    InitUiLanguage(QStringLiteral("ro")); // a reload takes effect without a new translator
    EXPECT_EQ(Tr("QPlatformTheme", "Cancel"), QStringLiteral("Cancel"));
    DoneUiLanguage(); // uninstalled at the end
    EXPECT_EQ(Tr("QPlatformTheme", "&Yes"), QStringLiteral("&Yes"));
}

// ---------------------------------------------------------------------------

TEST(LanguageFolder, BesideTheExecutable)
{
    SetLanguageCatalogFolderOverride(QString());
    // With no override, the folder is "languages/" beside the executable. An override gets a
    // trailing slash added, so "/tmp/x" becomes "/tmp/x/".
    EXPECT_EQ(LanguageCatalogFolder(),
              QCoreApplication::applicationDirPath() + QStringLiteral("/languages/"));
    SetLanguageCatalogFolderOverride(QStringLiteral("/tmp/x"));
    EXPECT_EQ(LanguageCatalogFolder(), QStringLiteral("/tmp/x/"));
    // This test has no fixture, so it clears the override itself.
    SetLanguageCatalogFolderOverride(QString());
}

// ---------------------------------------------------------------------------

class PreferencesTest : public LanguageTest {
protected:
    void SetUp() override
    {
        LanguageTest::SetUp();
        // Catalogs without translations are enough to make en, ro and de codes that exist as
        // files.
        writeCatalog(QStringLiteral("en.json"), Catalog("en", "English", ""));
        writeCatalog(QStringLiteral("ro.json"), Catalog("ro", "Rom", ""));
        writeCatalog(QStringLiteral("de.json"), Catalog("de", "Deutsch", ""));
    }
};

TEST_F(PreferencesTest, NoTableReadsDefaultsAndCreatesNothing)
{
    // The code is preset to "xx" to show that the read overwrites it with the default "en" when no
    // table exists.
    QString code = QStringLiteral("xx");
    ReadSavedLanguage(code);
    EXPECT_EQ(code, QStringLiteral("en"));
    EXPECT_EQ(ReadSavedTextScale(), 100);
    EXPECT_EQ(SavedTextScale(), 100);
    TestDb check(db());
    // Reading must not create the preferences table.
    EXPECT_FALSE(check.hasTable(QStringLiteral("ui_preferences")));
}

TEST_F(PreferencesTest, MissingDatabaseIsReportedAndNeverCreated)
{
    QString code, error;
    // A first save must work, so the file exists before the test deletes it.
    ASSERT_TRUE(SaveUiPreferences(QStringLiteral("ro"), error, 150));
    EXPECT_EQ(ReadSavedTextScale(), 150);
    ASSERT_TRUE(QFile::remove(db()));

    ReadSavedLanguage(code);
    EXPECT_EQ(code, QStringLiteral("en"));
    EXPECT_EQ(SavedTextScale(), 100);

    code = QStringLiteral("ro");
    // Both the direct routine and SaveUiPreferences report the database by file name and fail, and
    // neither recreates the file.
    EXPECT_FALSE(AccessUiPreferences(true, code, error, 0));
    EXPECT_EQ(error, QStringLiteral("Application database not found: 4511modbus.db3"));
    EXPECT_FALSE(SaveUiPreferences(QStringLiteral("ro"), error, 125));
    EXPECT_EQ(error, QStringLiteral("Application database not found: 4511modbus.db3"));
    EXPECT_FALSE(QFile::exists(db()));
}

TEST_F(PreferencesTest, SaveAndReadBack)
{
    QString error, code;
    // Scale 0 on a new row stores the default of 100. Scale 0 on an existing row keeps the stored
    // 175, and the table always holds a single row.
    ASSERT_TRUE(SaveUiPreferences(QStringLiteral("ro"), error, 0)) << error.toStdString();
    EXPECT_TRUE(error.isEmpty());
    ReadSavedLanguage(code);
    EXPECT_EQ(code, QStringLiteral("ro"));
    EXPECT_EQ(SavedTextScale(), 100); // a new row gets the default

    ASSERT_TRUE(SaveUiPreferences(QStringLiteral("de"), error, 175)) << error.toStdString();
    ReadSavedLanguage(code);
    EXPECT_EQ(code, QStringLiteral("de"));
    EXPECT_EQ(SavedTextScale(), 175);

    ASSERT_TRUE(SaveUiPreferences(QStringLiteral("ro"), error, 0)) << error.toStdString();
    EXPECT_EQ(ReadSavedTextScale(), 175); // scale 0 keeps the stored size
    ReadSavedLanguage(code);
    EXPECT_EQ(code, QStringLiteral("ro"));

    TestDb check(db());
    EXPECT_EQ(check.scalar(QStringLiteral("SELECT COUNT(*) FROM ui_preferences")).toInt(), 1);
}

TEST_F(PreferencesTest, CodeIsBoundNotPasted)
{
    // A code with a quote never passes the rules; bound parameters keep even
    // the direct routine safe.
    QString code = QStringLiteral("ro'); DROP TABLE ui_preferences; --");
    QString error;
    // The direct routine accepts a code that SaveUiPreferences would reject, and the bound
    // parameter stores the text exactly as given. Reading then ignores the code because it fails
    // the rules, while the scale is still read.
    ASSERT_TRUE(AccessUiPreferences(true, code, error, 125)) << error.toStdString();
    TestDb check(db());
    EXPECT_EQ(check.scalar(QStringLiteral("SELECT language_code FROM ui_preferences")).toString(),
              code);
    QString read;
    ReadSavedLanguage(read);
    EXPECT_EQ(read, QStringLiteral("en")); // fails the code rules: ignored
    EXPECT_EQ(SavedTextScale(), 125);
}

TEST_F(PreferencesTest, OldTableWithoutTextScale)
{
    {
        TestDb setup(db());
        // An older table with only id and language_code. Reading it gives de with scale 100, and
        // the first save adds text_scale, storing 100 for scale 0.
        setup.exec(QStringLiteral("CREATE TABLE ui_preferences (id INTEGER PRIMARY KEY "
                                  "CHECK(id=1), language_code TEXT NOT NULL)"));
        setup.exec(QStringLiteral("INSERT INTO ui_preferences VALUES (1, 'de')"));
    }
    QString code;
    ReadSavedLanguage(code);
    EXPECT_EQ(code, QStringLiteral("de"));
    EXPECT_EQ(SavedTextScale(), 100);

    QString error;
    ASSERT_TRUE(SaveUiPreferences(QStringLiteral("ro"), error, 0)) << error.toStdString();
    {
        TestDb check(db());
        EXPECT_TRUE(check.hasColumn(QStringLiteral("ui_preferences"), QStringLiteral("text_scale")));
        EXPECT_EQ(check.scalar(QStringLiteral("SELECT text_scale FROM ui_preferences")).toInt(),
                  100);
    }
    ASSERT_TRUE(SaveUiPreferences(QStringLiteral("ro"), error, 150)) << error.toStdString();
    EXPECT_EQ(ReadSavedTextScale(), 150);
}

TEST_F(PreferencesTest, StoredValuesOutsideTheRulesAreIgnored)
{
    // Only 125 and 175 are accepted here, the latter also as the text '175.0'. Out-of-range,
    // fractional, textual, NULL, huge and NaN or infinite values all give 100. A code failing the
    // rules gives en, and its scale is judged separately.
    const struct {
        const char *code;
        const char *scale; // SQL literal
        QString expectedCode;
        int expectedScale;
    } cases[] = {
        {"'ro'", "125", QStringLiteral("ro"), 125},
        {"'ro'", "200", QStringLiteral("ro"), 100},
        {"'ro'", "0", QStringLiteral("ro"), 100},
        {"'ro'", "150.5", QStringLiteral("ro"), 100},
        {"'ro'", "'big'", QStringLiteral("ro"), 100},
        {"'ro'", "NULL", QStringLiteral("ro"), 100},
        // Sizes far outside any integer, and texts naming no number.
        {"'ro'", "1e300", QStringLiteral("ro"), 100},
        {"'ro'", "-1e300", QStringLiteral("ro"), 100},
        {"'ro'", "'1e300'", QStringLiteral("ro"), 100},
        {"'ro'", "'nan'", QStringLiteral("ro"), 100},
        {"'ro'", "'inf'", QStringLiteral("ro"), 100},
        {"'ro'", "'175.0'", QStringLiteral("ro"), 175},
        {"'RO'", "150", QStringLiteral("en"), 150},
        {"'ro-'", "175", QStringLiteral("en"), 175},
        {"''", "100", QStringLiteral("en"), 100},
    };
    {
        TestDb setup(db());
        // No CHECK constraints and no type on text_scale, so any literal can be stored with its
        // own SQLite type.
        setup.exec(QStringLiteral("CREATE TABLE ui_preferences (id INTEGER PRIMARY KEY, "
                                  "language_code TEXT, text_scale)"));
    }
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.code) + " " + c.scale);
        {
            TestDb setup(db());
            setup.exec(QStringLiteral("DELETE FROM ui_preferences"));
            // The literals are pasted into the SQL on purpose, so 1e300 is stored as a real,
            // '1e300' as text and NULL as null.
            setup.exec(QStringLiteral("INSERT INTO ui_preferences VALUES (1, %1, %2)")
                           .arg(QLatin1String(c.code), QLatin1String(c.scale)));
        }
        QString code;
        ReadSavedLanguage(code);
        EXPECT_EQ(code, c.expectedCode);
        EXPECT_EQ(SavedTextScale(), c.expectedScale);
        // Never corrected in the table.
        TestDb check(db());
        // Reading must leave the row in place, bad values and all.
        EXPECT_EQ(check.scalar(QStringLiteral("SELECT COUNT(*) FROM ui_preferences")).toInt(), 1);
    }
}

TEST_F(PreferencesTest, SaveChecksTable)
{
    // pt.json has an empty name, so its metadata is invalid and saving "pt" must report it.
    writeCatalog(QStringLiteral("pt.json"), Catalog("pt", "", ""));
    writeCatalog(QStringLiteral("en.json"),
                 Catalog("en", "English",
                         "\"Unsupported interface text size.\": \"Unsupported interface text size.\","
                         "\"Unsupported interface language.\": \"Unsupported interface language.\""));
    writeCatalog(QStringLiteral("ro.json"),
                 Catalog("ro", "Rom",
                         "\"Unsupported interface text size.\": \"M\xC4\x83rime nesuportat\xC4\x83\","
                         "\"Unsupported interface language.\": \"Limb\xC4\x83 nesuportat\xC4\x83\""));
    // The size is checked before the language, so "RO" with 120 reports the size. Messages come in
    // the current interface language. A code that passes the rules but has no catalog, or has an
    // invalid one, gives the read error for that file.
    const struct {
        const char *uiLanguage;
        QString code;
        int scale;
        QString error;
    } cases[] = {
        {"en", QStringLiteral("RO"), 120, QStringLiteral("Unsupported interface text size.")},
        {"en", QStringLiteral("ro"), -1, QStringLiteral("Unsupported interface text size.")},
        {"en", QStringLiteral("ro"), 176, QStringLiteral("Unsupported interface text size.")},
        {"en", QStringLiteral("RO"), 100, QStringLiteral("Unsupported interface language.")},
        {"en", QStringLiteral("ro-"), 0, QStringLiteral("Unsupported interface language.")},
        {"ro", QStringLiteral("ro"), 99, QStringLiteral("M\u0103rime nesuportat\u0103")},
        {"ro", QStringLiteral("x"), 125, QStringLiteral("Limb\u0103 nesuportat\u0103")},
        {"en", QStringLiteral("fr"), 125,
         QStringLiteral("Cannot open file \"%1\": No such file or directory")
             .arg(catalogPath(QStringLiteral("fr.json")))},
        {"en", QStringLiteral("pt"), 125,
         QStringLiteral("Invalid language metadata: ") + catalogPath(QStringLiteral("pt.json"))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code.toStdString() + " " + std::to_string(c.scale));
        // Each case starts with its own interface language, so the expected message comes in that
        // language.
        InitUiLanguage(QString::fromLatin1(c.uiLanguage));
        QString error;
        EXPECT_FALSE(SaveUiPreferences(c.code, error, c.scale));
        EXPECT_EQ(error, c.error);
    }
    TestDb check(db());
    // A rejected save must not create the table.
    EXPECT_FALSE(check.hasTable(QStringLiteral("ui_preferences")));
}

TEST_F(PreferencesTest, SqlFailureRollsBackTheWholeCall)
{
    {
        TestDb setup(db());
        // The CHECK forbids 'de', so the update inside SaveUiPreferences fails after the same call
        // has added the text_scale column.
        setup.exec(QStringLiteral("CREATE TABLE ui_preferences (id INTEGER PRIMARY KEY "
                                  "CHECK(id=1), language_code TEXT NOT NULL "
                                  "CHECK(language_code<>'de'))"));
        setup.exec(QStringLiteral("INSERT INTO ui_preferences VALUES (1, 'ro')"));
    }
    QString error;
    EXPECT_FALSE(SaveUiPreferences(QStringLiteral("de"), error, 150));
    EXPECT_TRUE(error.contains(QStringLiteral("CHECK constraint failed"))) << error.toStdString();
    TestDb check(db());
    // The column added in the same call is gone again with the rollback.
    EXPECT_FALSE(check.hasColumn(QStringLiteral("ui_preferences"), QStringLiteral("text_scale")));
    EXPECT_EQ(check.scalar(QStringLiteral("SELECT language_code FROM ui_preferences")).toString(),
              QStringLiteral("ro"));
}

TEST_F(PreferencesTest, WaitsForAnotherWriter)
{
    // The promise signals that the other thread holds the write lock before the save is tried.
    std::promise<void> locked;
    std::future<void> lockedNow = locked.get_future();
    const QString file = db();
    std::thread writer([&] {
        TestDb other(file);
        // BEGIN IMMEDIATE takes the write lock at once, and the thread holds it for 400 ms. The
        // save must wait for the commit and succeed instead of failing on the lock.
        other.exec(QStringLiteral("BEGIN IMMEDIATE"));
        other.exec(QStringLiteral("CREATE TABLE other_work (x INTEGER)"));
        locked.set_value();
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        other.exec(QStringLiteral("COMMIT"));
    });
    lockedNow.wait();
    QString error;
    const bool saved = SaveUiPreferences(QStringLiteral("ro"), error, 125);
    // The writer is joined before the checks, so its commit has finished when the scale is read
    // back.
    writer.join();
    EXPECT_TRUE(saved) << error.toStdString();
    EXPECT_EQ(ReadSavedTextScale(), 125);
}

// ---------------------------------------------------------------------------

TEST_F(LanguageTest, ListLanguageCatalogsOrderAndSkipping)
{
    // Only de, en and ro may be listed, sorted by code. Ro.json and EN.JSON differ from their
    // code's case, broken.json is not JSON, pt-br has a non-text value, fr.txt is not .json,
    // it.json is a directory, and the FIFO must be skipped without being opened.
    writeCatalog(QStringLiteral("ro.json"), Catalog("ro", "Rom\xC3\xA2n\xC4\x83", ""));
    writeCatalog(QStringLiteral("de.json"), Catalog("de", " Deutsch ", ""));
    writeCatalog(QStringLiteral("Ro.json"), Catalog("ro", "Wrong file name", ""));
    writeCatalog(QStringLiteral("EN.JSON"), Catalog("en", "Wrong case", ""));
    writeCatalog(QStringLiteral("broken.json"), "{");
    writeCatalog(QStringLiteral("pt-br.json"), Catalog("pt-br", "Portugu\xC3\xAAs", "\"a\": 1"));
    writeCatalog(QStringLiteral("en.json"), Catalog("en", "English", ""));
    writeCatalog(QStringLiteral("fr.txt"), Catalog("fr", "Fran\xC3\xA7" "ais", ""));
    QDir(work.file(QStringLiteral("languages"))).mkdir(QStringLiteral("it.json"));
    // A pipe would block a reader that opened it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(catalogPath(QStringLiteral("zz.json"))).constData(), 0600),
              0);

    // Both lists start with stale entries, and the call must replace them entirely.
    QStringList codes{QStringLiteral("stale")};
    QStringList names{QStringLiteral("stale"), QStringLiteral("stale")};
    ListLanguageCatalogs(codes, names);
    EXPECT_EQ(codes, (QStringList{QStringLiteral("de"), QStringLiteral("en"), QStringLiteral("ro")}));
    // Names are listed untrimmed, as " Deutsch " shows.
    EXPECT_EQ(names, (QStringList{QStringLiteral(" Deutsch "), QStringLiteral("English"),
                                  QStringLiteral("Rom\u00e2n\u0103")}));
}

TEST_F(LanguageTest, ListLanguageCatalogsWithoutFolder)
{
    // With no languages folder at all, both lists come back empty and their stale entries are
    // gone.
    QStringList codes{QStringLiteral("x")}, names{QStringLiteral("y")};
    ListLanguageCatalogs(codes, names);
    EXPECT_TRUE(codes.isEmpty());
    EXPECT_TRUE(names.isEmpty());
}

} // namespace
