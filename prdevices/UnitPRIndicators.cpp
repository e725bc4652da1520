/*
 * Works out the display settings of each channel of a networked device: the names, addresses and
 * sizes of its registers come from per-model map tables in the application database, and the
 * parameters themselves are read from the device over Modbus RTU through TPRSetupReader.
 * TDerivation runs the steps in order, and the first step that fails throws EPRSetup with a
 * translated text that ends the whole run. ReadPRIndicatorSettings turns that text, or any
 * std::exception, into an error result. TPRSetupThread runs the derivation off the calling thread,
 * shows each step as progress text guarded by a lock, and cancels through the reader's flag.
 */
#include "UnitPRIndicators.h"

#include "UnitModbusRead.h"
#include "UnitUiLanguage.h"

#include <QMutexLocker>

#include <cmath>

namespace {

// Unit texts indexed by display-unit code 0 to 63, read through BuiltInDisplayUnit; DisplayUnit
// uses them only for models 4114, 4116 and 4131 at version 0.
const char *const kBuiltInUnits[64] = {
    "°C",  "°F",   "K",    "%",      "m",      "cm",    "mm",    "ft",     "in",     "yd",    "m3",
    "l",   "s",    "min",  "m/s",    "m/min",  "m/h",   "in/s",  "ft/s",   "in/min", "ft/min", "in/h",
    "ft/h", "rpm", "Hz",   "t",      "kg",     "g",     "N",     "Pa",     "MPa",    "kPa",   "hPa",
    "bar", "mbar", "kJ",   "Wh",     "MWh",    "kWh",   "W",     "GW",     "MW",     "kW",    "hp",
    "A",   "kA",   "mA",   "µA",     "V",      "kV",    "mV",    "Ω",      "S",      "µS",    "m3/min",
    "m3/h", "l/s", "l/min", "l/h",   "gal/min", "gal/h", "t/h",  "mol",    "pH"};

// Low and high range pairs indexed by code 0 to 12, read through ThermocoupleRange;
// ApplyTemperatureRange takes them as °C and converts them when the device reports °F.
const double kThermocouple[13][2] = {{0, 1820},    {-100, 1000}, {-100, 1200}, {-180, 1372}, {-200, 900},
                                     {-180, 1300}, {-50, 1760},  {-50, 1760},  {-200, 400},  {-200, 600},
                                     {0, 2300},    {0, 2300},    {-200, 800}};

// Shared by the derivation's cancel checks and by ReadRegisterText, so a cancelled run reports the
// same text from either place.
QString CancelledText() { return TranslateUiText(QStringLiteral("PR parameter reading cancelled.")); }

// A failure of one step; its text ends the whole derivation.
struct EPRSetup {
    // Already translated; it becomes the error text of ReadPRIndicatorSettings.
    QString message;
};

// Trims and reads a whole number, leaving `value` as it was on failure: " 40 " gives 40, while
// "4.0" or "" fail.
bool WholeNumber(const QString &text, qint64 &value)
{
    bool ok = false;
    const qint64 v = text.trimmed().toLongLong(&ok);
    if (!ok)
        return false;
    value = v;
    return true;
}

// One run over one device. It holds the two register maps, the current channel and step text for
// progress and errors, and the device version that DisplayUnit needs.
class TDerivation {
public:
    TDerivation(const TPRNetworkDevice &device, TPRSetupReader &reader, TPRSetupThread *progress)
        : device_(device), reader_(reader), progress_(progress)
    {
    }

