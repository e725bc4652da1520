#include "UnitIndicatorValue.h"

#include "UnitIndicatorSchema.h"
#include "UnitModbusRead.h"
#include "UnitUiLanguage.h"

#include <charconv>
#include <cmath>
#include <stdexcept>

namespace {

const QString kZero = QStringLiteral("0");

dsa ReadErrorPair()
{
    return dsa{kReadError, kZero};
}

bool ParseWhole(const QString &text, int min, int max, int &value)
{
    bool ok = false;
    const qlonglong v = text.trimmed().toLongLong(&ok, 10);
    if (!ok || v < min || v > max)
        return false;
    value = int(v);
    return true;
}

bool ValidIndex(const dasa &configs, const dasa &rows, int index)
{
    return index >= 0 && index < configs.size() && index < rows.size();
}

// The system locale's number parse is the dearest step of scaling a
// reading. Plain texts read the same under every number format that takes
// them: whole numbers ("0", "2000", "-12") always, "12.5" wherever the
// decimal point is "." (elsewhere the full parse decides). Those are read
// here; anything else is left to the full parse (false).
bool TryParsePlainNumber(const QString &trimmed, double &value)
{
    const int from = trimmed.startsWith(QLatin1Char('-')) ? 1 : 0;
    int point = -1;
    for (int i = from; i < trimmed.size(); ++i) {
        const ushort u = trimmed.at(i).unicode();
        if (u == '.' && point < 0 && i > from && i + 1 < trimmed.size())
            point = i;
        else if (u < '0' || u > '9')
            return false;
    }
    if (trimmed.size() <= from || trimmed.size() - from > 15)
        return false;
    if (point < 0) {
        value = double(trimmed.toLongLong());
        return true;
    }
    if (NumberSeparators().decimalPoint != QLatin1String("."))
        return false;
    // At most 16 plain characters: both parses round correctly, so they agree.
    char digits[16];
    for (int i = 0; i < trimmed.size(); ++i)
        digits[i] = char(trimmed.at(i).unicode());
    const auto res = std::from_chars(digits, digits + trimmed.size(), value);
    return res.ec == std::errc() && res.ptr == digits + trimmed.size();
}

// A range limit as TryParseFloat reads it.
bool ParseRangeLimit(const QString &text, double &value)
{
    return TryParsePlainNumber(text.trimmed(), value) || TryParseFloat(text, value);
}

} // namespace

QString FormatGroupedDecimals(double value, int decimals)
{
    // Built in one piece: every reading of the cycle comes through here.
    const QString s = FormatFloat(value, decimals);
    const TNumberSeparators &separators = NumberSeparators();
    qsizetype from = 0;
    bool negative = false;
    if (s.startsWith(separators.negativeSign)) {
        negative = true;
        from = separators.negativeSign.size();
    } else if (s.startsWith(QLatin1Char('-'))) {
        negative = true;
        from = 1;
    }
    const QStringView digits = QStringView(s).mid(from);
    const qsizetype at = digits.indexOf(separators.decimalPoint);
    const qsizetype intSize = at < 0 ? digits.size() : at;
    // Nine digit places in three groups; longer numbers keep their extra
    // digits in front, as the pattern "### ### ##0" does.
    const int groups = intSize > 6 ? 2 : intSize > 3 ? 1 : 0;
    bool allZero = true;
    for (QChar ch : digits)
        if (ch.isDigit() && ch != QLatin1Char('0')) {
            allZero = false;
            break;
        }
    QString out;
    out.reserve(digits.size() + groups + 1);
    if (negative && !allZero)
        out.append(QLatin1Char('-'));
    const qsizetype head = intSize - 3 * groups;
    out.append(digits.first(head));
    for (int g = 0; g < groups; ++g) {
        out.append(QLatin1Char(' '));
        out.append(digits.mid(head + 3 * g, 3));
    }
    out.append(digits.mid(intSize));
    return out;
}

