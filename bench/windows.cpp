// Every main-menu window at a large site: the real main window with the
// services, commands and start-up forms the program's entry installs,
// reading its TCP indicators on its own timer (10 devices of a local libmodbus
// slave, each indicator its own register; a formula, a plan, a product and an e-mail account so that every
// list has a row), on a restart: a first start of the same folder has made
// every schema and history table and opened every window once.
// Each window in menu order is opened by its menu action, a row of its main
// grid or list chosen by a click, its save clicked where it has one (the
// indicator manager's in the indicator editor it opens; the confirmations
// answered yes), closed by its close button or Esc, and then the program is
// left alone for 6 s. Measured with an event-loop ping (a 10 ms timer on the
// main thread that records the gaps between its ticks; it ticks inside the
// modal windows' loops too): the longest gap from the menu action to the end
// of the 6 s after, and the longest of each step (a gap counts for the step
// that ran during most of it; the main window's reload after a window counts
// for its close); for comparison the longest gap in the seconds before any
// window opens.
// Each start runs in a process of its own (the same program), so that every
// run is a real restart; a step that cannot be done within minutes is given
// up and said in the table, and a run that does not end is killed.
// Usage: bench_windows [runs] [indicators]   (defaults: 3; 10000)
#include "BenchProgram.h"
#include "BenchEventLoop.h"
#include "BenchShippedDb.h"
#include "BenchSite.h"
#include "BenchSlave.h"
#include "BenchStats.h"
#include "Unit1.h"
#include "UnitAppPrompter.h"
#include "UnitConfigCommands.h"
#include "UnitHistory.h"
#include "UnitMainMenu.h"
#include "UnitPRCommands.h"
#include "UnitReadingMarkers.h"
#include "UnitServicesCommands.h"
#include "UnitStartup.h"
#include "UnitUiLanguage.h"
#include "UnitUiLayout.h"
#include "UnitSchema.h"
#include "UnitUiTheme.h"
#include "functions4all.h"
#include "unitEmailServers.h"
#include "unitProductsStore.h"
#include "unitTransformationsStore.h"
#include "unitcalculationsModel.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHostAddress>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include <unistd.h>