    // Both maps are tables named after the model and sorted by numeric address. DbSelect gives no
    // rows when a table is missing, which ends the run here. The version is read once, before any
    // channel.
    TPRIndicatorSettingsArray Run()
    {
        const QString model = device_.Model;
        DbSelect(config_, QStringLiteral("SELECT parameter_name,modbus_address,register_size,type FROM ")
                              + SqlIdent(model + QStringLiteral("config-par-list"))
                              + QStringLiteral(" ORDER BY CAST(modbus_address AS INTEGER)"));
        DbSelect(process_, QStringLiteral("SELECT name,register_address,size,type FROM ")
                               + SqlIdent(model + QStringLiteral("process-par-list"))
                               + QStringLiteral(" ORDER BY CAST(register_address AS INTEGER)"));
        if (config_.isEmpty() || process_.isEmpty())
            throw EPRSetup{TranslateUiText(QStringLiteral("PR register map is unavailable."))};
        // Set before the version read so that its step text names channel 1.
        channel_ = 1;
        version_ = ReadParameterCode(QStringLiteral("DEVICE VERSION"));
        const int channels = PRChannelCount(model);
        TPRIndicatorSettingsArray out;
        // If the channel count is below 1, no channel is derived and the run succeeds with an
        // empty array.
        for (int ch = 1; ch <= channels; ++ch) {
            channel_ = ch;
            out.append(DeriveChannel(ch, channels));
        }
        // Catches a cancel that arrives after the last read, so a cancelled run never returns
        // settings.
        if (reader_.Cancelled)
            throw EPRSetup{CancelledText()};
        return out;
    }

private:
    // Index of the first row whose first cell, trimmed, equals `name` without regard to case; -1
    // when no row matches.
    static int Find(const dasa &list, const QString &name)
    {
        for (int i = 0; i < list.size(); ++i)
            if (list.at(i).value(0).trimmed().compare(name, Qt::CaseInsensitive) == 0)
                return i;
        return -1;
    }

    // Checks for a cancel both before and after the read. The step text, e.g. "Channel 2 | DISPLAY
    // LOW [40]", is shown as progress and prefixed to this read's failure and to a failure of
    // ReadNumberAt.
    QString ReadParameterText(int address, int count, const QString &dataType, const QString &name)
    {
        if (reader_.Cancelled)
            throw EPRSetup{CancelledText()};
        step_ = TranslateUiText(QStringLiteral("Channel")) + QLatin1Char(' ') + QString::number(channel_) + QStringLiteral(" | ") + name
                + QStringLiteral(" [") + QString::number(address) + QLatin1Char(']');
        if (progress_)
            progress_->SetProgressText(step_);
        QString text, error;
        const bool ok = reader_.ReadRegisterText(device_, quint16(address), quint16(count), dataType, text, error);
        if (reader_.Cancelled)
            throw EPRSetup{CancelledText()};
        if (!ok)
            throw EPRSetup{step_ + QStringLiteral(" | ") + error};
        return text;
    }

    // Parses the text with TryParseFloat and also rejects NaN and infinity, so only finite numbers
    // reach the scaling.
    double ReadNumberAt(int address, int size, const QString &dataType, const QString &name)
    {
        const QString text = ReadParameterText(address, size, dataType, name);
        double value = 0;
        if (!TryParseFloat(text, value) || !std::isfinite(value))
            throw EPRSetup{step_ + QStringLiteral(" | ") + TranslateUiText(QStringLiteral("The device returned an invalid numeric parameter."))};
        return value;
    }

    // The config map's columns are name, address, size and type. The address must be 0 to 65535
    // and the size 1 or 2 registers; any other row counts as a missing parameter. The type column
    // is passed on as the data type of the read.
    double ReadParameterNumber(const QString &name)
    {
        const int i = Find(config_, name);
        qint64 address = -1, size = 0;
        if (i < 0 || config_.at(i).size() < 4 || !WholeNumber(config_.at(i).at(1), address)
            || !WholeNumber(config_.at(i).at(2), size) || address < 0 || address > 65535 || (size != 1 && size != 2))
            throw EPRSetup{TranslateUiText(QStringLiteral("PR parameter is missing from the register map: ")) + name};
        return ReadNumberAt(int(address), int(size), config_.at(i).at(3), name);
    }

    // Only whole values from 0 to 65535 count as codes: 2.5 and -1 both fail.
    int ReadParameterCode(const QString &name)
    {
        const double v = ReadParameterNumber(name);
        if (v != std::floor(v) || v < 0 || v > 65535)
            throw EPRSetup{TranslateUiText(QStringLiteral("The device returned an invalid parameter code: ")) + name};
        return int(v);
    }

    // Takes only the address, size and type from the process map and reads nothing from the
    // device. Here only the qint32 range is checked; DeriveChannel checks the size of 1 to 125
    // later.
    void SelectDisplayValue(TPRIndicatorSettings &s, const QString &name)
    {
        const int i = Find(process_, name);
        qint64 address = 0, size = 0;
        if (i < 0 || process_.at(i).size() < 4 || !WholeNumber(process_.at(i).at(1), address)
            || !WholeNumber(process_.at(i).at(2), size) || address < -2147483648LL || address > 2147483647LL
            || size < -2147483648LL || size > 2147483647LL)
            throw EPRSetup{TranslateUiText(QStringLiteral("PR display value is missing from the register map: ")) + name};
        s.Address = qint32(address);
        s.Size = qint32(size);
        s.DataFormat = process_.at(i).at(3);
    }

