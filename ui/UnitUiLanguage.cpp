/*
 * Loads JSON language catalogs, checks them strictly and serves translated interface texts from
 * them. InitUiLanguage builds a state holding the English catalog and the chosen one, using the
 * language saved in the preferences database unless a code is given, and publishes it through an
 * atomic pointer. TranslateUiText and a QTranslator for Qt's standard texts read that pointer
 * without locking. The language and text size are read from, and written to, a one-row SQLite
 * table inside a transaction. DoneUiLanguage removes the translator and frees every state, so it
 * comes after the last reader.
 */
#include "UnitUiLanguage.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringDecoder>
#include <QThread>
#include <QTranslator>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <vector>

// ---------------------------------------------------------------------------
// Catalog table

const QString *TLanguageCatalog::Find(const QString &key) const
{
    // The index maps a key to its position in entries_, and the result points into that entry; a
    // null result means the key is absent.
    auto it = index_.constFind(key);
    return it == index_.constEnd() ? nullptr : &entries_.at(it.value()).translation;
}

void TLanguageCatalog::Add(const QString &key, const QString &value)
{
    // The position is taken before the append, so it is the new entry's own; the third Add stores
    // index 2 and the name "ui.2". A key added twice leaves both entries while the index points to
    // the later one.
    index_.insert(key, entries_.size());
    entries_.append({QStringLiteral("ui.%1").arg(entries_.size()), key, value});
}

namespace {

// Every reading and preference routine below catches this as std::exception and turns its text
// back into an error string.
[[noreturn]] void Raise(const QString &message)
{
    throw std::runtime_error(message.toStdString());
}

// ---------------------------------------------------------------------------
// JSON reading. QJsonDocument neither keeps member order nor reports a
// member name given twice, and a catalog must do both, so catalogs are read
// by this small strict reader (RFC 8259) instead.

// Kept apart from syntax errors: its text is reported as it stands.
struct JsonDuplicateMember : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Bool and Number keep only their kind, since a catalog needs only text and objects; for an
// object, names and values are parallel, member for member.
struct JsonValue {
    enum Kind { Null, Bool, Number, String, Array, Object };
    Kind kind = Null;
    QString text;                // String
    std::vector<QString> names;  // Object, file order
    std::vector<JsonValue> values; // Object members or Array items
};

// Reads the byte range in place, with p_ moving only forward; every syntax error ends in Fail,
// which throws.
class JsonReader {
public:
    explicit JsonReader(const QByteArray &data)
        : begin_(data.constData()), p_(begin_), end_(begin_ + data.size())
    {
    }

    // The check after the root value makes the whole input a single value, so "{} x" is rejected.
    JsonValue ReadDocument()
    {
        // A fixed three-byte prefix at the very start is skipped before parsing.
        if (end_ - p_ >= 3 && std::memcmp(p_, "\xEF\xBB\xBF", 3) == 0)
            p_ += 3;
        SkipSpace();
        JsonValue root = ReadValue(0);
        SkipSpace();
        if (p_ != end_)
            Fail(QStringLiteral("unexpected text after the JSON value"));
        return root;
    }

private:
    // Each nested object or array recurses one level, so this bounds the stack depth; the root is
    // depth 0.
    static constexpr int kMaxDepth = 512;

    [[noreturn]] void Fail(const QString &what) const
    {
        int line = 1;
        int column = 1;
        for (const char *c = begin_; c < p_ && c < end_; ++c) {
            if (*c == '\n') {
                ++line;
                column = 1;
            } else {
                ++column;
            }
        }
        Raise(QStringLiteral("JSON error at line %1, column %2: %3").arg(line).arg(column).arg(what));
    }

    void SkipSpace()
    {
        // Only the four whitespace characters that JSON allows are skipped.
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r'))
            ++p_;
    }

    void Expect(const char *word)
    {
        const size_t n = std::strlen(word);
        // A literal cut off at the end, such as "tru", fails because fewer bytes remain than the
        // word needs.
        if (size_t(end_ - p_) < n || std::memcmp(p_, word, n) != 0)
            Fail(QStringLiteral("invalid value"));
        p_ += n;
    }