namespace {

using benchstats::Percentile;

constexpr int kDevices = 10;
constexpr int kStoredEvery = 100;
constexpr int kPingMs = 10;
constexpr int kBeforeMs = 10000;    // the reference seconds before any window
constexpr int kAfterMs = 6000;      // left alone after each window
constexpr int kPauseMs = 1000;      // a person's pause between two steps
constexpr int kStepLimitMs = 180000; // a step that takes longer is given up
constexpr int kReadingLimitMs = 300000;
constexpr qint64 kChildLimitMs = 3600000;

// ---- the measured program (a child process) ----------------------------------------

enum TPhase { Open, Choose, Save, Close, After, PhaseCount };
const char *const kPhaseNames[PhaseCount] = {"open", "choose", "save", "close", "after"};

// The longest gap between the ticks of a timer on the main thread, for each
// step: a gap counts for the step that ran during most of it.
class TPing {
public:
    TPing()
    {
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
        clock_.start();
    }
    void Start()
    {
        Reset(Open);
        timer_.start(kPingMs);
    }
    void Stop() { timer_.stop(); }
    void Reset(int phase)
    {
        last_ = clock_.nsecsElapsed();
        switches_.assign(1, {last_, phase});
        longest_.fill(0);
    }
    void SetPhase(int phase)
    {
        Tick();
        switches_.push_back({clock_.nsecsElapsed(), phase});
    }
    int Phase() const { return switches_.back().second; }
    // Counts the time since the last tick too (a stall still under way).
    std::array<double, PhaseCount> Longest()
    {
        Tick();
        return longest_;
    }

private:
    void Tick()
    {
        const qint64 now = clock_.nsecsElapsed();
        std::array<qint64, PhaseCount> share{};
        for (size_t k = 0; k < switches_.size(); ++k) {
            const qint64 from = std::max(last_, switches_[k].first);
            const qint64 to = k + 1 < switches_.size() ? std::min(now, switches_[k + 1].first) : now;
            if (to > from)
                share[size_t(switches_[k].second)] += to - from;
        }
        const auto most = size_t(std::max_element(share.begin(), share.end()) - share.begin());
        longest_[most] = std::max(longest_[most], double(now - last_) / 1e6);
        last_ = now;
        // Only the latest switch before now can matter to later gaps.
        if (switches_.size() > 1)
            switches_.erase(switches_.begin(), switches_.end() - 1);
    }
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    std::vector<std::pair<qint64, int>> switches_;
    std::array<double, PhaseCount> longest_{};
};

bool RunUntil(const std::function<bool()> &done, qint64 ms)
{
    return benchloop::RunUntil(done, ms, 20);
}

// A main-menu window and what is done in it.
struct TWindowPlan {
    const char *action; // the menu action's object name
    const char *title;
    const char *form;                // the window's object name
    const char *grid;                // its main grid or list; none: nothing is chosen
    std::vector<const char *> saves; // save buttons: the first one shown is clicked
    bool viaEditor = false;          // saved in the indicator editor opened by ButtonEdit
    bool serviceMode = false;
    const char *rowText = nullptr; // the row with a cell of this text is chosen; none: the middle row
};

const std::vector<TWindowPlan> &Plans()
{
    static const std::vector<TWindowPlan> plans = {
        {"Instruments", "Instruments", "FormInstruments", "sgTCP", {"ButtonSave"}, false, false},
        {"Transformations", "Values Transformations", "Form_Transformations", "sg_trans_list",
         {"BitBtn_SaveFormula", "BitBtn_SaveTable"}, false, false, "Bench double"},
        {"Calculations", "Calculations Plans", "Form_Calculations", "ListBox_Plans", {"but_savePlan"}, false, false},
        {"Indicators", "Visual Indicators", "FormIndicatorsManager", "Grid", {}, true, false},
        {"Products", "Measured Products", "FormProductsManager", "GridProducts", {"ButtonSave"}, false, false},
        {"Istoric", "Istoric", "FormIstoric", "GridIndicators", {"ButtonSaveSettings"}, false, false},
        {"EmailServers", "Email Servers", "FormEmailServers", "GridServers", {"ButtonSave"}, false, false},
        {"PR", "PR Electronics devices", "FormPRConfiguration", "GridDevices", {}, false, false},
        {"ModbusTester", "MODBUS Test", "FormModbusTester", nullptr, {}, false, true},
        {"Options", "Options", "FormOptions", nullptr, {"SaveButon_"}, false, false},
        {"Test", "TEST", "FormTest", nullptr, {}, false, false},
        {"Updates", "Updates", "FormUpdates", nullptr, {"ButtonSavePath"}, false, false},
    };
    return plans;
}

template <typename T>
T *Named(QWidget *in, const char *name)
{
    return in && name ? in->findChild<T *>(QString::fromLatin1(name)) : nullptr;
}

bool Shown(const QWidget *w) { return w && w->isVisible(); }

// The tab a person clicks to bring `w`'s page forward; none when it is shown
// or lies on no page.
bool ClickTabShowing(QWidget *w)
{
    for (QWidget *page = w; page && page->parentWidget(); page = page->parentWidget()) {
        auto *stack = qobject_cast<QStackedWidget *>(page->parentWidget());
        auto *tabs = stack ? qobject_cast<QTabWidget *>(stack->parentWidget()) : nullptr;
        if (!tabs || tabs->currentWidget() == page)
            continue;
        const int index = tabs->indexOf(page);
        if (index < 0)
            continue;
        QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(index).center());
        return true;
    }
    return false;
}

// Clicks a cell of row `row` in a visible column; false when none is there.
bool ClickRow(QAbstractItemView *view, int row)
{
    QAbstractItemModel *model = view->model();
    for (int c = 0; model && c < model->columnCount(); ++c) {
        const QModelIndex index = model->index(row, c);
        view->scrollTo(index, QAbstractItemView::PositionAtCenter);
        const QRect cell = view->visualRect(index) & view->viewport()->rect();
        if (cell.width() < 2 || cell.height() < 2)
            continue;
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
        return true;
    }
    return false;
}

