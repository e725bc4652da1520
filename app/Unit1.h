#pragma once
// The main window: settings and schema at creation, the indicator tables,
// the dashboard of gauges and text tiles, its pages and the navigation shell.

#include "functions4all.h"
#include "UnitIndicatorSchema.h"
#include "UnitMainWindowHooks.h"
#include "UnitPanelFills.h"
#include "UnitReadCycle.h"

#include <QHash>
#include <QPointer>
#include <QSize>
#include <QStringList>
#include <QSystemTrayIcon>
#include <QVector>
#include <QWidget>

#include <array>
#include <functional>

class QAction;
class QLabel;
class QMenu;
class QPushButton;
class QTimer;
class QToolButton;
class TDashboardGauge;
class TDashboardShell;
class TDashboardTile;
class THtmlTextTile;

// ---- indicator tables (row i of each belongs to the i-th visible indicator)
extern dasa IndicatorRows;    // the indicator query, then the label (ir:: columns)
extern dasa IndicatorConfigs; // the connection texts (ic:: columns)
extern dasa StaticTextRows;   // the value captions of visible indicators

// ---- pages and per-indicator widgets (indexed like IndicatorRows) --------
using TDashboardPageTable = QVector<QVector<QStringList>>; // [page][row][col] = index text
extern int CurrentPage;
extern TDashboardPageTable DashboardPages;
extern QVector<QPushButton *> PageButtons;
extern QVector<TDashboardTile *> IndicatorTiles;
extern QVector<TDashboardGauge *> IndicatorGauges;
extern QVector<THtmlTextTile *> IndicatorHtmlTexts;
extern QVector<QLabel *> IndicatorStaticTexts;
extern QVector<QLabel *> IndicatorProductLabels;
extern QVector<QToolButton *> IndicatorEditButtons;

// Rebuilds the four indicator tables from "4511modbus.db3" (schema upkeep first).
void ReadIndicatorTables(dasa &rows, dasa &configs, dasa &staticTexts, dasa &currentReads);
// The StaticTextRows row of indicator `index`, matched by `indicatorAlocat`; -1 when none.
int StaticTextRowForIndicator(int index);

// ---- pure arithmetic of the dashboard, testable without widgets ----------
int RoundHalfEvenInt(double x);
// Tile margin M = max(8, [ppi * 16 / 96]).
int DashboardTileMargin(int ppi);
// Page split of `count` tiles of the given cell size in a centre panel.
TDashboardPageTable ArrangeInPages(int count, int tileWidth, int tileHeight, int centerWidth,
                                   int centerHeight, int margin);
// First numbered page button for a run of `visible` buttons around `current`.
int FirstPageButton(int pageCount, int visible, int current);
// Sizes of one tile for a gauge or text widget of w x h at a scaling.
struct TTileMetrics {
    int minLabelHeight;
    int gap;
    int labelFontSize;
};
TTileMetrics TileMetrics(int indicatorScaling);
// Clock text: short date and long time of the system, no time at midnight.
QString DashboardClockText(const QDateTime &when);

// What the main window needs of the desktop's notification area; tests
// replace the parts (the offscreen platform has no notification area).
struct TTrayPlatform {
    std::function<bool()> Available; // the desktop has a notification area
    std::function<bool()> Show;      // puts the icon there; true when it is there
    std::function<void(const QString &title, const QString &text, int ms)> Balloon;
};

// The program's icon, drawn at run time (tray and window icon).
QIcon ProgramIcon();

// ---- the main window -------------------------------------------------------
class TForm1 : public QWidget {
    Q_OBJECT
public:
    // Runs FormCreate; a failing step throws std::exception with the text to show.
    explicit TForm1(QWidget *parent = nullptr);
    ~TForm1() override;

    // Design-time components.
    QMenu *MainMenu1 = nullptr;
    QAction *Instruments = nullptr, *Transformations = nullptr, *Calculations = nullptr,
            *Indicators = nullptr, *Products = nullptr, *Istoric = nullptr, *EmailServers = nullptr,
            *PR = nullptr, *ModbusTester = nullptr, *Options = nullptr, *Info = nullptr,
            *Test = nullptr, *Updates = nullptr, *MenuItemHelp = nullptr, *MenuItemExit = nullptr;
    TDashboardPanel *PanelTop = nullptr, *PanelBottom = nullptr, *PanelLeft = nullptr,
                    *PanelRight = nullptr, *PanelCenter = nullptr;
    QLabel *Image1 = nullptr;
    QPushButton *BitBtnLeft = nullptr, *BitBtnRight = nullptr;
    QTimer *Timer1 = nullptr;      // 120 ms read timer, off until creation ends
    QTimer *TimerUpTime = nullptr; // 1 s clock
    QMenu *PanelAppearanceMenu = nullptr;

