#include "Unit1.h"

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

dasa IndicatorRows;
dasa IndicatorConfigs;
dasa StaticTextRows;
int CurrentPage = 0;
TDashboardPageTable DashboardPages;
QVector<QPushButton *> PageButtons;
QVector<TDashboardTile *> IndicatorTiles;
QVector<TDashboardGauge *> IndicatorGauges;
QVector<THtmlTextTile *> IndicatorHtmlTexts;
QVector<QLabel *> IndicatorStaticTexts;
QVector<QLabel *> IndicatorProductLabels;
QVector<QToolButton *> IndicatorEditButtons;
TForm1 *Form1 = nullptr;

namespace {

const QString kAnalog = QStringLiteral("analog");
const QString kText = QStringLiteral("text");
const QString kPending = QStringLiteral("Pending");
const QColor kLabelBack(244, 247, 250);

std::map<QString, TMainWindowCommand> &CommandRegistry()
{
    static std::map<QString, TMainWindowCommand> registry;
    return registry;
}
TIndicatorEditorOpener &EditorOpener()
{
    static TIndicatorEditorOpener opener;
    return opener;
}
std::function<void(const QString &)> &MessageSink()
{
    static std::function<void(const QString &)> sink;
    return sink;
}
std::function<bool(const QString &, const QString &)> &QuestionSink()
{
    static std::function<bool(const QString &, const QString &)> sink;
    return sink;
}

// A message box of the main window, or the sink that replaces it.
void ShowMainWindowMessage(QWidget *window, const QString &text)
{
    if (MessageSink()) {
        MessageSink()(text);
        return;
    }
    QMessageBox::information(window && window->isVisible() ? window : nullptr,
                             window ? window->windowTitle() : QString(), text, QMessageBox::Ok);
}

QString Cell(const dsa &row, int col) { return col >= 0 && col < row.size() ? row.at(col) : QString(); }

// Strict whole number, as the stored sizes must be.
bool TryWholeNumber(const QString &text, int &value)
{
    bool ok = false;
    const int v = TrimCtl(text).toInt(&ok);
    if (ok)
        value = v;
    return ok;
}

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

template <typename T>
void FreeAll(QVector<T *> &widgets)
{
    for (T *w : std::as_const(widgets))
        delete w;
    widgets.clear();
}

} // namespace

// ---- pure arithmetic --------------------------------------------------------

int RoundHalfEvenInt(double x) { return static_cast<int>(std::nearbyint(x)); }

int DashboardTileMargin(int ppi) { return std::max(8, RoundHalfEvenInt(ppi * 16.0 / 96.0)); }

TDashboardPageTable ArrangeInPages(int count, int tileWidth, int tileHeight, int centerWidth,
                                   int centerHeight, int margin)
{
    TDashboardPageTable pages;
    if (count <= 0 || tileWidth <= 0 || tileHeight <= 0)
        return pages;
    const int columns = std::max(1, (centerWidth - margin) / (tileWidth + margin));
    const int rows = std::max(1, (centerHeight - margin) / (tileHeight + margin));
    const int perPage = columns * rows;
    const int pageCount = (count + perPage - 1) / perPage;
    pages.resize(pageCount);
    for (int t = 0; t < count; ++t) {
        const int p = t / perPage;
        const int k = t % perPage;
        const int r = k / columns;
        const int c = k % columns;
        if (pages[p].size() <= r)
            pages[p].resize(r + 1);
        QStringList &row = pages[p][r];
        while (row.size() <= c)
            row.append(QString());
        row[c] = QString::number(t);
    }
    return pages;
}

int FirstPageButton(int pageCount, int visible, int current)
{
    return std::min(pageCount - visible, std::max(0, current - visible / 2));
}

TTileMetrics TileMetrics(int indicatorScaling)
{
    return {std::max(26, RoundHalfEvenInt(indicatorScaling * 30.0 / 100.0)),
            std::max(3, RoundHalfEvenInt(indicatorScaling * 4.0 / 100.0)),
            std::max(8, RoundHalfEvenInt(indicatorScaling * 10.0 / 100.0))};
}

QString DashboardClockText(const QDateTime &when)
{
    if (when.time() == QTime(0, 0))
        return QLocale().toString(when.date(), QLocale::ShortFormat);
    return SystemDateTimeText(when);
}

// ---- hooks ------------------------------------------------------------------

void RegisterMainWindowCommand(const QString &menuItemName, const TMainWindowCommand &command)
{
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

bool HasMainWindowCommand(const QString &menuItemName)
{
    const auto it = CommandRegistry().find(menuItemName);
    return it != CommandRegistry().end() && it->second.ShowModal;
}

void SetIndicatorEditorOpener(TIndicatorEditorOpener opener) { EditorOpener() = std::move(opener); }
bool HasIndicatorEditorOpener() { return bool(EditorOpener()); }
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
    statusPanels_ = QStringList(6, QString());
    rover = [this] {
        const bool halted = HaltTimerChecked ? HaltTimerChecked() : OptionsHaltTimerChecked();
        if (!halted && !ThreadRunning)
            THstuff();
    };
    Tray.Available = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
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
    InstallDashboardShellHooks();
    BuildComponents();
    FormCreate();
}

