// The history window at a large site: the real main window in this process
// reading its TCP indicators on its own timer (a local libmodbus slave), the
// history window opened, one indicator's settings saved, the window closed.
// Measured with an event-loop ping (a 10 ms timer on the main thread that
// records the gaps between its ticks): the longest gap while the window is
// open, and for comparison the longest in the seconds before it opened; the
// time the opening, the save and the close held the main thread; and the
// time from the opening until every row count is shown.
// - restart: every history table made, a few of them of a million rows, the
//   rest of a few rows;
// - first start: only the large tables made; the start's maker makes the
//   others while the window is opened 12 s after the start, with a thread
//   beside it writing 64 MiB and syncing it, again and again.
// The save is made two seconds after the opening, while counts may still be
// pending. Storage is on for one indicator in a hundred.
// The program's layout service and interface language are started as the
// program starts them: the service's passes over the window are part of
// what holds the main thread.
// Usage: bench_history_window [runs] [indicators] [restart|first|both]
//        (defaults: 3; 10000; both)
#include "BenchDiskWriter.h"
#include "BenchEventLoop.h"
#include "BenchShippedDb.h"
#include "BenchSite.h"
#include "BenchSlave.h"
#include "BenchStats.h"
#include "Unit1.h"
#include "UnitHistory.h"
#include "UnitUiLanguage.h"
#include "UnitUiLayout.h"
#include "UnitUiTheme.h"
#include "functions4all.h"
#include "unitIstoric.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include <unistd.h>

namespace {

using benchstats::Percentile;

constexpr int kStoredEvery = 100;
constexpr int kBigTables = 3;
constexpr int kBigRows = 1000000;
constexpr int kSmallRows = 3;
constexpr int kOpenAfterSeconds = 12;
constexpr int kSaveAfterSeconds = 2;
constexpr int kCountsCapSeconds = 900;
constexpr int kPingMs = 10;

// The longest gap between the ticks of a timer on the main thread since the
// last Reset.
class TPing {
public:
    TPing()
    {
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
        clock_.start();
    }
    void Start()
    {
        Reset();
        timer_.start(kPingMs);
    }
    void Stop() { timer_.stop(); }
    void Reset()
    {
        last_ = clock_.nsecsElapsed();
        longestMs_ = 0;
    }
    // Counts the time since the last tick too (a stall still under way).
    double LongestMs()
    {
        Tick();
        return longestMs_;
    }

private:
    void Tick()
    {
        const qint64 now = clock_.nsecsElapsed();
        longestMs_ = std::max(longestMs_, double(now - last_) / 1e6);
        last_ = now;
    }
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    double longestMs_ = 0;
};

class TAlwaysYes final : public IUserPrompter {
public:
    bool AskYesNo(const QString &, const QString &) override { return true; }
    void ShowMessage(const QString &text) override { std::fprintf(stderr, "message: %s\n", qPrintable(text)); }
};

bool RunUntil(const std::function<bool()> &done, qint64 ms)
{
    return benchloop::RunUntil(done, ms, 50);
}

bool Exec(const QStringList &statements)
{
    QString error;
    if (DbExecBatchFile(kHistoryDatabase, statements, error))
        return true;
    std::fprintf(stderr, "cannot make the history file: %s\n", qPrintable(error));
    return false;
}

// The history files of both kinds, made once in the current folder (a site
// of `count` indicators with ids 1..count) and kept in `keep`.
bool MakeHistoryFiles(int count, const QTemporaryDir &keep)
{
    EnsureHistoryConfig();
    QStringList statements;
    for (int id = 1; id <= count; ++id) {
        const bool big = id <= kBigTables;
        if (!big && id % kStoredEvery != 0)
            continue;
        statements << QStringLiteral("INSERT INTO `istoric_config`(`indicator_id`,`table_name`,`enabled`,"
                                     "`sample_interval_min`) VALUES('%1','istoric-%1',1,1)")
                          .arg(id);
    }
    for (int id = 1; id <= kBigTables; ++id)
        statements << QStringLiteral("CREATE TABLE `istoric-%1` ").arg(id) + HistoryTableColumnsSql()
                   << QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<%1) "
                                     "INSERT INTO `istoric-%2`(`data`,`ora`,`titlu_indicator`,`produs_masurat`,"
                                     "`valoare_masurata`,`unitate_masura`) SELECT '2026-01-01','00:00:00',"
                                     "'Indicator %2','','1234.5','bar' FROM n")
                              .arg(kBigRows)
                              .arg(id);
    if (!Exec(statements))
        return false;
    CloseThreadDatabaseConnections();
    if (!QFile::copy(kHistoryDatabase, keep.filePath(QStringLiteral("first.db3"))))
        return false;
    EnsureAllHistoryTables();
    statements.clear();
    for (int id = kBigTables + 1; id <= count; ++id)
        for (int r = 0; r < kSmallRows; ++r)
            statements << QStringLiteral("INSERT INTO `istoric-%1`(`data`,`ora`,`valoare_masurata`) "
                                         "VALUES('2026-01-01','00:0%2:00','1.5')")
                              .arg(id)
                              .arg(r);
    if (!Exec(statements))
        return false;
    CloseThreadDatabaseConnections();
    return QFile::copy(kHistoryDatabase, keep.filePath(QStringLiteral("restart.db3")));
}

