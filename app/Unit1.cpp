/*
 * Main dashboard window: builds a menu, five panels, two navigation buttons and two timers, loads
 * the visible indicators from the database into shared global tables, and keeps starting a
 * background read cycle whose status and results come back through callbacks. Menu commands are
 * looked up by action name in a registry that other code fills through RegisterMainWindowCommand;
 * most stop the read timer, wait for a running cycle to end, show their modal dialog, then reload
 * the tables and rebuild the tiles. Message boxes, yes/no questions and the indicator editor go
 * through replaceable hooks. At startup BuildComponents creates the widgets, FormCreate prepares
 * the schema, reads the tables and shows the indicators, and the first programmatic show resumes
 * reading.
 */
#include "Unit1.h"

#include "UnitDashboardPublish.h"

#include "UnitDashboardLogo.h"
#include "UnitDashboardShell.h"
#include "UnitDashboardWidgets.h"
#include "UnitHistory.h"
#include "UnitIndicatorSchema.h"
#include "UnitIndicatorValue.h"
#include "UnitPlanEngine.h"
#include "UnitProductsSchema.h"
#include "UnitSchema.h"
#include "UnitUiLanguage.h"
#include "UnitUiTheme.h"
#include "UnitUiUsability.h"
#include "unitOptions.h"
#include "unitProgramInfo.h"

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QHash>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QThread>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>

using namespace dashboard;

// One row per visible indicator, in display order and padded to ir::Count cells by
// ReadIndicatorTables; a row's position is the indicator index used in widget names and in
// IndicatorConfigs.
dasa IndicatorRows;
// Parallel to IndicatorRows: entry i holds the register, device or plan settings of indicator i.
dasa IndicatorConfigs;
// Caption rows, found for an indicator by its id through StaticTextRowForIndicator, never by
// position.
dasa StaticTextRows;
int CurrentPage = 0;
// Filled by ArrangeInPages: page, then row, then column, each cell holding an indicator index as
// text.
TDashboardPageTable DashboardPages;
// These widget arrays point at children of the main window and are emptied in its destructor.
QVector<QPushButton *> PageButtons;
QVector<TDashboardTile *> IndicatorTiles;
QVector<TDashboardGauge *> IndicatorGauges;
QVector<THtmlTextTile *> IndicatorHtmlTexts;
QVector<QLabel *> IndicatorStaticTexts;
QVector<QLabel *> IndicatorProductLabels;
QVector<QToolButton *> IndicatorEditButtons;
// The single main window, or null; RegisterMainWindowCommand and QuitMainWindowAfterReadCycle skip
// the window when it is null, and the destructor clears it only when it still points at that
// window.
TForm1 *Form1 = nullptr;

namespace {


// A function-local static is built on first call, so commands can be registered from any unit
// before or after the window exists.
std::map<QString, TMainWindowCommand> &CommandRegistry()
{
    static std::map<QString, TMainWindowCommand> registry;
    return registry;
}
// Empty until SetIndicatorEditorOpener is called; while empty the edit buttons on the tiles do
// nothing.
TIndicatorEditorOpener &EditorOpener()
{
    static TIndicatorEditorOpener opener;
    return opener;
}
// When set, replaces every information and warning box this window would show.
std::function<void(const QString &)> &MessageSink()
{
    static std::function<void(const QString &)> sink;
    return sink;
}
// When set, answers AskQuestion instead of a Yes/No box.
std::function<bool(const QString &, const QString &)> &QuestionSink()
{
    static std::function<bool(const QString &, const QString &)> sink;
    return sink;
}


// Removes the first case-insensitive occurrence of prefix anywhere in the name and parses what is
// left: "EditButon12" gives 12, "EditButonX" gives -1; a negative number parses too, so callers
// still range-check the result.
int IndexFromName(const QString &name, const QString &prefix)
{
    QString rest = name;
    const int at = rest.indexOf(prefix, 0, Qt::CaseInsensitive);
    if (at >= 0)
        rest.remove(at, prefix.size());
    bool ok = false;
    const int v = rest.toInt(&ok);
    return ok ? v : -1;
}

} // namespace

// A message box of the main window, or the sink that replaces it.
void ShowMainWindowMessage(QWidget *window, const QString &text)
{
    // A sink takes precedence over the dialog; the window argument is then unused.
    if (MessageSink()) {
        MessageSink()(text);
        return;
    }
    // A hidden window is not used as parent, but its title is still used as the box caption.
    QMessageBox::information(window && window->isVisible() ? window : nullptr,
                             window ? window->windowTitle() : QString(), text, QMessageBox::Ok);
}

// ---- pure arithmetic --------------------------------------------------------

int RoundHalfEvenInt(double x) { return static_cast<int>(std::nearbyint(x)); }

// 16 pixels at 96 ppi, scaled and never below 8: 144 ppi gives 24, 120 gives 20, 48 gives 8.
// std::nearbyint in the default rounding mode rounds halves to even, so 2.5 becomes 2.
int DashboardTileMargin(int ppi) { return std::max(8, RoundHalfEvenInt(ppi * 16.0 / 96.0)); }

// Each slot is a tile plus one margin, and one leading margin is taken from the centre size.
// Example: 7 tiles of 200x150, centre 900x500, margin 20: columns = 880/220 = 4, rows = 480/170 =
// 2, 8 per page, one page; tile 5 lands on row 1, column 1.
TDashboardPageTable ArrangeInPages(int count, int tileWidth, int tileHeight, int centerWidth,
                                   int centerHeight, int margin)
{
    TDashboardPageTable pages;
    // No tiles or a non-positive tile size gives an empty table rather than a division by zero
    // below.
    if (count <= 0 || tileWidth <= 0 || tileHeight <= 0)
        return pages;
    const int columns = std::max(1, (centerWidth - margin) / (tileWidth + margin));
    const int rows = std::max(1, (centerHeight - margin) / (tileHeight + margin));
    const int perPage = columns * rows;
    // Rounds up: 9 tiles at 8 per page make 2 pages.
    const int pageCount = (count + perPage - 1) / perPage;
    pages.resize(pageCount);
    for (int t = 0; t < count; ++t) {
        const int p = t / perPage;
        const int k = t % perPage;
        const int r = k / columns;
        const int c = k % columns;
        // Rows and cells grow on demand, so the last page can have fewer rows and its last row
        // fewer cells than columns.
        if (pages[p].size() <= r)
            pages[p].resize(r + 1);
        QStringList &row = pages[p][r];
        while (row.size() <= c)
            row.append(QString());
        row[c] = QString::number(t);
    }
    return pages;
}