QString FormatIndicatorValue(double value, const QString &decimals, const QString &rawText,
                             const QString &unit)
{
    QString text;
    if (decimals == QLatin1String("0"))
        text = FormatGroupedDecimals(value, 0);
    else if (decimals == QLatin1String("1"))
        text = FormatGroupedDecimals(value, 1);
    else if (decimals == QLatin1String("2"))
        text = FormatGroupedDecimals(value, 2);
    else if (decimals == QLatin1String("3"))
        text = FormatGroupedDecimals(value, 3);
    else
        text = rawText;
    text.reserve(text.size() + 1 + unit.size());
    text.append(QLatin1Char(' '));
    text.append(unit);
    return text;
}

namespace {
thread_local TPrDisplayScalingSnapshot *t_scalingSnapshot = nullptr;
// The rows that still apply: the register belongs to a device of the
// recorded PR model, starts at the recorded address, has the recorded format.
const QString kScalingJoin = QStringLiteral(
    "FROM pr_display_sources s JOIN registers r ON r.id=s.registry_id "
    "JOIN net n ON CAST(n.id AS TEXT)=r.deviceId WHERE n.type='PR '||s.model "
    "AND CAST(r.startAddress AS INTEGER)=s.address AND r.dataFormat=s.data_format");
} // namespace

TPrDisplayScalingSnapshot::TPrDisplayScalingSnapshot() : previous_(t_scalingSnapshot)
{
    dasa rows;
    DbSelect(rows, QStringLiteral("SELECT r.id,s.factor,s.offset,s.mask ") + kScalingJoin);
    for (const dsa &row : rows)
        if (!row.isEmpty())
            rows_.insert(row.first(), row.mid(1));
    t_scalingSnapshot = this;
}

TPrDisplayScalingSnapshot::~TPrDisplayScalingSnapshot() { t_scalingSnapshot = previous_; }

const dsa *TPrDisplayScalingSnapshot::Find(const QString &registryId) const
{
    if (rows_.isEmpty())
        return nullptr; // most sites scale nothing: no id to work out
    // The id column is an integer: "05" names register 5 as it does in SQL.
    bool isNumber = false;
    const qlonglong n = registryId.trimmed().toLongLong(&isNumber);
    const auto it = rows_.constFind(isNumber ? QString::number(n) : registryId.trimmed());
    return it == rows_.constEnd() ? nullptr : &it.value();
}

bool ApplyPrDisplayScaling(const QString &registryId, double value, double &scaled)
{
    scaled = value;
    if (!std::isfinite(value))
        return false;
    dsa found;
    if (t_scalingSnapshot) {
        const dsa *row = t_scalingSnapshot->Find(registryId);
        if (!row)
            return true;
        found = *row;
    } else {
        dasa rows;
        DbSelect(rows, QStringLiteral("SELECT s.factor,s.offset,s.mask ") + kScalingJoin
                           + QStringLiteral(" AND r.id=") + SqlQuote(registryId));
        if (rows.isEmpty())
            return true;
        found = rows.first();
    }
    const dsa &row = found;
    if (row.size() < 3)
        return false;
    double factor = 0, offset = 0;
    int mask = 0;
    if (!TryParseFloat(row.at(0), factor) || !TryParseFloat(row.at(1), offset)
        || !ParseWhole(row.at(2), 0, 65535, mask))
        return false;
    if (!std::isfinite(factor) || factor == 0.0 || !std::isfinite(offset))
        return false;
    double v = value;
    if (mask != 0) {
        if (v != std::floor(v) || v < 0 || v > 65535)
            return false;
        v = (static_cast<int>(v) & mask) != 0 ? 1.0 : 0.0;
    }
    const double result = v * factor + offset;
    if (!std::isfinite(result))
        return false;
    scaled = result;
    return true;
}

void EnsurePrDisplaySources()
{
    QString error;
    if (!DbTryExec(kPrDisplaySourcesSql, error))
        throw std::runtime_error(
            (TranslateUiText(QStringLiteral("Cannot initialize PR display sources: ")) + error)
                .toStdString());
}

