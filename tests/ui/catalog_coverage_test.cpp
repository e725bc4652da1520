// Every text literal the sources pass to TranslateUiText must be in both
// shipped catalogs, and both catalogs must load with the program's reader.
#include "TestSupport.h"
#include "UnitUiLanguage.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSet>

#include <QRegularExpression>
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

struct FoundText {
    int line = 0;
    QString text;
};

// A small C++ tokenizer: enough to tell code from comments, string and
// character literals, so that a call in a comment or inside a string is not
// taken for a real one.
struct Token {
    enum Kind { Ident, String, Char, Number, Punct };
    Kind kind = Punct;
    QString text; // identifier, punctuation, literal prefix
    QString value; // decoded string literal
    int line = 0;
};

class CppTokenizer {
public:
    // Holds a reference to the source, so the byte array must outlive the tokenizer; in
    // ScanTranslateCalls it is a temporary used within the same expression.
    explicit CppTokenizer(const QByteArray &src) : s_(src) {}

    // Makes a single pass over the bytes, dropping whitespace, comments and line splices but
    // counting every newline in them, so each token carries the line on which it starts.
    std::vector<Token> Run()
    {
        std::vector<Token> out;
        while (i_ < s_.size()) {
            const char c = s_[i_];
            if (c == '\n') {
                ++line_;
                ++i_;
            } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
                ++i_;
            } else if (c == '\\' && At(1) == '\n') { // line splice
                ++line_;
                i_ += 2;
            } else if (c == '/' && At(1) == '/') {
                // Stops before the newline rather than consuming it, so the next iteration counts
                // that line.
                while (i_ < s_.size() && s_[i_] != '\n')
                    ++i_;
            } else if (c == '/' && At(1) == '*') {
                // An unterminated block comment runs to the end; i_ may then pass s_.size(), which
                // the outer loop condition still ends.
                i_ += 2;
                while (i_ < s_.size() && !(s_[i_] == '*' && At(1) == '/')) {
                    if (s_[i_] == '\n')
                        ++line_;
                    ++i_;
                }
                i_ += 2;
            } else if (IsIdentStart(c)) {
                const qsizetype start = i_;
                while (i_ < s_.size() && IsIdentChar(s_[i_]))
                    ++i_;
                const QByteArray word = s_.mid(start, i_ - start);
                // A prefix counts only when it is one of the listed words and a quote follows at
                // once, as in u8"x"; any other word before a quote stays an identifier, and the
                // quote then starts an unprefixed literal.
                if (i_ < s_.size() && (s_[i_] == '"' || s_[i_] == '\'') && IsLiteralPrefix(word))
                    out.push_back(Literal(word));
                else
                    out.push_back({Token::Ident, QString::fromLatin1(word), {}, line_});
            } else if (c == '"' || c == '\'') {
                out.push_back(Literal(QByteArray()));
            } else if ((c >= '0' && c <= '9') || (c == '.' && At(1) >= '0' && At(1) <= '9')) {
                const int line = line_;
                ++i_;
                while (i_ < s_.size()) {
                    const char d = s_[i_];
                    if (IsIdentChar(d) || d == '.')
                        ++i_;
                    else if (d == '\'' && IsIdentChar(At(1))) // digit separator
                        i_ += 2;
                    else if ((d == '+' || d == '-')
                             && (s_[i_ - 1] == 'e' || s_[i_ - 1] == 'E' || s_[i_ - 1] == 'p'
                                 || s_[i_ - 1] == 'P'))
                        ++i_;
                    else
                        break;
                }
                // Numbers keep no text, since the scanner only needs to know they are not strings.
                out.push_back({Token::Number, {}, {}, line});
            } else if (c == ':' && At(1) == ':') {
                // Only "::" and "->" are joined; every other punctuation character becomes its own
                // token, so ">>" is two tokens.
                out.push_back({Token::Punct, QStringLiteral("::"), {}, line_});
                i_ += 2;
            } else if (c == '-' && At(1) == '>') {
                out.push_back({Token::Punct, QStringLiteral("->"), {}, line_});
                i_ += 2;
            } else {
                out.push_back({Token::Punct, QString(QLatin1Char(c)), {}, line_});
                ++i_;
            }
        }
        return out;
    }