// First page index of a strip of `visible` buttons kept around the current page: 10 pages, 5
// buttons, current 7 gives min(5, 5) = 5, showing pages 5 to 9; current 1 gives 0. With fewer
// pages than buttons the value is negative (3 pages, 5 buttons: -2).
int FirstPageButton(int pageCount, int visible, int current)
{
    return std::min(pageCount - visible, std::max(0, current - visible / 2));
}

// Three sizes scaled by the percentage, each with a floor: 100 gives 30, 4 and 10; 50 gives 15, 2
// and 5, lifted to 26, 3 and 8.
TTileMetrics TileMetrics(int indicatorScaling)
{
    return {std::max(26, RoundHalfEvenInt(indicatorScaling * 30.0 / 100.0)),
            std::max(3, RoundHalfEvenInt(indicatorScaling * 4.0 / 100.0)),
            std::max(8, RoundHalfEvenInt(indicatorScaling * 10.0 / 100.0))};
}

// A time of exactly midnight (zero seconds and milliseconds too) shows only the short locale date;
// any other time shows date and time.
QString DashboardClockText(const QDateTime &when)
{
    if (when.time() == QTime(0, 0))
        return QLocale().toString(when.date(), QLocale::ShortFormat);
    return SystemDateTimeText(when);
}

// ---- hooks ------------------------------------------------------------------

void RegisterMainWindowCommand(const QString &menuItemName, const TMainWindowCommand &command)
{
    // A second registration under the same name replaces the first; the menu is refreshed so an
    // item registered after the window exists appears at once.
    CommandRegistry()[menuItemName] = command;
    if (Form1)
        Form1->ApplyServiceModeMenu();
}

void UnregisterMainWindowCommand(const QString &menuItemName)
{
    CommandRegistry().erase(menuItemName);
    if (Form1)
        Form1->ApplyServiceModeMenu();
}

// An entry whose ShowModal is empty counts as absent, both here and in RunCommand.
bool HasMainWindowCommand(const QString &menuItemName)
{
    const auto it = CommandRegistry().find(menuItemName);
    return it != CommandRegistry().end() && it->second.ShowModal;
}

void SetIndicatorEditorOpener(TIndicatorEditorOpener opener) { EditorOpener() = std::move(opener); }
bool HasIndicatorEditorOpener() { return bool(EditorOpener()); }
// Returns false only when no opener is installed.
bool OpenIndicatorEditor(QWidget *owner, const TIndicatorEditorInputs &inputs)
{
    // A copy: the editor may replace the hook while it is open.
    const TIndicatorEditorOpener opener = EditorOpener();
    if (!opener)
        return false;
    opener(owner, inputs);
    return true;
}
void SetMainWindowMessageSink(std::function<void(const QString &)> sink) { MessageSink() = std::move(sink); }
void SetMainWindowQuestionSink(std::function<bool(const QString &, const QString &)> sink)
{
    QuestionSink() = std::move(sink);
}

// Returns false when there is no main window; otherwise asks it to quit once the current read
// cycle is over.
bool QuitMainWindowAfterReadCycle()
{
    if (!Form1)
        return false;
    Form1->QuitAfterReadCycle();
    return true;
}

QString RefusalIndicatorsMayChange()
{
    return TranslateUiText(QStringLiteral(
        "Citirea automata MODBUS inca ruleaza si poate actualiza indicatoare care sunt modificate. Asteapta pana cand status bar-ul arata \"Modbus idle\" si incearca din nou."));
}
QString RefusalReloadAfterManager()
{
    return TranslateUiText(QStringLiteral(
        "Citirea automata MODBUS inca ruleaza. Nu pot reincarca sigur indicatoarele pana cand ciclul curent nu se termina."));
}
QString RefusalPortBusy()
{
    return TranslateUiText(QStringLiteral(
        "Citirea automata MODBUS inca ruleaza si poate tine portul ocupat. Asteapta pana cand status bar-ul arata \"Modbus idle\" si incearca din nou."));
}

// ---- creation -----------------------------------------------------------------

TForm1::TForm1(QWidget *parent) : QWidget(parent)
{
    // Six status slots; slot 3 carries the read-cycle and configuration status throughout this
    // window.
    statusPanels_ = QStringList(6, QString());
    // The action of each timer tick: skipped while the halt option is checked (the
    // HaltTimerChecked hook when set, otherwise the options value) or while a cycle is already
    // running.
    rover = [this] {
        const bool halted = HaltTimerChecked ? HaltTimerChecked() : OptionsHaltTimerChecked();
        if (!halted && !ThreadRunning)
            THstuff();
    };
    Tray.Available = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
    // Reports whether the icon actually became visible, not only whether show was called.
    Tray.Show = [this] {
        if (!TrayIcon1 || !QSystemTrayIcon::isSystemTrayAvailable())
            return false;
        TrayIcon1->show();
        return TrayIcon1->isVisible();
    };
    Tray.Balloon = [this](const QString &title, const QString &text, int ms) {
        if (TrayIcon1)
            TrayIcon1->showMessage(title, text, QSystemTrayIcon::Information, ms);
    };
    // exit, not quit: quit first asks every window to close, and this one
    // refuses (it hides to the tray).
    QuitApplication = [] { QCoreApplication::exit(0); };
    // Order matters: FormCreate uses the widgets BuildComponents makes, and its runtime_error on a
    // schema failure leaves the constructor.
    InstallDashboardShellHooks();
    BuildComponents();
    FormCreate();
}