    // The first byte picks the kind; anything unrecognised goes to ReadNumber, which reports
    // "invalid value" when it is not a number either.
    JsonValue ReadValue(int depth)
    {
        if (depth > kMaxDepth)
            Fail(QStringLiteral("too deeply nested"));
        if (p_ >= end_)
            Fail(QStringLiteral("unexpected end of text"));
        JsonValue v;
        switch (*p_) {
        case '{':
            ReadObject(v, depth);
            break;
        case '[':
            ReadArray(v, depth);
            break;
        case '"':
            v.kind = JsonValue::String;
            v.text = ReadString();
            break;
        case 't':
            Expect("true");
            v.kind = JsonValue::Bool;
            break;
        case 'f':
            Expect("false");
            v.kind = JsonValue::Bool;
            break;
        case 'n':
            Expect("null");
            break;
        default:
            ReadNumber();
            v.kind = JsonValue::Number;
            break;
        }
        return v;
    }

    // Member names are checked against the set so a repeated name throws JsonDuplicateMember
    // instead of Fail, giving a message with no position that ReadLanguageCatalog passes on
    // unchanged.
    void ReadObject(JsonValue &v, int depth)
    {
        v.kind = JsonValue::Object;
        ++p_;
        SkipSpace();
        // Only an object empty from the start ends here; after a comma a '}' fails as "member name
        // expected", so trailing commas are rejected.
        if (p_ < end_ && *p_ == '}') {
            ++p_;
            return;
        }
        QSet<QString> seen;
        for (;;) {
            SkipSpace();
            if (p_ >= end_ || *p_ != '"')
                Fail(QStringLiteral("member name expected"));
            QString name = ReadString();
            if (seen.contains(name))
                throw JsonDuplicateMember(
                    QStringLiteral("Duplicate object member: \"%1\"").arg(name).toStdString());
            seen.insert(name);
            SkipSpace();
            if (p_ >= end_ || *p_ != ':')
                Fail(QStringLiteral("':' expected"));
            ++p_;
            SkipSpace();
            JsonValue member = ReadValue(depth + 1);
            // Names are stored only after their value has been read, in file order, which Member
            // and catalog building rely on.
            v.names.push_back(std::move(name));
            v.values.push_back(std::move(member));
            SkipSpace();
            if (p_ < end_ && *p_ == ',') {
                ++p_;
                continue;
            }
            if (p_ < end_ && *p_ == '}') {
                ++p_;
                return;
            }
            Fail(QStringLiteral("',' or '}' expected"));
        }
    }

    void ReadArray(JsonValue &v, int depth)
    {
        v.kind = JsonValue::Array;
        ++p_;
        SkipSpace();
        if (p_ < end_ && *p_ == ']') {
            ++p_;
            return;
        }
        for (;;) {
            SkipSpace();
            // After a comma a ']' reaches ReadNumber and fails as "invalid value", so a trailing
            // comma is rejected here too.
            v.values.push_back(ReadValue(depth + 1));
            SkipSpace();
            if (p_ < end_ && *p_ == ',') {
                ++p_;
                continue;
            }
            if (p_ < end_ && *p_ == ']') {
                ++p_;
                return;
            }
            Fail(QStringLiteral("',' or ']' expected"));
        }
    }

    static bool IsDigit(char c) { return c >= '0' && c <= '9'; }

    // Only checks the JSON number grammar and throws the value away. A leading zero ends the
    // integer part, so "012" reads "0" and the caller then fails on "1" as "',' or '}' expected".
    void ReadNumber()
    {
        const char *start = p_;
        if (p_ < end_ && *p_ == '-')
            ++p_;
        if (p_ < end_ && *p_ == '0') {
            ++p_;
        } else if (p_ < end_ && IsDigit(*p_)) {
            while (p_ < end_ && IsDigit(*p_))
                ++p_;
        } else {
            // p_ is moved back so the error position points at the value's first byte rather than
            // past it.
            p_ = start;
            Fail(QStringLiteral("invalid value"));
        }
        if (p_ < end_ && *p_ == '.') {
            ++p_;
            if (p_ >= end_ || !IsDigit(*p_))
                Fail(QStringLiteral("invalid number"));
            while (p_ < end_ && IsDigit(*p_))
                ++p_;
        }
        if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
            ++p_;
            if (p_ < end_ && (*p_ == '+' || *p_ == '-'))
                ++p_;
            if (p_ >= end_ || !IsDigit(*p_))
                Fail(QStringLiteral("invalid number"));
            while (p_ < end_ && IsDigit(*p_))
                ++p_;
        }
    }