private:
    // Returns '\0' past the end, so a look-ahead at the last byte matches no character test.
    char At(qsizetype ahead) const
    {
        return i_ + ahead < s_.size() ? s_[i_ + ahead] : '\0';
    }
    // Bytes of 0x80 and above count as identifier characters, so UTF-8 text in identifiers stays
    // inside one word.
    static bool IsIdentStart(char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'
               || static_cast<unsigned char>(c) >= 0x80;
    }
    static bool IsIdentChar(char c) { return IsIdentStart(c) || (c >= '0' && c <= '9'); }
    static bool IsLiteralPrefix(const QByteArray &w)
    {
        static const QSet<QByteArray> prefixes{"u8", "u", "U", "L", "R", "u8R", "uR", "UR", "LR"};
        return prefixes.contains(w);
    }

    // Encodes one code point as UTF-8 through QString, so escapes in wide literals end up in the
    // same UTF-8 bytes as the rest of the literal.
    static void AppendCodePoint(QByteArray &bytes, uint cp)
    {
        const char32_t c = cp;
        bytes += QString::fromUcs4(&c, 1).toUtf8();
    }

    // Expects i_ at the opening quote; the token gets the quote's line, and on return i_ sits past
    // the closing quote and any suffix.
    Token Literal(const QByteArray &prefix)
    {
        Token t;
        t.line = line_;
        t.text = QString::fromLatin1(prefix);
        const char quote = s_[i_];
        t.kind = quote == '"' ? Token::String : Token::Char;
        const bool raw = prefix.endsWith('R');
        // Narrow literals turn \x and octal escapes into single raw bytes; other prefixes treat
        // those values as code points.
        const bool narrow = prefix.isEmpty() || prefix == "u8" || prefix == "u8R" || prefix == "R";
        QByteArray bytes;
        ++i_;
        if (raw && quote == '"') {
            // The delimiter is whatever lies between the quote and the first "(". For R"x(a)"b)x"
            // it is x, the closing sequence is )x", and the body is a)"b.
            const qsizetype open = s_.indexOf('(', i_);
            const QByteArray delim = s_.mid(i_, open - i_);
            const QByteArray close = ")" + delim + "\"";
            const qsizetype end = s_.indexOf(close, open + 1);
            // With no closing sequence, the body runs to the end of the source and scanning ends.
            const qsizetype stop = end < 0 ? s_.size() : end;
            bytes = s_.mid(open + 1, stop - open - 1);
            // Newlines inside a raw body are counted here, since the main loop never sees them.
            line_ += int(bytes.count('\n'));
            i_ = end < 0 ? s_.size() : end + close.size();
        } else {
            // An ordinary literal ends at its own kind of quote or at a line end, so a '"' inside
            // a character literal does not open a string.
            while (i_ < s_.size() && s_[i_] != quote && s_[i_] != '\n') {
                if (s_[i_] != '\\') {
                    bytes += s_[i_++];
                    continue;
                }
                // Steps over both the backslash and the escape letter before the switch, so each
                // case starts at the first byte after the letter.
                ++i_;
                const char e = At(0);
                ++i_;
                switch (e) {
                case 'n': bytes += '\n'; break;
                case 't': bytes += '\t'; break;
                case 'r': bytes += '\r'; break;
                case 'a': bytes += '\a'; break;
                case 'b': bytes += '\b'; break;
                case 'f': bytes += '\f'; break;
                case 'v': bytes += '\v'; break;
                case '\\': bytes += '\\'; break;
                case '\'': bytes += '\''; break;
                case '"': bytes += '"'; break;
                case '?': bytes += '?'; break;
                // Backslash-newline inside a literal adds nothing to the text but still advances
                // the line count.
                case '\n': ++line_; break; // splice inside the literal
                case 'x': {
                    uint v = 0;
                    // Takes every following hex digit; a narrow literal then keeps only the low
                    // eight bits.
                    while (isxdigit(static_cast<unsigned char>(At(0))))
                        v = v * 16 + uint(QByteArray(1, s_[i_++]).toUInt(nullptr, 16));
                    if (narrow)
                        bytes += char(v & 0xFF);
                    else
                        AppendCodePoint(bytes, v);
                    break;
                }
                case 'u':
                case 'U': {
                    const int n = e == 'u' ? 4 : 8;
                    AppendCodePoint(bytes, s_.mid(i_, n).toUInt(nullptr, 16));
                    i_ += n;
                    break;
                }
                default:
                    // Up to three octal digits in all: for \101, v goes 1, then 1*8+0 = 8, then
                    // 8*8+1 = 65.
                    if (e >= '0' && e <= '7') {
                        uint v = uint(e - '0');
                        for (int k = 0; k < 2 && At(0) >= '0' && At(0) <= '7'; ++k)
                            v = v * 8 + uint(s_[i_++] - '0');
                        if (narrow)
                            bytes += char(v & 0xFF);
                        else
                            AppendCodePoint(bytes, v);
                    } else {
                        // Any other escaped character is kept as it is.
                        bytes += e;
                    }
                }
            }
            ++i_; // closing quote
        }
        // A user-defined literal suffix such as _qs or _s.
        while (i_ < s_.size() && IsIdentChar(s_[i_]))
            ++i_;
        // Two narrow \x escapes append two separate bytes, which fromUtf8 here reads together as
        // one UTF-8 sequence.
        t.value = QString::fromUtf8(bytes);
        return t;
    }

    const QByteArray &s_;
    qsizetype i_ = 0;
    // Lines are numbered from 1.
    int line_ = 1;
};

