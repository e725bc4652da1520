/*
 * Computes the value of a plan indicator by walking the plan's operations in order, reading each
 * operation's input sources and applying its transformation. The read cycle calls
 * readAndScalePlanValue, which calls CalculatePlanValue and then CalculatePlanValueTracked. That
 * function reads each input through the register, product, earlier-operation, nested-plan or
 * constant-function readers, then passes the inputs to SolveTransformationRuntime.
 * SolveTransformationRuntime dispatches to SolveFormula, SolveTable or SolveModel, and
 * FormatIndicatorValue turns the final number into display and percent texts. Every step reports
 * failure as false plus an error text, and model exceptions are caught and turned into that text.
 * Nested plans recurse with a depth counter, and a per-operation flag carries "absolute pressure"
 * from a "fazagazpres" result to a "fazagazdens" input.
 */
#include "UnitPlanEngine.h"

#include "UnitGPL.h"
#include "UnitIndicatorSchema.h"
#include "UnitIndicatorValue.h"
#include "UnitModbusRead.h"
#include "UnitOpenMeteo.h"
#include "UnitProductsSchema.h"
#include "UnitUiLanguage.h"

#include <cmath>
#include <exception>

namespace {

// The stored marker that, like an empty cell, means nothing was selected.
const QString kNik = QStringLiteral("nik");

// Sets the error text and returns false, so callers can fail with a single `return Fail(...)`.
bool Fail(QString &error, const QString &text)
{
    error = text;
    return false;
}

// Base-10 whole number after trimming, accepted only within the inclusive [min, max]. `value` is
// untouched on failure, so "70000" against a max of 65535 leaves the caller's 0.
bool ParseWhole(const QString &text, qlonglong min, qlonglong max, qlonglong &value)
{
    bool ok = false;
    const qlonglong v = text.trimmed().toLongLong(&ok, 10);
    if (!ok || v < min || v > max)
        return false;
    value = v;
    return true;
}

// Expects text that the caller has already trimmed.
bool IsNik(const QString &trimmed) { return trimmed.isEmpty() || trimmed == kNik; }

// Returns the type exactly as stored; callers lower-case it before comparing.
bool TransformationExists(const QString &id, QString &type)
{
    dasa rows;
    DbSelect(rows, QStringLiteral("SELECT `type` FROM `transformations_all` WHERE `id`=") + SqlQuote(id)
                       + QStringLiteral(" LIMIT 1"));
    if (rows.isEmpty())
        return false;
    type = Cell(rows.first(), 0);
    return true;
}

// Inputs an operation must have: the formula's variables, a fixed count by
// type, or -1 when the type has none (the dispatch then refuses the type).
int ExpectedInputCount(const QString &type, const QString &transformationId)
{
    // A formula needs one input per comma-separated variable: "T,P" gives 2, and an empty list
    // gives 0, which makes the plan skip reading inputs.
    if (type == QLatin1String("formula")) {
        dasa rows;
        DbSelect(rows, QStringLiteral("SELECT IFNULL(`variables`,'') FROM `transformations_formula` WHERE `id`=")
                           + SqlQuote(transformationId) + QStringLiteral(" LIMIT 1"));
        const QString vars = TableCell(rows, 0, 0).trimmed();
        return vars.isEmpty() ? 0 : int(vars.split(QLatin1Char(',')).size());
    }
    if (type == QLatin1String("table"))
        return 1;
    if (type == QLatin1String("gpldens") || type == QLatin1String("openmeteotemp")
        || type == QLatin1String("fazagazpres"))
        return 2;
    if (type == QLatin1String("fazagazdens"))
        return 3;
    return -1;
}

// A product id carried as a number: whole, ties rounded to even, compared in
// single precision.
bool WholeProductId(double x, QString &id)
{
    // The bound keeps the value below 2^53, where every whole number is an exact double, and well
    // inside the qlonglong range used below.
    if (!std::isfinite(x) || std::fabs(x) > 9.0e15)
        return false;
    double r = std::round(x);
    // Halves go to the even neighbour: 2.5 gives 2.0 * round(1.25) = 2, where std::round alone
    // would give 3.
    if (std::fabs(x - std::trunc(x)) == 0.5)
        r = 2.0 * std::round(x / 2.0);
    // Accepts the value only if it is whole in single precision: 3.0000001 becomes 3.0 as a float
    // and is accepted as "3", while 3.4 differs from 3 and is refused.
    if (std::fabs(double(float(x)) - double(float(r))) > 1e-9)
        return false;
    id = QString::number(qlonglong(r));
    return true;
}

// The exception text is taken as UTF-8.
QString ErrorText(const std::exception &e) { return QString::fromUtf8(e.what()); }

// Looks up the variable names and expression of formula `t`, then evaluates the expression with
// the inputs bound to the names in order.
bool SolveFormula(const QString &t, const dfa &x, double &value, QString &error)
{
    dasa rows;
    DbSelect(rows, QStringLiteral("SELECT `variables`,`formula` FROM `transformations_formula` WHERE `id`=")
                       + SqlQuote(t) + QStringLiteral(" LIMIT 1"));
    // A short row is handled like a missing one, so the cell reads below stay in range.
    if (rows.isEmpty() || rows.first().size() < 2)
        return Fail(error, QStringLiteral("Formula definition missing for transformation ") + t
                               + QLatin1Char('.'));
    const QString vars = rows.first().at(0);
    const QStringList names = vars.trimmed().isEmpty() ? QStringList() : vars.split(QLatin1Char(','));
    // The names are not trimmed, but only their count is checked here: "T,P" with three inputs
    // fails with "expects 2 input(s), got 3."
    if (names.size() != x.size())
        return Fail(error, QStringLiteral("Transformation %1 expects %2 input(s), got %3.")
                               .arg(t)
                               .arg(names.size())
                               .arg(x.size()));
    // A formula that cannot be evaluated is an error, never a reading of 0.
    return TryEvalFormula(rows.first().at(1), names, x, value, error);
}

bool SolveTable(const QString &t, const dfa &x, double &value, QString &error)
{
    // Only the first input is used; any further inputs are ignored.
    if (x.isEmpty())
        return Fail(error, QStringLiteral("Table transformation ") + t + QStringLiteral(" needs one input."));
    dasa def;
    DbSelect(def, QStringLiteral("SELECT `table` FROM `transformations_table` WHERE `id`=") + SqlQuote(t)
                      + QStringLiteral(" LIMIT 1"));
    if (def.isEmpty())
        return Fail(error, QStringLiteral("Table definition missing for transformation ") + t
                               + QLatin1Char('.'));
    // The stored table name has its backticks removed before the prefix is added, and SqlIdent
    // then quotes the result, e.g. "tank1" names `transform_table_tank1`.
    const QString name = QStringLiteral("transform_table_") + Cell(def.first(), 0).remove(QLatin1Char('`'));
    dasa rows;
    // x is stored as text, so the rows are ordered numerically; otherwise "10" would sort before
    // "9".
    DbSelect(rows, QStringLiteral("SELECT `x`,`y` FROM ") + SqlIdent(name)
                       + QStringLiteral(" ORDER BY CAST(`x` AS REAL) ASC"));
    if (rows.isEmpty())
        return Fail(error, QStringLiteral("Linearization table \"") + name
                               + QStringLiteral("\" is empty or missing."));
    // A bad cell fails this indicator only, not the whole read cycle.
    try {
        value = TableLookup(rows, x.first());
    } catch (const ETableCellError &e) {
        return Fail(error, QStringLiteral("Linearization table \"") + name
                               + QStringLiteral("\" has a cell that is not a number: ") + ErrorText(e)
                               + QLatin1Char('.'));
    }
    return true;
}

// The model calls; their exceptions carry the text to show.
bool SolveModel(const QString &type, const QString &t, const dfa &x, const QString &productId,
                double &value, QString &error)
{
    try {
        // Without a measured product, density comes from the GPL table using Ti (x[0]) and dens15C
        // (x[1]). With a product, LiquidDensity uses that product's calculation method.
        if (type == QLatin1String("gpldens")) {
            if (x.size() != 2)
                return Fail(error, QStringLiteral("GPL density transformation needs 2 inputs: Ti and dens15C."));
            value = productId.isEmpty() ? GplTableDensity(x[0], x[1])
                                        : LiquidDensity(x[0], x[1], GetLiquidCalcMethod(productId));
            return true;
        }
        if (type == QLatin1String("openmeteotemp")) {
            if (x.size() != 2)
                return Fail(error, QStringLiteral("OpenMeteoTemp transformation needs 2 inputs: Latitudine and "
                                                  "Longitudine."));
            value = OpenMeteoTemp(x[0], x[1]);
            return true;
        }
        if (type == QLatin1String("fazagazpres")) {
            if (x.size() != 2)
                return Fail(error, QStringLiteral("FazaGazPres transformation needs 2 inputs: ProdusGPL and "
                                                  "Temperatura."));
            QString id;
            // The product id arrives as a number through an MPGPL source and must be whole before
            // it can name a product.
            if (!WholeProductId(x[0], id))
                return Fail(error, QStringLiteral("FazaGazPres input ProdusGPL must be a measured product id."));
            value = GasPressure(id, x[1]);
            return true;
        }
        if (type == QLatin1String("fazagazdens")) {
            if (x.size() != 3)
                return Fail(error, QStringLiteral("FazaGazDens transformation needs 3 inputs: ProdusGPL, "
                                                  "PresiuneRelativaBar and Temperatura."));
            QString id;
            if (!WholeProductId(x[0], id))
                return Fail(error, QStringLiteral("FazaGazDens input ProdusGPL must be a measured product id."));
            value = GasDensity(id, x[1], x[2]);
            return true;
        }
    } catch (const std::exception &e) {
        // An exception leaves no partial result behind.
        value = 0.0;
        return Fail(error, ErrorText(e));
    }
    // Reached only when no branch matched, i.e. for every type that ExpectedInputCount reports as
    // -1.
    return Fail(error, QStringLiteral("Unsupported transformation type \"") + type + QStringLiteral("\" for id ")
                           + t + QLatin1Char('.'));
}

} // namespace