    // The hidden status bar's six panel texts: 2 the clock, 3 the status line.
    QString StatusPanelText(int panel) const;
    void SetStatusPanelText(int panel, const QString &text);

    dasa CurrentReads; // per indicator [value text, percent text]
    TDashboardShell *DashboardShell = nullptr;
    TDashboardFills PanelFills{};
    bool StartupShowDone = false;

    // ---- tray icon and exit ----
    QSystemTrayIcon *TrayIcon1 = nullptr;
    QMenu *TrayMenu = nullptr; // Open, Exit: what Linux notification areas offer on a right click
    bool ExitRequested = false;        // the exit was confirmed: the next close ends the program
    bool ExitConfirmationOpen = false; // the exit question is on screen
    bool ShownOnce = false;            // shown at least once
    bool RestoringFromTray = false;    // RestoreFromTray runs: no first-show work
    bool ShutdownDone = false;         // the once-only exit steps have run
    bool QuitRequested = false;        // a termination signal asked to end after the running cycle
    TTrayPlatform Tray;
    // Ends the application (the message loop); tests record it instead.
    std::function<void()> QuitApplication;
    void SetupTrayIcon();
    // False (with the message) when the icon cannot be shown: the window stays.
    bool HideToTray();
    void RestoreFromTray();
    // A later start handed over: brings the window (or the open modal window) forward.
    void OtherInstanceStarted(int count, const QStringList &parameters);
    // Buttons on the icon other than the left click (which restores).
    void TrayIconMouseUp(QSystemTrayIcon::ActivationReason reason);
    void ConfirmTrayExit();
    // The close rules: hide to the tray, or end between two read cycles.
    void FormClose(QCloseEvent *event);
    // Termination signal: no new cycle, end once the running one has ended.
    void QuitAfterReadCycle();
    // How long a command waits for a running read cycle before it refuses.
    int CommandWaitLimitMs = 30000;

    std::array<TDashboardPanel *, 5> MainPanels() const;

    // ---- indicator tables and widgets ----
    void readTableIndicators();
    void MasterMacroShowIndicators();
    void clearVisualControls();
    // A tile and its widgets are made when its page is first shown: made,
    // set from the row, scaled and laid out, with the latest reading.
    void MakeTileWidgets(int index);
    // Every tile made now (tests, and what a build of all pages gives).
    void MakeAllTileWidgets();
    void DisplayIndicator(int index);
    void ResizeIndicator(int index);
    void PositionProductLabel(int index);
    // The size of every tile from its row, without making it: the pages
    // and the content panel are laid out from these.
    QVector<QSize> TileSizes;
    QSize TileCell; // the largest tile
    void PredictTileSizes();
    QString ProductLabelText(int index) const;
    static QString ProductLabelText(const dsa &row, int index);
    int ProductLabelHeight(const QFont &font, const QString &text, int widgetWidth);
    TDashboardTile *createNewGroupBox(int index);
    TDashboardGauge *createNewIndicatorAnalog(int index);
    THtmlTextTile *createNewIndicatorText(int index);
    QLabel *createNewProductLabel(int index);
    QLabel *createNewStaticText(int index);
    QToolButton *createNewSpeedButton_analog(int index);
    QToolButton *createNewSpeedButton_text(int index);
    void editIndicatorClicked(QObject *sender);
    // The static-text row of an indicator (by `indicatorAlocat`), or -1.
    int StaticTextRowFor(int index) const;

    // ---- pages and layout ----
    void layout();
    void autoarrangeInPages();
    void showPage(int page);
    void paginatie(int currentPage);
    void pageButtonClick(QObject *sender);
    void TimerUpTimeTimer();
    void UiNavigationLayout();
    void BitBtnLeftClick();
    void BitBtnRightClick();
    int TileMargin() const;
    int Ppi() const;