    // Exactly four hex digits of either case, e.g. "00e9" gives 0xE9. Each escape becomes one
    // UTF-16 unit, so two escapes written as a pair land side by side in the QString as one
    // character.
    int Hex4()
    {
        if (end_ - p_ < 4)
            Fail(QStringLiteral("invalid escape sequence"));
        int value = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = *p_++;
            value <<= 4;
            if (c >= '0' && c <= '9')
                value |= c - '0';
            else if (c >= 'a' && c <= 'f')
                value |= c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                value |= c - 'A' + 10;
            else
                Fail(QStringLiteral("invalid escape sequence"));
        }
        return value;
    }

    void FlushRaw(QString &out, const char *from, const char *to)
    {
        if (from == to)
            return;
        // Each run is decoded on its own; a run ends only at a quote or backslash, both single
        // ASCII bytes, so a valid multi-byte sequence is never split between runs.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString part = decoder(QByteArrayView(from, to - from));
        if (decoder.hasError())
            Fail(QStringLiteral("invalid UTF-8 text"));
        out += part;
    }

    QString ReadString()
    {
        // Callers have already checked that p_ is at the quote. Plain bytes are gathered into a
        // run and decoded in one go, while escapes are appended directly.
        ++p_; // opening quote
        QString out;
        const char *run = p_;
        while (p_ < end_) {
            const unsigned char c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                FlushRaw(out, run, p_);
                ++p_;
                return out;
            }
            // Raw bytes below 0x20, such as a literal newline or tab, must be escaped in JSON
            // text.
            if (c < 0x20)
                Fail(QStringLiteral("control character in text"));
            if (c != '\\') {
                ++p_;
                continue;
            }
            FlushRaw(out, run, p_);
            ++p_;
            // A backslash as the very last byte leaves the loop and fails as unterminated text.
            if (p_ >= end_)
                break;
            const char e = *p_++;
            switch (e) {
            case '"': out += QLatin1Char('"'); break;
            case '\\': out += QLatin1Char('\\'); break;
            case '/': out += QLatin1Char('/'); break;
            case 'b': out += QLatin1Char('\b'); break;
            case 'f': out += QLatin1Char('\f'); break;
            case 'n': out += QLatin1Char('\n'); break;
            case 'r': out += QLatin1Char('\r'); break;
            case 't': out += QLatin1Char('\t'); break;
            case 'u': out += QChar(char16_t(Hex4())); break;
            default:
                // p_ steps back so the error points at the escape letter, not after it.
                --p_;
                Fail(QStringLiteral("invalid escape sequence"));
            }
            // The next raw run begins just after the escape.
            run = p_;
        }
        Fail(QStringLiteral("unterminated text"));
    }

    const char *begin_;
    const char *p_;
    const char *end_;
};

// Catalogs are a few hundred kilobytes; a huge file is a mistake, not a catalog.
constexpr qint64 kMaxCatalogBytes = 32 * 1024 * 1024;

// Drops leading and trailing UTF-16 units below 33, which are space and the control characters, so
// "  \tFr " gives "Fr" and a name of blanks only becomes empty.
QString TrimControl(const QString &s)
{
    qsizetype from = 0;
    qsizetype to = s.size();
    while (from < to && s.at(from).unicode() < 33)
        ++from;
    while (to > from && s.at(to - 1).unicode() < 33)
        --to;
    return s.mid(from, to - from);
}

const JsonValue *Member(const JsonValue &object, const QString &name)
{
    // Linear search in file order; the reader has already ruled out two members with the same
    // name.
    for (size_t i = 0; i < object.names.size(); ++i)
        if (object.names[i] == name)
            return &object.values[i];
    return nullptr;
}

QString MemberText(const JsonValue &object, const QString &name)
{
    const JsonValue *v = Member(object, name);
    // A missing member or one that is not text yields an empty string, which the metadata check
    // then rejects.
    return v && v->kind == JsonValue::String ? v->text : QString();
}

// ---------------------------------------------------------------------------
// Module state. A state is built whole by InitUiLanguage and then published;
// readers only ever see a complete, unchanging state. A replaced state is
// kept until DoneUiLanguage, so a reader still holding it stays valid.

struct LanguageState {
    // Null when en.json failed to load.
    std::unique_ptr<TLanguageCatalog> english;
    // Null for English, for an invalid code or when the chosen catalog failed to load;
    // TranslateUiText then goes straight to English.
    std::unique_ptr<TLanguageCatalog> current;
    // Stays "en" unless the chosen catalog loads.
    QString code = QStringLiteral("en");
    // The last read failure; a failure of the chosen catalog replaces one from English.
    QString lastError;
};