struct TRun {
    double stallMs = 0;    // longest ping gap from the opening to the close
    double beforeMs = 0;   // longest ping gap in the seconds before the opening
    double openMs = 0;     // the opening's show call
    double saveMs = 0;     // the save's click
    double closeMs = 0;    // the close's click
    double countsSeconds = 0;
    bool countsShown = false;
    bool failed = false;
};

int PendingCounts(const TFormIstoric &window)
{
    const QString counting = TranslateUiText(QStringLiteral("se numara..."));
    int pending = 0;
    for (int r = 0; r < window.GridIndicators->rowCount(); ++r) {
        const QTableWidgetItem *it = window.GridIndicators->item(r, 6);
        pending += it && it->text() == counting ? 1 : 0;
    }
    return pending;
}

TRun RunOnce(bool first, int count, benchslave::Slave &slave, QTemporaryDir &keep)
{
    TRun out;
    QTemporaryDir work;
    const QString previous = QDir::currentPath();
    const auto fail = [&] {
        out.failed = true;
        QDir::setCurrent(previous);
        return out;
    };
    if (!benchshipped::UseShippedCopy(work) || !benchsite::MakeSite(count, slave.Port()))
        return fail();
    dasa ids;
    DbSelect(ids, QStringLiteral("SELECT MIN(`id`), MAX(`id`), COUNT(*) FROM `indicator`"));
    if (TableCell(ids, 0, 0) != QStringLiteral("1") || TableCell(ids, 0, 1) != QString::number(count)) {
        std::fprintf(stderr, "the site's ids are not 1..%d\n", count);
        return fail();
    }
    const QString kind = first ? QStringLiteral("first.db3") : QStringLiteral("restart.db3");
    if (!QFile::exists(keep.filePath(kind)) && !MakeHistoryFiles(count, keep))
        return fail();
    QFile::remove(kHistoryDatabase);
    if (!QFile::copy(keep.filePath(kind), kHistoryDatabase))
        return fail();
    QFile::setPermissions(kHistoryDatabase, QFile::ReadOwner | QFile::WriteOwner);
    CloseThreadDatabaseConnections();

    QElapsedTimer sinceStart;
    sinceStart.start();
    auto *form = new TForm1;
    Form1 = form;
    form->resize(1600, 1000);
    form->show();
    AutoReadEnabled = true;
    form->ResumeReading();
    TPing ping;
    // The main window's own start is not counted.
    RunUntil([] { return false; }, 2000);
    ping.Start();
    RunUntil([] { return false; }, std::max<qint64>(0, kOpenAfterSeconds * 1000 - sinceStart.elapsed()));
    out.beforeMs = ping.LongestMs();
    ping.Reset();

    TAlwaysYes yes;
    SetUserPrompter(&yes);
    QElapsedTimer step;
    step.start();
    auto *window = new TFormIstoric;
    window->resize(1400, 900);
    window->show();
    out.openMs = double(step.nsecsElapsed()) / 1e6;
    QElapsedTimer counting;
    counting.start();
    // When the last count came, looked for every 50 ms from the opening on.
    QTimer countsLook;
    QObject::connect(&countsLook, &QTimer::timeout, [&] {
        if (PendingCounts(*window) == 0) {
            out.countsSeconds = double(counting.nsecsElapsed()) / 1e9;
            out.countsShown = true;
            countsLook.stop();
        }
    });
    countsLook.start(50);
    RunUntil([] { return false; }, kSaveAfterSeconds * 1000);
    const int row = count / 2 + 7;
    window->GridIndicators->setCurrentCell(std::min(row, window->GridIndicators->rowCount() - 1), 0);
    window->CheckEnabled->setChecked(!window->CheckEnabled->isChecked());
    window->SpinRate->setValue(2);
    step.restart();
    window->ButtonSaveSettings->click();
    out.saveMs = double(step.nsecsElapsed()) / 1e6;
    RunUntil([&] { return out.countsShown; }, qint64(kCountsCapSeconds) * 1000);
    countsLook.stop();
    if (!out.countsShown)
        out.countsSeconds = double(counting.nsecsElapsed()) / 1e9;
    step.restart();
    window->ButtonClose->click();
    delete window;
    out.closeMs = double(step.nsecsElapsed()) / 1e6;
    out.stallMs = ping.LongestMs();
    ping.Stop();
    SetUserPrompter(nullptr);

    form->Timer1->stop();
    while (ThreadRunning)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    delete form;
    Form1 = nullptr;
    StopMakingHistoryTables(120000);
    WaitForHistoryTables(120000);
    CloseThreadDatabaseConnections();
    QDir::setCurrent(previous);
    return out;
}

