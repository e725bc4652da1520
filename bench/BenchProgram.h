#pragma once
// The real program started as a process on a copy of its folder, for the
// benchmarks that measure it from outside: the folder, the site made in its
// database, a local update server that answers "up to date" at once, and
// what the benchmark reads of the running process.
#include "BenchSite.h"
#include "UnitHistory.h"
#include "functions4all.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <unistd.h>
#include <vector>

namespace benchprogram {

inline double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

inline bool CopyFolder(const QString &from, const QString &to)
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

// Rows in a history table, read without disturbing the writer through one
// connection kept open: opening the file parses its whole schema, which at
// ten thousand tables takes longer than the reading it looks for.
class THistoryCounter {
public:
    explicit THistoryCounter(QByteArray file) : file_(std::move(file)) {}
    THistoryCounter(const THistoryCounter &) = delete;
    THistoryCounter &operator=(const THistoryCounter &) = delete;
    ~THistoryCounter() { sqlite3_close_v2(db_); }
    // -1 when they could not be counted (no file yet, the writer holding it).
    long long Rows(const QByteArray &table)
    {
        if (!db_ && sqlite3_open_v2(file_.constData(), &db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            sqlite3_close_v2(db_);
            db_ = nullptr;
            return -1;
        }
        long long n = -1;
        sqlite3_stmt *stmt = nullptr;
        const QByteArray sql = "SELECT COUNT(*) FROM `" + table + "`";
        if (sqlite3_prepare_v2(db_, sql.constData(), -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
            n = sqlite3_column_int64(stmt, 0);
        sqlite3_finalize(stmt);
        return n;
    }

private:
    QByteArray file_;
    sqlite3 *db_ = nullptr;
};

// Storage of every reading for the site's first indicator; its id.
inline QString StoreEveryReadingOfFirstIndicator()
{
    dasa rows;
    DbSelect(rows, QStringLiteral("SELECT MIN(`id`) FROM `indicator`"));
    const QString id = TableCell(rows, 0, 0);
    SetHistoryConfig(id, true, 1);
    return id;
}

// CPU seconds (user + system) of a process, or of one of its threads.
inline double CpuSeconds(qint64 pid, qint64 tid = 0)
{
    const QString path = tid ? QStringLiteral("/proc/%1/task/%2/stat").arg(pid).arg(tid)
                             : QStringLiteral("/proc/%1/stat").arg(pid);
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = f.readAll();
    // Fields after the command name, which may hold blanks: state is the
    // third field, utime the 14th and stime the 15th.
    const int close = line.lastIndexOf(')');
    if (close < 0)
        return -1;
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    static const double ticks = double(sysconf(_SC_CLK_TCK));
    return (fields.at(11).toDouble() + fields.at(12).toDouble()) / ticks;
}

// A copy of the program's folder with the site made in its database; the
// program started there with an offscreen display.
class TProgramRun {
public:
    // `makeSite` runs with the copy's folder as the current one; it makes
    // the site (benchsite::MakeSite and whatever the benchmark adds).
    bool Prepare(int updatePort, const std::function<bool()> &makeSite)
    {
        const QString bin = QCoreApplication::applicationDirPath();
        folder_ = std::make_unique<QTemporaryDir>(bin + QStringLiteral("/bench-program-XXXXXX"));
        if (!folder_->isValid() || !runtime_.isValid())
            return false;
        program_ = folder_->filePath(QStringLiteral("BRILOKelvanta"));
        if (!QFile::copy(bin + QStringLiteral("/BRILOKelvanta"), program_)
            || !QFile::copy(QStringLiteral(KELVANTA_SHIPPED_DB), folder_->filePath(kAppDatabase))
            || !CopyFolder(bin + QStringLiteral("/languages"), folder_->filePath(QStringLiteral("languages")))
            || !CopyFolder(bin + QStringLiteral("/img"), folder_->filePath(QStringLiteral("img")))) {
            std::fprintf(stderr, "needs BRILOKelvanta, languages/, img/ and the shipped database beside the bench\n");
            return false;
        }
        QFile::setPermissions(folder_->filePath(kAppDatabase), QFile::ReadOwner | QFile::WriteOwner);
        const QString previous = QDir::currentPath();
        QDir::setCurrent(folder_->path());
        ReadUpdateUrl(); // adds the column
        DbExec(QStringLiteral("UPDATE `ini` SET `update-url`=")
               + SqlQuote(QStringLiteral("http://127.0.0.1:%1/").arg(updatePort)));
        const bool made = makeSite();
        CloseThreadDatabaseConnections();
        QDir::setCurrent(previous);
        return made;
    }
    QString FilePath(const QString &name) const { return folder_->filePath(name); }
    bool Start()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_.path());
        process_.setProcessEnvironment(env);
        process_.setWorkingDirectory(QDir::tempPath());
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(program_, {});
        return process_.waitForStarted(10000);
    }
    bool Running() const { return process_.state() == QProcess::Running; }
    // Waits, with the event loop running, until indicator `id` has a stored
    // reading; false when the program ended or `clock` passed `limitMs`.
    // `seenNs` gets the clock's time of the look that found the reading: the
    // count's own time is left out when the file did not change meanwhile.
    bool WaitForFirstReading(const QString &id, const QElapsedTimer &clock, qint64 limitMs, qint64 *seenNs = nullptr)
    {
        THistoryCounter counter(QFile::encodeName(FilePath(kHistoryDatabase)));
        const QByteArray table = HistoryTableName(id).toUtf8();
        // Asked again only after a commit: each count held a read lock the
        // program's first write had to wait for.
        QString seen;
        while (clock.elapsed() < limitMs && Running()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
            const qint64 lookedAt = clock.nsecsElapsed();
            const QString stamp = DbFileStamp(FilePath(kHistoryDatabase));
            if (stamp.isEmpty() || stamp != seen) {
                const long long rows = counter.Rows(table);
                if (rows > 0) {
                    if (seenNs)
                        *seenNs = !stamp.isEmpty() && DbFileStamp(FilePath(kHistoryDatabase)) == stamp
                                      ? lookedAt
                                      : clock.nsecsElapsed();
                    return true;
                }
                if (rows == 0)
                    seen = stamp;
            }
            QThread::msleep(2);
        }
        return false;
    }
    qint64 Pid() const { return process_.processId(); }
    void Stop()
    {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.terminate();
        if (!process_.waitForFinished(20000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    ~TProgramRun() { Stop(); }

private:
    std::unique_ptr<QTemporaryDir> folder_;
    QTemporaryDir runtime_;
    QString program_;
    QProcess process_;
};

} // namespace benchprogram