QWidget *CloseButtonOf(QWidget *form)
{
    for (const char *name : {"ButtonClose", "BitBtn1", "UiClose"})
        if (auto *b = Named<QPushButton>(form, name); Shown(b) && b->isEnabled())
            return b;
    const QString close = TranslateUiText(QStringLiteral("Close"));
    for (QPushButton *b : form->findChildren<QPushButton *>())
        if (Shown(b) && b->isEnabled() && b->text().remove(QLatin1Char('&')) == close)
            return b;
    return nullptr;
}

// The work after the window went away (the main window's reload) counts for
// the close, also when the window closed itself (a save that closes it).
class THideWatch : public QObject {
public:
    THideWatch(QWidget *window, TPing &ping) : window_(window), ping_(ping) { window->installEventFilter(this); }
    ~THideWatch() override
    {
        if (window_)
            window_->removeEventFilter(this);
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == window_ && event->type() == QEvent::Hide && ping_.Phase() != Close)
            ping_.SetPhase(Close);
        return false;
    }

private:
    QPointer<QWidget> window_;
    TPing &ping_;
};

struct TWindowResult {
    QString status = QStringLiteral("ok");
    QStringList notes;
    std::array<double, PhaseCount> longest{};
};

// Drives one window from the event loop its modal run starts: every action
// is posted, so that one that opens a modal loop of its own (a question, the
// indicator editor) leaves this poll running inside it.
class TWindowDriver {
public:
    TWindowDriver(const TWindowPlan &plan, TPing &ping, TWindowResult &out, int pauseMs)
        : plan_(plan), ping_(ping), out_(out), pauseMs_(pauseMs)
    {
        QObject::connect(&poll_, &QTimer::timeout, [this] { Poll(); });
        poll_.start(20);
        stepClock_.start();
    }
    ~TWindowDriver() { poll_.stop(); }
    void Returned() { returned_ = true; }
    bool SawWindow() const { return sawWindow_; }

private:
    enum TStep { WaitShown, Pause1, Choose1, Pause2, Save1, EditorShown, EditorPause, BackInWindow, Pause3, Close1,
                 Closing, Done };