TForm1::~TForm1()
{
    // Set before the wait loop below, which runs pending events while the window is being torn
    // down.
    setProperty("UiDestroying", true);
    // Stopping Timer1 first means no new cycle can start during the wait.
    if (Timer1)
        Timer1->stop();
    // A running cycle still calls back into this window: let it end first
    // (every read is bounded, so it does).
    while (ReadCycleThreadActive()) {
        // Events are processed for up to 20 ms between short sleeps, so this thread keeps serving
        // the cycle's callbacks until it ends.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    if (TimerUpTime)
        TimerUpTime->stop();
    // The widget arrays point into this window.
    IndicatorEditButtons.clear();
    IndicatorStaticTexts.clear();
    IndicatorProductLabels.clear();
    IndicatorGauges.clear();
    IndicatorHtmlTexts.clear();
    IndicatorTiles.clear();
    PageButtons.clear();
    // Another window may have taken the global since; only this window's own pointer is cleared.
    if (Form1 == this)
        Form1 = nullptr;
}

// The action's object name is the registry key used by ApplyServiceModeMenu and RunCommand. A
// std::exception from the handler becomes a message instead of leaving the Qt slot; other
// exceptions are not caught here.
QAction *TForm1::AddMenuItem(const QString &name, const QString &caption, void (TForm1::*handler)())
{
    auto *item = new QAction(TranslateUiText(caption), MainMenu1);
    item->setObjectName(name);
    MainMenu1->addAction(item);
    connect(item, &QAction::triggered, this, [this, handler] {
        try {
            (this->*handler)();
        } catch (const std::exception &e) {
            ShowMessage(QString::fromUtf8(e.what()));
        }
    });
    return item;
}

void TForm1::BuildComponents()
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("BRILO Kelvanta"));
    resize(1499, 970);
    setFocusPolicy(Qt::ClickFocus);
    {
        QPalette p = palette();
        p.setColor(QPalette::Window, QColor(245, 247, 250));
        setPalette(p);
        setAutoFillBackground(true);
    }

    // The menu is given to TDashboardShell in FormCreate, which shows these actions.
    MainMenu1 = new QMenu(this);
    MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
    Instruments = AddMenuItem(QStringLiteral("Instruments"), QStringLiteral("Instruments"), &TForm1::InstrumentsClick);
    Transformations = AddMenuItem(QStringLiteral("Transformations"), QStringLiteral("Values Transformations"), &TForm1::TransformationsClick);
    Calculations = AddMenuItem(QStringLiteral("Calculations"), QStringLiteral("Calculations Plans"), &TForm1::CalculationsClick);
    Indicators = AddMenuItem(QStringLiteral("Indicators"), QStringLiteral("Visual Indicators"), &TForm1::IndicatorsClick);
    Products = AddMenuItem(QStringLiteral("Products"), QStringLiteral("Measured Products"), &TForm1::ProductsClick);
    Istoric = AddMenuItem(QStringLiteral("Istoric"), QStringLiteral("Istoric"), &TForm1::IstoricClick);
    EmailServers = AddMenuItem(QStringLiteral("EmailServers"), QStringLiteral("Email Servers"), &TForm1::EmailServersClick);
    PR = AddMenuItem(QStringLiteral("PR"), QStringLiteral("PR Electronics devices"), &TForm1::PRClick);
    ModbusTester = AddMenuItem(QStringLiteral("ModbusTester"), QStringLiteral("MODBUS Test"), &TForm1::ModbusTesterClick);
    // Hidden and disabled here; ApplyServiceModeMenu shows them only in service mode and only with
    // a registered command.
    ModbusTester->setVisible(false);
    ModbusTester->setEnabled(false);
    Options = AddMenuItem(QStringLiteral("Options"), QStringLiteral("Options"), &TForm1::OptionsClick);
    Info = AddMenuItem(QStringLiteral("Info"), QStringLiteral("Info"), &TForm1::InfoClick);
    Test = AddMenuItem(QStringLiteral("Test"), QStringLiteral("TEST"), &TForm1::TestClick);
    Test->setVisible(false);
    Test->setEnabled(false);
    Updates = AddMenuItem(QStringLiteral("Updates"), QStringLiteral("Updates"), &TForm1::UpdatesClick);
    MenuItemHelp = AddMenuItem(QStringLiteral("MenuItemHelp"), QStringLiteral("Help"), &TForm1::MenuItemHelpClick);
    MenuItemExit = AddMenuItem(QStringLiteral("MenuItemExit"), QStringLiteral("Exit"), &TForm1::MenuItemExitClick);

    auto makePanel = [this](const QString &name) {
        auto *panel = new TDashboardPanel(this);
        panel->setObjectName(name);
        return panel;
    };
    PanelTop = makePanel(QStringLiteral("PanelTop"));
    PanelBottom = makePanel(QStringLiteral("PanelBottom"));
    PanelLeft = makePanel(QStringLiteral("PanelLeft"));
    PanelRight = makePanel(QStringLiteral("PanelRight"));
    PanelCenter = makePanel(QStringLiteral("PanelCenter"));
    // The filter turns a left click on bare centre-panel background into PanelCenterClick.
    PanelCenter->installEventFilter(this);

    Image1 = new QLabel(PanelTop);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setAlignment(Qt::AlignCenter);
    Image1->setAttribute(Qt::WA_TranslucentBackground);
    Image1->setMaximumWidth(410);

    BitBtnLeft = new QPushButton(PanelLeft);
    BitBtnLeft->setObjectName(QStringLiteral("BitBtnLeft"));
    connect(BitBtnLeft, &QPushButton::clicked, this, [this] { BitBtnLeftClick(); });
    BitBtnRight = new QPushButton(PanelRight);
    BitBtnRight->setObjectName(QStringLiteral("BitBtnRight"));
    BitBtnRight->setLayoutDirection(Qt::RightToLeft); // glyph right of the caption
    connect(BitBtnRight, &QPushButton::clicked, this, [this] { BitBtnRightClick(); });

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    // Timer1Timer stops the timer on every tick and restarts it after the work, so ticks never
    // overlap and the 120 ms count from the end of the previous tick.
    Timer1->setInterval(120);
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
    TimerUpTime = new QTimer(this);
    TimerUpTime->setObjectName(QStringLiteral("TimerUpTime"));
    TimerUpTime->setInterval(1000);
    // Any exception from the uptime update is discarded so it never leaves the Qt slot.
    connect(TimerUpTime, &QTimer::timeout, this, [this] {
        try {
            TimerUpTimeTimer();
        } catch (...) {
        }
    });
}

