#include "../peers/ModbusPeers.h"
#include "TestSupport.h"
#include "UnitIndicatorValue.h"
#include "UnitModbusRead.h"
#include "UnitReadCycle.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QLocale>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

namespace {

dsa Config(const QString &active, const QString &type, const QString &name = QString())
{
    // device, start, count, format, active, slave, type, ip/plan, port, name,
    // baud, data bits, parity, stop bits, soft flow, hard flow
    return {QStringLiteral("1"), QStringLiteral("100"), QStringLiteral("2"), QStringLiteral("FLOAT"),
            active, QStringLiteral("7"), type, QStringLiteral("10.0.0.5"), QStringLiteral("502"), name,
            QStringLiteral("9600"), QStringLiteral("8"), QStringLiteral("N"), QStringLiteral("1"),
            QStringLiteral("0"), QStringLiteral("0")};
}

struct Recorder {
    QObject context;
    QStringList statuses;
    dasa published;
    QString finalStatus;
    int publishCount = 0;
    QList<Qt::HANDLE> statusThreads;

    TReadCycleHost Host()
    {
        TReadCycleHost h;
        h.context = &context;
        h.showStatus = [this](const QString &s) {
            statuses << s;
            statusThreads << QThread::currentThreadId();
        };
        h.publishResults = [this](const dasa &r, const QString &s) {
            published = r;
            finalStatus = s;
            ++publishCount;
        };
        h.readTcp = [](int) { return dsa{QStringLiteral("12.5 bar"), QStringLiteral("41.7")}; };
        h.readRtu = [](int) { return dsa{QStringLiteral("Read Error"), QStringLiteral("0")}; };
        h.readPlan = [](int) { return dsa{QStringLiteral("Plan error: missing plan id"), QStringLiteral("0")}; };
        return h;
    }
};

// Serves the worker's calls until the cycle has ended (10 s at most).
void WaitForCycleEnd()
{
    QElapsedTimer t;
    t.start();
    while (ThreadRunning && t.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_FALSE(ThreadRunning);
    QCoreApplication::processEvents();
}

void RunCycle(const dasa &configs, Recorder &rec)
{
    QString error;
    ASSERT_TRUE(StartReadCycle(configs, rec.Host(), error)) << error.toStdString();
    WaitForCycleEnd();
}

} // namespace

TEST(ReadCycle, WalksIndicatorsAndPublishesOnHostThread)
{
    Recorder rec;
    dasa configs;
    configs << Config(QStringLiteral("1"), QStringLiteral("Modbus TCP"), QStringLiteral("Tank 1"))
            << Config(QStringLiteral("0"), QStringLiteral("Modbus TCP"))
            << Config(QStringLiteral("1"), QStringLiteral("Modbus RTU"))
            << Config(QStringLiteral("1"), QStringLiteral("Calculation Plan"))
            << Config(QStringLiteral("1"), QStringLiteral("Modbus ASCII"));
    dsa shortRow = Config(QStringLiteral("1"), QStringLiteral("Modbus TCP"));
    shortRow.removeLast();
    configs << shortRow;
    RunCycle(configs, rec);

    ASSERT_EQ(rec.publishCount, 1);
    ASSERT_EQ(rec.published.size(), 6);
    EXPECT_EQ(rec.published[0], (dsa{"12.5 bar", "41.7"}));
    EXPECT_EQ(rec.published[1], (dsa{"Not active", "0"}));
    EXPECT_EQ(rec.published[2], (dsa{"Read Error", "0"}));
    EXPECT_EQ(rec.published[3], (dsa{"Plan error: missing plan id", "0"}));
    EXPECT_EQ(rec.published[4], (dsa{"Unsupported communication", "0"}));
    EXPECT_EQ(rec.published[5], (dsa{"Read Error", "0"}));

    // The lines of the cycle, in order; the host is shown the latest one
    // whenever it gets to it, so it may skip some but never goes back, and
    // the last one always reaches it.
    const QStringList lines{
        "Modbus starting | 6 indicators",
        "Modbus 1/6 | READ | Tank 1 | TCP | 10.0.0.5:502 | reg 100 x2 | FLOAT",
        "Modbus 1/6 | OK | Tank 1 | TCP | 10.0.0.5:502 | reg 100 x2 | FLOAT | 12.5 bar",
        "Modbus 2/6 | SKIP | indicator 2 | TCP | 10.0.0.5:502 | reg 100 x2 | FLOAT | Not active",
        "Modbus 3/6 | READ | indicator 3 | RTU | 502 | slave 7 | reg 100 x2 | FLOAT",
        "Modbus 3/6 | ERROR | indicator 3 | RTU | 502 | slave 7 | reg 100 x2 | FLOAT | Read Error",
        "Modbus 4/6 | READ | indicator 4 | PLAN | id 10.0.0.5",
        "Modbus 4/6 | OK | indicator 4 | PLAN | id 10.0.0.5 | Plan error: missing plan id",
        "Modbus 5/6 | READ | indicator 5 | Modbus ASCII",
        "Modbus 5/6 | ERROR | indicator 5 | Modbus ASCII | Unsupported communication",
        "Modbus 6/6 | ERROR | indicator 6 | missing config | missing config",
    };
    ASSERT_FALSE(rec.statuses.isEmpty());
    int last = -1;
    for (const QString &s : rec.statuses) {
        const int at = lines.indexOf(s);
        EXPECT_GT(at, last) << s.toStdString();
        last = std::max(last, at);
    }
    EXPECT_EQ(rec.statuses.last(), lines.last());
    EXPECT_TRUE(rec.finalStatus.startsWith("Modbus idle | last cycle "));
    EXPECT_TRUE(rec.finalStatus.endsWith(" | 6 indicators"));
    for (Qt::HANDLE h : rec.statusThreads)
        EXPECT_EQ(h, QThread::currentThreadId());
}

TEST(ReadCycle, ResponsiveHostSeesEachIndicatorsLine)
{
    // Each read waits until the host has shown its READ line: with a host
    // that is free, every indicator's line reaches it.
    Recorder rec;
    TReadCycleHost host = rec.Host();
    dasa configs;
    for (int i = 0; i < 4; ++i)
        configs << Config(QStringLiteral("1"), QStringLiteral("Modbus TCP"), QStringLiteral("T%1").arg(i));
    std::atomic<int> seen{-1};
    host.showStatus = [&](const QString &s) {
        rec.statuses << s;
        for (int i = 0; i < configs.size(); ++i)
            if (s == TMyThread::FormatCycleStatus(configs, i, QStringLiteral("READ"), QString()))
                seen = i;
    };
    host.readTcp = [&](int i) {
        QElapsedTimer t;
        t.start();
        while (seen.load() < i && t.elapsed() < 5000)
            QThread::msleep(1);
        return dsa{seen.load() == i ? QStringLiteral("1 bar") : QStringLiteral("line not shown"), QStringLiteral("1")};
    };
    QString error;
    ASSERT_TRUE(StartReadCycle(configs, host, error));
    WaitForCycleEnd();
    for (const dsa &r : rec.published)
        EXPECT_EQ(r.value(0), QStringLiteral("1 bar"));
    EXPECT_EQ(rec.statuses.last(), TMyThread::FormatCycleStatus(configs, 3, QStringLiteral("OK"), QStringLiteral("1 bar")));
}

TEST(ReadCycle, NoIndicatorsStillPublishes)
{
    Recorder rec;
    RunCycle({}, rec);
    EXPECT_EQ(rec.statuses.first(), QStringLiteral("Modbus starting | 0 indicators"));
    EXPECT_EQ(rec.publishCount, 1);
    EXPECT_TRUE(rec.published.isEmpty());
    EXPECT_TRUE(rec.finalStatus.endsWith(" | 0 indicators"));
}

TEST(ReadCycle, ReaderFailureEndsCycleButPublishesWhatWasRead)
{
    Recorder rec;
    TReadCycleHost host = rec.Host();
    dasa configs;
    configs << Config("1", "Modbus TCP") << Config("1", "Modbus RTU") << Config("1", "Modbus TCP");
    host.readRtu = [](int) -> dsa { throw std::runtime_error("table cell is not a number"); };
    QString error;
    ASSERT_TRUE(StartReadCycle(configs, host, error));
    WaitForCycleEnd();
    EXPECT_EQ(rec.finalStatus, QStringLiteral("Read cycle failed: table cell is not a number"));
    ASSERT_EQ(rec.published.size(), 3);
    EXPECT_EQ(rec.published[0].value(0), QStringLiteral("12.5 bar"));
    EXPECT_TRUE(rec.published[2].isEmpty());
}

TEST(ReadCycle, SecondStartWhileRunningDoesNothing)
{
    Recorder rec;
    TReadCycleHost host = rec.Host();
    std::atomic<int> reads{0};
    host.readTcp = [&](int) {
        ++reads;
        QThread::msleep(200);
        return dsa{"1", "1"};
    };
    QString error;
    dasa configs{Config("1", "Modbus TCP")};
    ASSERT_TRUE(StartReadCycle(configs, host, error));
    ASSERT_TRUE(StartReadCycle(configs, host, error));
    WaitForCycleEnd();
    EXPECT_EQ(reads.load(), 1);
    EXPECT_EQ(rec.publishCount, 1);
}

// The cycle ends with its publication, on the host's thread: a host that
// sleeps until its next event sees the end as soon as it has the results,
// cycle after cycle (not only when some later event wakes it).
TEST(ReadCycle, EndsWithItsPublicationOnTheHostThread)
{
    Recorder rec;
    TReadCycleHost host = rec.Host();
    bool published = false;
    host.publishResults = [&](const dasa &r, const QString &) {
        rec.published = r;
        published = true;
    };
    // Keeps the loop below from sleeping for ever should nothing come.
    QTimer heartbeat;
    heartbeat.start(100);
    const dasa configs{Config("1", "Modbus TCP")};
    for (int cycle = 0; cycle < 3000; ++cycle) {
        published = false;
        QString error;
        ASSERT_TRUE(StartReadCycle(configs, host, error));
        QElapsedTimer bound;
        bound.start();
        while (!published && bound.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        ASSERT_TRUE(published) << cycle;
        ASSERT_FALSE(ThreadRunning) << cycle;
        EXPECT_EQ(rec.published.value(0).value(0), QStringLiteral("12.5 bar"));
    }
}

// One device that accepts the connection and never answers, one that
// answers: the silent one costs one time-out per cycle however many of its
// indicators there are, the healthy one updates every cycle, and the exit
// waits no longer than that one time-out.
TEST(ReadCycle, SilentDeviceCostsOneTimeoutPerCycle)
{
    using namespace modbuspeers;
    // Asked three times it would cost 6 s; once, 2 s and what a busy
    // machine adds.
    constexpr int kTimeout = 2000;
    ScopedValue<std::atomic<int>> t(TcpTimeoutMs, kTimeout);
    ScriptedTcpPeer silent([](const QByteArray &, int) { return ScriptedReply{}; });
    SlaveProcess healthy;
    QString error;
    ASSERT_TRUE(healthy.startTcp({QStringLiteral("--regs"), QStringLiteral("0=11,1=12,2=13")}, error))
        << error.toStdString();
    auto tcp = [](quint16 port, int reg) {
        dsa c = Config(QStringLiteral("1"), QStringLiteral("Modbus TCP"));
        c[1] = QString::number(reg);
        c[2] = QStringLiteral("1");
        c[7] = QStringLiteral("127.0.0.1");
        c[8] = QString::number(port);
        return c;
    };
    dasa configs;
    for (int reg = 0; reg < 3; ++reg)
        configs << tcp(silent.port(), reg) << tcp(healthy.port(), reg);
    Recorder rec;
    TReadCycleHost host = rec.Host();
    host.readTcp = [&configs](int i) {
        QString text;
        ReadModbusTcp(text, configs[i][7], quint16(configs[i][8].toUInt()), quint16(configs[i][1].toUInt()), 1,
                      QStringLiteral("UNSIGNED INTEGER"));
        return dsa{text, QStringLiteral("0")};
    };
    for (int cycle = 1; cycle <= 3; ++cycle) {
        QElapsedTimer clock;
        clock.start();
        ASSERT_TRUE(StartReadCycle(configs, host, error));
        WaitForCycleEnd();
        EXPECT_LT(clock.elapsed(), kTimeout * 5 / 2) << cycle;
        ASSERT_EQ(rec.published.size(), 6);
        for (int reg = 0; reg < 3; ++reg) {
            EXPECT_EQ(rec.published[2 * reg][0], QStringLiteral("Read Error")) << cycle;
            EXPECT_EQ(rec.published[2 * reg + 1][0], QString::number(11 + reg)) << cycle;
        }
        EXPECT_EQ(silent.connections(), cycle);
    }
    // The exit waits for the running cycle (serving its calls meanwhile):
    // that is over within the one time-out.
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(StartReadCycle(configs, host, error));
    WaitForCycleEnd();
    EXPECT_LT(clock.elapsed(), kTimeout * 5 / 2);
    EXPECT_TRUE(JoinReadCycleThread(5000));
}

// One worker serves cycle after cycle, and the PR scaling rows it keeps
// between cycles follow a change to their table.
class ReadCycleDb : public testsupport::ShippedDbTest {};

TEST_F(ReadCycleDb, OneWorkerForAllCyclesAndScalingFollowsItsTable)
{
    EnsurePrDisplaySources();
    QString error;
    ASSERT_TRUE(DbExecBatch({QStringLiteral("INSERT INTO net(id,type) VALUES(5,'PR 4116')"),
                             QStringLiteral("INSERT INTO registers(id,deviceId,startAddress,dataFormat) "
                                            "VALUES(11,'5','100','INTEGER')"),
                             QStringLiteral("INSERT INTO pr_display_sources(registry_id,model,channel,address,"
                                            "data_format,factor,offset,mask) VALUES(11,'4116',1,100,'INTEGER',2,0,0)")},
                            error))
        << error.toStdString();
    Recorder rec;
    TReadCycleHost host = rec.Host();
    QList<Qt::HANDLE> workers;
    host.readTcp = [&workers](int) {
        workers << QThread::currentThreadId();
        double scaled = 0;
        const bool ok = ApplyPrDisplayScaling(QStringLiteral("11"), 10, scaled);
        return dsa{ok ? QString::number(scaled) : QStringLiteral("Read Error"), QStringLiteral("0")};
    };
    const dasa configs{Config(QStringLiteral("1"), QStringLiteral("Modbus TCP"))};
    auto cycle = [&] {
        ASSERT_TRUE(StartReadCycle(configs, host, error)) << error.toStdString();
        WaitForCycleEnd();
    };
    cycle();
    EXPECT_EQ(rec.published.value(0).value(0), QStringLiteral("20"));
    cycle();
    EXPECT_EQ(rec.published.value(0).value(0), QStringLiteral("20"));
    ASSERT_TRUE(DbTryExec(QStringLiteral("UPDATE pr_display_sources SET factor=3 WHERE registry_id=11"), error));
    cycle();
    EXPECT_EQ(rec.published.value(0).value(0), QStringLiteral("30"));
    ASSERT_TRUE(DbTryExec(QStringLiteral("DELETE FROM pr_display_sources"), error));
    cycle();
    EXPECT_EQ(rec.published.value(0).value(0), QStringLiteral("10"));
    ASSERT_EQ(workers.size(), 4);
    for (Qt::HANDLE h : workers) {
        EXPECT_EQ(h, workers.first());
        EXPECT_NE(h, QThread::currentThreadId());
    }
    // Ended on request; the next cycle gets a worker of its own.
    EXPECT_TRUE(JoinReadCycleThread(5000));
    cycle();
    EXPECT_EQ(rec.publishCount, 5);
    EXPECT_TRUE(JoinReadCycleThread(5000));
}

TEST(ReadCycle, TimeStampLeavesOutMidnight)
{
    const QDateTime midnight(QDate(2026, 3, 1), QTime(0, 0));
    const QDateTime later(QDate(2026, 3, 1), QTime(13, 5, 9));
    EXPECT_FALSE(CycleTimeStamp(midnight).contains(':'));
    EXPECT_TRUE(CycleTimeStamp(later).contains("13:05:09"));
    // The system's own date and time format, and no zone name after the time.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(CycleTimeStamp(later), QStringLiteral("01.03.26 13:05:09"));
    EXPECT_EQ(CycleTimeStamp(midnight), QStringLiteral("01.03.26"));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const QString us = CycleTimeStamp(later);
    QLocale::setDefault(QLocale::c());
    EXPECT_TRUE(us.startsWith(QStringLiteral("3/1/26 1:05:09"))) << us.toStdString();
    EXPECT_TRUE(us.endsWith(QStringLiteral("PM"))) << us.toStdString();
}