// Clears `value` and `error` first, so every failure leaves value 0 with a message, and success
// leaves error empty.
bool SolveTransformationRuntime(const QString &transformationId, const dfa &inputs, double &value,
                                QString &error, const QString &productId)
{
    value = 0.0;
    error.clear();
    const QString t = transformationId.trimmed();
    if (t.isEmpty())
        return Fail(error, QStringLiteral("Missing transformation id."));
    QString type;
    if (!TransformationExists(t, type))
        return Fail(error, QStringLiteral("Transformation id ") + t + QStringLiteral(" was not found."));
    // Types match case-insensitively; the stored type is not trimmed here.
    type = type.toLower();
    bool ok = false;
    double v = 0.0;
    // Formula and table have their own solvers; every other type goes to SolveModel, which refuses
    // the ones it does not know.
    if (type == QLatin1String("formula"))
        ok = SolveFormula(t, inputs, v, error);
    else if (type == QLatin1String("table"))
        ok = SolveTable(t, inputs, v, error);
    else
        ok = SolveModel(type, t, inputs, productId, v, error);
    if (!ok)
        return false;
    // Nothing that is not a number goes on as a reading.
    if (!std::isfinite(v))
        return Fail(error, QStringLiteral("Transformation ") + t
                               + QStringLiteral(" gave a value that is not a finite number."));
    // The result is written only after it passed the finite check.
    value = v;
    return true;
}