void TForm1::FormCreate()
{
    Image1->setPixmap(QPixmap::fromImage(KelvantaLogoImage()));
    new TDashboardLogoRenderer(Image1);
    SetupTrayIcon();
    InTimer = false;
    ThreadRunning = false;
    QString error;
    // A schema failure aborts construction of the window with the error text.
    if (!RunStartupSchema(error))
        throw std::runtime_error(error.toStdString());
    ApplyServiceModeMenu();
    LoadPanelAppearance();
    {
        QPixmap left, right;
        if (LoadUiIcon(left, QStringLiteral("chevron-left-small")))
            BitBtnLeft->setIcon(QIcon(left));
        if (LoadUiIcon(right, QStringLiteral("chevron-right-small")))
            BitBtnRight->setIcon(QIcon(right));
    }
    // Created only now; FormResize does nothing until it exists.
    DashboardShell = new TDashboardShell(this, MainMenu1, PanelTop, PanelBottom, PanelCenter, Image1);
    TimerUpTime->start();
    CurrentPage = 0;
    layout();
    ReadTcpTimeoutAndScaling();
    readTableIndicators();
    MasterMacroShowIndicators();
    ReadHaltRover();
    // Started only with automatic reading on; FormShow stops it again and ResumeReading restarts
    // it after the startup checks.
    if (AutoReadEnabled)
        Timer1->start();
    else
        Timer1->stop();
}

// Runs once, on the first programmatic show, and never for a show coming back from the tray.
// Reading is paused while version info and the history file are checked; StartupShowDone is set
// only when reading resumed, so a show during application shutdown leaves the startup work for a
// later show.
void TForm1::FormShow()
{
    if (StartupShowDone || RestoringFromTray)
        return;
    Timer1->stop();
    LoadVersionInfo();
    // A damaged or unwritable history file is said at once, not at the
    // first reading that cannot be stored.
    ReportHistoryProblem(CheckHistoryDatabase());
    if (!QCoreApplication::closingDown()) {
        ResumeReading();
        StartupShowDone = true;
    }
}

void TForm1::FormResize()
{
    // The flag blocks re-entry when laying out children causes another resize; the Clear guard
    // resets it on every exit, exceptions included.
    if (!DashboardShell || inResize_)
        return;
    inResize_ = true;
    struct Clear {
        bool &f;
        ~Clear() { f = false; }
    } clear{inResize_};
    layout();
    autoarrangeInPages();
    showPage(CurrentPage);
}

bool TForm1::event(QEvent *e)
{
    // A custom event type requests UiNavigationLayout; it is consumed here and not passed to
    // QWidget.
    if (e->type() == UiNavigationLayoutEventType()) {
        UiNavigationLayout();
        return true;
    }
    return QWidget::event(e);
}

void TForm1::showEvent(QShowEvent *e)
{
    ShownOnce = true;
    QWidget::showEvent(e);
    // Spontaneous shows come from the window system; only shows caused by the program run the
    // startup work.
    if (!e->spontaneous())
        FormShow();
}

void TForm1::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    FormResize();
}

void TForm1::mousePressEvent(QMouseEvent *e)
{
    QWidget::mousePressEvent(e);
    QCoreApplication::processEvents();
}

// Handles three cases: bare clicks on the centre panel, left clicks on any object whose name
// starts with "ProductLabel", and context menus on the five panels or the logo.
bool TForm1::eventFilter(QObject *watched, QEvent *e)
{
    if (watched == PanelCenter && e->type() == QEvent::MouseButtonRelease) {
        auto *me = static_cast<QMouseEvent *>(e);
        // A release passed up from a tile, gauge or label is not a click on
        // the panel itself.
        if (me->button() == Qt::LeftButton && !PanelCenter->childAt(me->position().toPoint())) {
            PanelCenterClick();
            return true;
        }
    }
    // Matched by name prefix, so any watched object named that way is treated as a product label.
    if (e->type() == QEvent::MouseButtonRelease && watched->objectName().startsWith(QLatin1String("ProductLabel"))
        && static_cast<QMouseEvent *>(e)->button() == Qt::LeftButton) {
        ProductLabelClick(watched);
        return true;
    }
    // Needs both the menu and the dialog hook; the panel's name is stored on the menu for
    // PanelAppearanceClick to read when the item is chosen.
    if (e->type() == QEvent::ContextMenu && PanelAppearanceMenu && ShowPanelAppearanceDialog) {
        for (TDashboardPanel *panel : MainPanels())
            if (watched == panel || watched == Image1) {
                PanelAppearanceMenu->setProperty("UiPopupPanel", watched->objectName());
                PanelAppearanceMenu->popup(static_cast<QContextMenuEvent *>(e)->globalPos());
                return true;
            }
    }
    return QWidget::eventFilter(watched, e);
}

// The order Top, Bottom, Left, Right, Center is the order PanelAppearanceClick turns into
// TDashboardEdge values by index.
std::array<TDashboardPanel *, 5> TForm1::MainPanels() const
{
    return {PanelTop, PanelBottom, PanelLeft, PanelRight, PanelCenter};
}

QString TForm1::StatusPanelText(int panel) const
{
    // An index outside the six slots reads as empty; SetStatusPanelText ignores it.
    return panel >= 0 && panel < statusPanels_.size() ? statusPanels_.at(panel) : QString();
}

void TForm1::SetStatusPanelText(int panel, const QString &text)
{
    if (panel >= 0 && panel < statusPanels_.size())
        statusPanels_[panel] = text;
}

int TForm1::Ppi() const { return FormPixelsPerInch(this); }
int TForm1::TileMargin() const { return DashboardTileMargin(Ppi()); }

void TForm1::ShowMessage(const QString &text) { ShowMainWindowMessage(this, text); }

// A sink answers first; otherwise No is the default button, so Enter answers No.
bool TForm1::AskQuestion(const QString &caption, const QString &text)
{
    if (QuestionSink())
        return QuestionSink()(caption, text);
    QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No,
                    isVisible() ? this : nullptr);
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

