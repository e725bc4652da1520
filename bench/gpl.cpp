// Per-call time of the LPG models: the Peng-Robinson bubble point, the API
// MPMS 11.2.4 liquid density, the density-table lookup and the Peng-Robinson
// gas pressure of a product (the last two read the database on every call).
//
// The models run in two states. "Clean": the vector registers' upper halves
// were cleared just before the loop. "AfterDbCall": a database call came
// just before the loop, as in the program, where every LPG call follows a
// database read; on some processors Qt's string hashing leaves the upper
// halves dirty and plain floating-point code then runs several times slower.
// Usage: bench_gpl [Google Benchmark options]
#include "UnitGPL.h"
#include "UnitGPLAPI15.h"
#include "UnitGPLDensityTable.h"
#include "UnitGPLPengRobinson.h"
#include "UnitProductsSchema.h"
#include "functions4all.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

QString g_prProduct;

enum TState { Clean = 0, AfterDbCall = 1 };

// Puts the registers in the state under test, once, before the timed loop.
void EnterState(benchmark::State &state)
{
    if (state.range(0) == AfterDbCall) {
        dasa rows;
        DbSelect(rows, QStringLiteral("SELECT `id` FROM `products` LIMIT 1"));
        benchmark::DoNotOptimize(rows);
    }
#if defined(__x86_64__)
    if (state.range(0) == Clean && __builtin_cpu_supports("avx"))
        asm volatile("vzeroupper");
#endif
    state.SetLabel(state.range(0) == Clean ? "clean" : "after a database call");
}

void BM_PRBubblePoint(benchmark::State &state)
{
    const std::array<double, 3> x{0.467726, 0.266137, 0.266137};
    double T = 263.15;
    EnterState(state);
    for (auto _ : state) {
        TGPLPRResult r;
        PRBubblePoint(r, T, x);
        benchmark::DoNotOptimize(r.PressureBar);
        T = T + 0.7 > 323.15 ? 263.15 : T + 0.7;
    }
}
BENCHMARK(BM_PRBubblePoint)->ArgName("state")->Arg(Clean)->Arg(AfterDbCall);

void BM_APILiquidDensity(benchmark::State &state)
{
    double t = -40.0, d = 360.0;
    EnterState(state);
    for (auto _ : state) {
        TGPLAPI15Result r;
        benchmark::DoNotOptimize(APILiquidDensity(r, t, d));
        t = t >= 40.0 ? -40.0 : t + 1.3;
        d = d >= 680.0 ? 500.0 : d + 3.7;
    }
}
BENCHMARK(BM_APILiquidDensity)->ArgName("state")->Arg(Clean)->Arg(AfterDbCall);

// End to end, the database reads included.
void BM_GplTableDensity(benchmark::State &state)
{
    double t = -20.0;
    EnterState(state);
    for (auto _ : state) {
        benchmark::DoNotOptimize(GplTableDensity(t, 560.0));
        t = t >= 40.0 ? -20.0 : t + 0.37;
    }
}
BENCHMARK(BM_GplTableDensity)->ArgName("state")->Arg(Clean)->Arg(AfterDbCall)->Unit(benchmark::kMicrosecond);

void BM_GasPressure(benchmark::State &state)
{
    double t = -10.0;
    EnterState(state);
    for (auto _ : state) {
        benchmark::DoNotOptimize(GasPressure(g_prProduct, t));
        t = t >= 40.0 ? -10.0 : t + 0.37;
    }
}
BENCHMARK(BM_GasPressure)->ArgName("state")->Arg(Clean)->Arg(AfterDbCall)->Unit(benchmark::kMicrosecond);

// A copy of the shipped database (it holds the generated density table) as
// the working folder's "4511modbus.db3", with one Peng-Robinson product.
bool PrepareDatabase(const QTemporaryDir &dir)
{
    QDir::setCurrent(dir.path());
    if (!QFile::copy(QStringLiteral(KELVANTA_SHIPPED_DB), dir.filePath(kAppDatabase))) {
        std::fprintf(stderr, "cannot copy the shipped database\n");
        return false;
    }
    QFile::setPermissions(dir.filePath(kAppDatabase), QFile::ReadOwner | QFile::WriteOwner);
    EnsureProductsTable();
    QString error;
    if (!DbInsertGetId(QStringLiteral("INSERT INTO `products`(`name`,`product_type`,`butane_percent`,"
                                      "`propane_percent`,`composition_basis`,`butane_isobutane_percent`,"
                                      "`other_percent`,`gas_pressure_tolerance_percent`,`gas_calc_method`) "
                                      "VALUES('LPG','GPL','60','40','massic','50','0','5','peng_robinson')"),
                       g_prProduct, error)) {
        std::fprintf(stderr, "cannot add the product: %s\n", qPrintable(error));
        return false;
    }
    try {
        GasPressure(g_prProduct, 15.0);
        GplTableDensity(15.0, 560.0);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "the models fail: %s\n", e.what());
        return false;
    }
    return true;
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
