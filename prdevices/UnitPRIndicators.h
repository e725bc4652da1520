#pragma once
// Reading a PR device's parameters over MODBUS RTU and deriving, per
// measuring channel, the settings of one dashboard indicator (title, unit,
// decimals, range, value register, mask and display scaling), on a worker
// thread that the PR devices window starts, polls and frees.

#include "UnitPRNetwork.h"

#include <QMutex>
#include <QString>
#include <QThread>

#include <atomic>
#include <memory>

// Reads registers of a device as text. The base reads over the serial line
// with the engine's RTU read; the register task puts its own transport in.
class TPRSetupReader {
public:
    virtual ~TPRSetupReader() = default;
    // Set from another thread: the derivation stops at its next read.
    std::atomic<bool> Cancelled{false};
    // The registers rendered by the data type ("ASCII CHAR", "INTEGER",
    // "UNSIGNED INTEGER", "FLOAT"). False with the translated reason.
    virtual bool ReadRegisterText(const TPRNetworkDevice &device, quint16 first, quint16 count,
                                  const QString &dataType, QString &valueText, QString &errorText);
};

// Display-unit texts of the older firmware, by code 0..63.
QString BuiltInDisplayUnit(int code);
// Temperature limits in °C of a thermocouple type code 0..12.
bool ThermocoupleRange(int code, double &low, double &high);

class TPRSetupThread;

// Derives one settings record per channel of the device's model. Never
// throws: false with the translated reason, and no settings, on any failure.
// Progress lines go to `progress` when given.
bool ReadPRIndicatorSettings(const TPRNetworkDevice &device, TPRSetupReader &reader,
                             TPRIndicatorSettingsArray &settings, QString &error,
                             TPRSetupThread *progress = nullptr);

// The parameter reading on a thread of its own (4 MiB stack), created
// without running: the caller starts it, polls ProgressText every 100 ms,
// and after it has finished reads Succeeded, ErrorText and Settings. The
// object must outlive the thread: its destructor cancels and waits.
class TPRSetupThread : public QThread {
public:
    TPRSetupThread(const TPRNetworkDevice &device, std::unique_ptr<TPRSetupReader> reader);
    ~TPRSetupThread() override;

    void Cancel();
    QString GetProgressText() const;
    void SetProgressText(const QString &text);

    // Read only once the thread has finished.
    bool Succeeded = false;
    TPRIndicatorSettingsArray Settings;
    QString ErrorText;

protected:
    void run() override;

private:
    TPRNetworkDevice device_;
    std::unique_ptr<TPRSetupReader> reader_;
    mutable QMutex lock_;
    QString progressText_;
};
