// Rows per second of the X/Y table import, for 10k, 100k and 1M rows: the
// CSV read (the reference: one pass over the text), the clean-up after the
// import (numbers, one row per X, X order), the check before a save, and the
// transformation editor's own clicks: Import CSV (file to grid, chart) and
// Save table (grid to a new data table), in a copy of the shipped database.
// The rows come in shuffled X order with one X in a hundred repeated, as a
// file exported from a spreadsheet and edited by hand may be.
// Usage: bench_table_import [Google Benchmark options]
#include "BenchShippedDb.h"
#include "UnitPlainMessage.h"
#include "UnitUiLanguage.h"
#include "UnitUiLayout.h"
#include "functions4all.h"
#include "unitTransformationsTable.h"
#include "unittransformations.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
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

// Rows in the data table of the table transformation `name`.
qint64 QueryDbCount(const QString &name)
{
    dasa rows;
    DbSelect(rows, QStringLiteral("SELECT COUNT(*) FROM ") + SqlIdent(QStringLiteral("transform_table_") + name));
    return TableCell(rows, 0, 0).toLongLong();
}

// Every question answered Yes, every message dropped.
class TYesPrompter : public IUserPrompter {
public:
    bool AskYesNo(const QString &, const QString &) override { return true; }
    void ShowMessage(const QString &) override {}
};

// The editor on a new table page, its CSV file holding `rows` rows.
std::unique_ptr<TForm_Transformations> TablePage(int rows)
{
    const QString file = QDir::current().filePath(QStringLiteral("xy_%1.csv").arg(rows));
    if (!QFile::exists(file)) {
        QFile f(file);
        if (f.open(QIODevice::WriteOnly))
            f.write(MakeCsv(rows));
    }
    auto form = std::make_unique<TForm_Transformations>();
    form->show();
    QApplication::processEvents();
    auto *type = form->findChild<QComboBox *>(QStringLiteral("cb_type"));
    type->setCurrentIndex(type->findText(QStringLiteral("table")));
    form->findChild<QPushButton *>(QStringLiteral("BitBtn_CreateTransf"))->click();
    form->ChooseCsvFile = [file] { return file; };
    QApplication::processEvents();
    return form;
}

void Click(TForm_Transformations &form, const char *button)
{
    form.findChild<QPushButton *>(QString::fromLatin1(button))->click();
    QApplication::processEvents();
}

void BM_WindowImportClick(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto form = TablePage(int(state.range(0)));
        state.ResumeTiming();
        Click(*form, "BitBtn_ImportTable");
        state.PauseTiming();
        form.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_WindowSaveClick(benchmark::State &state)
{
    static int saved = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto form = TablePage(int(state.range(0)));
        Click(*form, "BitBtn_ImportTable");
        const QString name = QStringLiteral("bench_%1").arg(++saved);
        form->findChild<QLineEdit *>(QStringLiteral("LE_tableName"))->setText(name);
        state.ResumeTiming();
        Click(*form, "BitBtn_SaveTable");
        state.PauseTiming();
        if (QueryDbCount(name) == 0)
            state.SkipWithError("the table was not saved");
        form.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_ReadCsv)->ArgName("rows")->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CleanTableRows)->ArgName("rows")->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TableRowsToPairs)->ArgName("rows")->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WindowImportClick)->ArgName("rows")->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WindowSaveClick)->ArgName("rows")->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir work;
    if (!benchshipped::UseShippedCopy(work))
        return 1;
    RegisterUiServices();
    InitUiLanguage(QStringLiteral("en"));
    TYesPrompter yes;
    SetUserPrompter(&yes);
    SetPlainMessageSink([](const QString &) {});
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    SetUserPrompter(nullptr);
    return 0;
}