// Names that wrap a literal without changing its text.
bool IsWrapper(const QString &name)
{
    // Names are matched as whole qualified strings such as "QString::fromUtf8", so an unlisted
    // call like Key("x") makes the argument not a literal.
    static const QSet<QString> wrappers{
        QStringLiteral("QStringLiteral"),     QStringLiteral("QString"),
        QStringLiteral("QString::fromUtf8"),  QStringLiteral("QString::fromLatin1"),
        QStringLiteral("QLatin1String"),      QStringLiteral("QLatin1StringView"),
        QStringLiteral("QStringView"),        QStringLiteral("QByteArrayLiteral"),
    };
    return wrappers.contains(name);
}

// The text of an argument that is a literal (possibly wrapped, possibly
// adjacent literals the compiler joins); nothing for any other expression.
std::optional<QString> LiteralOf(const std::vector<Token> &t, size_t begin, size_t end)
{
    // An empty argument list gives nothing.
    if (begin >= end)
        return std::nullopt;
    // A run made only of string tokens is joined in order, as the compiler joins adjacent
    // literals; a character or number token ends this path.
    bool allStrings = true;
    QString joined;
    for (size_t k = begin; k < end; ++k) {
        if (t[k].kind != Token::String) {
            allStrings = false;
            break;
        }
        joined += t[k].value;
    }
    if (allStrings)
        return joined;

    // Qualified name, then "(" ... ")" covering the rest.
    size_t k = begin;
    // A leading global "::" is skipped and does not become part of the name.
    if (t[k].kind == Token::Punct && t[k].text == QStringLiteral("::"))
        ++k;
    QString name;
    // Builds the name from an identifier followed by any number of "::" identifier pairs.
    while (k < end && t[k].kind == Token::Ident) {
        name += t[k].text;
        ++k;
        if (k < end && t[k].kind == Token::Punct && t[k].text == QStringLiteral("::")) {
            name += QStringLiteral("::");
            ++k;
        } else {
            break;
        }
    }
    // The wrapper's "(" must follow its name directly, and the range must end in ")".
    if (name.isEmpty() || !IsWrapper(name) || k >= end || t[k].text != QStringLiteral("(")
        || t[end - 1].text != QStringLiteral(")"))
        return std::nullopt;
    // The parentheses must match each other, not two separate groups.
    int depth = 0;
    for (size_t j = k; j < end; ++j) {
        if (t[j].kind != Token::Punct)
            continue;
        if (t[j].text == QStringLiteral("("))
            ++depth;
        else if (t[j].text == QStringLiteral(")") && --depth == 0 && j != end - 1)
            return std::nullopt;
    }
    // Recursing on the inside accepts nested wrappers and adjacent literals within a wrapper.
    return LiteralOf(t, k + 1, end - 1);
}