// Read without a lock by the translation functions; owned through g_ownedState.
std::atomic<const LanguageState *> g_state{nullptr};
std::unique_ptr<LanguageState> g_ownedState;
// Earlier states, kept so a reader that loaded an old pointer still points at live memory.
std::vector<std::unique_ptr<LanguageState>> g_retiredStates;

// Bumped whenever the texts TranslateUiText gives may have changed.
std::atomic<quint64> g_languageGeneration{1};

// Taken from the saved size only in InitUiLanguage, so a later save changes it only after the next
// initialisation.
std::atomic<int> g_currentTextScale{100};
std::atomic<int> g_savedTextScale{100};

QString g_folderOverride;
std::function<void()> g_servicesStarter;
bool g_servicesStarted = false;

// The pointer is stored with release first, so a reader that loads it with acquire sees the fully
// built catalogs. The previous owned state is moved to the retired list instead of being freed.
void Publish(std::unique_ptr<LanguageState> state)
{
    g_state.store(state.get(), std::memory_order_release);
    g_languageGeneration.fetch_add(1);
    if (g_ownedState)
        g_retiredStates.push_back(std::move(g_ownedState));
    g_ownedState = std::move(state);
}

const QString *NonEmpty(const TLanguageCatalog *catalog, const QString &key)
{
    if (!catalog)
        return nullptr;
    const QString *t = catalog->Find(key);
    // An empty translation counts as missing, so callers fall back as if the key were absent.
    return t && !t->isEmpty() ? t : nullptr;
}

// Qt's own standard texts (dialog buttons, message box details, the edit
// context menu) follow the catalog: the chosen one when loaded, else English,
// with no fallback between the two.
class TUiStandardTextTranslator final : public QTranslator {
public:
    // It loads no translation file, so it reports itself as non-empty for Qt to consult.
    bool isEmpty() const override { return false; }

    // Returning an empty string means no translation, and Qt then shows its own source text. The
    // lookup key is that source text, so catalogs hold Qt's English wording as keys.
    QString translate(const char *context, const char *sourceText, const char *disambiguation,
                      int n) const override
    {
        Q_UNUSED(disambiguation);
        Q_UNUSED(n);
        if (!sourceText || !*sourceText || !IsUiStandardTextContext(context))
            return QString();
        const LanguageState *state = g_state.load(std::memory_order_acquire);
        if (!state)
            return QString();
        const TLanguageCatalog *catalog =
            state->current ? state->current.get() : state->english.get();
        const QString *t = NonEmpty(catalog, QString::fromUtf8(sourceText));
        return t ? *t : QString();
    }
};

// Created once, by the first InitUiLanguage that runs with an application object.
TUiStandardTextTranslator *g_translator = nullptr;

// ---------------------------------------------------------------------------
// Preferences connection: one per call, removed again when the call ends.

QString AppDatabaseName() { return QStringLiteral("4511modbus.db3"); }
// Joined with the thread id in the connection name, so no two calls, even on different threads,
// register the same name.
std::atomic<quint64> g_prefsSerial{0};

// Each instance registers, then removes, its own named connection; the constructor only configures
// it, and callers must open it.
class PrefsConnection {
public:
    PrefsConnection()
    {
        if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE")))
            Raise(QStringLiteral("The SQLite database driver could not be loaded."));
        name_ = QStringLiteral("kelvanta-uiprefs-%1-%2")
                    .arg(reinterpret_cast<quintptr>(QThread::currentThreadId()))
                    .arg(++g_prefsSerial);
        db_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
        // Open read-write only: the database is the user's, never made here.
        db_.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI"));
        // The absolute path becomes a fully encoded file URI, so spaces or '?' in the path
        // survive; "mode=rw" opens an existing file only.
        db_.setDatabaseName(
            QUrl::fromLocalFile(QFileInfo(AppDatabaseName()).absoluteFilePath())
                .toString(QUrl::FullyEncoded)
            + QStringLiteral("?mode=rw"));
    }
    ~PrefsConnection()
    {
        if (db_.isOpen())
            db_.close();
        // The handle is cleared before removeDatabase, so no copy of the connection is still in
        // use while it is removed.
        db_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(name_);
    }
    PrefsConnection(const PrefsConnection &) = delete;
    PrefsConnection &operator=(const PrefsConnection &) = delete;

    QSqlDatabase &db() { return db_; }

private:
    QString name_;
    QSqlDatabase db_;
};

