/*
 * Loads per-model register descriptions from a JSON help file and derives each register's codes,
 * bit names, range and text length from its values text. It converts between MODBUS words and
 * display texts in both directions. Serial RTU exchanges go through TPRRegisterTransport, which
 * takes its settings from the device record. TPRRegisterTask runs on its own thread. It identifies
 * the device by device number, firmware and lock state, then reads registers or performs one
 * checked write with a read-back, and reports progress under a mutex for the window to poll. After
 * a full read or a configuration write, the scaling in pr_display_sources is refreshed from the
 * device's indicator settings.
 */
#include "UnitPRRegisters.h"

#include "UnitUiLanguage.h"
#include "functions4all.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QMutexLocker>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <stdexcept>

namespace {

constexpr auto kCI = QRegularExpression::CaseInsensitiveOption;

// These translated texts are shared by the loader, the encoder and the task so the same condition
// reads the same everywhere.
QString UnavailableText() { return TranslateUiText(QStringLiteral("PR register help is unavailable for this model.")); }
QString InvalidValueText() { return TranslateUiText(QStringLiteral("Invalid PR register value.")); }
QString ReadOnlyText() { return TranslateUiText(QStringLiteral("This PR register is read-only or unavailable for this device version.")); }
QString CancelledText() { return TranslateUiText(QStringLiteral("PR register operation cancelled.")); }
QString FinishedText() { return TranslateUiText(QStringLiteral("PR register operation finished.")); }

// Carries the translated text as a QString as well as what(), so the loader returns it without a
// UTF-8 round trip.
struct EHelp : std::runtime_error {
    explicit EHelp(const QString &m) : std::runtime_error(m.toStdString()), message(m) {}
    QString message;
};

quint32 WordsValue(const TModbusWords &words)
{
    // The first word is the high half: {0x1234, 0x5678} gives 0x12345678. With one word the value
    // is that word.
    if (words.size() == 1)
        return words.at(0);
    return (quint32(words.at(0)) << 16) | words.at(1);
}

QString HexValue(quint32 value, int size)
{
    // Pads to four hex digits per word: value 5 with size 2 gives "$00000005".
    return QStringLiteral("$") + QString::number(value, 16).toUpper().rightJustified(size * 4, QLatin1Char('0'));
}

// 64-bit whole number: decimal, or hexadecimal after "$".
bool ParseWhole(const QString &text, qint64 &value)
{
    // Hexadecimal after "$" allows at most 16 hex digits and nothing else, and no value above the
    // signed 64-bit maximum. Decimal allows one leading sign, then digits. So "$FF" is 255, "-12"
    // is -12, and both "$" and "1 2" fail.
    const QString t = text.trimmed();
    bool ok = false;
    if (t.startsWith(QLatin1Char('$'))) {
        const QString hex = t.mid(1);
        if (hex.isEmpty() || hex.size() > 16)
            return false;
        for (QChar c : hex)
            if (!c.isDigit() && !QStringLiteral("abcdefABCDEF").contains(c))
                return false;
        const qulonglong u = hex.toULongLong(&ok, 16);
        if (!ok || u > qulonglong(std::numeric_limits<qint64>::max()))
            return false;
        value = qint64(u);
        return true;
    }
    if (t.isEmpty())
        return false;
    for (int i = 0; i < t.size(); ++i)
        if (!t.at(i).isDigit() && !(i == 0 && (t.at(i) == QLatin1Char('-') || t.at(i) == QLatin1Char('+'))))
            return false;
    value = t.toLongLong(&ok, 10);
    return ok;
}

// Sets the entry of `key`, replacing an earlier one; true when there was one.
bool PutEntry(TPRNameValues &list, const QString &key, const QString &value)
{
    // Linear search, so an entry keeps its first position and takes the last value given for its
    // key.
    auto found = std::find_if(list.begin(), list.end(), [&](const auto &e) { return e.first == key; });
    if (found == list.end()) {
        list.append({key, value});
        return false;
    }
    found->second = value;
    return true;
}

QString FloatText(float f)
{
    // Shortest text that reads back as the same single.
    for (int precision = 6; precision <= 9; ++precision) {
        const QString s = QString::number(double(f), 'g', precision);
        if (float(s.toDouble()) == f)
            return s;
    }
    return QString::number(double(f), 'g', 9);
}

} // namespace

// ---- serial settings and transport -----------------------------------------

bool PRDeviceSerialSettings(const TPRNetworkDevice &device, TModbusSerialSettings &settings, QString &error)
{
    // Only the first letter of the parity counts, in any case: "even" becomes 'E'. Empty parity,
    // or a first letter other than N, E or O, is an error and leaves the settings unfilled.
    error.clear();
    const QString parity = device.Parity.trimmed();
    if (parity.isEmpty() || !QStringLiteral("NEO").contains(parity.at(0).toUpper())) {
        error = TranslateUiText(QStringLiteral("The device has no valid parity setting."));
        return false;
    }
    settings.Port = device.Port;
    settings.BaudRate = device.BaudRate;
    settings.DataBits = device.DataBits;
    settings.StopBits = device.StopBits;
    settings.Parity = parity.at(0).toUpper();
    settings.SoftFlow = device.SoftFlow;
    settings.HardFlow = device.HardFlow;
    return true;
}

namespace {
// Checks the serial settings and the slave address range 0 to 247 before the request is built. A
// build error of EModbusRtuError becomes error text instead of an exception.
bool Exchange(const TPRNetworkDevice &device, const std::function<TModbusBytes()> &build, TModbusBytes &response,
              QString &errorText)
{
    TModbusSerialSettings settings;
    if (!PRDeviceSerialSettings(device, settings, errorText))
        return false;
    if (device.SlaveAddress < 0 || device.SlaveAddress > 247) {
        errorText = TranslateUiText(QStringLiteral("Invalid RTU request"));
        return false;
    }
    TModbusBytes request;
    try {
        request = build();
    } catch (const EModbusRtuError &e) {
        errorText = e.Message();
        return false;
    }
    // Each transaction waits up to the transport's kAnswerTimeoutMs for an answer.
    return ExecuteRtuTransaction(settings, request, TPRRegisterTransport::kAnswerTimeoutMs, response, errorText);
}
} // namespace

