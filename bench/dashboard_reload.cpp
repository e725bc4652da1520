// The main window's reload after a window that may change indicators, at a
// large site: the indicator tables read again and the dashboard rebuilt,
// with nothing changed, with one indicator hidden, and the rebuild alone
// after a change of the indicator size (the options window). Offscreen, with
// the program's layout service. Prints each step's time; the goal is a
// reload well under 500 ms at 10,000 indicators.
// Usage: bench_dashboard_reload [indicators] [--distinct-labels]; BENCH_VERBOSE=1
// prints every reload in its parts.
#include "BenchShippedDb.h"
#include "BenchSite.h"
#include "Unit1.h"
#include "UnitHistory.h"
#include "UnitIndicatorValue.h"
#include "UnitUiLayout.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

namespace {

double Ms(const std::function<void()> &step)
{
    QElapsedTimer t;
    t.start();
    step();
    return t.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int count = 10000;
    bool distinct = false;
    for (int a = 1; a < argc; ++a) {
        if (std::strcmp(argv[a], "--distinct-labels") == 0)
            distinct = true;
        else
            count = std::max(1, std::atoi(argv[a]));
    }
    QTemporaryDir work;
    if (!benchshipped::UseShippedCopy(work))
        return 1;
    RegisterUiServices();
    // Ten devices as the site; with distinct labels no indicator
    // reads a register, so every label is its own title.
    const int devices = 10;
    if (distinct) {
        EnsureIndicatorColumns();
        EnsureProductsSchema();
        QStringList statements;
        for (int i = 0; i < count; ++i)
            statements << benchsite::IndicatorInsert(i, QStringLiteral("100"), false);
        QString error;
        if (!DbExecBatch(statements, error)) {
            std::fprintf(stderr, "cannot make the site: %s\n", qPrintable(error));
            return 1;
        }
    } else {
        QList<int> ports;
        for (int d = 0; d < devices; ++d)
            ports << 1 + d; // never read here: the read timer stays off
        if (!benchsite::MakeSiteOnDevices(ports, (count + devices - 1) / devices))
            return 1;
    }

    std::unique_ptr<TForm1> form;
    // A first start makes the history tables; the figures are a restart's.
    form = std::make_unique<TForm1>();
    Form1 = form.get();
    form->Timer1->stop();
    WaitForHistoryTables(600000);
    form.reset();
    Form1 = nullptr;
    const double start = Ms([&] {
        form = std::make_unique<TForm1>();
        Form1 = form.get();
        form->Timer1->stop();
        form->resize(1600, 1000);
        form->show();
        QApplication::processEvents();
    });
    form->Timer1->stop();
    auto reload = [&] {
        double r = 0, b = 0, e = 0;
        const double all = Ms([&] {
            r = Ms([&] { form->readTableIndicators(); });
            b = Ms([&] { form->MasterMacroShowIndicators(); });
            e = Ms([&] { QApplication::processEvents(); });
        });
        if (qEnvironmentVariableIsSet("BENCH_VERBOSE"))
            std::printf("    reload %.1f ms: tables %.1f, dashboard %.1f, events after %.1f\n", all, r, b, e);
        return all;
    };
    auto split = [&](double &read, double &build) {
        read = Ms([&] { form->readTableIndicators(); });
        build = Ms([&] {
            form->MasterMacroShowIndicators();
            QApplication::processEvents();
        });
    };
    // Each step a few times: the longest is the stall a user meets.
    auto worst = [](int runs, const std::function<double()> &step) {
        double w = 0;
        for (int r = 0; r < runs; ++r)
            w = std::max(w, step());
        return w;
    };
    const double unchanged = worst(5, reload);
    double read = 0, build = 0;
    split(read, build);
    // The reading of the tables in its parts: the schema upkeep, then the rest.
    const double upkeepColumns = Ms([] { EnsureIndicatorColumns(); });
    const double upkeepPr = Ms([] { EnsurePrDisplaySources(); });
    const double upkeepProducts = Ms([] { EnsureProductsSchema(); });
    const double upkeepHistory = Ms([] { EnsureAllHistoryTablesSoon(); });
    const double hidden = worst(3, [&] {
        DbExec(QStringLiteral("UPDATE `indicator` SET `visible`='0' WHERE `id`=(SELECT MIN(`id`) FROM `indicator` "
                              "WHERE TRIM(IFNULL(CAST(`visible` AS TEXT),'1'))<>'0')"));
        return reload();
    });
    form->showPage(3);
    const double pageShown = worst(5, [&] {
        return Ms([&] {
            form->BitBtnRightClick();
            QApplication::processEvents();
        });
    });
    const int scaling = IndicatorScaling;
    IndicatorScaling = scaling == 100 ? 150 : 100;
    const double resized = Ms([&] {
        form->MasterMacroShowIndicators();
        QApplication::processEvents();
    });
    // What a rebuild cost before: every tile made at once.
    IndicatorScaling = scaling;
    const double allTiles = Ms([&] {
        form->MasterMacroShowIndicators();
        form->MakeAllTileWidgets();
        QApplication::processEvents();
    });

    std::printf("dashboard reload, %d indicators (%s labels), %d pages (offscreen, layout service on)\n",
                int(IndicatorRows.size()), distinct ? "distinct" : "shared", int(DashboardPages.size()));
    std::printf("  tile cell %dx%d in a centre of %dx%d\n", form->TileCell.width(), form->TileCell.height(),
                form->PanelCenter->width(), form->PanelCenter->height());
    std::printf("  restart (window made and shown):      %8.1f ms\n", start);
    std::printf("  reload, nothing changed:              %8.1f ms (tables %.1f ms, dashboard %.1f ms)\n",
                unchanged, read, build);
    std::printf("    of the tables: columns upkeep %.1f ms, PR sources %.1f ms, products %.1f ms, history %.1f ms\n",
                upkeepColumns, upkeepPr, upkeepProducts, upkeepHistory);
    std::printf("  reload, one indicator hidden:         %8.1f ms\n", hidden);
    std::printf("  next page shown (first time):         %8.1f ms\n", pageShown);
    std::printf("  rebuild after the indicator size %d:  %8.1f ms\n", scaling == 100 ? 150 : 100, resized);
    std::printf("  rebuild with every tile made at once: %8.1f ms (as every rebuild did before)\n", allTiles);
    form.reset();
    Form1 = nullptr;
    return 0;
}
