#pragma once
// A PR 4179B stand-in for the PR tests: its holding registers as the map
// lists them, served over a socat pseudo-terminal pair by the scripted RTU
// peer (which can also fall silent or answer late), or written as a register
// file for the libmodbus slave.
#include "../peers/ModbusPeers.h"
#include "UnitPRNetwork.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QString>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>

namespace prpeer {

using Registers = QMap<quint16, quint16>;

inline void PutFloat(Registers &regs, quint16 address, float value)
{
    quint32 bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    regs[address] = quint16(bits >> 16);
    regs[address + 1] = quint16(bits & 0xFFFF);
}

// A tag of up to six characters, two per register, the first in the low byte.
inline void PutTag(Registers &regs, quint16 address, const QByteArray &tag)
{
    const QByteArray padded = tag.leftJustified(6, '\0', true);
    for (int i = 0; i < 3; ++i)
        regs[quint16(address + i)] = quint16(quint8(padded.at(2 * i)) | (quint8(padded.at(2 * i + 1)) << 8));
}

// A 4179B whose display reads 0..100.0 bar over its input range (decimal
// point code 3: one decimal; display low 0, high 1000), tag "PT-101", the
// input at 42.5 % of its range.
inline Registers Pr4179B(float relativeInput = 0.425f)
{
    Registers r;
    r[0] = 0x4179; // device number
    r[1] = 0;      // device version
    r[2] = 1;      // variant 4179B
    r[23] = 38;    // display unit: bar
    r[24] = 3;     // decimal point: XXX.X
    r[25] = 0;     // display low
    r[26] = 1000;  // display high
    PutTag(r, 46, "PT-101");
    PutFloat(r, 1000, 4.25f);
    r[1002] = 0;
    PutFloat(r, 1003, relativeInput);
    return r;
}

// The reply of a function-03 request from the registers (missing ones read 0).
inline QByteArray Answer(const QByteArray &request, const Registers &regs)
{
    const quint8 slave = quint8(request.at(0));
    const quint16 start = quint16((quint8(request.at(2)) << 8) | quint8(request.at(3)));
    const quint16 count = quint16((quint8(request.at(4)) << 8) | quint8(request.at(5)));
    QByteArray reply;
    reply.append(char(slave));
    reply.append(char(0x03));
    reply.append(char(2 * count));
    for (quint16 i = 0; i < count; ++i) {
        const quint16 w = regs.value(quint16(start + i), 0);
        reply.append(char(w >> 8));
        reply.append(char(w & 0xFF));
    }
    return modbuspeers::WithCrc(reply);
}

// How the scripted device behaves.
struct Behaviour {
    int answerFirst = -1; // answer this many requests, then stay silent (-1: all)
    int delayMs = 0;      // wait before each answer
};

inline modbuspeers::Script Serve(const Registers &regs, Behaviour behaviour = {})
{
    return [regs, behaviour](const QByteArray &request, int index) {
        if (behaviour.answerFirst >= 0 && index >= behaviour.answerFirst)
            return modbuspeers::ScriptedReply{};
        return modbuspeers::ScriptedReply{Answer(request, regs), behaviour.delayMs};
    };
}

// A 4179B behind a 4511 that takes writes (function 16).
struct TWritableDevice {
    ~TWritableDevice()
    {
        if (lineFd >= 0)
            ::close(lineFd);
    }
    std::mutex lock;
    Registers regs = Pr4179B();
    int answerFirst = -1;      // answer this many requests, then stay silent (-1: all)
    int delayMs = 0;           // wait before each answer
    int storeInstead = -1;     // a write stores this value instead of the one asked
    bool takeWrites = true;    // false: a write is neither stored nor answered
    int silentAfterWrite = 0;  // requests left unanswered after an answered write
    int writes = 0;            // write requests received
    // With the program's end of the line open here (OpenLine), only requests
    // sent at `rate` are answered, and a written baud-rate code (4511
    // register 3001) changes the rate once the write is answered: a device
    // at another rate hears nothing.
    int lineFd = -1;
    speed_t rate = B19200;
    int silentLeft = 0;
};

// The 4511's communication registers, at 19200 8N1 and slave 1.
inline void Put4511(Registers &regs)
{
    regs[3000] = 1; // MODBUS on
    regs[3001] = 3; // 19200
    regs[3003] = 0; // no parity
    regs[3004] = 0; // one stop bit
    regs[3005] = 1; // slave 1
}

inline bool OpenLine(TWritableDevice &device, const QString &path)
{
    device.lineFd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    return device.lineFd >= 0;
}

inline modbuspeers::Script ServeWritable(std::shared_ptr<TWritableDevice> device)
{
    return [device](const QByteArray &request, int index) {
        std::lock_guard<std::mutex> guard(device->lock);
        if (device->answerFirst >= 0 && index >= device->answerFirst)
            return modbuspeers::ScriptedReply{};
        if (device->lineFd >= 0) {
            termios t{};
            if (::tcgetattr(device->lineFd, &t) != 0 || ::cfgetospeed(&t) != device->rate)
                return modbuspeers::ScriptedReply{};
        }
        if (device->silentLeft > 0) {
            --device->silentLeft;
            return modbuspeers::ScriptedReply{};
        }
        if (quint8(request.at(1)) != 0x10)
            return modbuspeers::ScriptedReply{Answer(request, device->regs), device->delayMs};
        ++device->writes;
        if (!device->takeWrites)
            return modbuspeers::ScriptedReply{};
        const quint16 start = quint16((quint8(request.at(2)) << 8) | quint8(request.at(3)));
        const quint16 count = quint16((quint8(request.at(4)) << 8) | quint8(request.at(5)));
        for (quint16 i = 0; i < count; ++i) {
            const quint16 w = quint16((quint8(request.at(7 + 2 * i)) << 8) | quint8(request.at(8 + 2 * i)));
            device->regs[quint16(start + i)] = device->storeInstead >= 0 ? quint16(device->storeInstead) : w;
        }
        static const speed_t rates[] = {B2400, B4800, B9600, B19200, B38400, B57600, B115200};
        const quint16 code = device->regs.value(3001);
        if (start <= 3001 && start + count > 3001 && code <= 6)
            device->rate = rates[code];
        device->silentLeft = device->silentAfterWrite;
        return modbuspeers::ScriptedReply{modbuspeers::WithCrc(request.left(6)), device->delayMs};
    };
}

// The shipped help of the 4179B with the 4511's communication registers
// added, written to `path`.
inline bool WriteHelpWith4511(const QString &path)
{
    QFile shipped(PRDataFilePath(QStringLiteral("register-help.json")));
    if (!shipped.open(QIODevice::ReadOnly))
        return false;
    QJsonObject root = QJsonDocument::fromJson(shipped.readAll()).object();
    QJsonObject models = root.value(QStringLiteral("models")).toObject();
    QJsonObject model = models.value(QStringLiteral("4179B")).toObject();
    QJsonArray registers = model.value(QStringLiteral("registers")).toArray();
    const auto add = [&](int address, const char *name, const char *values) {
        registers.append(QJsonObject{{QStringLiteral("name"), QString::fromLatin1(name)},
                                     {QStringLiteral("section"), QStringLiteral("4511")},
                                     {QStringLiteral("address"), address},
                                     {QStringLiteral("size"), 1},
                                     {QStringLiteral("type"), QStringLiteral("UNSIGNED INTEGER")},
                                     {QStringLiteral("values"), QString::fromLatin1(values)},
                                     {QStringLiteral("access"), QStringLiteral("R/W")}});
    };
    add(3000, "MODBUS ENABLE", "Disabled = 0\nEnabled = 1");
    add(3001, "BAUD RATE", "2400 = 0\n4800 = 1\n9600 = 2\n19200 = 3\n38400 = 4\n57600 = 5\n115200 = 6");
    // Not "None = 0" first: a values text beginning with "NONE" marks a
    // register absent.
    add(3003, "PARITY", "No parity = 0\nEven = 1\nOdd = 2");
    add(3004, "STOP BITS", "One stop bit = 0\nTwo stop bits = 1");
    add(3005, "SLAVE ADDRESS", "Range: 1..247");
    model.insert(QStringLiteral("registers"), registers);
    models.insert(QStringLiteral("4179B"), model);
    root.insert(QStringLiteral("models"), models);
    QFile out(path);
    return out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(QJsonDocument(root).toJson()) > 0;
}

// The registers as a file for kelvanta_modbus_slave --regs-file.
inline bool WriteRegisterFile(const QString &path, const Registers &regs)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    for (auto it = regs.constBegin(); it != regs.constEnd(); ++it)
        f.write(QByteArray::number(it.key()) + "=" + QByteArray::number(it.value()) + "\n");
    return true;
}

// A 4179B device on `port` as the tests store it: no parity, since a
// pseudo-terminal carries none.
inline TPRNetworkDevice Device(const QString &port)
{
    TPRNetworkDevice d;
    d.Model = QStringLiteral("4179B");
    d.Name = QStringLiteral("Tank pressure");
    d.Port = port;
    d.Parity = QStringLiteral("None");
    d.SlaveAddress = 1;
    d.BaudRate = 19200;
    d.DataBits = 8;
    d.StopBits = 1;
    d.Active = true;
    return d;
}

} // namespace prpeer