// ---- indicator tables -----------------------------------------------------------

void TForm1::readTableIndicators() { ReadIndicatorTables(IndicatorRows, IndicatorConfigs, StaticTextRows, CurrentReads); }

namespace {

// The key under which SQLite finds a row of an INTEGER PRIMARY KEY compared
// with a text: the text read as a whole number (blanks around it, leading
// zeros and an integral decimal form allowed). False: no row matches.
bool IntegerKey(const QString &text, qlonglong &key)
{
    const QString t = text.trimmed();
    bool ok = false;
    // " 007 " gives 7 here. "12.0" fails this parse but passes the decimal one below as 12;
    // "12.5", "abc" and infinities give false. The 9e18 bound keeps the cast inside the qlonglong
    // range.
    key = t.toLongLong(&ok, 10);
    if (ok)
        return true;
    const double d = t.toDouble(&ok);
    if (!ok || !std::isfinite(d) || d != std::floor(d) || std::fabs(d) > 9.0e18)
        return false;
    key = static_cast<qlonglong>(d);
    return true;
}

// A whole table read once, its rows found by integer id: the indicator
// tables are built from a few queries however many indicators there are.
class TRowsById {
public:
    // The first column is the key; a row with an empty or non-integer first cell is not indexed,
    // and for duplicate keys the first row wins.
    explicit TRowsById(const QString &sql)
    {
        DbSelect(rows_, sql);
        index_.reserve(rows_.size());
        for (int r = 0; r < rows_.size(); ++r) {
            qlonglong key = 0;
            if (!rows_.at(r).isEmpty() && IntegerKey(rows_.at(r).first(), key) && !index_.contains(key))
                index_.insert(key, r);
        }
    }
    // The row without its id column; null when no row has that id.
    const dsa *Find(const QString &id) const
    {
        qlonglong key = 0;
        if (!IntegerKey(id, key))
            return nullptr;
        const auto it = index_.constFind(key);
        // Cell 0 is the id itself, so callers read the selected columns from index 1 on.
        return it == index_.constEnd() ? nullptr : &rows_.at(it.value());
    }

private:
    // Every row of the query, in query order.
    dasa rows_;
    // Integer id to position in rows_.
    QHash<qlonglong, int> index_;
};

} // namespace

// Fills four tables: the visible indicator rows, one config per row at the same index, one pending
// reading per config, and the caption rows of visible indicators.
void ReadIndicatorTables(dasa &rows, dasa &configs, dasa &staticTexts, dasa &currentReads)
{
    // Columns and tables are ensured before any query reads them.
    EnsureIndicatorColumns();
    EnsurePrDisplaySources();
    EnsureProductsSchema();
    EnsureAllHistoryTablesSoon();

    // The measured product's name comes along as text 32 (the label's
    // first choice), instead of a query per indicator.
    DbSelect(rows,
             QStringLiteral(
                 "SELECT i.`id`,i.`type`,i.`linked_address`,i.`linked_registry`,i.`registry_size`,"
                 "i.`datatype`,i.`min`,i.`max`,i.`decimals`,i.`unit`,i.`titlu`,i.`text1`,i.`text2`,"
                 "i.`titlufont`,i.`titlusize`,i.`titlucolor`,i.`titluposition`,i.`centerfont`,"
                 "i.`centersize`,i.`centercolor`,i.`circlecolor`,i.`knobcolor`,i.`percentcolor`,"
                 "i.`percentfont`,i.`percentsize`,i.`heightwidth`,i.`backcolor`,i.`tipindicator`,"
                 "i.`htmlindicatortext`,i.`tip`,"
                 "IFNULL(NULLIF(TRIM(i.`value_source_type`),''),'registry'),"
                 "IFNULL(NULLIF(TRIM(i.`value_source_id`),''),i.`linked_registry`),"
                 "IFNULL((SELECT p.`name` FROM `products` p WHERE p.`id`=i.`product_id` LIMIT 1),'') "
                 "FROM `indicator` i "
                 "WHERE TRIM(IFNULL(CAST(i.`visible` AS TEXT),'1'))<>'0' "
                 "ORDER BY CASE WHEN i.`display_order` IS NULL THEN i.`id` ELSE i.`display_order` END ASC, "
                 "i.`id` ASC"));
    // Each lookup table is read in full once, whatever the number of indicators.
    const TRowsById plans(QStringLiteral("SELECT `id`,IFNULL(`name`,'') FROM `plans_all`"));
    const TRowsById registers(QStringLiteral("SELECT `id`,IFNULL(`designation`,''),`deviceId`,`startAddress`,"
                                             "`regToRead`,`dataformat` FROM `registers`"));
    const TRowsById devices(QStringLiteral("SELECT `id`,`active`,`address`,`comtype`,`ip`,`port`,`name`,"
                                           "`baudrate`,`databits`,`parity`,`stopbits`,`softflow`,`hardflow` "
                                           "FROM `net`"));
    configs.clear();
    configs.reserve(rows.size());
    for (int i = 0; i < rows.size(); ++i) {
        dsa &row = rows[i];
        // Padding to ir::Count keeps every Cell read and every row[...] write below in range.
        while (row.size() < ir::Count)
            row.append(QString());
        dsa config(ic::Count, QString());
        // Stays "0" when the register or its device is not found, leaving that indicator inactive
        // with an otherwise empty config.
        config[ic::Active] = QStringLiteral("0");
        QString sourceType = TrimCtl(Cell(row, ir::SourceType)).toLower();
        if (sourceType.isEmpty())
            sourceType = QStringLiteral("registry");
        const QString sourceId = TrimCtl(Cell(row, ir::SourceId));
        QString label = TrimCtl(Cell(row, ir::Label));

        // A plan indicator clears its linked register; missing names fall back in turn, e.g.
        // source id 4 with no plan row gives the plan name and label "Plan 4".
        if (sourceType == QLatin1String("plan")) {
            row[ir::LinkedRegistry] = QString();
            config[ic::Active] = QStringLiteral("1");
            config[ic::ComType] = QStringLiteral("Calculation Plan");
            config[ic::PlanId] = sourceId;
            const dsa *plan = plans.Find(sourceId);
            QString planName = plan ? plan->value(1) : QString();
            if (planName.isEmpty())
                planName = QStringLiteral("Plan ") + sourceId;
            if (label.isEmpty())
                label = planName;
            row[ir::Label] = label;
            config[ic::PlanName] = planName;
        } else {
            // A register indicator's label falls back from the stored label to the register
            // designation, then to titlu.
            const dsa *reg = registers.Find(sourceId);
            if (label.isEmpty() && reg)
                label = TrimCtl(reg->value(1));
            if (label.isEmpty())
                label = TrimCtl(Cell(row, ir::Titlu));
            row[ir::Label] = label;
            // Six and thirteen are the column counts of the registers and net queries.
            if (reg && reg->size() >= 6) {
                // The device id is a stored text, matched as SQLite matches it.
                const dsa *dev = devices.Find(reg->at(2));
                if (dev && dev->size() >= 13) {
                    // The register's block, then the device's connection,
                    // both in the order of their queries.
                    for (int k = 0; k < ic::Active; ++k)
                        config[ic::DeviceId + k] = reg->at(2 + k);
                    for (int k = 0; k < ic::Count - ic::Active; ++k)
                        config[ic::Active + k] = dev->at(1 + k);
                }
            }
        }
        configs.append(config);
    }
    // One {kPending, "0"} per indicator, so freshly read tables show pending until the first
    // results arrive.
    currentReads.clear();
    for (int i = 0; i < configs.size(); ++i)
        currentReads.append(dsa{kPending, QStringLiteral("0")});

    // The inner join and the same visibility rule and order as the indicator query leave out
    // captions of hidden indicators.
    DbSelect(staticTexts,
             QStringLiteral(
                 "SELECT st.`id`, st.`fontColor`, st.`fontName`, st.`fontSize`, st.`fsBold`, "
                 "st.`fsItalic`, st.`fsStrike`, st.`fsUnder`, st.`topMargin`, st.`visible`, "
                 "st.`indicatorAlocat` FROM `indicatorstatictext` st INNER JOIN `indicator` i ON "
                 "i.`id`=st.`indicatorAlocat` WHERE TRIM(IFNULL(CAST(i.`visible` AS TEXT),'1'))<>'0' "
                 "ORDER BY CASE WHEN i.`display_order` IS NULL THEN i.`id` ELSE i.`display_order` END "
                 "ASC, i.`id` ASC"));
}