void Print(const char *kind, const std::vector<TRun> &runs)
{
    std::vector<double> stall, before, open, save, close, counts;
    int shown = 0;
    for (const TRun &r : runs) {
        stall.push_back(r.stallMs);
        before.push_back(r.beforeMs);
        open.push_back(r.openMs);
        save.push_back(r.saveMs);
        close.push_back(r.closeMs);
        counts.push_back(r.countsSeconds);
        shown += r.countsShown ? 1 : 0;
    }
    std::printf("  %-12s longest stall p50 %6.0f max %6.0f ms (before opening: max %5.0f ms)  open p50 %5.0f max %5.0f "
                "ms  save p50 %5.0f max %5.0f ms  close max %4.0f ms  every count shown p50 %6.1f max %6.1f s (%d of "
                "%zu runs)\n",
                kind, Percentile(stall, 0.5), Percentile(stall, 1.0), Percentile(before, 1.0), Percentile(open, 0.5),
                Percentile(open, 1.0), Percentile(save, 0.5), Percentile(save, 1.0), Percentile(close, 1.0),
                Percentile(counts, 0.5), Percentile(counts, 1.0), shown, runs.size());
    std::printf("    runs (stall ms / counts s):");
    for (const TRun &r : runs)
        std::printf(" %.0f/%.1f", r.stallMs, r.countsSeconds);
    std::printf("\n");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    RegisterUiServices();
    InitUiLanguage(QStringLiteral("en"));
    ApplyTextScaleToApplication(CurrentTextScale());
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const int count = argc > 2 ? std::max(kStoredEvery, std::atoi(argv[2])) : 10000;
    const char *mode = argc > 3 ? argv[3] : "both";
    std::vector<bool> kinds;
    if (std::strcmp(mode, "first") != 0)
        kinds.push_back(false);
    if (std::strcmp(mode, "restart") != 0)
        kinds.push_back(true);
    TcpTimeoutMs = 2000;

    benchslave::Slave slave;
    QTemporaryDir keep;
    if (!slave.Start() || !keep.isValid())
        return 1;
    std::printf("%d indicators (%d tables of %d rows), %d runs of each kind; goal: longest stall at most 500 ms\n",
                count, kBigTables, kBigRows, runs);
    bool ok = true;
    for (const bool first : kinds) {
        benchdisk::TDiskWriter writer(QDir::temp().filePath(QStringLiteral("bench-disk-writer-%1").arg(::getpid())));
        if (first)
            writer.Start();
        std::vector<TRun> done;
        for (int r = 0; r < runs && ok; ++r) {
            const TRun run = RunOnce(first, count, slave, keep);
            ok = !run.failed;
            done.push_back(run);
        }
        writer.Stop();
        Print(first ? "first start" : "restart", done);
    }
    slave.Stop();
    return ok ? 0 : 1;
}