    void Next(TStep step)
    {
        step_ = step;
        stepClock_.restart();
        tries_ = 0;
    }
    void Post(int phase, std::function<void()> act)
    {
        // Not run once the driver is gone (its poll timer is the context).
        QTimer::singleShot(0, &poll_, [&ping = ping_, phase, act = std::move(act)] {
            if (phase >= 0)
                ping.SetPhase(phase);
            act();
        });
    }
    void Note(const QString &text)
    {
        if (!out_.notes.contains(text))
            out_.notes << text;
    }
    // A question or message on top: answered yes (or its only button).
    bool AnswerBox(QWidget *modal)
    {
        auto *box = qobject_cast<QMessageBox *>(modal);
        if (!box)
            return false;
        if (box != box_) {
            box_ = box;
            boxClock_.start();
            Note((box->button(QMessageBox::Yes) ? QStringLiteral("asked: ") : QStringLiteral("said: "))
                 + box->text().simplified().left(80));
            return true;
        }
        if (boxClock_.elapsed() < 100)
            return true;
        QAbstractButton *answer = box->button(QMessageBox::Yes);
        if (!answer)
            answer = box->defaultButton();
        if (!answer && !box->buttons().isEmpty())
            answer = box->buttons().first();
        if (answer && tries_++ % 25 == 0)
            QTest::mouseClick(answer, Qt::LeftButton);
        return true;
    }
    void GiveUp(const QString &why)
    {
        if (out_.status == QLatin1String("ok"))
            out_.status = why;
        // Every modal window is closed, the latest first, until the menu
        // action returns.
        if (QWidget *modal = QApplication::activeModalWidget()) {
            if (auto *dialog = qobject_cast<QDialog *>(modal))
                dialog->reject();
            else
                modal->close();
        }
    }
    void Poll()
    {
        if (returned_ || step_ == Done)
            return;
        if (stepClock_.elapsed() > kStepLimitMs) {
            GiveUp(QStringLiteral("stuck (") + StepName() + QLatin1Char(')'));
            return;
        }
        QWidget *modal = QApplication::activeModalWidget();
        if (AnswerBox(modal))
            return;
        box_ = nullptr;
        QWidget *form = modal;
        if (form && form->objectName() != QLatin1String(plan_.form) && step_ != EditorShown
            && step_ != EditorPause) {
            // Another window on top of the measured one (a message of its own).
            if (!Shown(form))
                return;
            if (!unexpected_.contains(form->objectName())) {
                unexpected_ << form->objectName();
                Note(QStringLiteral("window on top: ") + form->objectName() + QStringLiteral(" ") +
                     form->windowTitle().left(60));
            }
            if (stepClock_.elapsed() > 5000 && tries_++ % 50 == 0)
                Post(-1, [form = QPointer<QWidget>(form)] {
                    if (form)
                        QTest::keyClick(form, Qt::Key_Escape);
                });
            return;
        }
        switch (step_) {
        case WaitShown:
            if (form && Shown(form)) {
                sawWindow_ = true;
                window_ = form;
                hideWatch_ = std::make_unique<THideWatch>(form, ping_);
                Next(Pause1);
            }
            return;
        case Pause1:
            if (stepClock_.elapsed() >= pauseMs_)
                Next(Choose1);
            return;
        case Choose1:
            ChooseRow();
            return;
        case Pause2:
            if (stepClock_.elapsed() >= pauseMs_)
                Next(Save1);
            return;
        case Save1:
            StartSave();
            return;
        case EditorShown:
            if (modal && modal->objectName() == QLatin1String("FormNewIndicator") && Shown(modal)) {
                editor_ = modal;
                Next(EditorPause);
            } else if (stepClock_.elapsed() > 30000 && modal == window_) {
                Note(QStringLiteral("the indicator editor did not open"));
                Next(Pause3);
            }
            return;
        case EditorPause:
            if (stepClock_.elapsed() >= pauseMs_) {
                auto *save = Named<QWidget>(editor_, "SaveButton_");
                if (!Shown(save) || !save->isEnabled()) {
                    Note(QStringLiteral("the indicator editor has no save button"));
                    Post(-1, [e = editor_] {
                        if (e)
                            QTest::keyClick(e, Qt::Key_Escape);
                    });
                } else {
                    Post(Save, [save = QPointer<QWidget>(save)] {
                        if (save)
                            QTest::mouseClick(save, Qt::LeftButton);
                    });
                }
                Next(BackInWindow);
            }
            return;
        case BackInWindow:
            if (modal == window_)
                Next(Pause3);
            return;
        case Pause3:
            if (stepClock_.elapsed() >= pauseMs_)
                Next(Close1);
            return;
        case Close1: {
            QWidget *button = window_ ? CloseButtonOf(window_) : nullptr;
            if (!button)
                Note(QStringLiteral("closed by Esc"));
            Post(Close, [w = window_, b = QPointer<QWidget>(button)] {
                if (b)
                    QTest::mouseClick(b, Qt::LeftButton);
                else if (w)
                    QTest::keyClick(w, Qt::Key_Escape);
            });
            Next(Closing);
            return;
        }
        case Closing:
            // Still there after a while: the close did not take; Esc once more.
            if (window_ && modal == window_ && stepClock_.elapsed() > 10000 && tries_++ == 0) {
                Note(QStringLiteral("the close did not close it; Esc"));
                Post(-1, [w = window_] {
                    if (w)
                        QTest::keyClick(w, Qt::Key_Escape);
                });
            }
            return;
        case Done:
            return;
        }
    }
    void ChooseRow()
    {
        auto *view = Named<QAbstractItemView>(window_, plan_.grid);
        if (!plan_.grid) {
            Next(Save1);
            return;
        }
        if (!view) {
            Note(QStringLiteral("no grid ") + QLatin1String(plan_.grid));
            Next(Save1);
            return;
        }
        if (!view->isVisible()) {
            if (tries_++ < 5 && ClickTabShowing(view))
                return;
            Note(QStringLiteral("grid not shown"));
            Next(Save1);
            return;
        }
        const int rows = view->model() ? view->model()->rowCount() : 0;
        if (rows == 0) {
            Note(QStringLiteral("no rows to choose"));
            Next(Save1);
            return;
        }
        int row = rows / 2;
        for (int c = 0; plan_.rowText && c < view->model()->columnCount(); ++c)
            if (const QModelIndexList found = view->model()->match(
                    view->model()->index(0, c), Qt::DisplayRole, QString::fromUtf8(plan_.rowText), 1, Qt::MatchExactly);
                !found.isEmpty()) {
                row = found.first().row();
                break;
            }
        Post(Choose, [this, view = QPointer<QAbstractItemView>(view), row] {
            if (view && !ClickRow(view, row))
                Note(QStringLiteral("no cell to click"));
        });
        Next(Pause2);
    }
    void StartSave()
    {
        if (plan_.viaEditor) {
            auto *edit = Named<QWidget>(window_, "ButtonEdit");
            if (!Shown(edit) || !edit->isEnabled()) {
                Note(QStringLiteral("no edit button"));
                Next(Pause3);
                return;
            }
            Post(Save, [edit = QPointer<QWidget>(edit)] {
                if (edit)
                    QTest::mouseClick(edit, Qt::LeftButton);
            });
            Next(EditorShown);
            return;
        }
        QWidget *save = nullptr;
        bool disabled = false;
        for (const char *name : plan_.saves)
            if (auto *b = Named<QWidget>(window_, name); Shown(b)) {
                disabled = disabled || !b->isEnabled();
                if (b->isEnabled()) {
                    save = b;
                    break;
                }
            }
        if (!save) {
            if (!plan_.saves.empty())
                Note(disabled ? QStringLiteral("save not enabled (nothing changed)")
                              : QStringLiteral("no save button shown"));
            Next(Close1);
            return;
        }
        Post(Save, [save = QPointer<QWidget>(save)] {
            if (save)
                QTest::mouseClick(save, Qt::LeftButton);
        });
        Next(BackInWindow);
    }
    const char *StepName() const
    {
        static const char *const names[] = {"opening", "opening", "choosing", "choosing", "saving", "editor",
                                            "editor", "saving", "saving", "closing", "closing", "done"};
        return names[step_];
    }