// Returns each TranslateUiText call whose whole argument is a literal, with the line of the
// function name. A declaration, a variable or an expression yields nothing.
std::vector<FoundText> ScanTranslateCalls(const QByteArray &source)
{
    const std::vector<Token> t = CppTokenizer(source).Run();
    std::vector<FoundText> found;
    for (size_t i = 0; i + 1 < t.size(); ++i) {
        // Tokens must equal the name exactly, so MyTranslateUiText or TranslateUiTextX never
        // match; a leading "::" is its own token and does not matter.
        if (t[i].kind != Token::Ident || t[i].text != QStringLiteral("TranslateUiText")
            || t[i + 1].text != QStringLiteral("(") || t[i + 1].kind != Token::Punct)
            continue;
        // All three bracket kinds share one depth counter, so j stops at the ")" that closes the
        // call, skipping brackets inside the argument.
        int depth = 0;
        size_t j = i + 1;
        for (; j < t.size(); ++j) {
            if (t[j].kind != Token::Punct)
                continue;
            const QString &p = t[j].text;
            if (p == QStringLiteral("(") || p == QStringLiteral("[") || p == QStringLiteral("{"))
                ++depth;
            else if (p == QStringLiteral(")") || p == QStringLiteral("]")
                     || p == QStringLiteral("}"))
                if (--depth == 0)
                    break;
        }
        // An unbalanced call ends the whole scan, since no later closing bracket exists.
        if (j >= t.size())
            break;
        // The outer loop still moves on one token at a time, so calls nested inside a non-literal
        // argument are found as well.
        if (auto text = LiteralOf(t, i + 2, j))
            found.push_back({t[i].line, *text});
    }
    return found;
}

// ---------------------------------------------------------------------------