int TForm1::StaticTextRowFor(int index) const { return StaticTextRowForIndicator(index); }

// Linear search returning the first match; -1 for an index out of range, an empty id or no caption
// row.
int StaticTextRowForIndicator(int index)
{
    if (index < 0 || index >= IndicatorRows.size())
        return -1;
    const QString id = TrimCtl(Cell(IndicatorRows.at(index), ir::Id));
    if (id.isEmpty())
        return -1;
    // Matched by the indicator's id, not by position: a missing or extra
    // caption row must not shift every later indicator's caption.
    for (int r = 0; r < StaticTextRows.size(); ++r)
        if (TrimCtl(Cell(StaticTextRows.at(r), st::IndicatorAlocat)) == id)
            return r;
    return -1;
}

// ---- widgets ----------------------------------------------------------------------

void TForm1::editIndicatorClicked(QObject *sender)
{
    // Only a QToolButton named EditButon followed by the indicator index is handled.
    auto *button = qobject_cast<QToolButton *>(sender);
    if (!button)
        return;
    const int index = IndexFromName(button->objectName(), QStringLiteral("EditButon"));
    if (index < 0 || index >= IndicatorRows.size() || !EditorOpener())
        return;
    const dsa &row = IndicatorRows.at(index);
    TIndicatorEditorInputs in;
    in.Id = Cell(row, ir::Id);
    in.Type = Cell(row, ir::TipIndicator);
    // A row shorter than the source-type column counts as a register indicator; plan indicators
    // pass no register id.
    QString sourceType = row.size() > ir::SourceType ? TrimCtl(row.at(ir::SourceType)).toLower()
                                                     : QStringLiteral("registry");
    in.RegistryId = sourceType == QLatin1String("plan") ? QString() : Cell(row, ir::LinkedRegistry);
    in.EditMode = true;

    // Resume restarts the timer on every way out below, refusals included.
    Timer1->stop();
    struct Resume {
        TForm1 *f;
        ~Resume() { f->ResumeReading(); }
    } resume{this};
    // The wait runs before the editor opens, and again after it closes, before the tables are
    // reloaded.
    if (!WaitForModbusThreadToStop(CommandWaitLimitMs)) {
        ShowMessage(TranslateUiText(QStringLiteral(
            "Citirea automata MODBUS inca ruleaza si poate actualiza indicatorul editat. Asteapta pana cand status bar-ul arata \"Modbus idle\" si incearca din nou.")));
        return;
    }
    EditorOpener()(this, in);
    if (!WaitForModbusThreadToStop(CommandWaitLimitMs)) {
        ShowMessage(RefusalReloadAfterManager());
        return;
    }
    readTableIndicators();
    MasterMacroShowIndicators();
}

// ---- read cycle -------------------------------------------------------------------

bool TForm1::WaitForModbusThreadToStop(int timeoutMs)
{
    // Returns at once when no cycle runs; otherwise polls every 50 ms with events processed,
    // keeping status slot 3 up to date.
    if (!ThreadRunning)
        return true;
    SetStatusPanelText(3, QStringLiteral("Waiting for automatic MODBUS read cycle to finish..."));
    UpdateDashboardStatus();
    QCoreApplication::processEvents();
    QElapsedTimer clock;
    clock.start();
    while (ThreadRunning) {
        QCoreApplication::processEvents();
        QThread::msleep(50);
        // The limit is checked after each sleep, so the wait can exceed timeoutMs by about one
        // poll plus the event processing.
        if (clock.elapsed() > timeoutMs) {
            SetStatusPanelText(3, QStringLiteral("Blocked: automatic MODBUS read cycle still running"));
            UpdateDashboardStatus();
            return false;
        }
    }
    SetStatusPanelText(3, QStringLiteral("Automatic MODBUS read stopped; configuration mode ready"));
    UpdateDashboardStatus();
    return true;
}