// Top-level entry: starts at depth 0 and ignores the pressure flag.
bool CalculatePlanValue(const QString &planId, double &value, QString &error)
{
    return CalculatePlanValueInternal(planId, 0, value, error);
}

namespace {
// Declared ahead so the public wrapper below can call it.
bool CalculatePlanValueTracked(const QString &planId, int depth, double &value, QString &error,
                               bool *resultIsAbsolutePressure);
} // namespace

// Public entry for callers that carry their own nesting depth; the absolute-pressure flag is not
// reported.
bool CalculatePlanValueInternal(const QString &planId, int depth, double &value, QString &error)
{
    return CalculatePlanValueTracked(planId, depth, value, error, nullptr);
}

namespace {
// `resultIsAbsolutePressure`: whether the plan's value is the absolute
// pressure of a "fazagazpres" operation, which "fazagazdens" must take as a
// gauge pressure.
bool CalculatePlanValueTracked(const QString &planId, int depth, double &value, QString &error,
                               bool *resultIsAbsolutePressure)
{
    if (resultIsAbsolutePressure)
        *resultIsAbsolutePressure = false;
    value = 0.0;
    error.clear();
    // Depths 0 to kPlanMaxDepth run, and one more level fails. A plan that references itself,
    // directly or through others, stops here instead of recursing without end.
    if (depth > kPlanMaxDepth)
        return Fail(error, QStringLiteral("Calculation plan recursion limit reached. Check for plans that "
                                          "reference each other."));
    if (!IsAllDigits(planId))
        return Fail(error, QStringLiteral("Invalid calculation plan id \"") + planId + QStringLiteral("\"."));
    // Only the checked, trimmed id names the table.
    const QString p = planId.trimmed();
    dasa ops;
    // `ord` is text cast to an integer, so "10" follows "9"; operations with the same `ord` keep
    // the order of their ids.
    DbSelect(ops, QStringLiteral("SELECT `id`,IFNULL(`ord`,''),IFNULL(`transformation`,''),IFNULL(`inputs`,'') "
                                 "FROM ")
                      + SqlIdent(QStringLiteral("plan_") + p)
                      + QStringLiteral(" ORDER BY CAST(`ord` AS INTEGER) ASC, `id` ASC"));
    if (ops.isEmpty()) {
        // A deleted plan says so rather than looking empty.
        dasa table;
        // The catalog lookup tells a plan whose table is gone apart from one whose table has no
        // rows.
        DbSelect(table, QStringLiteral("SELECT 1 FROM `sqlite_master` WHERE `type`='table' AND `name`=")
                            + SqlQuote(QStringLiteral("plan_") + p) + QStringLiteral(" LIMIT 1"));
        if (table.isEmpty())
            return Fail(error, QStringLiteral("Calculation plan ") + p
                                   + QStringLiteral(" was not found (it may have been deleted)."));
        return Fail(error, QStringLiteral("Calculation plan ") + p + QStringLiteral(" has no operations."));
    }

    // Results are kept by position (operation k at k-1) so that "OP-n" inputs of later operations
    // can read them. absolutePressure runs parallel to it.
    QVector<double> results(ops.size(), 0.0);
    QVector<bool> absolutePressure(ops.size(), false);
    // k is 1-based so that it matches "OP-n" references and the operation numbers in the messages.
    for (int k = 1; k <= ops.size(); ++k) {
        const dsa &op = ops.at(k - 1);
        const QString P = QStringLiteral("Plan ") + p + QStringLiteral(", operation ") + QString::number(k);
        const QString t = Cell(op, 2).trimmed();
        if (IsNik(t))
            return Fail(error, P + QStringLiteral(" has no transformation selected."));
        QString rawType;
        if (!TransformationExists(t, rawType))
            return Fail(error, P + QStringLiteral(" references missing transformation ") + t + QLatin1Char('.'));
        const QString type = rawType.trimmed().toLower();
        // -1 means an unknown type: inputs are still read without a count check, and SolveModel
        // then refuses the type.
        const int expected = ExpectedInputCount(type, t);

        dfa inputs;
        QString productId;
        // With 0 expected inputs, the sources cell is not read at all, even when it holds sources.
        if (expected != 0) {
            const QString rawInputs = Cell(op, 3);
            if (IsNik(rawInputs.trimmed()))
                return Fail(error, P + QStringLiteral(" has no input sources."));
            // Empty pieces are kept, so "FV-1,,FV-2" counts 3 sources and the empty one fails the
            // dash check.
            const QStringList parts = rawInputs.split(QLatin1Char(','));
            // For example, "gpldens" expects 2, so the single source "FV-12" fails with "expects 2
            // input source(s), got 1."
            if (expected > 0 && parts.size() != expected)
                return Fail(error, P + QStringLiteral(" expects %1 input source(s), got %2.")
                                           .arg(expected)
                                           .arg(parts.size()));
            for (int i = 1; i <= parts.size(); ++i) {
                const QString src = parts.at(i - 1).trimmed();
                // Each source is CODE-argument, e.g. "FV-12" or "OP-1". A missing dash (-1) or a
                // leading one (0) is refused.
                const int dash = src.indexOf(QLatin1Char('-'));
                if (dash <= 0)
                    return Fail(error, P + QStringLiteral(", input %1 has invalid source \"").arg(i) + src
                                           + QStringLiteral("\"."));
                // The code is compared in upper case, so "fv-12" is accepted.
                const QString code = src.left(dash).toUpper();
                const QString arg = src.mid(dash + 1).trimmed();
                // The dens15C input must come from a measured product, because that product's id
                // is what selects LiquidDensity in SolveModel.
                if (type == QLatin1String("gpldens") && i == 2 && code != QLatin1String("MPD15"))
                    return Fail(error, P + QStringLiteral(", input dens15C must use a Measured Product Density "
                                                          "15C source."));
                // The first input of the LPG models must be a GPL product source, so that
                // WholeProductId gets a product id to recover.
                if ((type == QLatin1String("fazagazpres") || type == QLatin1String("fazagazdens")) && i == 1
                    && code != QLatin1String("MPGPL"))
                    return Fail(error, P + QStringLiteral(", input ProdusGPL must use a GPL measured product "
                                                          "source."));
                double v = 0.0;
                QString err;
                bool absolute = false;
                // FV: a value read live from a device register.
                if (code == QLatin1String("FV")) {
                    if (!ReadRawRegisterValueById(arg, v, err))
                        return Fail(error, P + QStringLiteral(", field value ") + arg + QStringLiteral(": ") + err);
                } else if (code == QLatin1String("OP")) {
                    bool ok = false;
                    const int n = arg.toInt(&ok, 10);
                    // Only earlier operations can be referenced: operation 3 may use OP-1 or OP-2.
                    // OP-3 and higher are refused, which rules out self-references and forward
                    // references.
                    if (!ok || n < 1 || n >= k)
                        return Fail(error, P + QStringLiteral(" references invalid previous operation ") + arg
                                               + QLatin1Char('.'));
                    v = results.at(n - 1);
                    // The absolute-pressure flag travels with the earlier result.
                    absolute = absolutePressure.at(n - 1);
                } else if (code == QLatin1String("PR")) {
                    // A nested plan runs one level deeper and reports whether its own result is an
                    // absolute pressure.
                    if (!CalculatePlanValueTracked(arg, depth + 1, v, err, &absolute))
                        return Fail(error, P + QStringLiteral(", nested plan ") + arg + QStringLiteral(": ") + err);
                } else if (code == QLatin1String("MPD15")) {
                    if (!ReadProductDensity15ById(arg, v, err))
                        return Fail(error,
                                    P + QStringLiteral(", measured product ") + arg + QStringLiteral(": ") + err);
                    // Only the dens15C source of a "gpldens" operation sets the product passed to
                    // the solver.
                    if (type == QLatin1String("gpldens") && i == 2)
                        productId = arg;
                } else if (code == QLatin1String("MPGPL")) {
                    // MPGPL: after the product is checked to be GPL, its id itself becomes the
                    // input value.
                    if (!ReadGPLProductIdAsValue(arg, v, err))
                        return Fail(error,
                                    P + QStringLiteral(", GPL measured product ") + arg + QStringLiteral(": ") + err);
                } else if (code == QLatin1String("CT")) {
                    // CT: a transformation evaluated with no inputs.
                    if (!SolveTransformationRuntime(arg, dfa(), v, err))
                        return Fail(error,
                                    P + QStringLiteral(", constant function ") + arg + QStringLiteral(": ") + err);
                } else {
                    return Fail(error, P + QStringLiteral(", input %1 has unsupported source type \"").arg(i) + code
                                           + QStringLiteral("\"."));
                }
                // The pressure model gives bar absolute; the density model
                // takes bar gauge. Chained directly, convert instead of
                // silently adding an atmosphere.
                if (absolute && type == QLatin1String("fazagazdens") && i == 2)
                    v = GaugeFromAbsoluteBar(v);
                // Inputs are appended in source order, which is the order the transformation binds
                // them.
                inputs.append(v);
            }
        }
        double result = 0.0;
        QString err;
        // productId stays empty except for "gpldens" with a measured product.
        if (!SolveTransformationRuntime(t, inputs, result, err, productId))
            return Fail(error, P + QStringLiteral(", transformation ") + t + QStringLiteral(": ") + err);
        results[k - 1] = result;
        // Only a "fazagazpres" result is flagged, so an OP or PR input counts as absolute only
        // when it was produced by that model.
        absolutePressure[k - 1] = type == QLatin1String("fazagazpres");
    }
    // The plan's value is its last operation's result; earlier results serve only as inputs.
    value = results.last();
    if (resultIsAbsolutePressure)
        *resultIsAbsolutePressure = absolutePressure.last();
    return true;
}
} // namespace

