// Parsing the values text of a PR register help entry: a bit list whose
// names run over many lines, and a long text of lines without any bit. The
// time per text must grow with its length, not with its square: the
// reported complexity (BigO) is N, and the time per line stays flat from
// 1,000 to 32,000 lines.
// Usage: bench_pr_register_values [Google Benchmark options]
#include "UnitPRRegisters.h"

#include <benchmark/benchmark.h>

namespace {

TPRRegister Register(const QString &values)
{
    TPRRegister r;
    r.Name = QStringLiteral("STATUS");
    r.DataType = QStringLiteral("UNSIGNED INTEGER");
    r.Size = 2;
    r.Available = true;
    r.Writable = true;
    r.ValuesText = values;
    return r;
}

// Lines of free text, one bit (of 32) closing every `every` lines.
QString ValuesText(int lines, int every)
{
    QString text;
    for (int i = 0; i < lines; ++i) {
        text += QStringLiteral("status word description line %1").arg(i);
        if (every > 0 && i % every == every - 1)
            text += QStringLiteral(" bit %1 = 1").arg((i / every) % 32);
        text += QLatin1Char('\n');
    }
    return text;
}

void Parse(benchmark::State &state, int every)
{
    const QString text = ValuesText(int(state.range(0)), every);
    for (auto _ : state) {
        TPRRegister r = Register(text);
        ParseRegisterValues(r);
        benchmark::DoNotOptimize(r.BitNames);
    }
    state.SetComplexityN(state.range(0));
    state.counters["ns/line"] =
        benchmark::Counter(double(state.range(0)), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_ValuesWithoutBits(benchmark::State &state) { Parse(state, 0); }
BENCHMARK(BM_ValuesWithoutBits)->RangeMultiplier(4)->Range(1000, 32000)->Complexity();

void BM_BitNamesOverManyLines(benchmark::State &state) { Parse(state, 500); }
BENCHMARK(BM_BitNamesOverManyLines)->RangeMultiplier(4)->Range(1000, 32000)->Complexity();

} // namespace

BENCHMARK_MAIN();