bool TPRRegisterTransport::ReadRegisters(const TPRNetworkDevice &device, quint16 first, quint16 count,
                                         TModbusWords &words, QString &errorText)
{
    // Cleared first so a failed read leaves no words; the caller checks the decoded word count.
    words.clear();
    errorText.clear();
    TModbusBytes response;
    if (!Exchange(device, [&] { return BuildRtuReadRequest(quint8(device.SlaveAddress), first, count); }, response,
                  errorText))
        return false;
    words = DecodeRtuRegisters(response);
    return true;
}

bool TPRRegisterTransport::WriteRegisters(const TPRNetworkDevice &device, quint16 first, const TModbusWords &words,
                                          QString &errorText)
{
    errorText.clear();
    TModbusBytes response;
    // The response is discarded; success means only that the RTU transaction succeeded.
    return Exchange(device, [&] { return BuildRtuWriteRequest(quint8(device.SlaveAddress), first, words); }, response,
                    errorText);
}

bool TRegisterSetupAdapter::ReadRegisterText(const TPRNetworkDevice &device, quint16 first, quint16 count,
                                             const QString &dataType, QString &valueText, QString &errorText)
{
    valueText.clear();
    errorText.clear();
    TModbusWords words;
    if (!Transport.ReadRegisters(device, first, count, words, errorText))
        return false;
    // The temporary register has only a size and type, so no bit list or code applies and bits
    // format as plain numbers.
    TPRRegister temp;
    temp.Size = count;
    temp.DataType = dataType;
    valueText = FormatPRRegisterValue(temp, words);
    // The derivation parses numbers in the number format in use.
    if (dataType == QLatin1String("FLOAT") && !valueText.isEmpty())
        valueText.replace(QLatin1Char('.'), NumberLocale().decimalPoint());
    return true;
}

// ---- register help ---------------------------------------------------------

void ParseRegisterValues(TPRRegister &reg)
{
    // Derived fields are cleared, so parsing again after a values-text change starts fresh.
    reg.EnumValues.clear();
    reg.BitNames.clear();
    reg.HasRange = false;
    const QString &text = reg.ValuesText;

    // Matches "bit 3" or "bits 0" anywhere, in any case; such a text never yields a code list.
    const bool bitMention = QRegularExpression(QStringLiteral("\\bbits?\\s+[0-9]"), kCI).match(text).hasMatch();

    // Codes are taken only from texts that mention neither bits nor a range.
    if (!bitMention && !text.toUpper().contains(QStringLiteral("RANGE"))) {
        // Each "<meaning> = <code>" gives one code: "Off = 0" gives code "0" with meaning "Off".
        // QString::number normalises the code, so "007" becomes "7".
        static const QRegularExpression enumRe(QStringLiteral("([^=\\r\\n]+)\\s*=\\s*(-?[0-9]+)\\b"), kCI);
        auto it = enumRe.globalMatch(text);
        while (it.hasNext()) {
            const auto m = it.next();
            bool ok = false;
            const int code = m.captured(2).toInt(&ok);
            if (!ok)
                continue;
            PutEntry(reg.EnumValues, QString::number(code), m.captured(1).trimmed());
        }
    }

    // "<name> bit <n> = 1", the name running over several lines. The first
    // " bit <n> = 1" after the name's first character ends it; a search only
    // resumes where such a tail could still begin, so a long text of lines
    // without one is read once, not once per line.
    static const QRegularExpression tailRe(QStringLiteral("\\s+bit\\s+([0-9]+)\\s*=\\s*1"), kCI);
    // pending collects a bit name across lines, and resumeAt starts at 1 so the tail cannot begin
    // before the name's first character.
    QString pending;
    int resumeAt = 1;
    for (const QString &raw : text.split(QRegularExpression(QStringLiteral("\\r\\n|\\r|\\n")))) {
        const QString line = raw.trimmed();
        // A blank line or a heading ending in ':' drops a half-collected name.
        if (line.isEmpty() || line.endsWith(QLatin1Char(':'))) {
            pending.clear();
            resumeAt = 1;
            continue;
        }
        if (!pending.isEmpty())
            pending += QLatin1Char(' ');
        pending += line;
        const auto m = tailRe.match(pending, resumeAt);
        if (!m.hasMatch()) {
            // A partial match marks where a tail could still start, for example at a trailing "
            // bit". With none, the next search starts at the end of the text gathered so far.
            const auto partial = tailRe.match(pending, resumeAt, QRegularExpression::PartialPreferFirstMatch);
            resumeAt = partial.hasPartialMatch() ? std::max(1, int(partial.capturedStart(0))) : int(pending.size());
            continue;
        }
        const QString name = pending.left(m.capturedStart(0)).trimmed();
        bool ok = false;
        const int bit = m.captured(1).toInt(&ok);
        pending.clear();
        resumeAt = 1;
        // Bits beyond the register's width are skipped (Size 1 allows bits 0 to 15), as are names
        // containing RESERVED or NOT USED.
        if (!ok || bit >= reg.Size * 16 || name.toUpper().contains(QStringLiteral("RESERVED"))
            || name.toUpper().contains(QStringLiteral("NOT USED")))
            continue;
        // A bit named twice: the manual's definitions overlap.
        if (PutEntry(reg.BitNames, QString::number(bit), name))
            reg.Ambiguous = true;
    }

    // Anchored at the very start of the values text. "Range: 0..100" and "Range 0,5...9,5" both
    // match.
    static const QRegularExpression rangeRe(
        QStringLiteral("^Range\\s*:?\\s*([-+]?[0-9]+(?:[.,][0-9]+)?)\\s*\\.{2,3}\\s*([-+]?[0-9]+(?:[.,][0-9]+)?)"), kCI);
    const auto rm = rangeRe.match(text);
    if (rm.hasMatch()) {
        double lo = 0, hi = 0;
        // The numbers of the help use "." or ","; never the group separator.
        const auto parse = [](QString s, double &v) {
            s.replace(QLatin1Char(','), QLatin1Char('.'));
            bool ok = false;
            v = QLocale::c().toDouble(s, &ok);
            return ok && std::isfinite(v);
        };
        if (parse(rm.captured(1), lo) && parse(rm.captured(2), hi)
            && !text.mid(rm.capturedEnd()).contains(QStringLiteral("Range"))) {
            reg.HasRange = true;
            reg.RangeMin = lo;
            reg.RangeMax = hi;
        }
    }

    // The length comes from "<n> characters" in the description, not in the values text.
    const auto cm = QRegularExpression(QStringLiteral("([0-9]+)\\s*characters"), kCI).match(reg.Description);
    if (cm.hasMatch()) {
        bool ok = false;
        const int n = cm.captured(1).toInt(&ok);
        if (ok)
            reg.MaxChars = n;
    }
    // A text never takes more words than the register holds.
    reg.MaxChars = std::clamp(reg.MaxChars, 0, reg.Size * 2);

    // A writable register whose text mentions bits but yields no bit name is treated as ambiguous.
    if (bitMention && reg.BitNames.isEmpty() && reg.Writable)
        reg.Ambiguous = true;
    // An ambiguous register, whether from the file or from this parse, is made read-only.
    if (reg.Ambiguous)
        reg.Writable = false;
}