    // Cut at the first NUL character and trimmed; an empty title makes DeriveChannel fall back to
    // the device name.
    QString ReadTitle(int address, int count)
    {
        QString text = ReadParameterText(address, count, QStringLiteral("ASCII CHAR"), QStringLiteral("TAG TEXT"));
        const int nul = text.indexOf(QChar(0));
        if (nul >= 0)
            text.truncate(nul);
        return text.trimmed();
    }

    // The TAG TEXT row of the config map, allowed a size of 1 to 125 registers.
    QString ReadConfigTitle()
    {
        const int i = Find(config_, QStringLiteral("TAG TEXT"));
        qint64 address = -1, size = 0;
        if (i < 0 || config_.at(i).size() < 4 || !WholeNumber(config_.at(i).at(1), address)
            || !WholeNumber(config_.at(i).at(2), size) || address < 0 || address > 65535 || size < 1 || size > 125)
            throw EPRSetup{TranslateUiText(QStringLiteral("PR parameter is missing from the register map: ")) + QStringLiteral("TAG TEXT")};
        return ReadTitle(int(address), int(size));
    }

    // Version 0 of the three models uses the built-in list, so any code above 63 fails. Every
    // other case needs exactly one row of the model's display-units table. Code 69 with no single
    // row is accepted and gives an empty unit.
    QString DisplayUnit()
    {
        const int code = ReadParameterCode(QStringLiteral("DISPLAY UNIT"));
        const QString model = device_.Model;
        QString unit;
        if ((model == QLatin1String("4114") || model == QLatin1String("4116") || model == QLatin1String("4131"))
            && version_ == 0) {
            if (code > 63)
                throw EPRSetup{TranslateUiText(QStringLiteral("The device returned an unknown display unit."))};
            unit = BuiltInDisplayUnit(code);
        } else {
            dasa rows;
            DbSelect(rows, QStringLiteral("SELECT unit FROM ") + SqlIdent(model + QStringLiteral("display-units"))
                               + QStringLiteral(" WHERE CAST(id AS INTEGER)=") + QString::number(code));
            if (rows.size() == 1)
                unit = rows.first().value(0);
            else if (code != 69)
                throw EPRSetup{TranslateUiText(QStringLiteral("The device returned an unknown display unit."))};
        }
        // The unit list's "[blank]" entry means no unit shown.
        if (unit.trimmed().compare(QStringLiteral("[blank]"), Qt::CaseInsensitive) == 0)
            unit.clear();
        return unit;
    }

    // Code 2, for example, gives 2 decimals and a Factor of 0.01, so a raw 1234 becomes 12.34.
    void ApplyDecimalPoint(TPRIndicatorSettings &s)
    {
        switch (ReadParameterCode(QStringLiteral("DECIMAL POINT"))) {
        case 0: s.Decimals = 0; break;
        case 1: s.Decimals = 3; break;
        case 2: s.Decimals = 2; break;
        case 3: s.Decimals = 1; break;
        default: throw EPRSetup{TranslateUiText(QStringLiteral("The device returned an invalid decimal-point code."))};
        }
        s.Factor = std::pow(10.0, -s.Decimals);
    }

