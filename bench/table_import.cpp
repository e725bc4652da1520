// Rows per second of the X/Y table import, for 10k, 100k and 1M rows: the
// CSV read (the reference: one pass over the text), the clean-up after the
// import (numbers, one row per X, X order) and the check before a save.
// The rows come in shuffled X order with one X in a hundred repeated, as a
// file exported from a spreadsheet and edited by hand may be.
// Usage: bench_table_import [Google Benchmark options]
#include "unitTransformationsTable.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>

namespace {

QByteArray MakeCsv(int rows)
{
    std::vector<int> order(size_t(rows), 0);
    for (int i = 0; i < rows; ++i)
        order[size_t(i)] = i;
    std::mt19937 random(20261214u);
    std::shuffle(order.begin(), order.end(), random);
    QByteArray csv;
    csv.reserve(rows * 24);
    for (int i = 0; i < rows; ++i) {
        // Every hundredth line repeats the X of the line before it.
        const int k = (i % 100 == 99) ? order[size_t(i - 1)] : order[size_t(i)];
        const double x = k * 0.25;
        csv += QByteArray::number(x, 'g', 15) + ';' + QByteArray::number(x * 2.0 + 1.0, 'g', 15) + '\n';
    }
    return csv;
}

TTableRows ParsedRows(int rows)
{
    TTableRows out;
    QString skipped, error;
    ParseTableCsv(MakeCsv(rows), out, skipped, error);
    return out;
}

void BM_ReadCsv(benchmark::State &state)
{
    const QByteArray csv = MakeCsv(int(state.range(0)));
    for (auto _ : state) {
        TTableRows rows;
        QString skipped, error;
        benchmark::DoNotOptimize(ParseTableCsv(csv, rows, skipped, error));
        benchmark::DoNotOptimize(rows.size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_CleanTableRows(benchmark::State &state)
{
    const TTableRows rows = ParsedRows(int(state.range(0)));
    for (auto _ : state) {
        const TTableRows clean = CleanTableRows(rows);
        benchmark::DoNotOptimize(clean.size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_TableRowsToPairs(benchmark::State &state)
{
    // What a save checks: the cleaned grid (no repeated X, so every row is read).
    const TTableRows rows = CleanTableRows(ParsedRows(int(state.range(0))));
    for (auto _ : state) {
        QVector<TXYPair> pairs;
        QString error;
        benchmark::DoNotOptimize(TableRowsToPairs(rows, pairs, error));
        benchmark::DoNotOptimize(pairs.size());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(rows.size()));
}

BENCHMARK(BM_ReadCsv)->ArgName("rows")->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CleanTableRows)->ArgName("rows")->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TableRowsToPairs)->ArgName("rows")->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