void FreePRRegisters(TPRRegisters &registers) { registers.clear(); }

namespace {
// Process-wide. Empty means the default data file; SetPRRegisterHelpFile sets another.
QString &HelpFileOverride()
{
    static QString path;
    return path;
}
} // namespace

void SetPRRegisterHelpFile(const QString &path) { HelpFileOverride() = path; }

bool LoadPRRegisterHelp(const QString &model, int firmwareVersion, TPRRegisters &registers, QString &errorText)
{
    // Firmware -1 from callers marks every register as not available.
    const QString path =
        HelpFileOverride().isEmpty() ? PRDataFilePath(QStringLiteral("register-help.json")) : HelpFileOverride();
    return LoadPRRegisterHelpFrom(path, model, firmwareVersion, registers, errorText);
}

bool LoadPRRegisterHelpFrom(const QString &path, const QString &model, int firmwareVersion, TPRRegisters &registers,
                            QString &errorText)
{
    // On any failure the registers are freed again and false is returned with the message.
    FreePRRegisters(registers);
    errorText.clear();
    try {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw EHelp(TranslateUiText(QStringLiteral("Cannot open the PR register help file: ")) + file.errorString());
        QJsonParseError parseError;
        const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parseError);
        if (parseError.error != QJsonParseError::NoError || !doc.isObject())
            throw EHelp(TranslateUiText(QStringLiteral("The PR register help file is not valid JSON: ")) + parseError.errorString());
        // The model's entry is looked up under "models" by its exact name.
        const QJsonValue modelValue = doc.object().value(QStringLiteral("models")).toObject().value(model);
        if (!modelValue.isObject() || !modelValue.toObject().value(QStringLiteral("registers")).isArray())
            throw EHelp(UnavailableText());
        const QJsonObject m = modelValue.toObject();
        const QString manualUrl = m.value(QStringLiteral("manual_url")).toString();
        const QJsonArray list = m.value(QStringLiteral("registers")).toArray();
        for (const QJsonValue &item : list) {
            if (!item.isObject())
                throw EHelp(UnavailableText());
            const QJsonObject o = item.toObject();
            // An absent key gives the default. A value that is not a whole number within int
            // range, such as 12.5, fails the whole load.
            const auto integer = [&](const char *key, int def) {
                const QJsonValue v = o.value(QLatin1String(key));
                if (v.isUndefined())
                    return def;
                const double d = v.toDouble(std::nan(""));
                if (!v.isDouble() || d != std::floor(d) || d < -2147483648.0 || d > 2147483647.0)
                    throw EHelp(UnavailableText());
                return int(d);
            };
            TPRRegister r;
            r.Name = o.value(QStringLiteral("name")).toString();
            r.Section = o.value(QStringLiteral("section")).toString();
            r.Address = integer("address", -1);
            r.Size = integer("size", 0);
            r.Page = integer("page", 0);
            r.DataType = o.value(QStringLiteral("type")).toString();
            r.Description = o.value(QStringLiteral("description")).toString();
            r.ValuesText = o.value(QStringLiteral("values")).toString();
            r.ManualUrl = manualUrl;
            // Two characters per word is the starting length; ParseRegisterValues may lower it.
            r.MaxChars = r.Size * 2;
            r.Ambiguous = o.value(QStringLiteral("ambiguous")).toBool(false);

            // Without a per-version object, a register is available once the firmware is known.
            // With one, the object must contain the firmware number as a key: with versions {"3":
            // ...} and firmware 3, that text becomes the values text.
            r.Available = firmwareVersion >= 0;
            const QJsonValue versions = o.value(QStringLiteral("versions"));
            if (versions.isObject()) {
                const QString key = QString::number(firmwareVersion);
                r.Available = firmwareVersion >= 0 && versions.toObject().contains(key);
                if (r.Available)
                    r.ValuesText = versions.toObject().value(key).toString();
            }
            // A values text starting with "NONE" marks the register absent.
            if (r.ValuesText.toUpper().startsWith(QStringLiteral("NONE")))
                r.Available = false;
            r.Writable = r.Available && o.value(QStringLiteral("access")).toString() == QLatin1String("R/W")
                         && !r.Ambiguous;
            // Size 1 to 4 and the last word at address 65535 or below. Address 65535 with size 2
            // fails the load.
            if (r.Size < 1 || r.Size > 4 || r.Address < 0 || qint64(r.Address) + r.Size > 65536)
                throw EHelp(UnavailableText());
            ParseRegisterValues(r);

            // Display units come from the model's unit_tables. The second table is used when there
            // are at least two and the firmware is above 0; otherwise the first.
            if (r.Name == QLatin1String("DISPLAY UNIT")) {
                const QJsonValue tablesValue = m.value(QStringLiteral("unit_tables"));
                const QJsonArray tables = tablesValue.toArray();
                const int which = (tables.size() >= 2 && firmwareVersion > 0) ? 1 : 0;
                if (!tablesValue.isArray() || tables.isEmpty() || !tables.at(which).isObject())
                    throw EHelp(TranslateUiText(QStringLiteral("PR register help lists no display units for this model.")));
                const QJsonObject table = tables.at(which).toObject();
                // "except" in the values text drops every unit containing "blank".
                const bool except = r.ValuesText.contains(QStringLiteral("except"));
                r.EnumValues.clear();
                QString lines;
                for (auto it = table.begin(); it != table.end(); ++it) {
                    bool ok = false;
                    const int code = it.key().toInt(&ok);
                    if (!ok)
                        throw EHelp(TranslateUiText(QStringLiteral("PR register help has a display unit code that is no number: ")) + it.key());
                    const QString unit = it.value().toString();
                    if (except && unit.contains(QStringLiteral("blank")))
                        continue;
                    PutEntry(r.EnumValues, QString::number(code), unit);
                }
                // The table in code order: the object's keys come sorted as
                // texts (0, 1, 10, 11, ..., 2).
                std::stable_sort(r.EnumValues.begin(), r.EnumValues.end(),
                                 [](const auto &a, const auto &b) { return a.first.toLongLong() < b.first.toLongLong(); });
                for (const auto &e : r.EnumValues)
                    lines += e.first + QLatin1Char('=') + e.second + QStringLiteral("\r\n");
                // The sorted "code=unit" lines are appended to the values text, so the help page
                // lists them.
                r.ValuesText += QStringLiteral("\r\n\r\n") + lines;
            }
            // Every code list is sorted numerically, which keeps the combo in code order.
            std::stable_sort(r.EnumValues.begin(), r.EnumValues.end(),
                             [](const auto &a, const auto &b) { return a.first.toLongLong() < b.first.toLongLong(); });

            // Writing is kept only for ASCII text of any size, 1- or 2-word integers and 2-word
            // floats.
            const bool typeWritable = r.DataType == QLatin1String("ASCII CHAR")
                                      || ((r.DataType == QLatin1String("INTEGER")
                                           || r.DataType == QLatin1String("UNSIGNED INTEGER"))
                                          && (r.Size == 1 || r.Size == 2))
                                      || (r.DataType == QLatin1String("FLOAT") && r.Size == 2);
            if (!typeWritable)
                r.Writable = false;
            registers.append(r);
        }
        // A model with no registers counts as unavailable.
        if (registers.isEmpty())
            throw EHelp(UnavailableText());
        return true;
    } catch (const EHelp &e) {
        errorText = e.message;
    } catch (const std::exception &e) {
        errorText = QString::fromUtf8(e.what());
    }
    FreePRRegisters(registers);
    return false;
}