TForm1::~TForm1()
{
    setProperty("UiDestroying", true);
    if (Timer1)
        Timer1->stop();
    // A running cycle still calls back into this window: let it end first
    // (every read is bounded, so it does).
    while (ReadCycleThreadActive()) {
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
    if (Form1 == this)
        Form1 = nullptr;
}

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
    Timer1->setInterval(120);
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
    TimerUpTime = new QTimer(this);
    TimerUpTime->setObjectName(QStringLiteral("TimerUpTime"));
    TimerUpTime->setInterval(1000);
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
    DashboardShell = new TDashboardShell(this, MainMenu1, PanelTop, PanelBottom, PanelCenter, Image1);
    TimerUpTime->start();
    CurrentPage = 0;
    layout();
    ReadTcpTimeoutAndScaling();
    readTableIndicators();
    MasterMacroShowIndicators();
    ReadHaltRover();
    if (AutoReadEnabled)
        Timer1->start();
    else
        Timer1->stop();
}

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
    if (e->type() == QEvent::MouseButtonRelease && watched->objectName().startsWith(QLatin1String("ProductLabel"))
        && static_cast<QMouseEvent *>(e)->button() == Qt::LeftButton) {
        ProductLabelClick(watched);
        return true;
    }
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

std::array<TDashboardPanel *, 5> TForm1::MainPanels() const
{
    return {PanelTop, PanelBottom, PanelLeft, PanelRight, PanelCenter};
}