    // Acts only when the input-type parameter is listed and reads 0. The range is then kept in
    // tenths of a degree with Factor 0.1. It comes from the listed low and high parameters; only
    // model 4131 may instead take it from its sensor type.
    void ApplyTemperatureRange(TPRIndicatorSettings &s, double &rawLow, double &rawHigh, const QString &inputName,
                               const QString &unitName, const QString &lowName, const QString &highName)
    {
        // Find is tested first, so an unlisted input type is never read from the device.
        if (Find(config_, inputName) < 0 || ReadParameterCode(inputName) != 0)
            return;
        const int unitCode = ReadParameterCode(unitName);
        if (unitCode == 0)
            s.UnitText = QStringLiteral("°C");
        else if (unitCode == 1)
            s.UnitText = QStringLiteral("°F");
        else
            throw EPRSetup{TranslateUiText(QStringLiteral("The device returned an unknown temperature unit."))};
        s.Decimals = 1;
        s.Factor = 0.1;
        if (Find(config_, lowName) >= 0 && Find(config_, highName) >= 0) {
            rawLow = ReadParameterNumber(lowName);
            rawHigh = ReadParameterNumber(highName);
            return;
        }
        // Every model other than 4131 must list both range parameters.
        if (device_.Model != QLatin1String("4131"))
            throw EPRSetup{TranslateUiText(QStringLiteral("PR parameter is missing from the register map: ")) + lowName};
        double low = 0, high = 0;
        const int sensor = ReadParameterCode(QStringLiteral("TEMP SENSOR TYPE"));
        switch (sensor) {
        case 0: {
            const int tc = ReadParameterCode(QStringLiteral("TC TYPE"));
            if (!ThermocoupleRange(tc, low, high))
                throw EPRSetup{TranslateUiText(QStringLiteral("The device returned an invalid parameter code: ")) + QStringLiteral("TC TYPE")};
            break;
        }
        case 1: low = -60; high = 250; break;
        case 2: low = -200; high = 850; break;
        case 3: low = -200; high = 260; break;
        default:
            throw EPRSetup{TranslateUiText(QStringLiteral("The device returned an invalid parameter code: ")) + QStringLiteral("TEMP SENSOR TYPE")};
        }
        // Converted to °F when the device reports °F. Sensor 1, for example, gives -60*1.8+32 =
        // -76 and 250*1.8+32 = 482.
        if (unitCode == 1) {
            low = low * 1.8 + 32;
            high = high * 1.8 + 32;
        }
        // Times 10 to undo the 0.1 Factor set above, so that MinValue comes back to `low`.
        rawLow = low * 10;
        rawHigh = high * 10;
    }

    // The value register of the general rule.
    void SelectGeneralValue(TPRIndicatorSettings &s)
    {
        const QString model = device_.Model;
        // The first of these two names that the process map lists is used, the integer register
        // first.
        for (const char *name : {"DISPLAY VALUE INTEGER", "DISPLAY VALUE"}) {
            if (Find(process_, QString::fromLatin1(name)) >= 0) {
                SelectDisplayValue(s, QString::fromLatin1(name));
                return;
            }
        }
        // The input relative to its range: the span scaling below turns it
        // into the display reading. The models scaled that way may list no
        // display value at all.
        static const QStringList relative = {QStringLiteral("9116"), QStringLiteral("4104"), QStringLiteral("4179"),
                                             QStringLiteral("4179B"), QStringLiteral("4184")};
        if (relative.contains(model))
            SelectDisplayValue(s, QStringLiteral("RELATIVE INPUT"));
        else
            SelectDisplayValue(s, QStringLiteral("PROCESS VALUE"));
    }