// Looks up the register, then its device in `net`, reads the register over Modbus RTU or TCP,
// parses the returned text, and applies PR display scaling.
bool ReadRawRegisterValueById(const QString &registerId, double &value, QString &error)
{
    value = 0.0;
    error.clear();
    const QString &r = registerId;
    if (r.trimmed().isEmpty())
        return Fail(error, QStringLiteral("Missing register id."));
    dasa regs;
    DbSelect(regs, QStringLiteral("SELECT `deviceId`,`startAddress`,`regToRead`,`dataFormat` FROM `registers` "
                                  "WHERE `id`=")
                       + SqlQuote(r) + QStringLiteral(" LIMIT 1"));
    // A short row is handled as missing, so the indexed reads below stay in range.
    if (regs.isEmpty() || regs.first().size() < 4)
        return Fail(error, QStringLiteral("Register id ") + r + QStringLiteral(" was not found."));
    const dsa &reg = regs.first();
    const QString startText = reg.at(1), countText = reg.at(2), dataFormat = reg.at(3);
    dasa devs;
    DbSelect(devs, QStringLiteral("SELECT `active`,`address`,`comtype`,`ip`,`port`,`name`,`baudrate`,`databits`,"
                                  "`parity`,`stopbits`,`softflow`,`hardflow` FROM `net` WHERE `id`=")
                       + SqlQuote(reg.at(0)) + QStringLiteral(" LIMIT 1"));
    // All twelve device columns are required before any of them is indexed.
    if (devs.isEmpty() || devs.first().size() < 12)
        return Fail(error, QStringLiteral("Communication device for register ") + r
                               + QStringLiteral(" was not found."));
    const dsa &dev = devs.first();
    // The device must be active, meaning the stored value is exactly "1".
    if (dev.at(0) != QLatin1String("1"))
        return Fail(error, QStringLiteral("Communication device \"") + dev.at(5)
                               + QStringLiteral("\" is not active."));
    qlonglong start = 0, count = 0;
    // Start address must be a 16-bit Modbus address. The count of 1 to 125 matches the Modbus
    // limit for registers in one read request.
    if (!ParseWhole(startText, 0, 65535, start))
        return Fail(error, QStringLiteral("Invalid start address for register ") + r + QLatin1Char('.'));
    if (!ParseWhole(countText, 1, 125, count))
        return Fail(error, QStringLiteral("Invalid register count for register ") + r + QLatin1Char('.'));

    const QString comtype = dev.at(2);
    QString text;
    // The communication type must match the stored text exactly, including case.
    if (comtype == QLatin1String("Modbus RTU")) {
        qlonglong slave = 0;
        // The slave address must fit in one byte for quint8.
        if (!ParseWhole(dev.at(1), 0, 255, slave))
            return Fail(error, QStringLiteral("Invalid RTU slave address for register ") + r + QLatin1Char('.'));
        // RTU uses column 4 as the port name and columns 6 to 11 as the serial line settings.
        ReadModbusRtu(text, dev.at(4), dev.at(6), dev.at(7), dev.at(8), dev.at(9), dev.at(10), dev.at(11),
                      quint8(slave), quint16(start), quint16(count), dataFormat);
        // A read failure arrives as the kReadError text in the result, not as a return value.
        if (text == kReadError)
            return Fail(error, QStringLiteral("RTU read failed for register %1 on %2, slave %3, start %4, count %5.")
                                   .arg(r, dev.at(4), dev.at(1), startText, countText));
    } else if (comtype == QLatin1String("Modbus TCP")) {
        qlonglong port = 0;
        // TCP port 0 is refused; column 3 holds the host.
        if (!ParseWhole(dev.at(4), 1, 65535, port))
            return Fail(error, QStringLiteral("Invalid TCP port for register ") + r + QLatin1Char('.'));
        ReadModbusTcp(text, dev.at(3), quint16(port), quint16(start), quint16(count), dataFormat);
        if (text == kReadError)
            return Fail(error, QStringLiteral("TCP read failed for register %1 at %2:%3, start %4, count %5.")
                                   .arg(r, dev.at(3), dev.at(4), startText, countText));
    } else {
        return Fail(error, QStringLiteral("Unsupported communication type \"") + comtype
                               + QStringLiteral("\" for register ") + r + QLatin1Char('.'));
    }
    double raw = 0.0;
    // A register holding NaN or infinity has no number to give either.
    if (!TryParseDeviceNumber(text, raw) || !std::isfinite(raw))
        return Fail(error, QStringLiteral("Register ") + r + QStringLiteral(" returned non-numeric value \"") + text
                               + QStringLiteral("\"."));
    double scaled = raw;
    // Scaling is looked up by register id and applied to the raw number.
    if (!ApplyPrDisplayScaling(r, raw, scaled))
        return Fail(error, TranslateUiText(QStringLiteral("Invalid PR display scaling for register: ")) + r);
    value = scaled;
    return true;
}