// ---- words and texts --------------------------------------------------------

QString FormatPRRegisterValue(const TPRRegister &reg, const TModbusWords &words)
{
    // A word count different from the register's size gives an empty text.
    if (words.size() != reg.Size || words.isEmpty())
        return QString();
    if (reg.DataType == QLatin1String("ASCII CHAR")) {
        QString s;
        for (quint16 w : words) {
            // The low byte comes first in each word: 0x4241 gives "AB".
            s.append(QChar(ushort(w & 0xFF)));
            s.append(QChar(ushort(w >> 8)));
        }
        const int nul = s.indexOf(QChar(0));
        if (nul >= 0)
            s.truncate(nul);
        // After the first NUL is cut, trailing spaces and control characters are removed.
        while (!s.isEmpty() && s.back().unicode() < 33)
            s.chop(1);
        return s;
    }
    if (words.size() > 2)
        return QString();
    const quint32 value = WordsValue(words);
    // A bit list is shown as hexadecimal whatever the data type.
    if (!reg.BitNames.isEmpty())
        return HexValue(value, reg.Size);
    if (reg.DataType == QLatin1String("FLOAT")) {
        if (words.size() != 2)
            return QString();
        float f = 0;
        std::memcpy(&f, &value, sizeof f);
        return FloatText(f);
    }
    if (reg.DataType == QLatin1String("INTEGER"))
        return words.size() == 1 ? QString::number(qint16(value)) : QString::number(qint32(value));
    return QString::number(value);
}

QString PRRegisterMeaning(const TPRRegister &reg, const TModbusWords &words)
{
    // The meaning is the code entry equal to the formatted text, or empty when none matches.
    const QString text = FormatPRRegisterValue(reg, words);
    for (const auto &e : reg.EnumValues)
        if (e.first == text)
            return e.second;
    return QString();
}

quint32 ListedBitMask(const TPRRegister &reg)
{
    quint32 mask = 0;
    for (const auto &b : reg.BitNames) {
        const int bit = b.first.toInt();
        // Only bits 0 to 31 enter the mask: listed bits "0" and "2" give 0x5.
        if (bit >= 0 && bit < 32)
            mask |= quint32(1) << bit;
    }
    return mask;
}