    // Three groups of models read titles at fixed per-channel registers. Every other model goes
    // through the general parameters. The range is kept raw until Factor scales it below.
    TPRIndicatorSettings DeriveChannel(int ch, int channels)
    {
        const QString model = device_.Model;
        const QString n = QString::number(ch);
        TPRIndicatorSettings s;
        s.Channel = ch;
        s.Factor = 1.0;
        double rawLow = 0, rawHigh = 100;
        QString title;
        if (model == QLatin1String("9106") || model == QLatin1String("9107")) {
            // 3 registers per channel: channel 2 starts at 13. The raw range 0 to 200 with Factor
            // 0.1 shows as 0.0 to 20.0 mA.
            title = ReadTitle(10 + 3 * (ch - 1), 3);
            SelectDisplayValue(s, QStringLiteral("DISPLAY VALUE ") + n);
            s.UnitText = QStringLiteral("mA");
            s.Decimals = 1;
            s.Factor = 0.1;
            rawLow = 0;
            rawHigh = 200;
        } else if (model == QLatin1String("9113")) {
            // 3 registers per channel from 204: channel 2 starts at 207.
            title = ReadTitle(204 + 3 * (ch - 1), 3);
            s.UnitText = QStringLiteral("mA");
            s.Decimals = 2;
            s.Factor = 0.01;
            rawLow = ReadParameterNumber(QStringLiteral("DISPLAY LOW CHANNEL ") + n);
            rawHigh = ReadParameterNumber(QStringLiteral("DISPLAY HIGH CHANNEL ") + n);
            SelectDisplayValue(s, QStringLiteral("PROCESS VALUE CH") + n);
            ApplyTemperatureRange(s, rawLow, rawHigh, QStringLiteral("INPUT TYPE CH") + n,
                                  QStringLiteral("TEMP UNIT CH") + n, QStringLiteral("OUTPUT LOW CH") + n,
                                  QStringLiteral("OUTPUT HIGH CH") + n);
        } else if (model == QLatin1String("9202") || model == QLatin1String("9203")) {
            // Only a 9203 whose LINE FUNCTION reads 0 shows a current; every other case shows one
            // status bit per channel.
            const bool current = model == QLatin1String("9203")
                                 && ReadParameterCode(QStringLiteral("LINE FUNCTION")) == 0;
            // 5 registers apart: channel 2's title starts at 25.
            title = ReadTitle(20 + 5 * (ch - 1), 3);
            if (current) {
                SelectDisplayValue(s, QStringLiteral("CHANNEL ") + n + QStringLiteral(" CURRENT"));
                s.UnitText = QStringLiteral("mA");
                rawLow = 0;
                rawHigh = 255;
            } else {
                SelectDisplayValue(s, QStringLiteral("MEASURE STATUS"));
                // 4 bits per channel: channel 1 gives mask 1, channel 2 gives 16, channel 3 gives
                // 256. The range 0 to 1 fits one bit.
                s.Mask = 1 << (4 * (ch - 1));
                rawLow = 0;
                rawHigh = 1;
            }
            s.Decimals = 0;
            s.Factor = 1;
        } else {
            // ApplyDecimalPoint sets the Factor that scales DISPLAY LOW and HIGH. For the
            // temperature models, ApplyTemperatureRange may then replace the unit, the decimals,
            // the Factor and the range.
            title = ReadConfigTitle();
            s.UnitText = DisplayUnit();
            ApplyDecimalPoint(s);
            rawLow = ReadParameterNumber(QStringLiteral("DISPLAY LOW"));
            rawHigh = ReadParameterNumber(QStringLiteral("DISPLAY HIGH"));
            SelectGeneralValue(s);
            static const QStringList temperature = {QStringLiteral("4114"), QStringLiteral("4116"),
                                                    QStringLiteral("4131"), QStringLiteral("4222"),
                                                    QStringLiteral("9116")};
            if (temperature.contains(model))
                ApplyTemperatureRange(s, rawLow, rawHigh, QStringLiteral("INPUT TYPE"), QStringLiteral("TEMP UNIT"),
                                      QStringLiteral("OUTPUT LOW"), QStringLiteral("OUTPUT HIGH"));
        }
        s.Title = title;
        // An empty title takes the device name, with " [2]" added on channel 2 when the device has
        // two or more channels.
        if (s.Title.isEmpty()) {
            s.Title = device_.Name;
            if (channels >= 2)
                s.Title += QStringLiteral(" [") + n + QLatin1Char(']');
        }
        // For example, a raw range of 0 to 2000 with Factor 0.1 gives 0 to 200.
        s.MinValue = rawLow * s.Factor;
        s.MaxValue = rawHigh * s.Factor;
        static const QStringList spanScaled = {QStringLiteral("4104"), QStringLiteral("4179"), QStringLiteral("4179B"),
                                               QStringLiteral("4184")};
        // For these models, Factor and Offset then hold the span and the low end: a range of 100
        // to 300 gives Factor 200 and Offset 100.
        if (spanScaled.contains(model)) {
            s.Factor = s.MaxValue - s.MinValue;
            s.Offset = s.MinValue;
        }
        // Tested after scaling, so a range that is zero in raw units fails here too.
        if (s.MinValue == s.MaxValue)
            throw EPRSetup{TranslateUiText(QStringLiteral("DISPLAY LOW and DISPLAY HIGH define a zero range."))};
        if (s.Size < 1 || s.Size > 125)
            throw EPRSetup{TranslateUiText(QStringLiteral("PR display value is missing from the register map: ")) + QStringLiteral("DISPLAY VALUE")};
        // A trial read of the value register whose result is dropped. A register that does not
        // read as a finite number fails the set-up here.
        ReadNumberAt(s.Address, s.Size, s.DataFormat, QStringLiteral("DISPLAY VALUE"));
        return s;
    }

    // A copy of the device. The reader is owned by the caller, and `progress_` may be null when no
    // thread shows the steps.
    TPRNetworkDevice device_;
    TPRSetupReader &reader_;
    TPRSetupThread *progress_;
    dasa config_, process_;
    int channel_ = 1;
    // Read once in Run and compared in DisplayUnit.
    int version_ = 0;
    // The last step's text, used as the prefix of read errors.
    QString step_;
};

} // namespace