// Returns the Density 15C of a product, with separate messages for a missing product, an empty
// value and text that is not a number.
bool ReadProductDensity15ById(const QString &productId, double &value, QString &error)
{
    value = 0.0;
    error.clear();
    if (!IsAllDigits(productId))
        return Fail(error, QStringLiteral("Invalid measured product id \"") + productId + QStringLiteral("\"."));
    const QString id = productId.trimmed();
    // Makes sure the products schema exists before its columns are read.
    EnsureProductsSchema();
    dasa rows;
    DbSelect(rows, QStringLiteral("SELECT IFNULL(`name`,''), IFNULL(`density_15c`,'') FROM `products` WHERE `id`=")
                       + SqlQuote(id) + QStringLiteral(" LIMIT 1"));
    if (rows.isEmpty())
        return Fail(error, QStringLiteral("Measured product ") + id + QStringLiteral(" was not found."));
    const QString name = Cell(rows.first(), 0);
    const QString text = Cell(rows.first(), 1).trimmed();
    if (text.isEmpty())
        return Fail(error, QStringLiteral("Measured product \"") + name + QStringLiteral("\" has no Density 15C value."));
    double v = 0.0;
    if (!TryParseFloat(text, v))
        return Fail(error, QStringLiteral("Measured product \"") + name
                               + QStringLiteral("\" has invalid Density 15C value \"") + text + QStringLiteral("\"."));
    value = v;
    return true;
}