quint32 MergeListedBits(const TPRRegister &reg, const TModbusWords &currentWords, quint32 listedBits)
{
    const quint32 mask = ListedBitMask(reg);
    // Current words of the wrong count, or more than two, count as 0.
    const quint32 current = (currentWords.size() == reg.Size && !currentWords.isEmpty() && currentWords.size() <= 2)
                                ? WordsValue(currentWords)
                                : 0;
    // The device's unlisted bits are kept and the listed bits replaced. With mask 0x5, current
    // 0x0F and listed 0x4, the result is 0x0A | 0x4 = 0x0E.
    return (current & ~mask) | (listedBits & mask);
}

bool EncodePRRegisterValue(const TPRRegister &reg, const QString &text, TModbusWords &words, QString &errorText,
                           const TModbusWords *currentWords)
{
    words.clear();
    // The generic invalid message is preset, so each plain rejection below only returns false.
    errorText = InvalidValueText();
    if (!reg.Writable || !reg.Available) {
        errorText = ReadOnlyText();
        return false;
    }
    if (reg.DataType == QLatin1String("ASCII CHAR")) {
        // Text must fit both MaxChars and the register, and use characters 32 to 90.
        if (text.size() > reg.MaxChars || text.size() > reg.Size * 2)
            return false;
        for (QChar c : text)
            if (c.unicode() < 32 || c.unicode() > 90)
                return false;
        // Space-padded and cut to Size×2 characters, two per word with the low byte first: "AB" in
        // one word gives 0x4241.
        const QString padded = text.leftJustified(reg.Size * 2, QLatin1Char(' '), true);
        TModbusWords out;
        for (int i = 0; i < reg.Size; ++i)
            out.append(quint16(padded.at(2 * i).unicode() | (padded.at(2 * i + 1).unicode() << 8)));
        words = out;
        errorText.clear();
        return true;
    }
    // Numbers take one or two words.
    if (reg.Size != 1 && reg.Size != 2)
        return false;
    quint32 bits = 0;
    // A bit list is shown as "$" hexadecimal whatever its type: that text is
    // taken back as the bits, never as a number.
    if (reg.DataType == QLatin1String("FLOAT") && reg.BitNames.isEmpty()) {
        double v = 0;
        // Floats must parse, be finite and fit a single-precision magnitude.
        if (reg.Size != 2 || !TryParseFloat(text, v) || !std::isfinite(v) || std::fabs(v) > 3.4028234e38)
            return false;
        if (reg.HasRange && (v < reg.RangeMin || v > reg.RangeMax))
            return false;
        const float f = float(v);
        std::memcpy(&bits, &f, sizeof bits);
    } else {
        qint64 v = 0;
        if (!ParseWhole(text, v))
            return false;
        if (!reg.BitNames.isEmpty()) {
            if (reg.DataType == QLatin1String("FLOAT") && reg.Size != 2)
                return false;
            // A bit value must fit the register: 0 to 0xFFFF for one word, 0 to 0xFFFFFFFF for
            // two.
            const qint64 top = reg.Size == 1 ? 0xFFFF : 0xFFFFFFFFLL;
            if (v < 0 || v > top)
                return false;
            // Bits the help does not list stay as the device holds them.
            const quint32 unlisted = quint32(v) & ~ListedBitMask(reg);
            const quint32 keep = currentWords ? MergeListedBits(reg, *currentWords, 0) : 0;
            if (unlisted != keep)
                return false;
        } else if (reg.DataType == QLatin1String("INTEGER")) {
            const qint64 lo = reg.Size == 1 ? -32768 : -2147483648LL;
            const qint64 hi = reg.Size == 1 ? 32767 : 2147483647LL;
            if (v < lo || v > hi)
                return false;
        } else if (reg.DataType == QLatin1String("UNSIGNED INTEGER")) {
            const qint64 hi = reg.Size == 1 ? 0xFFFF : 0xFFFFFFFFLL;
            if (v < 0 || v > hi)
                return false;
        } else {
            // Types with no numeric rule cannot be encoded.
            return false;
        }
        if (reg.HasRange && (double(v) < reg.RangeMin || double(v) > reg.RangeMax))
            return false;
        if (!reg.EnumValues.isEmpty()) {
            // With a code list the number itself must be a listed code: "3" fails when only 0 to 2
            // are listed.
            const QString code = QString::number(v);
            if (std::none_of(reg.EnumValues.begin(), reg.EnumValues.end(),
                             [&](const auto &e) { return e.first == code; }))
                return false;
        }
        // Negative integers wrap to two's complement: -1 in one word becomes 0xFFFF.
        bits = quint32(quint64(v) & 0xFFFFFFFFu);
    }
    // Two words go high first, mirroring WordsValue.
    if (reg.Size == 1)
        words = {quint16(bits & 0xFFFF)};
    else
        words = {quint16(bits >> 16), quint16(bits & 0xFFFF)};
    errorText.clear();
    return true;
}

bool SameWords(const TModbusWords &a, const TModbusWords &b) { return a == b; }

// ---- display scaling refresh ------------------------------------------------

