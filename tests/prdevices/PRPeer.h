#pragma once
// A PR 4179B stand-in for the PR tests: its holding registers as the map
// lists them, served over a socat pseudo-terminal pair by the scripted RTU
// peer (which can also fall silent or answer late), or written as a register
// file for the libmodbus slave.
#include "../peers/ModbusPeers.h"
#include "UnitPRNetwork.h"

#include <QFile>
#include <QMap>
#include <QString>

#include <atomic>
#include <cstring>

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