// Checks that the product is GPL with a usable butane/propane composition, then returns the
// product id itself as a number.
bool ReadGPLProductIdAsValue(const QString &productId, double &value, QString &error)
{
    value = 0.0;
    error.clear();
    if (!IsAllDigits(productId))
        return Fail(error, QStringLiteral("Invalid GPL measured product id \"") + productId + QStringLiteral("\"."));
    const QString id = productId.trimmed();
    EnsureProductsTable();
    dasa rows;
    DbSelect(rows, QStringLiteral("SELECT IFNULL(`name`,''), IFNULL(`product_type`,''), IFNULL(`butane_percent`,''), "
                                  "IFNULL(`propane_percent`,'') FROM `products` WHERE `id`=")
                       + SqlQuote(id) + QStringLiteral(" LIMIT 1"));
    if (rows.isEmpty())
        return Fail(error, QStringLiteral("GPL measured product ") + id + QStringLiteral(" was not found."));
    const dsa &row = rows.first();
    const QString name = Cell(row, 0);
    // The type comparison ignores case and surrounding blanks.
    if (Cell(row, 1).trimmed().toUpper() != QLatin1String("GPL"))
        return Fail(error, QStringLiteral("Measured product \"") + name + QStringLiteral("\" is not GPL."));
    double butane = 0.0, propane = 0.0;
    // Both percentages must parse and be non-negative, and their sum must be positive. 0 and 0 are
    // refused, and the negated comparison also refuses NaN.
    if (!TryParseFloat(Cell(row, 2).trimmed(), butane) || !TryParseFloat(Cell(row, 3).trimmed(), propane)
        || butane < 0.0 || propane < 0.0 || !(butane + propane > 0.0))
        return Fail(error, QStringLiteral("Measured GPL product \"") + name
                               + QStringLiteral("\" has invalid butane/propane composition."));
    // The id is all digits, so it converts to an exact whole number for ids below 2^53, which
    // WholeProductId later recovers.
    value = id.toDouble();
    return true;
}