void RefreshPRDisplaySources(const TPRNetworkDevice &device, TPRRegisterTransport &transport, bool invalidateFirst,
                             QString &message)
{
    message.clear();
    // Nothing happens for an unsaved device (Id 0 or less) or when none of its registers has a
    // display source.
    if (device.Id <= 0)
        return;
    const QString failed = TranslateUiText(QStringLiteral("Cannot refresh imported PR source conversion: "));
    const QString condition =
        QStringLiteral("registry_id IN (SELECT r.id FROM registers r WHERE r.deviceId=%1)")
            .arg(SqlQuote(QString::number(device.Id)));
    dasa rows;
    DbSelect(rows, QStringLiteral("SELECT registry_id FROM pr_display_sources WHERE ") + condition);
    if (rows.isEmpty())
        return;
    QString error;
    // With invalidateFirst, factor is set to 0 before the device is read, so a failed read leaves
    // 0 instead of the old scaling.
    if (invalidateFirst && !DbTryExec(QStringLiteral("UPDATE pr_display_sources SET factor=0 WHERE ") + condition, error)) {
        message = failed + error;
        return;
    }
    TRegisterSetupAdapter adapter(transport);
    TPRIndicatorSettingsArray settings;
    if (!ReadPRIndicatorSettings(device, adapter, settings, error)) {
        message = failed + error;
        return;
    }
    // The C locale gives '.' decimals and 15 significant digits, whatever the user's number
    // format.
    const auto number = [](double v) { return QLocale::c().toString(v, 'g', 15); };
    QStringList statements;
    // Each indicator setting updates only the rows with the same model, channel, address and data
    // format.
    for (const TPRIndicatorSettings &s : settings)
        statements << QStringLiteral("UPDATE pr_display_sources SET factor=%1,offset=%2,mask=%3 WHERE ")
                              .arg(number(s.Factor), number(s.Offset))
                              .arg(s.Mask)
                          + condition
                          + QStringLiteral(" AND model=%1 AND channel=%2 AND address=%3 AND data_format=%4")
                                .arg(SqlQuote(device.Model))
                                .arg(s.Channel)
                                .arg(s.Address)
                                .arg(SqlQuote(s.DataFormat));
    // All updates go as one batch; a failure reports its error after the common prefix.
    if (!DbExecBatch(statements, error)) {
        message = failed + error;
        return;
    }
    message = TranslateUiText(QStringLiteral("Imported source conversion refreshed. Indicator titles, ranges, units and appearance are "
                 "preserved; review them after device changes."));
}

// ---- the task ------------------------------------------------------------------

TPRRegisterTask::TPRRegisterTask(const TPRNetworkDevice &device, std::unique_ptr<TPRRegisterTransport> transport)
    : Device(device), transport_(std::move(transport))
{
    // The thread runs with a 4 MiB stack.
    setStackSize(4 * 1024 * 1024);
}

TPRRegisterTask::~TPRRegisterTask()
{
    // Destroying a task asks it to stop and blocks until run returns.
    requestInterruption();
    wait();
}

void TPRRegisterTask::GetProgress(QString &text, int &done, int &total) const
{
    // Progress is copied under the lock the worker uses to write it.
    QMutexLocker locker(&lock_);
    text = progressText_;
    done = progressDone_;
    total = progressTotal_;
}

bool TPRRegisterTask::CanCancel() const
{
    QMutexLocker locker(&lock_);
    // A write never reports itself cancellable, so the window's Cancel cannot stop it.
    return cancellable_ && Mode != 2;
}

void TPRRegisterTask::SetProgress(const QString &text, int done, int total)
{
    QMutexLocker locker(&lock_);
    progressText_ = text;
    progressDone_ = done;
    progressTotal_ = total;
}

bool TPRRegisterTask::ReadBlock(int first, int count, TModbusWords &words, QString &errorText)
{
    words.clear();
    // Interruption is checked before every exchange, so a cancel takes effect at the next read.
    if (isInterruptionRequested()) {
        errorText = CancelledText();
        return false;
    }
    if (!transport_->ReadRegisters(Device, quint16(first), quint16(count), words, errorText))
        return false;
    // A reply with a different word count is a failure; the transport's own message is kept if it
    // gave one.
    if (words.size() != count) {
        words.clear();
        if (errorText.isEmpty())
            errorText = TranslateUiText(QStringLiteral("PR register count does not match the response."));
        return false;
    }
    return true;
}

void TPRRegisterTask::run()
{
    try {
        Execute();
    } catch (const std::exception &e) {
        // Succeeded stays false on any exception; the window then shows ErrorText.
        Succeeded = false;
        ErrorText = QString::fromUtf8(e.what());
    } catch (...) {
        Succeeded = false;
        ErrorText = TranslateUiText(QStringLiteral("PR register operation failed."));
    }
}