void Run(QSqlQuery &q, const QString &sql)
{
    // The driver's error text is raised; when that text is blank, a generic message takes its
    // place.
    if (!q.exec(sql)) {
        QString msg = q.lastError().text();
        Raise(msg.trimmed().isEmpty() ? QStringLiteral("SQL statement failed") : msg);
    }
}

void RunPrepared(QSqlQuery &q)
{
    if (!q.exec()) {
        QString msg = q.lastError().text();
        Raise(msg.trimmed().isEmpty() ? QStringLiteral("SQL statement failed") : msg);
    }
}

// A stored size counts only as a whole number; 150.5 or '150x' are not 150.
bool StoredScale(const QVariant &v, int &scale)
{
    // A null value, such as SQL NULL, leaves scale untouched. For example, 150.0 gives 150, 150.5
    // fails the whole-number test and 1500 fails the range.
    if (v.isNull())
        return false;
    bool ok = false;
    const double d = v.toDouble(&ok);
    // The range first: casting a value such as 1e300 or NaN is undefined.
    if (!ok || !(d >= 0 && d <= 1000) || d != std::trunc(d))
        return false;
    scale = int(d);
    return true;
}

// Contexts of Qt's own dialogs, buttons and edit menus; never a context of
// ours, and never QShortcut, whose key names must stay untranslated. The
// file dialog's column titles and entry types come from its model and icon
// provider.
const char *const kStandardTextContexts[] = {
    "QPlatformTheme", "QGnomeTheme",    "QKdeTheme",     "QDialogButtonBox",
    "QMessageBox",    "QLineEdit",      "QWidgetTextControl", "QInputDialog",
    "QErrorMessage",  "QFileDialog",    "QColorDialog",  "QFontDialog",
    "QWizard",        "QProgressDialog", "QFileSystemModel", "QAbstractFileIconProvider",
};

} // namespace

// ---------------------------------------------------------------------------
// Catalog rules and reading

bool IsValidLanguageCode(const QString &code)
{
    // A code is 2 to 32 lower-case ASCII letters, digits and hyphens, starting with a letter, with
    // no doubled or trailing hyphen. "pt-br" passes; "PT", "1en", "pt--br" and "en-" fail. Such a
    // code can stand directly as a file name stem.
    const qsizetype n = code.size();
    if (n < 2 || n > 32)
        return false;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = code.at(i).unicode();
        const bool letter = c >= u'a' && c <= u'z';
        const bool digit = c >= u'0' && c <= u'9';
        if (!letter && !digit && c != u'-')
            return false;
        if (i == 0 && !letter)
            return false;
        if (c == u'-' && i > 0 && code.at(i - 1) == QLatin1Char('-'))
            return false;
    }
    return code.at(n - 1) != QLatin1Char('-');
}

// The outputs are cleared first but are filled from the metadata before it is validated, so they
// may be set when the call still throws.
std::unique_ptr<TLanguageCatalog> ReadLanguageCatalog(const QString &path, QString &code,
                                                      QString &name)
{
    code.clear();
    name.clear();
    QByteArray data;
    {
        // A pipe or device under a catalog's name would block the read.
        const QFileInfo info(path);
        if (info.exists() && !info.isFile())
            Raise(QStringLiteral("Cannot open file \"%1\": not a regular file").arg(path));
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            Raise(QStringLiteral("Cannot open file \"%1\": %2").arg(path, file.errorString()));
        // The size is checked before readAll so an oversized file is never loaded into memory.
        if (file.size() > kMaxCatalogBytes)
            Raise(QStringLiteral("Language catalog too large: %1").arg(path));
        data = file.readAll();
        if (file.error() != QFileDevice::NoError)
            Raise(QStringLiteral("Cannot read file \"%1\": %2").arg(path, file.errorString()));
    }

    JsonValue root;
    try {
        root = JsonReader(data).ReadDocument();
    } catch (const JsonDuplicateMember &) {
        throw;
    } catch (const std::runtime_error &e) {
        Raise(QStringLiteral("%1 (%2)").arg(QString::fromStdString(e.what()), path));
    }
    // The raw bytes are released before the catalog is built.
    data.clear();

    if (root.kind != JsonValue::Object)
        Raise(QStringLiteral("Invalid language catalog: ") + path);

    code = MemberText(root, QStringLiteral("language_code"));
    name = MemberText(root, QStringLiteral("language_name"));
    const QString fileName = QFileInfo(path).fileName();
    // The code must match the file name: "fr.json" needs language_code "fr", and a name without
    // ".json" is compared whole.
    const QString fileCode = fileName.endsWith(QStringLiteral(".json"))
                                 ? fileName.chopped(5)
                                 : fileName;
    if (!IsValidLanguageCode(code) || TrimControl(name).isEmpty() || code != fileCode)
        Raise(QStringLiteral("Invalid language metadata: ") + path);

    const JsonValue *translations = Member(root, QStringLiteral("translations"));
    if (!translations || translations->kind != JsonValue::Object)
        Raise(QStringLiteral("Missing translations: ") + path);

    auto catalog = std::make_unique<TLanguageCatalog>();
    // Every translation must be text and is added in file order; one value of another kind rejects
    // the whole catalog.
    for (size_t i = 0; i < translations->names.size(); ++i) {
        const JsonValue &value = translations->values[i];
        if (value.kind != JsonValue::String)
            Raise(QStringLiteral("Translation must be text: ") + translations->names[i]);
        catalog->Add(translations->names[i], value.text);
    }
    return catalog;
}

