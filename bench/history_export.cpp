// The local CSV export of one indicator's history: rows per second and the
// peak memory of the export itself, for 100 000 and 1 000 000 rows. The
// export reads in pages and writes as it goes, so its memory should not
// grow with the row count.
// Usage: bench_history_export [rows...]   (default: 100000 1000000)
#include "BenchMemory.h"
#include "UnitHistory.h"
#include "UnitHistoryExport.h"
#include "functions4all.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdio>

namespace {

using benchmemory::ResetPeak;
using benchmemory::StatusKb;

// Rows stamped one second apart from 2024-01-01, through one transaction
// (setup, not measured).
void Fill(const QString &table, qint64 rows)
{
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fill"));
        db.setDatabaseName(kHistoryDatabase);
        db.open();
        QSqlQuery q(db);
        q.exec(QStringLiteral("DELETE FROM ") + SqlIdent(table));
        db.transaction();
        q.prepare(QStringLiteral("INSERT INTO ") + SqlIdent(table)
                  + QStringLiteral("(`data`,`ora`,`titlu_indicator`,`produs_masurat`,`valoare_masurata`,"
                                   "`unitate_masura`) VALUES(?,?,?,?,?,?)"));
        const QDateTime start(QDate(2024, 1, 1), QTime(0, 0));
        for (qint64 i = 0; i < rows; ++i) {
            const QDateTime t = start.addSecs(i);
            q.addBindValue(t.toString(QStringLiteral("yyyy-MM-dd")));
            q.addBindValue(t.toString(QStringLiteral("HH:mm:ss")));
            q.addBindValue(QStringLiteral("Tank \"A\" level"));
            q.addBindValue(QStringLiteral("LPG"));
            q.addBindValue(QString::number(double(i % 1000) / 10.0, 'f', 1));
            q.addBindValue(QStringLiteral("m"));
            q.exec();
        }
        db.commit();
        q.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("fill"));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QList<qint64> counts;
    for (int i = 1; i < argc; ++i)
        counts << QByteArray(argv[i]).toLongLong();
    if (counts.isEmpty())
        counts = {100000, 1000000};
    QTemporaryDir dir;
    QDir::setCurrent(dir.path());
    const QString id = QStringLiteral("1");
    EnsureHistoryTable(id);
    const QString table = HistoryTableName(id);
    std::printf("%12s %10s %14s %16s %16s %12s\n", "rows", "seconds", "rows/second", "peak RSS (KiB)",
                "peak growth KiB", "file MiB");
    for (qint64 rows : counts) {
        Fill(table, rows);
        const QString out = dir.filePath(QStringLiteral("export.csv"));
        const bool reset = ResetPeak();
        const long before = StatusKb("VmRSS:");
        QElapsedTimer timer;
        timer.start();
        const TLocalExportResult r = ExportLocalHistoryCsv(out, table, QStringLiteral("2000-01-01 00:00:00"),
                                                           QStringLiteral("2099-12-31 23:59:59"));
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        const long peak = StatusKb("VmHWM:");
        if (!r.Ok || r.Rows != rows) {
            std::fprintf(stderr, "export failed: %s (%lld rows)\n", qPrintable(r.Error), static_cast<long long>(r.Rows));
            return 1;
        }
        std::printf("%12lld %10.2f %14.0f %16ld %16s %12.1f\n", static_cast<long long>(rows), seconds,
                    double(rows) / seconds, peak, reset ? qPrintable(QString::number(peak - before)) : "n/a",
                    double(QFileInfo(out).size()) / (1024.0 * 1024.0));
        QFile::remove(out);
    }
    return 0;
}