    const TWindowPlan &plan_;
    TPing &ping_;
    TWindowResult &out_;
    int pauseMs_;
    QTimer poll_;
    QElapsedTimer stepClock_, boxClock_;
    TStep step_ = WaitShown;
    int tries_ = 0;
    bool returned_ = false;
    bool sawWindow_ = false;
    QPointer<QWidget> window_, editor_;
    std::unique_ptr<THideWatch> hideWatch_;
    QPointer<QMessageBox> box_;
    QStringList unexpected_;
};

QString Field(QString text)
{
    text.replace(QLatin1Char('\t'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

TWindowResult RunWindow(TForm1 &form, const TWindowPlan &plan, TPing &ping, int pauseMs, int afterMs)
{
    TWindowResult out;
    if (plan.serviceMode && !ServiceModeActive) {
        ServiceModeActive = true;
        form.ApplyServiceModeMenu();
    }
    auto *action = form.MainMenu1->findChild<QAction *>(QString::fromLatin1(plan.action));
    if (!action || !action->isVisible() || !action->isEnabled()) {
        out.status = QStringLiteral("not in the menu");
        return out;
    }
    ping.Reset(Open);
    {
        TWindowDriver driver(plan, ping, out, pauseMs);
        action->trigger();
        driver.Returned();
        if (!driver.SawWindow() && out.status == QLatin1String("ok"))
            out.status = QStringLiteral("did not open");
    }
    ping.SetPhase(After);
    RunUntil([] { return false; }, afterMs);
    out.longest = ping.Longest();
    return out;
}

bool FirstReadingShown(const TForm1 &form)
{
    const QString value = TableCell(form.CurrentReads, 0, 0);
    return !value.isEmpty() && value != kPending;
}

// The program's start as its entry makes it, then the windows; the results
// on standard output, one line each.
int RunProgram(const QString &folder, bool measure)
{
    if (!QDir::setCurrent(folder))
        return 2;
    SetUpApplicationNames();
    qApp->setQuitOnLastWindowClosed(false);
    RegisterUiServices();
    InstallConfigCommands();
    InstallPRCommands();
    InstallServicesCommands();
    InitUiLanguage(QString());
    ApplyTextScaleToApplication(CurrentTextScale());
    InstallAppPrompter();
    try {
        Form1 = new TForm1;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "the main window failed: %s\n", e.what());
        return 2;
    }
    CreateStartupForms([] {});
    InstallMainMenuCommands(Form1);
    TForm1 &form = *Form1;
    form.resize(1600, 1000);
    form.show();
    if (!RunUntil([&] { return FirstReadingShown(form); }, kReadingLimitMs))
        std::printf("note\tno reading shown before the windows\n");
    if (!WaitForHistoryTables(kReadingLimitMs))
        std::printf("note\tthe history tables were still being made\n");

    TPing ping;
    ping.Start();
    if (measure) {
        ping.Reset(After);
        RunUntil([] { return false; }, kBeforeMs);
        std::printf("before\t%.0f\n", ping.Longest()[After]);
        std::fflush(stdout);
    }
    for (const TWindowPlan &plan : Plans()) {
        const TWindowResult r = RunWindow(form, plan, ping, measure ? kPauseMs : 100, measure ? kAfterMs : 200);
        std::printf("window\t%s\t%s", plan.action, qPrintable(Field(r.status)));
        for (double ms : r.longest)
            std::printf("\t%.0f", ms);
        std::printf("\t%s\n", qPrintable(Field(r.notes.join(QStringLiteral("; ")))));
        std::fflush(stdout);
    }
    ping.Stop();
    // The running cycle ends; the windows are not taken down one by one
    // (tens of thousands of widgets), the process ends.
    form.Timer1->stop();
    form.WaitForModbusThreadToStop(30000);
    JoinReadCycleThread(5000);
    StopMakingHistoryTables(30000);
    CloseThreadDatabaseConnections();
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(0);
}

// ---- the benchmark (the parent process) --------------------------------------------

// Rows for the windows that list something the bench site has not: a
// formula, a plan over it and a product.
void MakeListedRows()
{
    EnsureTransformationStore();
    const TStoreResult formula = CreateFormulaTransformation({QStringLiteral("Bench double"), QStringLiteral("x"),
                                                              QStringLiteral("2*x")});
    const TPlanResult plan = CreatePlan(QStringLiteral("Bench plan"));
    const TPlanResult operation = plan.Ok ? AddOperation(plan.Id) : TPlanResult{};
    TProductValues values;
    values.Density = QStringLiteral("850");
    QString productId, error;
    const bool product = SaveProduct(QStringLiteral("Bench product"), QStringLiteral("Solid"), values, productId,
                                     error);
    EnsureEmailServersTable();
    TEmailServerInput mail;
    mail.Name = QStringLiteral("Bench mail");
    mail.Address = QStringLiteral("127.0.0.1");
    mail.Protocol = QStringLiteral("IMAP");
    mail.UserName = QStringLiteral("bench");
    mail.Password = QStringLiteral("bench");
    mail.Security = QStringLiteral("None");
    mail.Port = 143;
    const TEmailSaveResult server = SaveEmailServer(mail, QString(), false);
    // Without them the window is measured all the same, with nothing chosen.
    if (!formula.Ok || !plan.Ok || !operation.Ok || !product || !server.Saved)
        std::fprintf(stderr, "some listed rows were not made: %s %s %s %s %s\n", qPrintable(formula.Error),
                     qPrintable(plan.Message), qPrintable(operation.Message), qPrintable(error),
                     qPrintable(server.Error));
}

bool MakeSiteFolder(const QTemporaryDir &site, const benchslave::Slave &slave, int count, int updatePort)
{
    const QString previous = QDir::currentPath();
    const QString bin = QCoreApplication::applicationDirPath();
    bool ok = benchshipped::UseShippedCopy(site);
    QList<int> ports;
    for (int d = 0; d < kDevices; ++d)
        ports << slave.Port(d);
    ok = ok && benchsite::MakeSiteOnDevices(ports, count / kDevices, true);
    if (ok) {
        MakeListedRows();
        ReadUpdateUrl(); // adds the column
        DbExec(QStringLiteral("UPDATE `ini` SET `update-url`=")
               + SqlQuote(QStringLiteral("http://127.0.0.1:%1/").arg(updatePort)));
        EnsureHistoryConfig();
        for (int id = kStoredEvery; id <= count; id += kStoredEvery)
            SetHistoryConfig(QString::number(id), true, 1);
    }
    CloseThreadDatabaseConnections();
    QDir::setCurrent(previous);
    ok = ok && benchprogram::CopyFolder(bin + QStringLiteral("/languages"), site.filePath(QStringLiteral("languages")))
         && benchprogram::CopyFolder(bin + QStringLiteral("/img"), site.filePath(QStringLiteral("img")));
    if (!ok)
        std::fprintf(stderr, "cannot make the site\n");
    return ok;
}

struct TRunLines {
    bool ended = false;  // the process ended by itself
    bool crashed = false; // ... or by a crash, or with a failure code
    QList<QStringList> lines;
};

// Runs this program on `folder`; its result lines, split at tabs.
TRunLines RunChild(const QString &folder, const char *mode)
{
    TRunLines out;
    QTemporaryDir runtime;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QByteArray pending;
    QObject::connect(&child, &QProcess::readyReadStandardOutput, [&] {
        pending += child.readAllStandardOutput();
        int end = 0;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(pending.left(end));
            pending.remove(0, end + 1);
            out.lines << line.split(QLatin1Char('\t'));
        }
    });
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--program"), folder, QLatin1String(mode)});
    if (!child.waitForStarted(10000))
        return out;
    // The event loop runs meanwhile: the update server answers the child.
    out.ended = RunUntil([&] { return child.state() == QProcess::NotRunning; }, kChildLimitMs);
    if (!out.ended) {
        child.kill();
        child.waitForFinished(10000);
    }
    out.crashed = out.ended && (child.exitStatus() == QProcess::CrashExit || child.exitCode() != 0);
    pending += child.readAllStandardOutput();
    for (const QByteArray &line : pending.split('\n'))
        if (!line.isEmpty())
            out.lines << QString::fromUtf8(line).split(QLatin1Char('\t'));
    return out;
}

// The machine's load (1, 5 and 15 minutes): the figures depend on it.
QString LoadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readLine()).section(QLatin1Char(' '), 0, 2)
                                       : QStringLiteral("?");
}