// ---------------------------------------------------------------------------
// Translation

QString TranslateUiText(const QString &text)
{
    // Empty gives empty; with no published state the text itself comes back. Otherwise the chosen
    // catalog, then English, then the text itself: a key missing from the chosen catalog but
    // present in English gives the English text.
    if (text.isEmpty())
        return QString();
    const LanguageState *state = g_state.load(std::memory_order_acquire);
    if (!state)
        return text;
    if (const QString *t = NonEmpty(state->current.get(), text))
        return *t;
    if (const QString *t = NonEmpty(state->english.get(), text))
        return *t;
    return text;
}

// Callers can compare this number with one they kept to see whether their translated texts may be
// stale.
quint64 UiLanguageGeneration() { return g_languageGeneration.load(); }

QString CurrentLanguageCode()
{
    const LanguageState *state = g_state.load(std::memory_order_acquire);
    // "en" before initialisation and after DoneUiLanguage.
    return state ? state->code : QStringLiteral("en");
}

QString LastLanguageError()
{
    const LanguageState *state = g_state.load(std::memory_order_acquire);
    return state ? state->lastError : QString();
}

void SetLanguageCatalogFolderOverride(const QString &folder)
{
    g_folderOverride = folder;
}

// An override is used as given, only gaining a trailing slash; otherwise an application folder
// "/opt/app" gives "/opt/app/languages/".
QString LanguageCatalogFolder()
{
    QString folder;
    if (!g_folderOverride.isEmpty()) {
        folder = g_folderOverride;
    } else {
        // Without an application object there is no executable path to ask
        // for; the program's folder is then the working directory.
        const QString base = QCoreApplication::instance() ? QCoreApplication::applicationDirPath()
                                                          : QDir::currentPath();
        folder = base;
        if (!folder.endsWith(QLatin1Char('/')))
            folder += QLatin1Char('/');
        folder += QStringLiteral("languages");
    }
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

bool IsUiStandardTextContext(const char *context)
{
    if (!context)
        return false;
    // Exact, case-sensitive match against the fixed list; a null context never matches.
    for (const char *c : kStandardTextContexts)
        if (std::strcmp(c, context) == 0)
            return true;
    return false;
}

void SetUiWindowServicesStarter(std::function<void()> starter)
{
    g_servicesStarter = std::move(starter);
    // Clearing the flag makes the next InitUiLanguage run the newly set starter.
    g_servicesStarted = false;
}

// English is read first, then the saved preferences, then the chosen catalog; the whole state is
// published once, so readers never see it half built. Load failures are kept in lastError and
// never thrown.
void InitUiLanguage(const QString &code)
{
    auto state = std::make_unique<LanguageState>();
    const QString folder = LanguageCatalogFolder();

    try {
        QString c, n;
        state->english = ReadLanguageCatalog(folder + QStringLiteral("en.json"), c, n);
    } catch (const std::exception &e) {
        state->lastError = QString::fromStdString(e.what());
    }

    QString chosen;
    // This resets the saved size to 100 before reading the database, so the copy below gets 100
    // when no valid size is stored.
    ReadSavedLanguage(chosen);
    g_currentTextScale.store(g_savedTextScale.load());
    // A given code overrides the saved one, even when it turns out invalid.
    if (!code.isEmpty())
        chosen = code;

    // English is never loaded a second time as the chosen catalog.
    if (IsValidLanguageCode(chosen) && chosen != QStringLiteral("en")) {
        try {
            QString c, n;
            state->current = ReadLanguageCatalog(folder + chosen + QStringLiteral(".json"), c, n);
            // This equals chosen, since ReadLanguageCatalog insists the code matches the file
            // name.
            state->code = c;
        } catch (const std::exception &e) {
            state->lastError = QString::fromStdString(e.what());
        }
    }
    Publish(std::move(state));

    // Qt asks its translators for its own standard texts; ours reads the
    // published state on every call, so a reload needs no new translator.
    if (!g_translator && QCoreApplication::instance()) {
        g_translator = new TUiStandardTextTranslator;
        QCoreApplication::installTranslator(g_translator);
    }

    // The starter runs once, after the first publish following SetUiWindowServicesStarter.
    if (g_servicesStarter && !g_servicesStarted) {
        g_servicesStarted = true;
        g_servicesStarter();
    }
}

void DoneUiLanguage()
{
    // The translator is removed from the application before it is deleted.
    if (g_translator) {
        if (QCoreApplication::instance())
            QCoreApplication::removeTranslator(g_translator);
        delete g_translator;
        g_translator = nullptr;
    }
    // New readers see null before the states are freed; the generation bump tells holders of
    // translated texts to refresh.
    g_state.store(nullptr, std::memory_order_release);
    g_languageGeneration.fetch_add(1);
    g_ownedState.reset();
    g_retiredStates.clear();
    g_currentTextScale.store(100);
    g_savedTextScale.store(100);
}

// ---------------------------------------------------------------------------
// Interface preferences

int CurrentTextScale() { return g_currentTextScale.load(); }

int SavedTextScale() { return g_savedTextScale.load(); }

bool IsSupportedTextScale(int scale)
{
    // Only these four sizes are accepted; zero is handled by callers as "keep the stored size".
    return scale == 100 || scale == 125 || scale == 150 || scale == 175;
}

// Reading fills code and g_savedTextScale only from valid stored values; writing creates the table
// if absent, adds text_scale when missing and upserts row 1. Scale 0 keeps the stored size. Any
// failure returns false with its text in error, after rolling back the transaction.
bool AccessUiPreferences(bool write, QString &code, QString &error, int scale)
{
    error.clear();
    try {
        // The database must already exist; it is never created here.
        if (!QFileInfo::exists(AppDatabaseName()))
            Raise(QStringLiteral("Application database not found: ") + AppDatabaseName());
        PrefsConnection conn;
        if (!conn.db().open())
            Raise(conn.db().lastError().text());
        bool inTransaction = false;
        try {
            QSqlQuery q(conn.db());
            q.setForwardOnly(true);
            // Lets SQLite wait up to five seconds for a lock held by another connection before
            // failing.
            Run(q, QStringLiteral("PRAGMA busy_timeout=5000"));
            // Each statement is finished before the query object runs the next one.
            q.finish();
            // A writer takes the write lock at once, so the busy time-out
            // applies instead of failing on a later lock upgrade.
            Run(q, write ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN"));
            inTransaction = true;
            if (!write) {
                // Reading never creates the table; without it the caller's defaults stand.
                Run(q, QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' "
                                      "AND name='ui_preferences'"));
                const bool hasTable = q.next();
                q.finish();
                if (hasTable) {
                    // Columns are looked up by name, so a table without text_scale still yields
                    // the language.
                    Run(q, QStringLiteral("SELECT * FROM ui_preferences WHERE id=1"));
                    if (q.next()) {
                        const QSqlRecord rec = q.record();
                        const int codeCol = rec.indexOf(QStringLiteral("language_code"));
                        const QString stored = codeCol >= 0 ? q.value(codeCol).toString()
                                                             : QString();
                        if (IsValidLanguageCode(stored))
                            code = stored;
                        const int col = rec.indexOf(QStringLiteral("text_scale"));
                        int saved = 0;
                        // A stored size counts only when it is whole and one of the four supported
                        // sizes; otherwise the saved size keeps its previous value.
                        if (col >= 0 && StoredScale(q.value(col), saved)
                            && IsSupportedTextScale(saved))
                            g_savedTextScale.store(saved);
                    }
                    q.finish();
                }
            } else {
                Run(q, QStringLiteral("CREATE TABLE IF NOT EXISTS ui_preferences (id INTEGER "
                                      "PRIMARY KEY CHECK(id=1), language_code TEXT NOT NULL)"));
                q.finish();
                Run(q, QStringLiteral("PRAGMA table_info(ui_preferences)"));
                bool hasScale = false;
                // SQLite column names ignore case, so the check does too.
                while (q.next())
                    if (q.value(QStringLiteral("name"))
                            .toString()
                            .compare(QStringLiteral("text_scale"), Qt::CaseInsensitive)
                        == 0)
                        hasScale = true;
                q.finish();
                if (!hasScale) {
                    Run(q, QStringLiteral("ALTER TABLE ui_preferences ADD COLUMN text_scale "
                                          "INTEGER NOT NULL DEFAULT 100"));
                    q.finish();
                }
                // Without a size, an update keeps the row's text_scale and an insert gets the
                // column default of 100.
                if (scale == 0) {
                    q.prepare(QStringLiteral(
                        "INSERT INTO ui_preferences (id,language_code) VALUES (1,:code) "
                        "ON CONFLICT(id) DO UPDATE SET language_code=excluded.language_code"));
                } else {
                    q.prepare(QStringLiteral(
                        "INSERT INTO ui_preferences (id,language_code,text_scale) VALUES "
                        "(1,:code,:scale) ON CONFLICT(id) DO UPDATE SET "
                        "language_code=excluded.language_code,text_scale=excluded.text_scale"));
                    q.bindValue(QStringLiteral(":scale"), scale);
                }
                q.bindValue(QStringLiteral(":code"), code);
                RunPrepared(q);
                q.finish();
            }
            Run(q, QStringLiteral("COMMIT"));
            inTransaction = false;
        } catch (...) {
            // Rollback happens only after BEGIN succeeded; its own failure is ignored so the
            // original exception is the one rethrown.
            if (inTransaction) {
                QSqlQuery rollback(conn.db());
                rollback.exec(QStringLiteral("ROLLBACK"));
            }
            throw;
        }
        return true;
    } catch (const std::exception &e) {
        error = QString::fromStdString(e.what());
        return false;
    }
}

void ReadSavedLanguage(QString &code)
{
    // The defaults are set before the read, so a missing database or any failure leaves "en" and
    // 100; the error text is dropped.
    code = QStringLiteral("en");
    g_savedTextScale.store(100);
    QString error;
    if (!AccessUiPreferences(false, code, error, 0))
        code = QStringLiteral("en");
}

// Reads the whole row and keeps only the size.
int ReadSavedTextScale()
{
    QString code;
    ReadSavedLanguage(code);
    return g_savedTextScale.load();
}

// Checks the size (zero allowed), the code and that the catalog file fully loads before writing,
// so a code without a usable catalog is never stored. Only the first two messages are translated;
// a catalog error keeps its own text.
bool SaveUiPreferences(const QString &code, QString &error, int scale)
{
    error.clear();
    if (scale != 0 && !IsSupportedTextScale(scale)) {
        error = TranslateUiText(QStringLiteral("Unsupported interface text size."));
        return false;
    }
    if (!IsValidLanguageCode(code)) {
        error = TranslateUiText(QStringLiteral("Unsupported interface language."));
        return false;
    }
    try {
        QString c, n;
        ReadLanguageCatalog(LanguageCatalogFolder() + code + QStringLiteral(".json"), c, n);
    } catch (const std::exception &e) {
        error = QString::fromStdString(e.what());
        return false;
    }
    // A copy, since AccessUiPreferences takes the code by non-const reference.
    QString stored = code;
    return AccessUiPreferences(true, stored, error, scale);
}

// Hidden files are included. Names are ordered case-insensitively with a case-sensitive tie-break,
// so "Fr.json" comes before "fr.json" and the order does not depend on the directory. Each file is
// read in full; codes and names stay parallel, entry for entry.
void ListLanguageCatalogs(QStringList &codes, QStringList &names)
{
    codes.clear();
    names.clear();
    const QDir dir(LanguageCatalogFolder());
    QStringList files = dir.entryList({QStringLiteral("*.json")},
                                      QDir::Files | QDir::Hidden, QDir::NoSort);
    std::sort(files.begin(), files.end(), [](const QString &a, const QString &b) {
        const int c = a.compare(b, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a < b;
    });
    for (const QString &file : files) {
        try {
            QString code, name;
            ReadLanguageCatalog(dir.filePath(file), code, name);
            codes.append(code);
            names.append(name);
        } catch (const std::exception &) {
            // Not a usable catalog: left out of the list.
        }
    }
}