QString TForm1::StatusPanelText(int panel) const
{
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

void ReadIndicatorTables(dasa &rows, dasa &configs, dasa &staticTexts, dasa &currentReads)
{
    EnsureIndicatorColumns();
    EnsurePrDisplaySources();
    EnsureProductsSchema();
    EnsureAllHistoryTables();

    DbSelect(rows,
             QStringLiteral(
                 "SELECT `id`,`type`,`linked_address`,`linked_registry`,`registry_size`,`datatype`,"
                 "`min`,`max`,`decimals`,`unit`,`titlu`,`text1`,`text2`,`titlufont`,`titlusize`,"
                 "`titlucolor`,`titluposition`,`centerfont`,`centersize`,`centercolor`,`circlecolor`,"
                 "`knobcolor`,`percentcolor`,`percentfont`,`percentsize`,`heightwidth`,`backcolor`,"
                 "`tipindicator`,`htmlindicatortext`,`tip`,"
                 "IFNULL(NULLIF(TRIM(`value_source_type`),''),'registry'),"
                 "IFNULL(NULLIF(TRIM(`value_source_id`),''),`linked_registry`) FROM `indicator` "
                 "WHERE TRIM(IFNULL(CAST(`visible` AS TEXT),'1'))<>'0' "
                 "ORDER BY CASE WHEN `display_order` IS NULL THEN `id` ELSE `display_order` END ASC, "
                 "`id` ASC"));
    configs.clear();
    for (int i = 0; i < rows.size(); ++i) {
        dsa &row = rows[i];
        while (row.size() < ir::Count)
            row.append(QString());
        dsa config(16, QString());
        config[4] = QStringLiteral("0");
        QString sourceType = TrimCtl(Cell(row, ir::SourceType)).toLower();
        if (sourceType.isEmpty())
            sourceType = QStringLiteral("registry");
        const QString sourceId = TrimCtl(Cell(row, ir::SourceId));

        dasa rs;
        DbSelect(rs, QStringLiteral("SELECT IFNULL(p.`name`,'') FROM `indicator` i LEFT JOIN `products` p "
                                    "ON p.`id`=i.`product_id` WHERE i.`id`=")
                         + SqlQuote(Cell(row, ir::Id)) + QStringLiteral(" LIMIT 1"));
        QString label = TrimCtl(TableCell(rs, 0, 0));

        if (sourceType == QLatin1String("plan")) {
            row[ir::LinkedRegistry] = QString();
            config[4] = QStringLiteral("1");
            config[6] = QStringLiteral("Calculation Plan");
            config[7] = sourceId;
            DbSelect(rs, QStringLiteral("SELECT IFNULL(`name`,'') FROM `plans_all` WHERE `id`=")
                             + SqlQuote(sourceId) + QStringLiteral(" LIMIT 1"));
            QString planName = TableCell(rs, 0, 0);
            if (planName.isEmpty())
                planName = QStringLiteral("Plan ") + sourceId;
            if (label.isEmpty())
                label = planName;
            row[ir::Label] = label;
            config[9] = planName;
        } else {
            if (label.isEmpty()) {
                DbSelect(rs, QStringLiteral("SELECT IFNULL(`designation`,'') FROM `registers` WHERE `id`=")
                                 + SqlQuote(sourceId) + QStringLiteral(" LIMIT 1"));
                label = TrimCtl(TableCell(rs, 0, 0));
            }
            if (label.isEmpty())
                label = TrimCtl(Cell(row, ir::Titlu));
            row[ir::Label] = label;
            dasa reg;
            DbSelect(reg, QStringLiteral("SELECT `deviceId`,`startAddress`, `regToRead`,`dataformat` "
                                         "FROM `registers` WHERE `id`=")
                              + SqlQuote(sourceId));
            if (!reg.isEmpty() && reg.first().size() >= 4) {
                dasa dev;
                // The device id is a stored text: quoted like every other value.
                DbSelect(dev, QStringLiteral("SELECT `active`,`address`,`comtype`,`ip`,`port`,`name`,"
                                             "`baudrate`,`databits`,`parity`, `stopbits`, `softflow`,"
                                             "`hardflow` FROM `net` WHERE `id`=")
                                  + SqlQuote(reg.first().at(0)));
                if (!dev.isEmpty() && dev.first().size() >= 12) {
                    for (int k = 0; k < 4; ++k)
                        config[k] = reg.first().at(k);
                    for (int k = 0; k < 12; ++k)
                        config[4 + k] = dev.first().at(k);
                }
            }
        }
        configs.append(config);
    }
    currentReads.clear();
    for (int i = 0; i < configs.size(); ++i)
        currentReads.append(dsa{kPending, QStringLiteral("0")});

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

// ---- widgets --------------------------------------------------------------------

void TForm1::MasterMacroShowIndicators()
{
    clearVisualControls();
    createAllGroupBox();
    createAllIndicators();
    createAllProductLabels();
    createAllStaticText();
    createAllSpeedButton();
    displayAllIndicators();
    resizeIndicators();
    for (int i = 0; i < IndicatorRows.size(); ++i)
        PositionProductLabel(i);
    layout();
    autoarrangeInPages();
    showPage(CurrentPage);
}

void TForm1::clearVisualControls()
{
    if (CloseQuickProductPopup)
        CloseQuickProductPopup();
    FreeAll(IndicatorEditButtons);
    FreeAll(IndicatorStaticTexts);
    FreeAll(IndicatorProductLabels);
    FreeAll(IndicatorGauges);
    FreeAll(IndicatorHtmlTexts);
    FreeAll(IndicatorTiles);
}

void TForm1::createAllGroupBox()
{
    IndicatorTiles.clear();
    for (int i = 0; i < IndicatorRows.size(); ++i)
        IndicatorTiles.append(createNewGroupBox(i));
}

void TForm1::createAllIndicators()
{
    IndicatorGauges.clear();
    IndicatorHtmlTexts.clear();
    for (int i = 0; i < IndicatorRows.size(); ++i) {
        const QString kind = Cell(IndicatorRows.at(i), ir::TipIndicator);
        IndicatorGauges.append(kind == kAnalog ? createNewIndicatorAnalog(i) : nullptr);
        IndicatorHtmlTexts.append(kind == kText ? createNewIndicatorText(i) : nullptr);
    }
}

void TForm1::createAllProductLabels()
{
    IndicatorProductLabels.clear();
    for (int i = 0; i < IndicatorRows.size(); ++i)
        IndicatorProductLabels.append(IndicatorTiles.value(i) ? createNewProductLabel(i) : nullptr);
}

void TForm1::createAllStaticText()
{
    IndicatorStaticTexts.clear();
    for (int i = 0; i < IndicatorRows.size(); ++i) {
        const bool analog = Cell(IndicatorRows.at(i), ir::TipIndicator) == kAnalog;
        IndicatorStaticTexts.append(analog && IndicatorGauges.value(i) ? createNewStaticText(i) : nullptr);
    }
}

void TForm1::createAllSpeedButton()
{
    IndicatorEditButtons.clear();
    for (int i = 0; i < IndicatorRows.size(); ++i) {
        const QString kind = Cell(IndicatorRows.at(i), ir::TipIndicator);
        QToolButton *b = nullptr;
        if (IndicatorTiles.value(i)) {
            if (kind == kAnalog)
                b = createNewSpeedButton_analog(i);
            else if (kind == kText)
                b = createNewSpeedButton_text(i);
        }
        IndicatorEditButtons.append(b);
    }
}

TDashboardTile *TForm1::createNewGroupBox(int index)
{
    auto *tile = new TDashboardTile(PanelCenter);
    tile->setObjectName(QStringLiteral("Groupbox") + QString::number(index));
    tile->SetColor(Qt::white);
    tile->hide();
    return tile;
}

TDashboardGauge *TForm1::createNewIndicatorAnalog(int index)
{
    TDashboardTile *tile = IndicatorTiles.value(index);
    auto *g = new TDashboardGauge(tile);
    g->setObjectName(QStringLiteral("blabla") + QString::number(index));
    g->setGeometry(0, 0, 300, 300);
    g->setBackgroundColor(Qt::white);
    g->setCircleStartAngle(225);
    g->setCircleEndAngle(135);
    g->setCircleMargin(0);
    g->setCaptionText(QStringLiteral("Loop name"));
    g->setCaptionPosition(TGaugeCaptionPosition::cpTop);
    g->setTickCount(11);
    g->setTickCenterText(QStringLiteral("Center Value"));
    g->setTickStartEndMarkSize(13);
    g->setTickStartEndMarkWidth(2);
    g->setTickStartText(QStringLiteral("Min Value"));
    g->setTickEndText(QStringLiteral("Max Value"));
    QFont f;
    f.setFamilies(QStringList{QStringLiteral("Arial")} + DashboardFontFamilies());
    f.setPointSize(9);
    g->setTickFont(f);
    g->setTickTextColor(Qt::black);
    g->hide();
    if (tile)
        tile->Caption = QString::number(index);
    return g;
}

THtmlTextTile *TForm1::createNewIndicatorText(int index)
{
    TDashboardTile *tile = IndicatorTiles.value(index);
    auto *t = new THtmlTextTile(tile);
    t->setObjectName(QStringLiteral("blabla") + QString::number(index));
    t->setGeometry(0, 0, 300, 300);
    t->hide();
    if (tile)
        tile->Caption = QString::number(index);
    return t;
}

QLabel *TForm1::createNewProductLabel(int index)
{
    TDashboardTile *tile = IndicatorTiles.value(index);
    auto *label = new QLabel(tile);
    label->setObjectName(QStringLiteral("ProductLabel") + QString::number(index));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    label->setAutoFillBackground(true);
    QPalette p = label->palette();
    p.setColor(QPalette::Window, kLabelBack);
    p.setColor(QPalette::WindowText, Qt::black);
    label->setPalette(p);
    QFont f;
    f.setFamilies(DashboardFontFamilies());
    f.setPointSize(10);
    f.setBold(true);
    label->setFont(f);
    label->hide();
    label->setProperty("Tag", index);
    label->setCursor(Qt::PointingHandCursor);
    label->installEventFilter(this);
    const dsa &row = IndicatorRows.at(index);
    const QString caption = row.size() > ir::Label ? row.at(ir::Label) : Cell(row, ir::Titlu);
    label->setText(caption);
    if (!TrimCtl(caption).isEmpty())
        label->setToolTip(caption + TranslateUiText(QStringLiteral(" - click pentru schimbare rapida produs")));
    else
        label->setToolTip(TranslateUiText(QStringLiteral("Click pentru schimbare rapida produs")));
    return label;
}

QLabel *TForm1::createNewStaticText(int index)
{
    TDashboardGauge *gauge = IndicatorGauges.value(index);
    auto *s = new TGaugeValueCaption(gauge);
    s->setObjectName(QStringLiteral("Static") + QString::number(index));
    s->setAlignment(Qt::AlignCenter);
    s->setTextFormat(Qt::PlainText);
    QPalette p = s->palette();
    p.setColor(QPalette::Window, Qt::white);
    p.setColor(QPalette::WindowText, Qt::black);
    s->setPalette(p);
    QFont f;
    f.setFamilies(DashboardFontFamilies());
    f.setPointSize(15);
    f.setBold(true);
    s->setFont(f);
    const int gw = gauge ? gauge->width() : 300;
    s->setGeometry(RoundHalfEvenInt((gw - 150) * 0.5), 0, 150, 48);
    s->hide();
    return s;
}

static QToolButton *MakeEditButton(TForm1 *form, TDashboardTile *tile, int index)
{
    auto *b = new QToolButton(tile);
    b->setObjectName(QStringLiteral("EditButon") + QString::number(index));
    b->setToolTip(TranslateUiText(QStringLiteral("Edit")));
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    QPixmap glyph;
    if (LoadUiIcon(glyph, QStringLiteral("ellipsis-small")))
        b->setIcon(QIcon(glyph));
    else
        b->setText(QStringLiteral("\u2026"));
    b->setStyleSheet(QStringLiteral(
        "QToolButton{background:rgb(244,247,250);border:none;color:rgb(36,48,64);font-weight:bold;}"
        "QToolButton:hover{background:rgb(220,242,242);}"));
    QObject::connect(b, &QToolButton::clicked, form, [form, b] {
        try {
            form->editIndicatorClicked(b);
        } catch (const std::exception &e) {
            ShowMainWindowMessage(form, QString::fromUtf8(e.what()));
        }
    });
    // Without an indicator editor there is nothing to open.
    b->setVisible(HasIndicatorEditorOpener());
    return b;
}

QToolButton *TForm1::createNewSpeedButton_analog(int index)
{
    return MakeEditButton(this, IndicatorTiles.value(index), index);
}

QToolButton *TForm1::createNewSpeedButton_text(int index)
{
    return MakeEditButton(this, IndicatorTiles.value(index), index);
}

void TForm1::displayAllIndicators()
{
    const QString pending = TranslateUiText(QStringLiteral("Pending"));
    for (int i = 0; i < IndicatorRows.size(); ++i) {
        TDashboardTile *tile = IndicatorTiles.value(i);
        if (!tile)
            continue;
        tile->show();
        const dsa &row = IndicatorRows.at(i);
        const QString kind = Cell(row, ir::TipIndicator);
        if (kind == kAnalog) {
            TDashboardGauge *g = IndicatorGauges.value(i);
            if (!g)
                continue;
            g->show();
            g->setCircleStartAngle(225);
            g->setCircleEndAngle(135);
            g->setCircleMargin(0);
            g->setTickCount(11);
            g->setTickStartEndMarkSize(13);
            g->setTickStartEndMarkWidth(2);
            g->setBackgroundColor(IndicatorColor(Cell(row, ir::BackColor), colors::clWhite));
            // A size or colour text that does not convert keeps the default,
            // so one bad row cannot stop the dashboard or the start.
            int side = 300;
            if (!TryWholeNumber(Cell(row, ir::HeightWidth), side) || side <= 0)
                side = 300;
            g->resize(side, side);
            g->setCaptionText(Cell(row, ir::Titlu));
            QFont cf = g->captionFont();
            ApplyFontName(cf, Cell(row, ir::TitluFont));
            ApplyFontSize(cf, Cell(row, ir::TitluSize));
            g->setCaptionFont(cf);
            QColor c;
            if (TryIndicatorColor(Cell(row, ir::TitluColor), c))
                g->setCaptionColor(c);
            const QString pos = Cell(row, ir::TitluPosition);
            if (pos == QLatin1String("cpTop"))
                g->setCaptionPosition(TGaugeCaptionPosition::cpTop);
            else if (pos == QLatin1String("cpBottom"))
                g->setCaptionPosition(TGaugeCaptionPosition::cpBottom);
            g->setTickCenterText(pending);
            if (QLabel *s = IndicatorStaticTexts.value(i))
                s->setText(pending);
            g->setTickStartText(Cell(row, ir::Min) + QLatin1Char(' ') + Cell(row, ir::Unit));
            g->setTickEndText(Cell(row, ir::Max) + QLatin1Char(' ') + Cell(row, ir::Unit));
            if (TryIndicatorColor(Cell(row, ir::CenterColor), c)) {
                g->setTickTextColor(c);
                g->setTickStrokeColor(c);
            }
            QFont tf = g->tickFont();
            ApplyFontSize(tf, Cell(row, ir::CenterSize));
            ApplyFontName(tf, Cell(row, ir::CenterFont));
            g->setTickFont(tf);
            g->setValue(0);
            if (TryIndicatorColor(Cell(row, ir::CircleColor), c))
                g->setCircleFillColor(c);
            if (TryIndicatorColor(Cell(row, ir::KnobColor), c))
                g->setValueIndicatorColor(c);
            QFont vf = g->valueFont();
            ApplyFontName(vf, Cell(row, ir::PercentFont));
            ApplyFontSize(vf, Cell(row, ir::PercentSize));
            g->setValueFont(vf);
            if (TryIndicatorColor(Cell(row, ir::PercentColor), c))
                g->setValueColor(c);

            QLabel *s = IndicatorStaticTexts.value(i);
            const int r = StaticTextRowFor(i);
            if (s && r >= 0 && StaticTextRows.at(r).size() >= 10
                && StaticTextRows.at(r).at(st::Visible) == QLatin1String("1")) {
                const dsa &srow = StaticTextRows.at(r);
                if (TryIndicatorColor(srow.at(st::FontColor), c)) {
                    QPalette p = s->palette();
                    p.setColor(QPalette::WindowText, c);
                    s->setPalette(p);
                }
                QFont sf = s->font();
                ApplyFontName(sf, srow.at(st::FontName));
                ApplyFontSize(sf, srow.at(st::FontSize));
                auto style = [&](int col, auto setter) {
                    if (srow.at(col) == QLatin1String("1"))
                        (sf.*setter)(true);
                    else if (srow.at(col) == QLatin1String("0"))
                        (sf.*setter)(false);
                };
                style(st::FsBold, &QFont::setBold);
                style(st::FsItalic, &QFont::setItalic);
                style(st::FsStrike, &QFont::setStrikeOut);
                style(st::FsUnder, &QFont::setUnderline);
                s->setFont(sf);
                int top = s->y();
                if (TryWholeNumber(srow.at(st::TopMargin), top))
                    s->move(s->x(), top);
                s->show();
            } else if (s) {
                s->hide();
            }
        } else if (kind == kText) {
            THtmlTextTile *t = IndicatorHtmlTexts.value(i);
            if (!t)
                continue;
            t->show();
            t->setBackgroundColor(IndicatorColor(Cell(row, ir::BackColor), colors::clWhite));
            t->ShowReading(Cell(row, ir::HtmlIndicatorText), Cell(row, ir::Titlu), pending, Cell(row, ir::Unit));
        }
    }
}

void TForm1::resizeIndicators()
{
    const float factor = float(IndicatorScaling.load()) / 100.0f;
    auto sc = [factor](int v) { return RoundHalfEvenInt(double(float(v) * factor)); };
    for (int i = 0; i < IndicatorRows.size(); ++i) {
        if (Cell(IndicatorRows.at(i), ir::TipIndicator) != kAnalog)
            continue;
        TDashboardGauge *g = IndicatorGauges.value(i);
        if (!g)
            continue;
        g->resize(sc(g->width()), sc(g->height()));
        g->setCircleThickness(sc(g->circleThickness()));
        g->setTickSize(sc(g->tickSize()));
        g->setValueIndicatorSize(sc(g->valueIndicatorSize()));
        QFont vf = g->valueFont();
        if (vf.pointSize() > 0)
            vf.setPointSize(std::max(1, sc(vf.pointSize())));
        g->setValueFont(vf);
        if (QLabel *s = IndicatorStaticTexts.value(i)) {
            const int w = sc(s->width());
            const int h = sc(s->height());
            QFont sf = s->font();
            if (sf.pointSize() > 0)
                sf.setPointSize(std::max(1, sc(sf.pointSize())));
            s->setFont(sf);
            s->setGeometry(RoundHalfEvenInt((g->width() - w) * 0.5), sc(s->y()), w, h);
        }
    }
}

void TForm1::PositionProductLabel(int index)
{
    if (index < 0 || index >= IndicatorRows.size())
        return;
    QLabel *label = IndicatorProductLabels.value(index);
    TDashboardTile *tile = IndicatorTiles.value(index);
    if (!label || !tile)
        return;
    const dsa &row = IndicatorRows.at(index);
    const QString kind = Cell(row, ir::TipIndicator);
    QWidget *widget = nullptr;
    if (kind == kAnalog)
        widget = IndicatorGauges.value(index);
    else if (kind == kText)
        widget = IndicatorHtmlTexts.value(index);
    int w = widget ? widget->width() : 0;
    int h = widget ? widget->height() : 0;
    if (w <= 0)
        w = 300;
    if (h <= 0)
        h = 300;
    const TTileMetrics m = TileMetrics(IndicatorScaling);
    QString text = TrimCtl(Cell(row, ir::Label));
    if (text.isEmpty())
        text = TrimCtl(Cell(row, ir::Titlu));
    if (text.isEmpty())
        text = TranslateUiText(QStringLiteral("Indicator")) + QLatin1Char(' ') + QString::number(index + 1);
    label->setText(text);
    label->setToolTip(text + TranslateUiText(QStringLiteral(" - click pentru schimbare rapida produs")));
    QFont f = label->font();
    f.setPointSize(m.labelFontSize);
    label->setFont(f);
    const int measured = QFontMetrics(f)
                             .boundingRect(QRect(0, 0, std::max(40, w - 40), 100000),
                                           Qt::TextWordWrap, text)
                             .height();
    const int labelHeight = std::max(m.minLabelHeight, measured + 10);
    // The label leaves room for the edit button; without an indicator editor
    // the button stays hidden and the label spans the tile.
    QToolButton *editButton = IndicatorEditButtons.value(index);
    const bool buttonShown = editButton && HasIndicatorEditorOpener();
    label->setGeometry(1, 1, std::max(1, buttonShown ? w - 34 : w), labelHeight);
    label->show();
    if (editButton)
        editButton->setGeometry(w - 30, 1, 28, labelHeight);
    if (widget)
        widget->move(1, m.gap + labelHeight + 1);
    tile->resize(w + 2, m.gap + labelHeight + h + 2);
}

void TForm1::editIndicatorClicked(QObject *sender)
{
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
    QString sourceType = row.size() > ir::SourceType ? TrimCtl(row.at(ir::SourceType)).toLower()
                                                     : QStringLiteral("registry");
    in.RegistryId = sourceType == QLatin1String("plan") ? QString() : Cell(row, ir::LinkedRegistry);
    in.EditMode = true;

    Timer1->stop();
    struct Resume {
        TForm1 *f;
        ~Resume() { f->ResumeReading(); }
    } resume{this};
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

// ---- pages and layout -------------------------------------------------------------

void TForm1::layout()
{
    if (!DashboardShell)
        return;
    DashboardShell->UpdateLayout();
    const int W = width();
    const int H = height();
    const int N = DashboardShell->NavigationWidth();
    const int headerH = DashboardShell->HeaderHeight;
    const int pageBarH = DashboardShell->PageBarHeight;
    const int statusH = DashboardShell->StatusHeight;
    const int M = TileMargin();
    PanelTop->setGeometry(N, 0, std::max(1, W - N), headerH);
    PanelBottom->setGeometry(N, std::max(headerH, H - statusH - pageBarH), std::max(1, W - N), pageBarH);
    PanelLeft->show();
    PanelRight->show();
    const int centerW = std::max(1, W - N - 2 * M);
    const int centerH = std::max(1, H - headerH - pageBarH - statusH);
    PanelLeft->setGeometry(N, headerH, M, centerH);
    PanelRight->setGeometry(W - M, headerH, M, centerH);
    DashboardShell->Viewport->setGeometry(N + M, headerH, centerW, centerH);

    int contentW = 0, contentH = 0;
    if (!IndicatorTiles.isEmpty()) {
        for (TDashboardTile *t : std::as_const(IndicatorTiles))
            if (t) {
                contentW = std::max(contentW, t->width());
                contentH = std::max(contentH, t->height());
            }
    } else if (DashboardShell->EmptyPanel) {
        contentW = DashboardShell->EmptyPanel->geometry().right() + 1;
        contentH = DashboardShell->EmptyPanel->geometry().bottom() + 1;
    }
    const QSize client = DashboardShell->ViewportClientSize();
    PanelCenter->resize(std::max(client.width(), contentW + 2 * M),
                        std::max(client.height(), contentH + 2 * M));

    SetStatusPanelText(2, DashboardClockText(QDateTime::currentDateTime()));
    DashboardShell->SetAcquisitionState(StatusPanelText(3), StatusPanelText(2), !AutoReadEnabled,
                                        ThreadRunning);
}

void TForm1::autoarrangeInPages()
{
    DashboardPages.clear();
    if (IndicatorTiles.isEmpty())
        return;
    int tw = 0, th = 0;
    for (TDashboardTile *t : std::as_const(IndicatorTiles))
        if (t) {
            tw = std::max(tw, t->width());
            th = std::max(th, t->height());
        }
    DashboardPages = ArrangeInPages(IndicatorTiles.size(), tw, th, PanelCenter->width(),
                                    PanelCenter->height(), TileMargin());
}

void TForm1::showPage(int page)
{
    for (TDashboardTile *t : std::as_const(IndicatorTiles))
        if (t)
            t->hide();
    const int M = TileMargin();
    if (DashboardPages.isEmpty()) {
        CurrentPage = 0;
        BitBtnLeft->hide();
        BitBtnRight->hide();
        if (DashboardShell)
            DashboardShell->SetPageInfo(IndicatorTiles.size(), 0, 0);
        paginatie(0);
        return;
    }
    const int pageCount = DashboardPages.size();
    page = std::clamp(page, 0, pageCount - 1);
    CurrentPage = page;
    int tw = 0, th = 0;
    for (TDashboardTile *t : std::as_const(IndicatorTiles))
        if (t) {
            tw = std::max(tw, t->width());
            th = std::max(th, t->height());
        }
    const QVector<QStringList> &rows = DashboardPages.at(page);
    for (int r = 0; r < rows.size(); ++r)
        for (int c = 0; c < rows.at(r).size(); ++c) {
            bool ok = false;
            const int t = rows.at(r).at(c).toInt(&ok);
            TDashboardTile *tile = ok ? IndicatorTiles.value(t) : nullptr;
            if (!tile)
                continue;
            tile->move(M + c * (tw + M) + (tw - tile->width()) / 2, M + r * (th + M));
            tile->Caption.clear();
            tile->show();
        }
    const bool many = pageCount > 1;
    if (page == 0) {
        BitBtnLeft->hide();
        BitBtnRight->setVisible(many);
    } else if (page == pageCount - 1) {
        BitBtnLeft->setVisible(many);
        BitBtnRight->hide();
    } else {
        BitBtnLeft->show();
        BitBtnRight->show();
    }
    if (DashboardShell)
        DashboardShell->SetPageInfo(IndicatorTiles.size(), page, pageCount);
    paginatie(page);
}

void TForm1::paginatie(int currentPage)
{
    for (QPushButton *b : std::as_const(PageButtons)) {
        // A button may be the sender of the click that got us here.
        b->hide();
        b->setObjectName(QString());
        b->deleteLater();
    }
    PageButtons.clear();
    if (!DashboardShell || DashboardPages.isEmpty())
        return;
    const int pageCount = DashboardPages.size();
    const double S = Ppi() / 96.0;
    const int pad = RoundHalfEvenInt(6 * S);
    QFont font;
    font.setFamilies(DashboardFontFamilies());
    font.setPixelSize(std::max(1, RoundHalfEvenInt(CurrentTextScale() * 14 * S / 100.0)));
    PanelBottom->setFont(font);
    const QFontMetrics fm(font);
    const int buttonW = std::max(fm.horizontalAdvance(QString::number(pageCount)) + RoundHalfEvenInt(20 * S),
                                 RoundHalfEvenInt(36 * S));
    const int arrowW = RoundHalfEvenInt(32 * S);
    const int buttonH = std::max(fm.height() + RoundHalfEvenInt(12 * S), RoundHalfEvenInt(32 * S));
    const QLabel *pageLabel = DashboardShell->PageLabel;
    int x = (pageLabel ? pageLabel->x() + pageLabel->width() : 0) + RoundHalfEvenInt(18 * S);
    const int room = std::max(0, PanelBottom->width() - x - RoundHalfEvenInt(18 * S) - 2 * (arrowW + pad));
    const int visible = std::min({7, room / (buttonW + pad), pageCount});
    const int first = FirstPageButton(pageCount, visible, currentPage);
    const int top = std::max(0, (PanelBottom->height() - buttonH) / 2);

    const QString buttonStyle = QStringLiteral(
        "QPushButton{background:white;color:rgb(36,48,64);border:1px solid rgb(218,226,235);"
        "border-radius:6px;padding:0px;}"
        "QPushButton:hover{background:rgb(235,239,244);}"
        "QPushButton:checked{background:rgb(0,139,143);color:white;border-color:rgb(0,139,143);}");
    for (QPushButton *arrow : {BitBtnLeft, BitBtnRight}) {
        arrow->setParent(PanelBottom);
        arrow->setStyleSheet(buttonStyle);
        arrow->setIconSize(QSize(RoundHalfEvenInt(16 * S), RoundHalfEvenInt(16 * S)));
        if (arrow->icon().isNull())
            arrow->setText(arrow == BitBtnLeft ? QStringLiteral("\u2039") : QStringLiteral("\u203A"));
        arrow->setFont(font);
    }
    BitBtnLeft->setGeometry(x, top, arrowW, buttonH);
    BitBtnLeft->setToolTip(TranslateUiText(QStringLiteral("Previous page")));
    x += arrowW + pad;
    const QString hintFormat = TranslateUiText(QStringLiteral("Page %d of %d"));
    for (int k = 0; k < visible; ++k) {
        const int q = first + k;
        auto *b = new QPushButton(PanelBottom);
        b->setObjectName(QStringLiteral("butpag") + QString::number(k));
        b->setText(QString::number(q + 1));
        b->setProperty("Tag", q);
        QFont bf = font;
        bf.setBold(q == currentPage);
        b->setFont(bf);
        b->setCheckable(true);
        b->setChecked(q == currentPage);
        b->setStyleSheet(buttonStyle);
        b->setGeometry(x, top, buttonW, buttonH);
        QString hint = hintFormat;
        const int a = hint.indexOf(QStringLiteral("%d"));
        if (a >= 0)
            hint.replace(a, 2, QString::number(q + 1));
        const int c = hint.indexOf(QStringLiteral("%d"));
        if (c >= 0)
            hint.replace(c, 2, QString::number(pageCount));
        b->setToolTip(hint);
        connect(b, &QPushButton::clicked, this, [this, b] {
            b->setChecked(true);
            pageButtonClick(b);
        });
        b->show();
        PageButtons.append(b);
        x += buttonW + pad;
    }
    BitBtnRight->setGeometry(x, top, arrowW, buttonH);
    BitBtnRight->setToolTip(TranslateUiText(QStringLiteral("Next page")));
}

void TForm1::pageButtonClick(QObject *sender)
{
    if (!sender)
        return;
    bool ok = false;
    const int page = sender->property("Tag").toInt(&ok);
    if (ok)
        showPage(page);
}

void TForm1::TimerUpTimeTimer()
{
    SetStatusPanelText(2, DashboardClockText(QDateTime::currentDateTime()));
    UpdateDashboardStatus();
}

void TForm1::UpdateDashboardStatus()
{
    if (DashboardShell)
        DashboardShell->SetAcquisitionState(StatusPanelText(3), StatusPanelText(2), !AutoReadEnabled,
                                            ThreadRunning);
}

void TForm1::UiNavigationLayout()
{
    layout();
    autoarrangeInPages();
    showPage(CurrentPage);
}

void TForm1::BitBtnLeftClick()
{
    CurrentPage = CurrentPage - 1;
    showPage(CurrentPage);
}

void TForm1::BitBtnRightClick()
{
    CurrentPage = CurrentPage + 1;
    showPage(CurrentPage);
}

// ---- read cycle -------------------------------------------------------------------

void TForm1::displayCurrentReads()
{
    ShowCurrentReadsOnWidgets();
    SaveHistoryForCurrentReads();
}

void TForm1::ShowCurrentReadsOnWidgets()
{
    const QString stampPrefix = TranslateUiText(QStringLiteral("Last update on "));
    const QString stamp = stampPrefix + DashboardClockText(QDateTime::currentDateTime());
    for (int i = 0; i < IndicatorConfigs.size(); ++i) {
        if (i >= CurrentReads.size() || CurrentReads.at(i).size() < 2)
            continue;
        const QString valueText = CurrentReads.at(i).at(0);
        if (TDashboardTile *tile = IndicatorTiles.value(i)) {
            tile->SetColor(Qt::white);
            tile->Caption.clear();
            tile->setToolTip(stamp);
        }
        if (i >= IndicatorRows.size())
            continue;
        const dsa &row = IndicatorRows.at(i);
        const QString kind = Cell(row, ir::TipIndicator);
        if (kind == kAnalog) {
            if (TDashboardGauge *g = IndicatorGauges.value(i)) {
                g->setTickCenterText(valueText);
                double percent = 0;
                if (!TryParseFloat(CurrentReads.at(i).at(1), percent))
                    percent = 0;
                g->setValue(double(float(percent)));
                g->setBackgroundColor(IndicatorColor(Cell(row, ir::BackColor), colors::clWhite));
            }
            if (QLabel *s = IndicatorStaticTexts.value(i))
                s->setText(valueText);
        } else if (kind == kText) {
            if (THtmlTextTile *t = IndicatorHtmlTexts.value(i)) {
                t->ShowReading(Cell(row, ir::HtmlIndicatorText), Cell(row, ir::Titlu), valueText,
                               TrimCtl(Cell(row, ir::Unit)));
                t->setBackgroundColor(IndicatorColor(Cell(row, ir::BackColor), colors::clWhite));
            }
        }
    }
}

QString TForm1::DisplayValueWithoutUnit(const QString &valueText, const QString &unit)
{
    const QString v = TrimCtl(valueText);
    const QString u = TrimCtl(unit);
    if (!v.isEmpty() && !u.isEmpty() && v.endsWith(QLatin1Char(' ') + u))
        return TrimCtl(v.left(v.size() - u.size() - 1));
    return v;
}

void TForm1::SaveHistoryForCurrentReads()
{
    if (CurrentReads.isEmpty())
        return;
    static const QStringList markers = {QStringLiteral("Read Error"), QStringLiteral("Pending"),
                                        QStringLiteral("Not active"),
                                        QStringLiteral("Unsupported communication")};
    QVector<THistorySample> samples;
    for (int i = 0; i < IndicatorRows.size() && i < CurrentReads.size(); ++i) {
        if (CurrentReads.at(i).isEmpty())
            continue;
        const QString value = TrimCtl(CurrentReads.at(i).at(0));
        if (value.isEmpty() || markers.contains(value) || value.startsWith(QLatin1String("Plan error: ")))
            continue;
        const dsa &row = IndicatorRows.at(i);
        const QString id = Cell(row, ir::Id);
        const QString title = row.size() > ir::Titlu ? row.at(ir::Titlu) : QStringLiteral("Indicator ") + id;
        const QString unit = TrimCtl(Cell(row, ir::Unit));
        samples.append({id, title, Cell(row, ir::Label), DisplayValueWithoutUnit(value, unit), unit});
    }
    // One settings query for the whole cycle instead of a dozen connections
    // per indicator: this runs on the main thread after every cycle.
    QString problem;
    const int written = SaveHistorySamples(samples, &problem);
    if (!problem.isEmpty() || written > 0)
        ReportHistoryProblem(problem);
}

void TForm1::ReportHistoryProblem(const QString &problem)
{
    if (problem == HistoryProblem)
        return;
    HistoryProblem = problem;
    if (problem.isEmpty())
        return;
    OneLineMess(problem);
    SetStatusPanelText(3, problem);
    UpdateDashboardStatus();
}

bool TForm1::WaitForModbusThreadToStop(int timeoutMs)
{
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
    if (!QuitRequested && !ShutdownDone)
        Timer1->start();
}

void TForm1::THstuff()
{
    if (ThreadRunning)
        return;
    QString error;
    if (!StartReadCycle(IndicatorConfigs, ReadCycleHost(), error))
        throw std::runtime_error(error.toStdString());
}

TReadCycleHost TForm1::ReadCycleHost()
{
    TReadCycleHost host;
    host.context = this;
    const QPointer<TForm1> self(this);
    host.showStatus = [self](const QString &status) {
        if (!self)
            return;
        self->SetStatusPanelText(3, status);
        self->UpdateDashboardStatus();
    };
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
    host.readRtu = [configs, rows](int i) {
        return readAndScaleModbusValRTU(configs, rows, i, QStringLiteral("scaled"));
    };
    host.readTcp = [configs, rows](int i) {
        return readAndScaleModbusValTCP(configs, rows, i, QStringLiteral("scaled"));
    };
    host.readPlan = [configs, rows](int i) { return readAndScalePlanValue(configs, rows, i); };
    return host;
}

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

void TForm1::RunCommand(const QString &itemName, bool stopsReading, WaitRule wait,
                        const QString &refusal, After after)
{
    const auto it = CommandRegistry().find(itemName);
    if (it == CommandRegistry().end() || !it->second.ShowModal)
        return;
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
    if (!applyError.isEmpty())
        SetStatusPanelText(3, QStringLiteral("Background image unavailable: ") + applyError);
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
    TDashboardEdge edge = deTop;
    if (qobject_cast<QAction *>(sender) && PanelAppearanceMenu) {
        const QString name = PanelAppearanceMenu->property("UiPopupPanel").toString();
        const auto panels = MainPanels();
        for (int e = 0; e < 5; ++e)
            if (panels[e] && panels[e]->objectName() == name)
                edge = static_cast<TDashboardEdge>(e);
    }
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
    const int index = label->property("Tag").toInt(&ok);
    if (ok)
        OnProductLabelClick(index, label);
}
