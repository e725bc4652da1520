// Time of one dashboard update after a read cycle: 100 indicators (gauges and
// text tiles) get new values, and the window paints the page shown.
// Offscreen; prints the median and the mean of many runs. Goal: under 5 ms.
#include "BenchShippedDb.h"
#include "BenchSite.h"
#include "Unit1.h"
#include "UnitHistory.h"
#include "UnitIndicatorSchema.h"
#include "UnitProductsSchema.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

void AddIndicators(int count)
{
    QStringList statements;
    for (int i = 0; i < count; ++i)
        statements << benchsite::IndicatorInsert(i, QStringLiteral("100"), false);
    QString error;
    if (!DbExecBatch(statements, error))
        std::fprintf(stderr, "cannot add indicators: %s\n", qPrintable(error));
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double Mean(const std::vector<double> &v)
{
    double s = 0;
    for (double x : v)
        s += x;
    return v.empty() ? 0 : s / double(v.size());
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir work;
    if (!benchshipped::UseShippedCopy(work))
        return 1;
    EnsureIndicatorColumns();
    EnsureProductsSchema();
    const int count = 100;
    AddIndicators(count);

    TForm1 form;
    Form1 = &form;
    form.resize(1600, 1000);
    form.show();
    QApplication::processEvents();
    form.Timer1->stop(); // no read cycles here: only the display is timed

    std::vector<double> update, updatePaint, history;
    QElapsedTimer t;
    const int runs = 200;
    for (int r = 0; r < runs; ++r) {
        dasa reads;
        for (int i = 0; i < count; ++i) {
            const double v = (r * 7 + i * 13) % 1000 / 10.0;
            reads.append({FormatFloat(v, 1) + QStringLiteral(" bar"), FormatFloat(v, 1)});
        }
        form.CurrentReads = reads;
        t.start();
        form.ShowCurrentReadsOnWidgets();
        update.push_back(t.nsecsElapsed() / 1e6);
        QApplication::processEvents(); // the repaint of the page shown
        updatePaint.push_back(t.nsecsElapsed() / 1e6);
        if (r < 5) {
            t.start();
            form.SaveHistoryForCurrentReads();
            history.push_back(t.nsecsElapsed() / 1e6);
        }
    }
    // Storage on for every indicator (hourly): the first call writes a row
    // each, the later ones find nothing due.
    for (const dsa &row : std::as_const(IndicatorRows))
        SetHistoryConfig(row.value(0), true, 60);
    t.start();
    form.SaveHistoryForCurrentReads();
    const double historyFirst = t.nsecsElapsed() / 1e6;
    std::vector<double> historyOn;
    for (int r = 0; r < 5; ++r) {
        t.start();
        form.SaveHistoryForCurrentReads();
        historyOn.push_back(t.nsecsElapsed() / 1e6);
    }
    t.start();
    form.MasterMacroShowIndicators();
    const double rebuild = t.nsecsElapsed() / 1e6;

    std::printf("dashboard update, %d indicators, %d runs (offscreen)\n", count, runs);
    std::printf("  values into widgets:          median %.3f ms, mean %.3f ms\n", Median(update), Mean(update));
    std::printf("  values + repaint of the page: median %.3f ms, mean %.3f ms\n", Median(updatePaint),
                Mean(updatePaint));
    std::printf("  history samples (storage off): median %.3f ms\n", Median(history));
    std::printf("  history samples (storage on, all due, %d rows): %.3f ms\n", count, historyFirst);
    std::printf("  history samples (storage on, none due): median %.3f ms\n", Median(historyOn));
    std::printf("  full rebuild of the widgets:  %.3f ms\n", rebuild);
    std::printf("  goal: one update under 5 ms: %s\n", Median(updatePaint) < 5.0 ? "met" : "NOT met");
    Form1 = nullptr;
    return 0;
}