struct TWindowRuns {
    std::vector<double> stall;             // per run: the longest gap of the window
    std::array<double, PhaseCount> step{}; // the longest gap of each step over the runs
    std::map<QString, int> phaseOfWorst;   // the step of each run's longest gap
    QStringList statuses, notes;
};

void Print(int count, int runs, const QString &loadAtStart, const std::vector<double> &before,
           std::map<QString, TWindowRuns> &windows)
{
    std::printf("%d indicators on %d devices, %d runs; goal: longest stall at most 500 ms in every window\n", count,
                kDevices, runs);
    std::printf("  load average at the start: %s, at the end: %s\n", qPrintable(loadAtStart), qPrintable(LoadAverage()));
    std::printf("  before any window: longest stall p50 %.0f max %.0f ms\n", Percentile(before, 0.5),
                Percentile(before, 1.0));
    std::printf("  %-24s %7s %7s  %-9s", "window", "p50 ms", "max ms", "in step");
    for (const char *phase : kPhaseNames)
        std::printf(" %6s", phase);
    std::printf("  runs [status] notes\n");
    for (const TWindowPlan &plan : Plans()) {
        auto it = windows.find(QLatin1String(plan.action));
        if (it == windows.end()) {
            std::printf("  %-24s %7s %7s  %-9s not measured (the run ended before it)\n", plan.title, "-", "-", "-");
            continue;
        }
        TWindowRuns &w = it->second;
        QString phases;
        for (const auto &[phase, n] : w.phaseOfWorst)
            phases += (phases.isEmpty() ? QString() : QStringLiteral(",")) + phase
                      + (w.phaseOfWorst.size() > 1 ? QStringLiteral("x%1").arg(n) : QString());
        QString runsText;
        for (double ms : w.stall)
            runsText += QStringLiteral("%1 ").arg(ms, 0, 'f', 0);
        QStringList statuses = w.statuses;
        statuses.removeDuplicates();
        w.notes.removeDuplicates();
        std::printf("  %-24s %7.0f %7.0f  %-9s", plan.title, Percentile(w.stall, 0.5), Percentile(w.stall, 1.0),
                    qPrintable(phases));
        for (double ms : w.step)
            std::printf(" %6.0f", ms);
        std::printf("  %s[%s]%s%s\n", qPrintable(runsText),
                    qPrintable(statuses.join(QStringLiteral(", "))), w.notes.isEmpty() ? "" : " ",
                    qPrintable(w.notes.join(QStringLiteral("; "))));
    }
    std::fflush(stdout);
}

