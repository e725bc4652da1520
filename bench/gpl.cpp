// Per-call time of the LPG models: the Peng-Robinson bubble point, the API
// MPMS 11.2.4 liquid density and the density-table lookup (which reads the
// whole `GPLdenstemp` from the database on every call).
// Usage: bench_gpl [Google Benchmark options]
#include "UnitGPL.h"
#include "UnitGPLAPI15.h"
#include "UnitGPLDensityTable.h"
#include "UnitGPLPengRobinson.h"
#include "functions4all.h"

#include <QCoreApplication>
#include <QDir>
#include <QSqlDatabase>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

void BM_PRBubblePoint(benchmark::State &state)
{
    const std::array<double, 3> x{0.467726, 0.266137, 0.266137};
    double T = 263.15;
    for (auto _ : state) {
        TGPLPRResult r;
        PRBubblePoint(r, T, x);
        benchmark::DoNotOptimize(r.PressureBar);
        T = T + 0.7 > 323.15 ? 263.15 : T + 0.7;
    }
}
BENCHMARK(BM_PRBubblePoint);

void BM_APILiquidDensity(benchmark::State &state)
{
    double t = -40.0, d = 360.0;
    for (auto _ : state) {
        TGPLAPI15Result r;
        benchmark::DoNotOptimize(APILiquidDensity(r, t, d));
        t = t >= 40.0 ? -40.0 : t + 1.3;
        d = d >= 680.0 ? 500.0 : d + 3.7;
    }
}
BENCHMARK(BM_APILiquidDensity);

void BM_GplTableDensity(benchmark::State &state)
{
    double t = -20.0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(GplTableDensity(t, 560.0));
        t = t >= 40.0 ? -20.0 : t + 0.37;
    }
}
BENCHMARK(BM_GplTableDensity)->Unit(benchmark::kMillisecond);

// A fresh database holding only the generated table, as the working folder's
// "4511modbus.db3".
bool PrepareDatabase(const QTemporaryDir &dir)
{
    QDir::setCurrent(dir.path());
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench_gpl"));
        db.setDatabaseName(dir.filePath(kAppDatabase));
        QString error;
        ok = db.open() && db.transaction() && GenerateGplDensityTable(db, error) && db.commit();
        if (!ok)
            std::fprintf(stderr, "cannot build the table: %s\n", qPrintable(error));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench_gpl"));
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid() || !PrepareDatabase(dir))
        return 1;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