TEST(CatalogScanner, FindsLiteralArguments)
{
    // Each case pairs a source snippet with the texts and lines it must yield, in order.
    const struct {
        const char *label;
        QByteArray source;
        std::vector<FoundText> expected;
    } cases[] = {
        {"plain", "x = TranslateUiText(\"Plain\");", {{1, QStringLiteral("Plain")}}},
        {"QStringLiteral", "TranslateUiText(QStringLiteral(\"Wrapped\"))",
         {{1, QStringLiteral("Wrapped")}}},
        {"multi-line call", "a;\nb = TranslateUiText(\n    QStringLiteral(\n  \"Multi line\"\n));",
         {{2, QStringLiteral("Multi line")}}},
        {"udl", "TranslateUiText(u\"Udl\"_qs) + TranslateUiText(u\"S\"_s)",
         {{1, QStringLiteral("Udl")}, {1, QStringLiteral("S")}}},
        {"fromUtf8 with escapes", "TranslateUiText(QString::fromUtf8(\"Rom\\xc3\\xa2n\\xc4\\x83\"))",
         {{1, QStringLiteral("Rom\u00e2n\u0103")}}},
        {"utf-8 source", "TranslateUiText(QStringLiteral(\"Rom\xC3\xA2n\xC4\x83\"))",
         {{1, QStringLiteral("Rom\u00e2n\u0103")}}},
        {"escapes", "TranslateUiText(\"Tab\\there \\\"q\\\" \\\\ \\101\\u0103\\n\")",
         {{1, QStringLiteral("Tab\there \"q\" \\ A\u0103\n")}}},
        {"adjacent literals", "TranslateUiText(\"Joined \"\n  \"text\")",
         {{1, QStringLiteral("Joined text")}}},
        {"raw literal", "TranslateUiText(R\"(Raw \"text\")\")", {{1, QStringLiteral("Raw \"text\"")}}},
        {"raw literal with delimiter", "TranslateUiText(QStringLiteral(R\"x(a)\"b)x\"))",
         {{1, QStringLiteral("a)\"b")}}},
        {"latin1", "TranslateUiText(QLatin1String(\"Latin\"))", {{1, QStringLiteral("Latin")}}},
        {"qualified call", "::TranslateUiText(\"Q\")", {{1, QStringLiteral("Q")}}},
        {"concatenation skipped", "TranslateUiText(\"Prefix \" + name)", {}},
        {"prefix key skipped", "TranslateUiText(QStringLiteral(\"serial.parity.\") + p)", {}},
        {"ternary skipped", "TranslateUiText(c ? \"a\" : \"b\")", {}},
        {"variable skipped", "TranslateUiText(key)", {}},
        {"two wrapped groups skipped", "TranslateUiText(QString(\"a\")+QString(\"b\"))", {}},
        {"declaration skipped", "QString TranslateUiText(const QString &text);", {}},
        {"line comment", "// TranslateUiText(\"In comment\")\nTranslateUiText(\"Real\")",
         {{2, QStringLiteral("Real")}}},
        {"block comment", "/* TranslateUiText(\"Block\")\n */ TranslateUiText(\"After\")",
         {{2, QStringLiteral("After")}}},
        {"inside a string", "s = \"TranslateUiText(\\\"in string\\\")\";", {}},
        {"quote character", "c = '\"'; TranslateUiText(\"After char\")",
         {{1, QStringLiteral("After char")}}},
        {"digit separator", "n = 1'000; TranslateUiText(\"After number\")",
         {{1, QStringLiteral("After number")}}},
        {"nested call argument", "TranslateUiText(Key(\"x\"))", {}},
        {"other function", "MyTranslateUiText(\"No\"); TranslateUiTextX(\"No\")", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        const auto found = ScanTranslateCalls(c.source);
        // ASSERT here ends the whole test at the first case whose count differs; SCOPED_TRACE
        // names that case.
        ASSERT_EQ(found.size(), c.expected.size());
        for (size_t k = 0; k < found.size(); ++k) {
            EXPECT_EQ(found[k].text, c.expected[k].text);
            EXPECT_EQ(found[k].line, c.expected[k].line);
        }
    }
}

// ---------------------------------------------------------------------------

std::unique_ptr<TLanguageCatalog> LoadShipped(const QString &code, QString &error)
{
    // KELVANTA_SOURCE_DIR must expand to a string literal so it joins the "/languages/" literal,
    // giving <source>/languages/<code>.json.
    const QString path = QStringLiteral(KELVANTA_SOURCE_DIR "/languages/") + code
                         + QStringLiteral(".json");
    // A failed read is taken to surface as a std::exception. A catalog whose stored code differs
    // from its file name is still returned, with error set, so callers must check both.
    try {
        QString readCode, name;
        auto cat = ReadLanguageCatalog(path, readCode, name);
        if (readCode != code)
            error = QStringLiteral("%1 holds the code %2").arg(path, readCode);
        return cat;
    } catch (const std::exception &e) {
        error = QString::fromStdString(e.what());
        return nullptr;
    }
}

// A key counts only when present with a non-empty translation.
bool Holds(const TLanguageCatalog &cat, const QString &key)
{
    const QString *t = cat.Find(key);
    return t && !t->isEmpty();
}

// Checks both directions, and also reports an entry whose own translation is empty.
TEST(CatalogCoverage, ShippedCatalogsLoadAndHoldTheSameKeys)
{
    QString enError, roError;
    const auto en = LoadShipped(QStringLiteral("en"), enError);
    const auto ro = LoadShipped(QStringLiteral("ro"), roError);
    ASSERT_TRUE(en && enError.isEmpty()) << enError.toStdString();
    ASSERT_TRUE(ro && roError.isEmpty()) << roError.toStdString();

    std::string report;
    for (const auto &e : en->Entries())
        if (!Holds(*ro, e.source) || e.translation.isEmpty())
            report += "  ro.json lacks (or has empty): " + e.source.toStdString() + "\n";
    for (const auto &e : ro->Entries())
        if (!Holds(*en, e.source) || e.translation.isEmpty())
            report += "  en.json lacks (or has empty): " + e.source.toStdString() + "\n";
    EXPECT_TRUE(report.empty()) << "catalog keys differ:\n" << report;
}

TEST(CatalogCoverage, EveryTranslatedLiteralIsInBothCatalogs)
{
    QString enError, roError;
    const auto en = LoadShipped(QStringLiteral("en"), enError);
    const auto ro = LoadShipped(QStringLiteral("ro"), roError);
    ASSERT_TRUE(en) << enError.toStdString();
    ASSERT_TRUE(ro) << roError.toStdString();

    // Only these folders are scanned, and a folder that does not exist is skipped without failing.
    const QDir root(QStringLiteral(KELVANTA_SOURCE_DIR));
    const QStringList folders{QStringLiteral("ui"),     QStringLiteral("engine"),
                              QStringLiteral("app"),    QStringLiteral("config"),
                              QStringLiteral("prdevices"), QStringLiteral("services")};
    int files = 0;
    int literals = 0;
    // Missing text -> first place it is used, and which catalogs lack it.
    std::map<QString, std::string> missing;
    for (const QString &folder : folders) {
        if (!root.exists(folder))
            continue;
        QDirIterator it(root.filePath(folder), {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                        QDir::Files, QDirIterator::Subdirectories);
        QStringList paths;
        while (it.hasNext())
            paths << it.next();
        // Sorting the paths makes the first use reported for each text the same on every run.
        paths.sort();
        for (const QString &path : paths) {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
            ++files;
            for (const FoundText &found : ScanTranslateCalls(f.readAll())) {
                ++literals;
                // An empty literal is counted but not looked up.
                if (found.text.isEmpty())
                    continue;
                const bool inEn = Holds(*en, found.text);
                const bool inRo = Holds(*ro, found.text);
                // Each missing text is reported once, at its first use in scan order; the map then
                // lists the report in text order.
                if ((inEn && inRo) || missing.count(found.text))
                    continue;
                std::string where = root.relativeFilePath(path).toStdString() + ":"
                                    + std::to_string(found.line) + " lacks in";
                if (!inEn)
                    where += " en.json";
                if (!inRo)
                    where += " ro.json";
                missing[found.text] = where;
            }
        }
    }
    // The engine translates at least its confirmation question: finding no
    // literal at all would mean the scan itself is broken.
    EXPECT_GT(files, 0);
    // Every literal found counts here, including those already in both catalogs.
    EXPECT_GT(literals, 0);

    std::string report;
    for (const auto &[text, where] : missing)
        report += "  \"" + text.toStdString() + "\"  (" + where + ")\n";
    EXPECT_TRUE(missing.empty()) << missing.size()
                                 << " texts passed to TranslateUiText are missing from the "
                                    "catalogs (add them with tools/catalog.py):\n"
                                 << report;
}

// ---- the Romanian catalog's wording ---------------------------------------------

// The words of a text: runs of letters (diacritics included), mnemonic
// ampersands dropped.
QStringList Words(const QString &text)
{
    // Letters and digits build a word, '&' is dropped without splitting, and any other character
    // ends the word: "N&o" gives "No", and "1,5" gives "1" and "5".
    QStringList out;
    QString word;
    for (const QChar ch : text) {
        if (ch.isLetter() || ch.isDigit()) {
            word += ch;
        } else if (ch != QLatin1Char('&')) {
            if (!word.isEmpty())
                out << word;
            word.clear();
        }
    }
    if (!word.isEmpty())
        out << word;
    return out;
}

// A set of words written one after another, separated by blanks.
QSet<QString> WordSet(const char *words)
{
    // Splits the UTF-8 text on single spaces, skipping empty parts.
    QSet<QString> out;
    for (const QString &w : QString::fromUtf8(words).split(QLatin1Char(' '), Qt::SkipEmptyParts))
        out.insert(w);
    return out;
}

// Words written the same in English and Romanian. Acronyms and codes (all
// capitals, or holding a digit) and single letters count as the same too.
bool SameInBothLanguages(const QString &word)
{
    // The list is lower case; callers' words are lowered before the lookup.
    static const QSet<QString> same = WordSet(
        "id info indicator gradient original port standard total text format manual normal start stop "
        "status slave master baud modbus peng robinson open meteo kelvanta mail service legacy ideal hex");
    // Single characters and words that upper-casing leaves unchanged, such as "OK" or "MODBUS",
    // pass at once.
    if (word.size() < 2 || word.toUpper() == word)
        return true;
    for (const QChar ch : word)
        if (ch.isDigit())
            return true;
    return same.contains(word.toLower());
}

// Owns both catalogs for the duration of a test.
struct ShippedPair {
    std::unique_ptr<TLanguageCatalog> en, ro;
};

ShippedPair LoadBoth()
{
    QString enError, roError;
    ShippedPair p{LoadShipped(QStringLiteral("en"), enError), LoadShipped(QStringLiteral("ro"), roError)};
    // EXPECT rather than ASSERT, because a helper returning a value cannot use ASSERT; the tests
    // assert on the pointers themselves afterwards.
    EXPECT_TRUE(p.en && p.ro) << enError.toStdString() << roError.toStdString();
    return p;
}

TEST(RomanianCatalog, NoSentenceIsLeftInEnglish)
{
    const ShippedPair cats = LoadBoth();
    ASSERT_TRUE(cats.en && cats.ro);
    std::string report;
    for (const auto &e : cats.ro->Entries()) {
        // Only entries whose Romanian text equals the English catalog's text are examined; among
        // them only words outside the shared list are reported, so "Total" passes but an identical
        // "Save" does not.
        const QString *english = cats.en->Find(e.source);
        if (!english || *english != e.translation)
            continue;
        QStringList foreign;
        for (const QString &w : Words(e.translation))
            if (!SameInBothLanguages(w))
                foreign << w;
        if (!foreign.isEmpty())
            report += "  " + e.source.toStdString() + "  (" + foreign.join(QLatin1Char(' ')).toStdString() + ")\n";
    }
    EXPECT_TRUE(report.empty()) << "Romanian texts identical to the English ones:\n" << report;
}

TEST(RomanianCatalog, DiacriticsAndOneFormOfAddress)
{
    const ShippedPair cats = LoadBoth();
    ASSERT_TRUE(cats.ro);
    // Words that are never right without their diacritics.
    static const QSet<QString> bare = WordSet(
        "si in fara dupa pana inca cand daca numar masurat masurate optiuni directia "
        "stanga sterge stergere fisier salvata asteptati incercati interfetei valida");
    // The familiar form: the catalog addresses the user as "dumneavoastră".
    static const QSet<QString> familiar = WordSet(
        "salvezi schimbi vrei ești poți introdu alegi încerci aștepți continui");
    // Lists the cedilla forms of S and T; each entry holding one is reported once, thanks to the
    // break.
    const QString cedilla = QStringLiteral("\u015E\u015F\u0162\u0163"); // Ş ş Ţ ţ
    std::string report;
    for (const auto &e : cats.ro->Entries()) {
        const QString &t = e.translation;
        for (const QChar ch : t)
            if (cedilla.contains(ch)) {
                report += "  cedilla instead of comma below: " + e.source.toStdString() + "\n";
                break;
            }
        for (const QString &w : Words(t)) {
            const QString lw = w.toLower();
            // Lowering first catches capitalised forms too; one word can add both a diacritics
            // line and a form-of-address line.
            if (bare.contains(lw))
                report += "  \"" + w.toStdString() + "\" without diacritics: " + e.source.toStdString() + "\n";
            if (familiar.contains(lw))
                report += "  familiar \"" + w.toStdString() + "\": " + e.source.toStdString() + "\n";
        }
    }
    EXPECT_TRUE(report.empty()) << report;
}

// One Romanian term for one thing, the one a Romanian technician uses: the
// MODBUS "slave" (never "sclav"), storage and history "la distanță" beside
// "locală" (never "remote"), the technician's "mod de service".
TEST(RomanianCatalog, OneTermForEachThing)
{
    const ShippedPair cats = LoadBoth();
    ASSERT_TRUE(cats.ro);
    // Each row says the term must appear in at least one Romanian text, while the pattern must
    // match none.
    const struct {
        const char *thing;
        const char *term; // what the catalog says
        const char *other; // words for the same thing that it never says
    } terms[] = {
        {"MODBUS slave", "slave", "\\bsclav"},
        {"remote storage and history", "la distanță", "\\bremote\\b"},
        {"service mode", "de service", "\\bmod(ul)? service\\b"},
    };
    for (const auto &t : terms) {
        SCOPED_TRACE(t.thing);
        // Case-insensitive, like the substring search for the term below.
        const QRegularExpression other(QString::fromUtf8(t.other), QRegularExpression::CaseInsensitiveOption);
        const QString term = QString::fromUtf8(t.term);
        int uses = 0;
        std::string report;
        for (const auto &e : cats.ro->Entries()) {
            uses += e.translation.contains(term, Qt::CaseInsensitive) ? 1 : 0;
            if (other.match(e.translation).hasMatch())
                report += "  " + e.source.left(60).toStdString() + ": " + e.translation.left(80).toStdString() + "\n";
        }
        EXPECT_GT(uses, 0) << t.term;
        EXPECT_TRUE(report.empty()) << "another word than \"" << t.term << "\":\n" << report;
    }
}

TEST(RomanianCatalog, WordRulesTable)
{
    // Shows the word rules on one text: '&' dropped inside words, and punctuation or a slash
    // splits them.
    EXPECT_EQ(Words(QStringLiteral("Yes to &All, N&o: 1,5 biți/kg")),
              QStringList({"Yes", "to", "All", "No", "1", "5", "biți", "kg"}));
    // Mixed-case English words outside the shared list, such as "Close", must count as not shared.
    const std::pair<const char *, bool> cases[] = {
        {"OK", true}, {"MODBUS", true}, {"POP3", true}, {"m3", true}, {"a", true},
        {"Info", true}, {"Gradient", true}, {"Close", false}, {"Save", false}, {"Pending", false}};
    for (const auto &[w, same] : cases)
        EXPECT_EQ(SameInBothLanguages(QString::fromUtf8(w)), same) << w;
}

} // namespace