void TPRRegisterTask::Execute()
{
    SetProgress(TranslateUiText(QStringLiteral("Identifying PR device...")), 0, 1);
    TModbusWords words;
    // Registers 0 and 1 give the device number and firmware version before the help is loaded for
    // that firmware.
    if (!ReadBlock(0, 2, words, ErrorText))
        return;
    const quint16 deviceNumber = words.at(0);
    FirmwareVersion = words.at(1);
    if (!LoadPRRegisterHelp(Device.Model, FirmwareVersion, Registers, ErrorText))
        return;
    const QString mismatch = TranslateUiText(QStringLiteral("Connected PR model does not match the configured model."));
    // Registers 0 and 1 carry the accepted device numbers and firmware versions in their values
    // texts, so at least two are needed.
    if (Registers.size() < 2) {
        ErrorText = TranslateUiText(QStringLiteral("PR register help is unavailable for this model."));
        return;
    }
    // Model: the device numbers listed by the first register.
    bool modelOk = false;
    const QString &numbers = Registers.at(0).ValuesText;
    // "0x.." numbers are tried first, then "= n (" decimals. Values text "0x11 ..." matches device
    // number 17.
    auto hex = QRegularExpression(QStringLiteral("0x([0-9a-fA-F]+)")).globalMatch(numbers);
    while (hex.hasNext() && !modelOk) {
        bool ok = false;
        const qulonglong v = hex.next().captured(1).toULongLong(&ok, 16);
        modelOk = ok && v == deviceNumber;
    }
    if (!modelOk) {
        auto dec = QRegularExpression(QStringLiteral("=\\s*([0-9]+)\\s*\\(")).globalMatch(numbers);
        while (dec.hasNext() && !modelOk) {
            bool ok = false;
            const qulonglong v = dec.next().captured(1).toULongLong(&ok, 10);
            modelOk = ok && v == deviceNumber;
        }
    }
    if (!modelOk) {
        ErrorText = mismatch;
        return;
    }
    // These two models also check register 2: it must be 1 for 4179B and 0 for 4179.
    if (Device.Model == QLatin1String("4179B") || Device.Model == QLatin1String("4179")) {
        if (!ReadBlock(2, 1, words, ErrorText))
            return;
        if (words.at(0) != (Device.Model == QLatin1String("4179B") ? 1 : 0)) {
            ErrorText = mismatch;
            return;
        }
    }
    // Firmware: a version the help does not know is read, never written.
    const QString &versions = Registers.at(1).ValuesText;
    // An empty versions text accepts firmware 0. Otherwise a whole number in the text must equal
    // the firmware: "1, 2" accepts 2.
    bool firmwareKnown = versions.trimmed().isEmpty() && FirmwareVersion == 0;
    auto vit = QRegularExpression(QStringLiteral("\\b[0-9]+\\b")).globalMatch(versions);
    while (vit.hasNext() && !firmwareKnown) {
        bool ok = false;
        firmwareKnown = vit.next().captured(0).toLongLong(&ok) == FirmwareVersion && ok;
    }
    if (!firmwareKnown) {
        Notice = TranslateUiText(QStringLiteral("Unknown PR firmware version: writing is disabled."));
        for (TPRRegister &r : Registers)
            r.Writable = false;
    }
    // A nonzero first word of an available SIL ENABLE register locks; if several are present, the
    // last one read decides.
    for (const TPRRegister &r : Registers) {
        if (r.Name.startsWith(QStringLiteral("SIL ENABLE")) && r.Available) {
            if (!ReadBlock(r.Address, r.Size, words, ErrorText))
                return;
            Locked = words.at(0) != 0;
        }
    }
    for (const TPRRegister &r : Registers) {
        if (r.Name.contains(QStringLiteral("CONFIG")) && r.Name.contains(QStringLiteral("STATUS"))
            && r.ValuesText.contains(QStringLiteral("LOCK")) && r.Size == 2 && r.Available) {
            if (!ReadBlock(r.Address, 2, words, ErrorText))
                return;
            QString lowFirst, highFirst;
            for (quint16 w : words) {
                lowFirst += QChar(ushort(w & 0xFF));
                lowFirst += QChar(ushort(w >> 8));
                highFirst += QChar(ushort(w >> 8));
                highFirst += QChar(ushort(w & 0xFF));
            }
            if (lowFirst == QLatin1String("LOCK") || highFirst == QLatin1String("LOCK"))
                Locked = true;
        }
    }
    // Values are sized to the list loaded for this firmware.
    Values = TPRRegisterValues(Registers.size());
    if (Mode == 2)
        ExecuteWrite();
    else
        ExecuteRead(firmwareKnown);
}

void TPRRegisterTask::ExecuteRead(bool firmwareKnown)
{
    const int n = int(Registers.size());
    for (int i = 0; i < n; ++i) {
        if (isInterruptionRequested()) {
            ErrorText = CancelledText();
            return;
        }
        const TPRRegister &r = Registers.at(i);
        // Unavailable registers are skipped. A single read takes only the registers at the target
        // address.
        if (!r.Available || (Mode == 1 && r.Address != TargetAddress))
            continue;
        SetProgress(TranslateUiText(QStringLiteral("Reading PR register...")) + QLatin1Char(' ') + r.Name + QStringLiteral(" [")
                        + QString::number(r.Address) + QLatin1Char(']'),
                    i, n);
        QString error;
        // A failed register keeps its error and the loop goes on, so one bad register does not
        // stop a full read.
        if (ReadBlock(r.Address, r.Size, Values[i].Words, error))
            Values[i].ErrorText.clear();
        else
            Values[i].ErrorText = error;
        // A cancel during the exchange ends the run, not only the next one.
        if (isInterruptionRequested()) {
            ErrorText = CancelledText();
            return;
        }
    }
    if (Mode == 0 && firmwareKnown) {
        // The refresh of the display scaling runs to its end; a cancel asked
        // for before it begins still ends the run.
        {
            QMutexLocker locker(&lock_);
            cancellable_ = false;
        }
        if (isInterruptionRequested()) {
            ErrorText = CancelledText();
            return;
        }
        SetProgress(TranslateUiText(QStringLiteral("Refreshing the display scaling of the imported indicators...")), n, n);
        QString message;
        RefreshPRDisplaySources(Device, *transport_, false, message);
        if (!message.isEmpty())
            Notice = Notice.isEmpty() ? message : Notice + QStringLiteral("\r\n") + message;
    }
    // The run counts as successful even when single registers failed.
    Succeeded = true;
    SetProgress(FinishedText(), n, n);
}