// The guard stops the timer for good while auto-read is off or the program is quitting or shut
// down; InTimer keeps a tick from re-entering while events are processed during the previous one.
void TForm1::Timer1Timer()
{
    if (!AutoReadEnabled || InTimer || QuitRequested || ShutdownDone) {
        Timer1->stop();
        return;
    }
    InTimer = true;
    Timer1->stop();
    // A cycle that cannot start is reported in the status line and the next
    // tick tries again: reading never stops silently for the rest of the run.
    QString failure;
    try {
        if (rover)
            rover();
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    } catch (...) {
        failure = QStringLiteral("unknown error");
    }
    if (!failure.isEmpty()) {
        SetStatusPanelText(3, QStringLiteral("Read cycle failed: ") + failure);
        UpdateDashboardStatus();
    }
    InTimer = false;
    // AutoReadEnabled is not checked again here; the next tick stops the timer if it was turned
    // off.
    if (!QuitRequested && !ShutdownDone)
        Timer1->start();
}

// A cycle that cannot start is raised as runtime_error, which Timer1Timer shows in status slot 3.
void TForm1::THstuff()
{
    if (ThreadRunning)
        return;
    QString error;
    if (!StartReadCycle(IndicatorConfigs, ReadCycleHost(), error))
        throw std::runtime_error(error.toStdString());
}

// Every callback holds a QPointer, so one arriving after the window is gone does nothing.
TReadCycleHost TForm1::ReadCycleHost()
{
    TReadCycleHost host;
    host.context = this;
    const QPointer<TForm1> self(this);
    // The line is shown once the main thread is through with what it is
    // doing: the cycle's last line comes right before its results, whose
    // own status replaces it, so it was laid out and dropped unseen.
    host.showStatus = [self](const QString &status) {
        if (!self)
            return;
        self->SetStatusPanelText(3, status);
        if (self->DashboardStatusDue)
            return;
        // While the flag stays set, later lines only replace the slot text and no further update
        // is queued.
        self->DashboardStatusDue = true;
        QMetaObject::invokeMethod(
            self.data(),
            [self] {
                if (self && self->DashboardStatusDue)
                    self->UpdateDashboardStatus();
            },
            Qt::QueuedConnection);
    };
    // Empty results keep the previous readings; a known history problem is appended to the status
    // after " | ".
    host.publishResults = [self](const dasa &results, const QString &status) {
        if (!self)
            return;
        if (!results.isEmpty())
            self->CurrentReads = results;
        self->displayCurrentReads();
        if (!status.isEmpty())
            self->SetStatusPanelText(3, self->HistoryProblem.isEmpty()
                                            ? status
                                            : status + QStringLiteral(" | ") + self->HistoryProblem);
        self->UpdateDashboardStatus();
    };
    // The worker reads its own copies: a rebuild of the tables while it runs
    // (none is made, but nothing else would stop it) cannot pull rows away.
    const dasa configs = IndicatorConfigs;
    const dasa rows = IndicatorRows;
    // Each reader receives an indicator index into the captured copies.
    host.readRtu = [configs, rows](int i) {
        return readAndScaleModbusValRTU(configs, rows, i, QStringLiteral("scaled"));
    };
    host.readTcp = [configs, rows](int i) {
        return readAndScaleModbusValTCP(configs, rows, i, QStringLiteral("scaled"));
    };
    host.readPlan = [configs, rows](int i) { return readAndScalePlanValue(configs, rows, i); };
    return host;
}

// Starts or stops Timer1 from the current flags, so calling it twice is harmless.
void TForm1::ResumeReading()
{
    if (AutoReadEnabled && !QuitRequested && !ShutdownDone)
        Timer1->start();
    else
        Timer1->stop();
}

// ---- commands -----------------------------------------------------------------------

void TForm1::ApplyServiceModeMenu()
{
    // An item is shown and enabled only when allowed and registered with a ShowModal; Exit always
    // stays on.
    auto avail = [](QAction *a, bool allowed) {
        const bool on = allowed && HasMainWindowCommand(a->objectName());
        a->setEnabled(on);
        a->setVisible(on);
    };
    for (QAction *a : {Instruments, Transformations, Calculations, Indicators, Products, Istoric,
                       EmailServers, PR, Options, Info, Updates, MenuItemHelp})
        avail(a, true);
    avail(ModbusTester, ServiceModeActive);
    avail(Test, ServiceModeActive);
    MenuItemExit->setVisible(true);
    MenuItemExit->setEnabled(true);
    if (DashboardShell)
        RefreshDashboardShell(this);
}

// Unregistered names do nothing. Without stopsReading the dialog runs while reading continues;
// otherwise the timer stops, the wait rule decides whether to wait before and after, and the
// after-rule decides what is reloaded.
void TForm1::RunCommand(const QString &itemName, bool stopsReading, WaitRule wait,
                        const QString &refusal, After after)
{
    const auto it = CommandRegistry().find(itemName);
    if (it == CommandRegistry().end() || !it->second.ShowModal)
        return;
    // A copy, because the dialog may register or unregister commands, which would invalidate the
    // map iterator.
    const TMainWindowCommand command = it->second;
    if (!stopsReading) {
        command.ShowModal(this);
        return;
    }
    Timer1->stop();
    struct Resume {
        TForm1 *f;
        ~Resume() { f->ResumeReading(); }
    } resume{this};
    if (wait != WaitRule::None && !WaitForModbusThreadToStop(CommandWaitLimitMs)) {
        ShowMessage(refusal);
        return;
    }
    command.ShowModal(this);
    if (wait == WaitRule::BeforeAndAfter && !WaitForModbusThreadToStop(CommandWaitLimitMs)) {
        ShowMessage(RefusalReloadAfterManager());
        return;
    }
    // ProcessAndReload runs pending events before falling into Reload; ReloadWhenChanged rereads
    // and rebuilds only when Changed reports true; RebuildAlways always rebuilds the tiles but
    // rereads the tables only when changed; Options reapplies the menu before rebuilding.
    switch (after) {
    case After::Nothing:
        break;
    case After::ProcessAndReload:
        QCoreApplication::processEvents();
        [[fallthrough]];
    case After::Reload:
        readTableIndicators();
        MasterMacroShowIndicators();
        break;
    case After::ReloadWhenChanged:
        if (command.Changed && command.Changed()) {
            readTableIndicators();
            MasterMacroShowIndicators();
        }
        break;
    case After::RebuildAlways:
        if (command.Changed && command.Changed())
            readTableIndicators();
        MasterMacroShowIndicators();
        break;
    case After::Options:
        ApplyServiceModeMenu();
        MasterMacroShowIndicators();
        break;
    }
}