    // ---- read cycle ----
    // Status line and read state to the shell; the read cycle calls it after
    // each status line, on the main thread.
    void UpdateDashboardStatus();
    // Set while a cycle's status line waits to be shown; any shell update
    // shows it.
    bool DashboardStatusDue = false;
    // Writes CurrentReads into the widgets, then stores the history samples.
    void displayCurrentReads();
    // The widget half of displayCurrentReads (values, colours, time stamps);
    // only widgets whose reading changed are written.
    void ShowCurrentReadsOnWidgets();
    // What each indicator's widgets show (indexed like IndicatorRows).
    struct TShownReading {
        const QWidget *tile = nullptr;   // the tile made white and stamped
        const QWidget *widget = nullptr; // the gauge or text tile written
        QString value, percent;          // the reading written to it
        QString stamp;                   // the time stamp of the latest reading
    };
    QVector<TShownReading> ShownReadings;
    void SaveHistoryForCurrentReads();
    // A history problem is shown once in the message window and stays in the
    // status line while it lasts; an empty text says history works again.
    void ReportHistoryProblem(const QString &problem);
    void ShowReadingOnWidgets(int index);
    void WriteReadingOnWidgets(int index, const QString &valueText, const QString &percentText);
    QString HistoryProblem;
    static QString DisplayValueWithoutUnit(const QString &valueText, const QString &unit);
    // True at once when no cycle runs; else pumps events until it ends or the
    // time is up (false).
    bool WaitForModbusThreadToStop(int timeoutMs);
    // The 120 ms tick: switches itself off when reading is not allowed or a
    // tick is still running, else runs `rover` with the timer paused.
    void Timer1Timer();
    // Starts a cycle unless the options window's "HALT Timer" box is checked
    // or a cycle runs; replaceable for tests.
    std::function<void()> rover;
    // The "HALT Timer" box; empty: the options window's.
    std::function<bool()> HaltTimerChecked;
    // Creates and starts one worker; throws std::exception when it cannot.
    void THstuff();
    // What the cycle needs of this window: status, results and the readers
    // (over copies of the indicator tables taken now).
    TReadCycleHost ReadCycleHost();
    // Timer1 on exactly when AutoReadEnabled.
    void ResumeReading();

    // ---- commands and panels ----
    void ApplyServiceModeMenu();
    void LoadPanelAppearance();
    void PanelAppearanceClick(QObject *sender);
    void PanelCenterClick();
    void ProductLabelClick(QObject *sender);
    // Quick product change (later): opened by a product label, closed by a rebuild.
    std::function<void(int index, QLabel *label)> OnProductLabelClick;
    std::function<void()> CloseQuickProductPopup;
    // Panel appearance dialog (later): edge to focus; true when it saved.
    std::function<bool(QWidget *owner, TDashboardEdge edge)> ShowPanelAppearanceDialog;

    void InstrumentsClick();
    void TransformationsClick();
    void CalculationsClick();
    void IndicatorsClick();
    void ProductsClick();
    void IstoricClick();
    void EmailServersClick();
    void PRClick();
    void ModbusTesterClick();
    void OptionsClick();
    void InfoClick();
    void TestClick();
    void UpdatesClick();
    void MenuItemHelpClick();
    void MenuItemExitClick();

protected:
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormCreate();
    void FormShow();
    void FormResize();
    void BuildComponents();
    QAction *AddMenuItem(const QString &name, const QString &caption, void (TForm1::*handler)());
    enum class WaitRule { None, Before, BeforeAndAfter };
    enum class After { Nothing, ProcessAndReload, Reload, ReloadWhenChanged, RebuildAlways, Options };
    void RunCommand(const QString &itemName, bool stopsReading, WaitRule wait, const QString &refusal,
                    After after);
    void ShowMessage(const QString &text);
    bool AskQuestion(const QString &caption, const QString &text);
    // The exit question; true when confirmed (ExitRequested is then set).
    bool AskExitConfirmation();
    void RunShutdownSteps();
    void FinishQuitAfterReadCycle();
    void IndexCaptionRows();
    QString DashboardLookKey() const;
    void ShowPendingAgain(int index);
    void ShowLatestReading(int index);
    // The widgets of one tile, kept across a reload to be taken again.
    struct TTileWidgets {
        TDashboardTile *tile = nullptr;
        TDashboardGauge *gauge = nullptr;
        THtmlTextTile *html = nullptr;
        QLabel *label = nullptr, *caption = nullptr;
        QToolButton *edit = nullptr;
    };
    static QString TileKey(const dsa &row, const dsa *captionRow, int index);
    QHash<QString, TTileWidgets> TakeMadeTiles();
    bool TakeUnusedTile(int index);
    static void FreeTileWidgets(QHash<QString, TTileWidgets> &tiles);
    QHash<QString, TTileWidgets> UnusedTiles; // made before the last reload, by TileKey
    dasa BuiltRows, BuiltStaticTexts; // the tables the widgets were made from
    QString BuiltLookKey;             // and what else they took (DashboardLookKey)
    QHash<QString, int> CaptionRows;    // StaticTextRows row by indicator id
    QHash<QString, int> LabelHeights;   // measured label text heights by width and text
    QString LabelHeightsFont;           // the font they were measured in
    QStringList statusPanels_;
    bool inResize_ = false;
};

extern TForm1 *Form1;

// Refusal texts of the commands that wait for the read cycle.
QString RefusalIndicatorsMayChange();
QString RefusalReloadAfterManager();
QString RefusalPortBusy();