dsa FormatIndicatorValue(const dasa &rows, int row, double value)
{
    if (row < 0 || row >= rows.size())
        return dsa{kReadError, QStringLiteral("0")};
    const dsa &r = rows.at(row);
    // Min and max fall back to 0 and 100 separately whenever their cells do not parse.
    double min = 0.0, max = 100.0;
    if (!TryParseFloat(Cell(r, ir::Min), min))
        min = 0.0;
    if (!TryParseFloat(Cell(r, ir::Max), max))
        max = 100.0;
    const QString unit = Cell(r, ir::Unit).trimmed();
    const QString decimals = Cell(r, ir::Decimals);
    QString text;
    // Only the exact texts "0" to "3" select fixed decimals. Anything else, such as "4" or an
    // empty cell, uses up to 15 significant digits in NumberLocale.
    if (decimals == QLatin1String("0") || decimals == QLatin1String("1") || decimals == QLatin1String("2")
        || decimals == QLatin1String("3"))
        text = FormatGroupedDecimals(value, decimals.toInt());
    else
        text = NumberLocale().toString(value, 'g', 15);
    if (!unit.isEmpty())
        text += QLatin1Char(' ') + unit;
    // The percent is computed in single precision within min..max and sent as Modbus float text.
    const float percent = ValueToPercent(float(value), float(min), float(max));
    return dsa{text, ModbusFloatText(percent)};
}

dsa readAndScalePlanValue(const dasa &configs, const dasa &rows, int row)
{
    dsa result{kReadError, QStringLiteral("0")};
    QString planId;
    // The row must exist in both lists. The row's own source id wins, and the configured plan id
    // is used only when it is empty.
    if (row >= 0 && row < rows.size() && row < configs.size()) {
        planId = Cell(rows.at(row), ir::SourceId);
        if (planId.isEmpty())
            planId = Cell(configs.at(row), ic::PlanId);
    }
    if (planId.isEmpty()) {
        // Failures keep the percent at "0" and show the error through PlanErrorText.
        result[0] = PlanErrorText(QStringLiteral("missing plan id"));
        return result;
    }
    double value = 0.0;
    QString error;
    if (!CalculatePlanValue(planId, value, error)) {
        result[0] = PlanErrorText(error);
        return result;
    }
    return FormatIndicatorValue(rows, row, value);
}