// Each command sets its own pause: Transformations, Info, Test and Help keep reading on; Istoric,
// EmailServers, Options and Updates stop reading without waiting; Indicators waits both before and
// after its dialog.
void TForm1::InstrumentsClick()
{
    RunCommand(QStringLiteral("Instruments"), true, WaitRule::Before, RefusalIndicatorsMayChange(),
               After::ProcessAndReload);
}
void TForm1::TransformationsClick()
{
    RunCommand(QStringLiteral("Transformations"), false, WaitRule::None, QString(), After::Nothing);
}
void TForm1::CalculationsClick()
{
    RunCommand(QStringLiteral("Calculations"), true, WaitRule::Before, RefusalIndicatorsMayChange(),
               After::ProcessAndReload);
}
void TForm1::IndicatorsClick()
{
    RunCommand(QStringLiteral("Indicators"), true, WaitRule::BeforeAndAfter, RefusalIndicatorsMayChange(), After::Reload);
}
void TForm1::ProductsClick()
{
    RunCommand(QStringLiteral("Products"), true, WaitRule::Before, RefusalIndicatorsMayChange(), After::ReloadWhenChanged);
}
void TForm1::IstoricClick()
{
    RunCommand(QStringLiteral("Istoric"), true, WaitRule::None, QString(), After::Nothing);
}
void TForm1::EmailServersClick()
{
    RunCommand(QStringLiteral("EmailServers"), true, WaitRule::None, QString(), After::Nothing);
}
void TForm1::PRClick()
{
    RunCommand(QStringLiteral("PR"), true, WaitRule::Before, RefusalIndicatorsMayChange(), After::RebuildAlways);
}
void TForm1::ModbusTesterClick()
{
    RunCommand(QStringLiteral("ModbusTester"), true, WaitRule::Before, RefusalPortBusy(), After::Nothing);
}
void TForm1::OptionsClick()
{
    RunCommand(QStringLiteral("Options"), true, WaitRule::None, QString(), After::Options);
}
void TForm1::InfoClick()
{
    RunCommand(QStringLiteral("Info"), false, WaitRule::None, QString(), After::Nothing);
}
void TForm1::TestClick()
{
    RunCommand(QStringLiteral("Test"), false, WaitRule::None, QString(), After::Nothing);
}
void TForm1::UpdatesClick()
{
    RunCommand(QStringLiteral("Updates"), true, WaitRule::None, QString(), After::Nothing);
}
void TForm1::MenuItemHelpClick()
{
    RunCommand(QStringLiteral("MenuItemHelp"), false, WaitRule::None, QString(), After::Nothing);
}
void TForm1::MenuItemExitClick() { close(); }

void TForm1::LoadPanelAppearance()
{
    QString error;
    // On a load failure a warning is shown but the code goes on to apply PanelFills as they stand.
    if (!LoadPanelFills(PanelFills, error)) {
        const QString text = TranslateUiText(QStringLiteral("The saved panel appearance could not be loaded. "))
                             + TranslateUiText(QStringLiteral("Default settings will be used. ")) + error;
        if (MessageSink())
            MessageSink()(text);
        else
            QMessageBox::warning(this, TranslateUiText(QStringLiteral("Panel appearance")), text,
                                 QMessageBox::Ok);
    }
    QString applyError;
    ApplyPanelFills(applyError, MainPanels(), PanelFills);
    // An apply error does not stop startup; it is shown in status slot 3.
    if (!applyError.isEmpty())
        SetStatusPanelText(3, QStringLiteral("Background image unavailable: ") + applyError);
    // Created once, so repeated calls never install the event filters twice.
    if (!PanelAppearanceMenu) {
        PanelAppearanceMenu = new QMenu(this);
        PanelAppearanceMenu->setObjectName(QStringLiteral("PanelAppearanceMenu"));
        QAction *item = PanelAppearanceMenu->addAction(TranslateUiText(QStringLiteral("Panel appearance...")));
        item->setObjectName(QStringLiteral("PanelAppearanceItem"));
        connect(item, &QAction::triggered, this, [this, item] { PanelAppearanceClick(item); });
        for (TDashboardPanel *panel : MainPanels())
            panel->installEventFilter(this);
        Image1->installEventFilter(this);
    }
}

void TForm1::PanelAppearanceClick(QObject *sender)
{
    // deTop is also the result when the stored name matches no panel: a right click on the logo
    // stores "Image1", which no panel has.
    TDashboardEdge edge = deTop;
    if (qobject_cast<QAction *>(sender) && PanelAppearanceMenu) {
        const QString name = PanelAppearanceMenu->property("UiPopupPanel").toString();
        const auto panels = MainPanels();
        for (int e = 0; e < 5; ++e)
            if (panels[e] && panels[e]->objectName() == name)
                edge = static_cast<TDashboardEdge>(e);
    }
    // Nothing happens without the dialog hook.
    if (ShowPanelAppearanceDialog)
        ShowPanelAppearanceDialog(this, edge);
}

void TForm1::PanelCenterClick()
{
    if (ShowPanelAppearanceDialog)
        ShowPanelAppearanceDialog(this, deCenter);
}

void TForm1::ProductLabelClick(QObject *sender)
{
    auto *label = qobject_cast<QLabel *>(sender);
    if (!label || !OnProductLabelClick)
        return;
    bool ok = false;
    // The index comes from the label's "Tag" property; a missing or non-integer tag does nothing.
    const int index = label->property("Tag").toInt(&ok);
    if (ok)
        OnProductLabelClick(index, label);
}