void TPRRegisterTask::ExecuteWrite()
{
    int index = -1;
    // The last register with the target address is written.
    for (int i = 0; i < Registers.size(); ++i)
        if (Registers.at(i).Address == TargetAddress)
            index = i;
    // Unknown firmware has already cleared Writable, so it also blocks here, as does a lock.
    if (index < 0 || !Registers.at(index).Writable || Locked) {
        ErrorText = ReadOnlyText();
        return;
    }
    const TPRRegister &reg = Registers.at(index);
    const QString label = reg.Name + QStringLiteral(" [") + QString::number(reg.Address) + QLatin1Char(']');

    // The words must be exactly what the value text they stand for encodes,
    // checked against type, range, codes and the bits the device holds.
    TModbusWords encoded;
    QString encodeError;
    // Re-encodes the formatted new words with the expected words and requires the same result, so
    // words the encoder would reject are never sent.
    if (!EncodePRRegisterValue(reg, FormatPRRegisterValue(reg, NewWords), encoded, encodeError, &ExpectedWords)
        || !SameWords(encoded, NewWords)) {
        ErrorText = encodeError.isEmpty() ? InvalidValueText() : encodeError;
        return;
    }
    TModbusWords fresh;
    if (!ReadBlock(TargetAddress, reg.Size, fresh, ErrorText))
        return;
    // Another change since the window read the register stops the write; the fresh words go back
    // to the window.
    if (!SameWords(fresh, ExpectedWords)) {
        Values[index].Words = fresh;
        ErrorText = TranslateUiText(QStringLiteral("PR value changed since reading. Read again before writing."));
        return;
    }
    // The window cannot cancel a write, so only the destructor's request reaches this check.
    if (isInterruptionRequested()) {
        ErrorText = CancelledText();
        return;
    }

    SetProgress(TranslateUiText(QStringLiteral("Writing PR register...")) + QLatin1Char(' ') + QString::number(TargetAddress), 0, 1);
    // Set before sending, so a write that is never acknowledged still counts as attempted.
    WriteAttempted = true;
    WriteAcknowledged = transport_->WriteRegisters(Device, quint16(TargetAddress), NewWords, ErrorText);

    TPRNetworkDevice changed = Device;
    const quint16 w = NewWords.value(0);
    // Communication writes change the saved connection. Address 3001 indexes this table (3 gives
    // 19200). Out-of-table values leave the setting as it was.
    static const int bauds[] = {2400, 4800, 9600, 19200, 38400, 57600, 115200};
    switch (TargetAddress) {
    case 3001:
        if (w <= 6)
            changed.BaudRate = bauds[w];
        break;
    case 3003:
        if (w <= 2)
            changed.Parity = QStringList{QStringLiteral("None"), QStringLiteral("Even"), QStringLiteral("Odd")}.at(w);
        break;
    case 3004: {
        const QString meaning = PRRegisterMeaning(reg, NewWords).toUpper();
        if (meaning.startsWith(QStringLiteral("ONE")))
            changed.StopBits = 1;
        else if (meaning.startsWith(QStringLiteral("TWO")))
            changed.StopBits = 2;
        break;
    }
    case 3005:
        changed.SlaveAddress = w;
        break;
    default:
        break;
    }

    // Writing 0 to 3000 gets no read-back. If acknowledged, the device is marked inactive and the
    // run succeeds with a notice.
    if (TargetAddress == 3000 && w == 0) {
        NeedsDeviceCheck = true;
        if (WriteAcknowledged) {
            Device.Active = false;
            Succeeded = true;
            Notice = TranslateUiText(QStringLiteral("MODBUS was disabled. Re-enable it using the 4511 front menu."));
        }
    } else {
        const TPRNetworkDevice before = Device;
        // The read-back uses the new settings, since a communication change makes the device
        // answer there.
        Device = changed;
        TModbusWords back;
        QString readError;
        const bool readOk = ReadBlock(TargetAddress, reg.Size, back, readError);
        Values[index].Words = back;
        Values[index].ErrorText = readOk ? QString() : readError;
        // Verified only when the read-back equals the words written.
        if (readOk && SameWords(back, NewWords)) {
            WriteVerified = true;
            Succeeded = true;
            ErrorText.clear();
        } else {
            NeedsDeviceCheck = true;
            QString detail;
            if (!readOk)
                detail = label + QStringLiteral(": ") + TranslateUiText(QStringLiteral("the read-back failed: ")) + readError;
            else
                detail = label + QStringLiteral(": ") + TranslateUiText(QStringLiteral("read back ")) + FormatPRRegisterValue(reg, back)
                         + QStringLiteral(", ") + TranslateUiText(QStringLiteral("expected ")) + FormatPRRegisterValue(reg, NewWords);
            if (WriteAcknowledged) {
                // The device took the write. After a communication change it
                // answers only at its new settings, so the read-back may fail
                // although the write is done: keep the new settings and make
                // the editor read the device again.
                Succeeded = true;
                ErrorText.clear();
                Notice = TranslateUiText(QStringLiteral("PR write acknowledged, but readback differs or is unavailable. Check the device "
                                                        "before continuing."))
                         + QStringLiteral("\r\n") + detail;
            } else {
                // Never acknowledged: nothing says the device changed.
                Device = before;
                ErrorText = ErrorText + QStringLiteral("\r\n") + detail;
            }
        }
    }

    // Configuration addresses below 1000 refresh the display scaling with invalidation, whether or
    // not the write was confirmed.
    if (TargetAddress < 1000) {
        QString message;
        RefreshPRDisplaySources(Device, *transport_, true, message);
        if (!message.isEmpty())
            Notice = Notice.isEmpty() ? message : Notice + QStringLiteral("\r\n") + message;
    }
    // An unconfirmed write always asks for a device check and puts the warning first.
    if (!Succeeded) {
        NeedsDeviceCheck = true;
        ErrorText = TranslateUiText(QStringLiteral("PR write could not be confirmed. Do not retry automatically; check the device and connection."))
                    + QStringLiteral("\r\n") + ErrorText;
    }
    static const QList<int> communication{3000, 3001, 3003, 3004, 3005};
    // An acknowledged communication write is stored even when its read-back
    // failed: the device now talks at the new settings.
    if ((WriteVerified || WriteAcknowledged) && communication.contains(TargetAddress) && Device.Id > 0) {
        QString error;
        TPRNetworkDevice stored = Device;
        if (SavePRDevice(stored, error))
            Device = stored;
        else {
            const QString failed =
                TranslateUiText(QStringLiteral("Device communication changed, but the local connection could not be saved: ")) + error;
            Notice = Notice.isEmpty() ? failed : Notice + QStringLiteral("\r\n") + failed;
            NeedsDeviceCheck = true;
        }
    }
    // Progress ends at 1 of 1 for the window's last poll.
    SetProgress(FinishedText(), 1, 1);
}