bool TryParseDeviceNumber(const QString &text, double &value)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return false;
    if (TryParsePlainNumber(t, value))
        return true;
    const QLocale loc = NumberLocale();
    bool ok = false;
    double v = loc.toDouble(t, &ok);
    if (!ok) {
        // The float texts of the reads write their exponent as "e" in every
        // locale (some locales read only "×10^"); the decimal separator must
        // still be the system's.
        const QString point = loc.decimalPoint();
        QString dotted = t;
        if (point != QLatin1String(".")) {
            if (dotted.contains(QLatin1Char('.')))
                return false;
            dotted.replace(point, QStringLiteral("."));
        }
        QLocale c = QLocale::c();
        c.setNumberOptions(QLocale::RejectGroupSeparator | QLocale::OmitGroupSeparator);
        v = c.toDouble(dotted, &ok);
    }
    // A register holding NaN or infinity reads as "nan" or "inf": no value.
    if (!ok || !std::isfinite(v))
        return false;
    value = v;
    return true;
}

dsa ScaleIndicatorReading(const QString &textRead, const dsa &row)
{
    if (textRead == kReadError)
        return ReadErrorPair();
    // Double precision throughout: a 32-bit counter keeps every digit.
    double value = 0;
    if (!TryParseDeviceNumber(textRead, value))
        return ReadErrorPair();
    // The row's texts as they stand, not copied: this runs for every reading.
    static const QString none;
    const auto cell = [&row](int col) -> const QString & { return col < row.size() ? row.at(col) : none; };
    const QString &registryId = row.size() > ir::SourceId ? row.at(ir::SourceId) : cell(ir::LinkedRegistry);
    double scaled = value;
    if (!ApplyPrDisplayScaling(registryId, value, scaled))
        return ReadErrorPair();
    value = scaled;
    double min = 0, max = 100;
    if (!ParseRangeLimit(cell(ir::Min), min))
        min = 0;
    if (!ParseRangeLimit(cell(ir::Max), max))
        max = 100;
    const QString valueText = FormatIndicatorValue(value, cell(ir::Decimals), textRead, cell(ir::Unit));
    const float percent = ValueToPercent(float(value), float(min), float(max));
    return dsa{valueText, ModbusFloatText(percent)};
}

dsa readAndScaleModbusValRTU(const dasa &configs, const dasa &rows, int index, const QString &)
{
    if (!ValidIndex(configs, rows, index))
        return ReadErrorPair();
    const dsa &cfg = configs.at(index);
    if (Cell(cfg, ic::Active) != QLatin1String("1"))
        return dsa{kNotActive, kZero};
    int slave = 0, start = 0, count = 0;
    if (!ParseWhole(Cell(cfg, ic::Address), 0, 255, slave) || !ParseWhole(Cell(cfg, ic::StartAddress), 0, 65535, start)
        || !ParseWhole(Cell(cfg, ic::RegToRead), 1, 125, count))
        return ReadErrorPair();
    QString text;
    ReadModbusRtu(text, Cell(cfg, ic::Port), Cell(cfg, ic::BaudRate), Cell(cfg, ic::DataBits), Cell(cfg, ic::Parity), Cell(cfg, ic::StopBits),
                  Cell(cfg, ic::SoftFlow), Cell(cfg, ic::HardFlow), quint8(slave), quint16(start), quint16(count),
                  Cell(cfg, ic::DataFormat));
    return ScaleIndicatorReading(text, rows.at(index));
}

dsa readAndScaleModbusValTCP(const dasa &configs, const dasa &rows, int index, const QString &)
{
    if (!ValidIndex(configs, rows, index))
        return ReadErrorPair();
    const dsa &cfg = configs.at(index);
    if (Cell(cfg, ic::Active) != QLatin1String("1"))
        return dsa{kNotActive, kZero};
    int port = 0, start = 0, count = 0;
    if (!ParseWhole(Cell(cfg, ic::Port), 1, 65535, port) || !ParseWhole(Cell(cfg, ic::StartAddress), 0, 65535, start)
        || !ParseWhole(Cell(cfg, ic::RegToRead), 1, 125, count))
        return ReadErrorPair();
    QString text;
    ReadModbusTcp(text, Cell(cfg, ic::Ip), quint16(port), quint16(start), quint16(count), Cell(cfg, ic::DataFormat));
    return ScaleIndicatorReading(text, rows.at(index));
}