// Empty for any code outside 0 to 63.
QString BuiltInDisplayUnit(int code)
{
    if (code < 0 || code > 63)
        return QString();
    return QString::fromUtf8(kBuiltInUnits[code]);
}

// False for a code outside 0 to 12, with `low` and `high` left as they were.
bool ThermocoupleRange(int code, double &low, double &high)
{
    if (code < 0 || code > 12)
        return false;
    low = kThermocouple[code][0];
    high = kThermocouple[code][1];
    return true;
}

// A slave address outside 0 to 255 fails without a read. The serial settings are passed as texts
// and the flow controls as "1" or "0". The error text names the port and the slave address.
bool TPRSetupReader::ReadRegisterText(const TPRNetworkDevice &device, quint16 first, quint16 count,
                                      const QString &dataType, QString &valueText, QString &errorText)
{
    valueText.clear();
    errorText.clear();
    if (Cancelled) {
        errorText = CancelledText();
        return false;
    }
    const auto flag = [](bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); };
    QString text, reason;
    const bool addressOk = device.SlaveAddress >= 0 && device.SlaveAddress <= 255;
    if (addressOk)
        ReadModbusRtuDetailed(text, reason, device.Port, QString::number(device.BaudRate),
                              QString::number(device.DataBits), device.Parity, QString::number(device.StopBits),
                              flag(device.SoftFlow), flag(device.HardFlow), quint8(device.SlaveAddress), first, count,
                              dataType);
    if (!addressOk || text == kReadError) {
        errorText = device.Port + QStringLiteral(" | ") + TranslateUiText(QStringLiteral("Slave address")) + QLatin1Char(' ')
                    + QString::number(device.SlaveAddress) + QStringLiteral(" | ")
                    + TranslateUiText(QStringLiteral("RTU parameter read failed. Check the serial port, slave address, serial settings and wiring."));
        return false;
    }
    valueText = text;
    return true;
}

bool ReadPRIndicatorSettings(const TPRNetworkDevice &device, TPRSetupReader &reader,
                             TPRIndicatorSettingsArray &settings, QString &error, TPRSetupThread *progress)
{
    // Both outputs are cleared first, and `settings` is filled only on success.
    settings.clear();
    error.clear();
    try {
        TDerivation derivation(device, reader, progress);
        settings = derivation.Run();
        return true;
    } catch (const EPRSetup &e) {
        error = e.message;
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
    }
    return false;
}

// ---- the worker thread ----------------------------------------------------------------------

TPRSetupThread::TPRSetupThread(const TPRNetworkDevice &device, std::unique_ptr<TPRSetupReader> reader)
    : device_(device), reader_(std::move(reader))
{
    // Set in the constructor because QThread applies a stack size only to a start that follows it.
    setStackSize(4 * 1024 * 1024);
    // A missing reader is replaced by a default one, so Cancel and run always have a reader to
    // use.
    if (!reader_)
        reader_ = std::make_unique<TPRSetupReader>();
}

TPRSetupThread::~TPRSetupThread()
{
    // Never freed while running: stop at the next read and wait (each read
    // is bounded by the answer time-out).
    Cancel();
    wait();
}

// Sets the flag that the reader and the derivation test before and after each read; the run stops
// at the next test.
void TPRSetupThread::Cancel() { reader_->Cancelled = true; }

QString TPRSetupThread::GetProgressText() const
{
    // The derivation sets the text on the worker thread; the lock lets another thread read it
    // meanwhile.
    QMutexLocker locker(&lock_);
    return progressText_;
}

void TPRSetupThread::SetProgressText(const QString &text)
{
    QMutexLocker locker(&lock_);
    progressText_ = text;
}

void TPRSetupThread::run()
{
    // Cleared first, so a second run never shows the results of the one before.
    ErrorText.clear();
    Settings.clear();
    try {
        Succeeded = ReadPRIndicatorSettings(device_, *reader_, Settings, ErrorText, this);
    } catch (...) {
        // Nothing may leave the thread; the derivation reports by itself.
        Succeeded = false;
        Settings.clear();
        ErrorText = TranslateUiText(QStringLiteral("PR parameter reading failed."));
    }
}