int RunBenchmark(int runs, int count)
{
    const QString loadAtStart = LoadAverage();
    benchslave::Slave slave;
    benchprogram::TUpdateServer updates;
    QTemporaryDir site;
    if (!slave.Start(kDevices) || !updates.listen(QHostAddress::LocalHost) || !site.isValid()
        || !MakeSiteFolder(site, slave, count, updates.serverPort()))
        return 1;
    std::fprintf(stderr, "first start of the site (schemas, history tables, every window once)...\n");
    const TRunLines first = RunChild(site.path(), "prepare");
    if (!first.ended)
        std::fprintf(stderr, "the first start did not end\n");
    std::vector<double> before;
    std::map<QString, TWindowRuns> windows;
    bool ok = first.ended;
    for (int r = 0; r < runs; ++r) {
        QTemporaryDir copy;
        if (!copy.isValid() || !benchprogram::CopyFolder(site.path(), copy.path()))
            return 1;
        std::fprintf(stderr, "run %d of %d...\n", r + 1, runs);
        const TRunLines run = RunChild(copy.path(), "measure");
        ok = ok && run.ended;
        for (const QStringList &f : run.lines) {
            if (f.value(0) == QLatin1String("before"))
                before.push_back(f.value(1).toDouble());
            else if (f.value(0) == QLatin1String("note"))
                std::fprintf(stderr, "run %d: %s\n", r + 1, qPrintable(f.value(1)));
            if (f.value(0) != QLatin1String("window") || f.size() < 3 + PhaseCount)
                continue;
            TWindowRuns &w = windows[f.value(1)];
            double worst = -1;
            int worstPhase = 0;
            for (int p = 0; p < PhaseCount; ++p) {
                const double ms = f.value(3 + p).toDouble();
                w.step[size_t(p)] = std::max(w.step[size_t(p)], ms);
                if (ms > worst) {
                    worst = ms;
                    worstPhase = p;
                }
            }
            w.stall.push_back(worst);
            ++w.phaseOfWorst[QLatin1String(kPhaseNames[worstPhase])];
            w.statuses << f.value(2);
            if (!f.value(3 + PhaseCount).isEmpty())
                w.notes << f.value(3 + PhaseCount);
        }
        if (!run.ended)
            std::fprintf(stderr, "run %d did not end within %lld s; killed\n", r + 1, kChildLimitMs / 1000);
        if (run.crashed)
            std::fprintf(stderr, "run %d ended by a crash or a failure\n", r + 1);
        ok = ok && !run.crashed;
    }
    Print(count, runs, loadAtStart, before, windows);
    slave.Stop();
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc > 3 && std::strcmp(argv[1], "--program") == 0)
        return RunProgram(QString::fromLocal8Bit(argv[2]), std::strcmp(argv[3], "measure") == 0);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const int count = argc > 2 ? std::max(kDevices * 10, std::atoi(argv[2])) : 10000;
    return RunBenchmark(runs, count);
}
