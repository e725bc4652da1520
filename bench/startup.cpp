// Start-up at site scale: the real program, started as a process on a copy
// of its folder, from the process start to its first reading (the first
// history row of its first indicator, which stores every reading), for 10,
// 1000 and 10,000 TCP indicators on a local libmodbus slave, on a site that
// has run before (its caption rows and history tables exist). The mandatory
// update check is answered at once by a local server ("up to date"). Each
// count starts a few times; the medians are compared.
// Usage: bench_startup [runs] [counts...]   (defaults 3; 10 1000 10000)
#include "BenchSite.h"
#include "BenchSlave.h"
#include "UnitHistory.h"
#include "functions4all.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

bool CopyFolder(const QString &from, const QString &to)
{
    QDir().mkpath(to);
    for (const QFileInfo &fi : QDir(from).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString target = QDir(to).filePath(fi.fileName());
        if (fi.isDir() ? !CopyFolder(fi.filePath(), target) : !QFile::copy(fi.filePath(), target))
            return false;
    }
    return true;
}

// The update server: "latest.json" of an old version, answered at once.
class TUpdateServer : public QTcpServer {
public:
    TUpdateServer()
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, s, [s] {
                    if (!s->readAll().contains("\r\n\r\n"))
                        return;
                    const QByteArray body =
                        "{\"version\":\"0.0.1\",\"packages\":{\"update\":{\"url\":\"http://127.0.0.1/u.zip\","
                        "\"sha256\":\"0000000000000000000000000000000000000000000000000000000000000000\","
                        "\"bytes\":1}}}";
                    s->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n"
                             "Content-Length: "
                             + QByteArray::number(body.size()) + "\r\n\r\n" + body);
                    s->disconnectFromHost();
                });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
};

// The bench site, the update server's address, and storage of every
// reading for the first indicator.
bool MakeSite(int count, int slavePort, int updatePort, QString &firstId)
{
    if (!benchsite::MakeSite(count, slavePort))
        return false;
    ReadUpdateUrl(); // adds the column
    DbExec(QStringLiteral("UPDATE `ini` SET `update-url`=")
           + SqlQuote(QStringLiteral("http://127.0.0.1:%1/").arg(updatePort)));
    dasa rows;
    DbSelect(rows, QStringLiteral("SELECT MIN(`id`) FROM `indicator`"));
    firstId = TableCell(rows, 0, 0);
    SetHistoryConfig(firstId, true, 1);
    // A site that has run before: its caption rows and history tables
    // exist. (Creating ten thousand tables is a first start's one-off cost,
    // and SQLite's own: each new table costs in proportion to the tables
    // already there.)
    EnsureIndicatorColumns();
    EnsureAllHistoryTables();
    CloseThreadDatabaseConnections();
    return true;
}

// Rows in a history table, read without disturbing the writer.
long long HistoryRows(const QByteArray &file, const QByteArray &table)
{
    sqlite3 *db = nullptr;
    long long n = 0;
    if (sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *stmt = nullptr;
        const QByteArray sql = "SELECT COUNT(*) FROM `" + table + "`";
        if (sqlite3_prepare_v2(db, sql.constData(), -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
            n = sqlite3_column_int64(stmt, 0);
        sqlite3_finalize(stmt);
    }
    sqlite3_close_v2(db);
    return n;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Seconds from the process start to the first stored reading; < 0 on failure.
double StartOnce(int count, int slavePort, int updatePort)
{
    const QString bin = QCoreApplication::applicationDirPath();
    QTemporaryDir folder(bin + QStringLiteral("/bench-startup-XXXXXX"));
    QTemporaryDir runtime;
    if (!folder.isValid() || !runtime.isValid())
        return -1;
    const QString program = folder.filePath(QStringLiteral("BRILOKelvanta"));
    QString shipped = QStringLiteral(KELVANTA_SHIPPED_DB);
    if (!QFile::copy(bin + QStringLiteral("/BRILOKelvanta"), program)
        || !QFile::copy(shipped, folder.filePath(kAppDatabase)) || !CopyFolder(bin + QStringLiteral("/languages"), folder.filePath(QStringLiteral("languages")))
        || !CopyFolder(bin + QStringLiteral("/img"), folder.filePath(QStringLiteral("img")))) {
        std::fprintf(stderr, "needs BRILOKelvanta, languages/, img/ and the shipped database beside the bench\n");
        return -1;
    }
    QFile::setPermissions(folder.filePath(kAppDatabase), QFile::ReadOwner | QFile::WriteOwner);
    const QString previous = QDir::currentPath();
    QDir::setCurrent(folder.path());
    QString firstId;
    const bool made = MakeSite(count, slavePort, updatePort, firstId);
    QDir::setCurrent(previous);
    if (!made)
        return -1;
    const QByteArray history = QFile::encodeName(folder.filePath(kHistoryDatabase));
    const QByteArray table = HistoryTableName(firstId).toUtf8();

    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(QDir::tempPath());
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer clock;
    clock.start();
    p.start(program, {});
    if (!p.waitForStarted(10000))
        return -1;
    double seconds = -1;
    while (clock.elapsed() < 300000 && p.state() == QProcess::Running) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        if (HistoryRows(history, table) > 0) {
            seconds = double(clock.nsecsElapsed()) / 1e9;
            break;
        }
        QThread::msleep(2);
    }
    p.terminate();
    if (!p.waitForFinished(20000)) {
        p.kill();
        p.waitForFinished(5000);
    }
    return seconds;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    QList<int> counts;
    for (int i = 2; i < argc; ++i)
        counts << std::max(1, std::atoi(argv[i]));
    if (counts.isEmpty())
        counts = {10, 1000, 10000};

    benchslave::Slave slave;
    if (!slave.Start())
        return 1;
    TUpdateServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 1;
    std::printf("process start to first reading (medians of %d starts; includes the update check's "
                "up-to-date pause and one full read cycle)\n",
                runs);
    QList<double> medians;
    for (int count : counts) {
        std::vector<double> times;
        for (int r = 0; r < runs; ++r) {
            const double s = StartOnce(count, slave.Port(), server.serverPort());
            if (s < 0) {
                std::fprintf(stderr, "start with %d indicators failed\n", count);
                slave.Stop();
                return 1;
            }
            times.push_back(s);
        }
        medians << Median(times);
        std::printf("%8d indicators: %8.3f s  (runs:", count, medians.last());
        for (double t : times)
            std::printf(" %.3f", t);
        std::printf(")\n");
        std::fflush(stdout);
    }
    slave.Stop();
    for (int i = 1; i < counts.size(); ++i)
        std::printf("ratio %d / %d indicators: %.2f\n", counts.at(i), counts.at(i - 1),
                    medians.at(i - 1) > 0 ? medians.at(i) / medians.at(i - 1) : 0.0);
    std::printf("goals: 1000 within 2x of 10, 10000 within 4x of 1000\n");
    return 0;
}
