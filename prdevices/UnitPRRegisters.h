#pragma once
// PR device registers one by one: the RTU transport with its own answer
// time-out, the register help of a model ("register-help.json") with the
// parsing of its value texts, the conversion between register words and
// value texts with the checks that decide whether a value may be written,
// and the register task that identifies a device and reads or writes its
// registers on a worker thread.

#include "UnitModbusRTU.h"
#include "UnitPRIndicators.h"
#include "UnitPRNetwork.h"

#include <QMutex>
#include <QString>
#include <QThread>
#include <QVector>

#include <memory>
#include <utility>

// (name, value) entries: code and meaning, or bit number and bit name.
using TPRNameValues = QVector<std::pair<QString, QString>>;

struct TPRRegister {
    QString Name;
    QString Section;
    QString DataType;    // "ASCII CHAR", "INTEGER", "UNSIGNED INTEGER" or "FLOAT"
    QString Description;
    QString ValuesText;  // allowed values, for the connected firmware
    QString ManualUrl;
    qint32 Address = -1;
    qint32 Size = 0;     // 1..4
    qint32 Page = 0;
    qint32 MaxChars = 0; // longest text of an "ASCII CHAR" register, at most Size * 2
    bool Writable = false;
    bool Available = false;
    bool Ambiguous = false;
    TPRNameValues EnumValues; // sorted by numeric code
    TPRNameValues BitNames;   // in the order of the text
    bool HasRange = false;
    double RangeMin = 0;
    double RangeMax = 0;
};
using TPRRegisters = QVector<TPRRegister>;

struct TPRRegisterValue {
    TModbusWords Words;  // empty when not read
    QString ErrorText;   // the read error; empty when read or not tried
};
using TPRRegisterValues = QVector<TPRRegisterValue>;

// The serial settings of a device; false (error set) for a parity the
// device row cannot mean.
bool PRDeviceSerialSettings(const TPRNetworkDevice &device, TModbusSerialSettings &settings, QString &error);

// One RTU read or write of holding registers with a fixed answer time-out.
class TPRRegisterTransport {
public:
    static constexpr int kAnswerTimeoutMs = 2000;
    virtual ~TPRRegisterTransport() = default;
    virtual bool ReadRegisters(const TPRNetworkDevice &device, quint16 first, quint16 count, TModbusWords &words,
                               QString &errorText);
    virtual bool WriteRegisters(const TPRNetworkDevice &device, quint16 first, const TModbusWords &words,
                                QString &errorText);
};

// Lets the indicator derivation read through a register transport.
class TRegisterSetupAdapter : public TPRSetupReader {
public:
    explicit TRegisterSetupAdapter(TPRRegisterTransport &transport) : Transport(transport) {}
    bool ReadRegisterText(const TPRNetworkDevice &device, quint16 first, quint16 count, const QString &dataType,
                          QString &valueText, QString &errorText) override;
    TPRRegisterTransport &Transport;
};

// The help of a model for a firmware version (-1: not identified, every
// register then unavailable). Never throws; false with the reason.
bool LoadPRRegisterHelp(const QString &model, int firmwareVersion, TPRRegisters &registers, QString &errorText);
// Another help file in place of the shipped one (a test's); empty text
// restores the shipped file. Set before any task runs.
void SetPRRegisterHelpFile(const QString &path);
// The same from a given file.
bool LoadPRRegisterHelpFrom(const QString &path, const QString &model, int firmwareVersion, TPRRegisters &registers,
                            QString &errorText);
void ParseRegisterValues(TPRRegister &reg);
void FreePRRegisters(TPRRegisters &registers);

// The value text of the words; empty when they do not fit the register.
QString FormatPRRegisterValue(const TPRRegister &reg, const TModbusWords &words);
// The meaning of the formatted value among the register's codes.
QString PRRegisterMeaning(const TPRRegister &reg, const TModbusWords &words);
// The words for a typed value, after checking it against the register's
// type, range, codes and bits. For a bit list, bits the help does not list
// must equal those of currentWords (when given) and be clear otherwise.
bool EncodePRRegisterValue(const TPRRegister &reg, const QString &text, TModbusWords &words, QString &errorText,
                           const TModbusWords *currentWords = nullptr);
// For a bit list: the value with the listed bits taken from `listedBits`
// and every other bit kept from the current words.
quint32 MergeListedBits(const TPRRegister &reg, const TModbusWords &currentWords, quint32 listedBits);
quint32 ListedBitMask(const TPRRegister &reg);
bool SameWords(const TModbusWords &a, const TModbusWords &b);

// Refreshes the display scaling of a stored device's imported indicators.
void RefreshPRDisplaySources(const TPRNetworkDevice &device, TPRRegisterTransport &transport, bool invalidateFirst,
                             QString &message);

// One exchange with a device on a thread of its own: identify, then read
// all registers, one register, or write one and read it back. Cancel with
// requestInterruption(); it is tested before every device exchange.
class TPRRegisterTask : public QThread {
public:
    TPRRegisterTask(const TPRNetworkDevice &device, std::unique_ptr<TPRRegisterTransport> transport);
    ~TPRRegisterTask() override;

    void GetProgress(QString &text, int &done, int &total) const;
    void SetProgress(const QString &text, int done, int total);
    // False for a write, and once the display scaling refresh after a full
    // read has begun: neither stops part-way.
    bool CanCancel() const;

    // Set before start().
    int Mode = 0; // 0 read all, 1 read TargetAddress, 2 write TargetAddress
    int TargetAddress = 0;
    TModbusWords ExpectedWords;
    TModbusWords NewWords;

    // Read only after the thread has finished.
    TPRNetworkDevice Device;
    int FirmwareVersion = -1;
    TPRRegisters Registers;
    TPRRegisterValues Values;
    QString ErrorText;
    QString Notice;
    bool Succeeded = false;
    bool WriteAttempted = false;
    bool WriteAcknowledged = false;
    bool WriteVerified = false;
    bool NeedsDeviceCheck = false;
    bool Locked = false;

protected:
    void run() override;

private:
    bool ReadBlock(int first, int count, TModbusWords &words, QString &errorText);
    void Execute();
    void ExecuteRead(bool firmwareKnown);
    void ExecuteWrite();

    std::unique_ptr<TPRRegisterTransport> transport_;
    mutable QMutex lock_;
    QString progressText_;
    int progressDone_ = 0;
    int progressTotal_ = 0;
    bool cancellable_ = true;
};
