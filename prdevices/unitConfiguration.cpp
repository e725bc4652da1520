/*
 * Runs the PR device configuration window: supported models with their register map, catalog text,
 * product picture and connection diagrams, plus a page of stored RTU connections with an editor
 * for one of them. A Loading flag is raised around each programmatic change of grids, combos and
 * check boxes so the change handlers ignore it, and each user handler runs through Guarded.
 * Unsaved editor changes are found by comparing a tab-joined snapshot of the editor fields with
 * the one taken when a device was shown. Saving with indicators starts a reader thread that a 100
 * ms timer polls; until it is gone most controls stay disabled and the form refuses to close.
 */
#include "unitConfiguration.h"

#include "UnitPlainMessage.h"
#include "UnitUiLanguage.h"
#include "UnitUiLayout.h"
#include "UnitUiLayoutPRConfiguration.h"
#include "UnitUiRenderers.h"
#include "UnitUiTheme.h"
#include "UnitUiWidgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSerialPortInfo>
#include <QShowEvent>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <exception>

// Cleared by the destructor only when it still points at the form being destroyed.
TFormPRConfiguration *FormPRConfiguration = nullptr;

namespace {

// Each hook is a function-local static, created on first use and empty until a setter assigns it;
// an empty hook makes its callers fall back or do nothing.
TPRRegisterEditorOpener &RegisterEditorOpener()
{
    static TPRRegisterEditorOpener opener;
    return opener;
}
TPRDeviceSaveConfirmer &SaveConfirmer()
{
    static TPRDeviceSaveConfirmer confirmer;
    return confirmer;
}
TPRLinkOpener &LinkOpener()
{
    static TPRLinkOpener opener;
    return opener;
}

void OpenLink(const QString &address)
{
    // StrictMode parsing is used for the address; a link opener, when one is set, receives the
    // URL, otherwise the desktop's default handler opens it.
    const QUrl url(address, QUrl::StrictMode);
    if (LinkOpener())
        LinkOpener()(url);
    else
        QDesktopServices::openUrl(url);
}

QPushButton *MakeButton(QWidget *parent, const char *name, const char *icon, const QString &caption, int x, int y,
                        int w)
{
    // Each button is 32 pixels high; a null icon name leaves it without an icon.
    auto *b = Make<QPushButton>(parent, name, x, y, w, 32);
    b->setText(caption);
    if (icon)
        b->setIcon(UiIcon(QString::fromLatin1(icon)));
    return b;
}

// A combo with a label above it named "Label_" + its name.
QComboBox *MakeCombo(QWidget *parent, const char *name, const QString &caption, const QStringList &items,
                     bool editable, int x, int y, int w)
{
    // The label's name is built from the combo's, so "ComboNetworkPort" gets
    // "Label_ComboNetworkPort"; the combo itself sits 22 pixels lower.
    MakeLabel(parent, (QByteArray("Label_") + name).constData(), caption, x, y, w, 20);
    auto *c = Make<QComboBox>(parent, name, x, y + 22, w, 26);
    c->setEditable(editable);
    c->addItems(items);
    // Index -1 and, when editable, an empty edit text make the combo start blank instead of
    // showing its first item.
    c->setCurrentIndex(-1);
    if (editable)
        c->setEditText(QString());
    return c;
}

TLabeledEdit *MakeEdit(QWidget *parent, const char *name, const QString &caption, int x, int y, int w)
{
    // Placed 22 pixels lower like a combo; the caption goes into the edit's own label rather than
    // a separate one.
    auto *e = Make<TLabeledEdit>(parent, name, x, y + 22, w, 26);
    e->EditLabel()->setText(caption);
    return e;
}

QCheckBox *MakeCheck(QWidget *parent, const char *name, const QString &caption, int x, int y, int w)
{
    auto *c = Make<QCheckBox>(parent, name, x, y, w, 26);
    c->setText(caption);
    return c;
}

int IntOrZero(const QString &text)
{
    bool ok = false;
    // Trimmed before conversion: " 12 " gives 12, while empty text or "abc" gives 0, leaving it to
    // validation to reject.
    const int v = text.trimmed().toInt(&ok);
    return ok ? v : 0;
}

// findText gives -1 for text not in the list, which leaves the combo with no selection.
void SelectItem(QComboBox *combo, const QString &text) { combo->setCurrentIndex(combo->findText(text, Qt::MatchExactly)); }

} // namespace

// Assigning an empty function removes a hook again, since callers and the Has checks test the hook
// by its bool value.
void SetPRRegisterEditorOpener(TPRRegisterEditorOpener opener) { RegisterEditorOpener() = std::move(opener); }
bool HasPRRegisterEditorOpener() { return bool(RegisterEditorOpener()); }
void SetPRDeviceSaveConfirmer(TPRDeviceSaveConfirmer confirmer) { SaveConfirmer() = std::move(confirmer); }
bool HasPRDeviceSaveConfirmer() { return bool(SaveConfirmer()); }
void SetPRLinkOpener(TPRLinkOpener opener) { LinkOpener() = std::move(opener); }

template <typename F>
void TFormPRConfiguration::Guarded(F &&f)
{
    // Runs the handler through RunReporting; whatever that passes to its reporter is shown to the
    // user as an error box by Report.
    RunReporting(f, [this](const QString &text) { Report(text); });
}

void TFormPRConfiguration::Report(const QString &text) { ShowPlainMessage(this, text, TPlainBoxKind::Error); }

// ---- construction ---------------------------------------------------------------------

TFormPRConfiguration::TFormPRConfiguration(QWidget *parent) : QDialog(parent)
{
    RegisterPRConfigurationLayout();
    setObjectName(QStringLiteral("FormPRConfiguration"));
    setWindowTitle(TranslateUiText(QStringLiteral("PR Electronics Devices")));
    setMinimumSize(1100, 620);
    resize(1560, 860);
    // Loading stays raised while the controls are built, so change signals fired during
    // construction reach no handler.
    Loading = true;
    BuildForm();
    BuildNetworkEditor();
    KeepEnterForFields(this);
    NetworkTimer = new QTimer(this);
    NetworkTimer->setObjectName(QStringLiteral("NetworkTimer"));
    // Polls the reader thread ten times a second; it is started only when a read begins in
    // ButtonNetworkSaveClick and stopped once NetworkReadTimer finds no thread or a finished one.
    NetworkTimer->setInterval(100);
    connect(NetworkTimer, &QTimer::timeout, this, [this] { Guarded([this] { NetworkReadTimer(); }); });
    Loading = false;
    // One layout pass for the initial size, after Loading is lowered and before the form is first
    // shown.
    FormResize();
}

TFormPRConfiguration::~TFormPRConfiguration()
{
    // Marked first so that Relayout and FormResize ignore layout requests arriving during
    // teardown; the timer is stopped so no further poll runs while the thread is released.
    MarkBeingDestroyed(this);
    if (NetworkTimer)
        NetworkTimer->stop();
    // The thread's own destruction asks it to stop and waits for it.
    ReaderThread.reset();
    if (FormPRConfiguration == this)
        FormPRConfiguration = nullptr;
}

void TFormPRConfiguration::BuildForm()
{
    PanelBottom = MakePanel(this, "PanelBottom");
    PanelBottom->setGeometry(0, 808, 1560, 52);
    ButtonRefresh = MakeButton(PanelBottom, "ButtonRefresh", "refresh-cw-small", TranslateUiText(QStringLiteral("Refresh")), 12, 10, 120);
    ButtonClose = MakeButton(PanelBottom, "ButtonClose", "x-small", TranslateUiText(QStringLiteral("Close")), 1428, 10, 120);

    PanelDevices = MakePanel(this, "PanelDevices");
    PanelDevices->setGeometry(1296, 12, 252, 784);
    LabelDevices = MakeLabel(PanelDevices, "LabelDevices", TranslateUiText(QStringLiteral("Supported PR devices")), 0, 0, 252, 24);
    QFont bold = LabelDevices->font();
    bold.setBold(true);
    LabelDevices->setFont(bold);
    // Three columns: the model, its register map state and the "+" cell that starts a new device
    // of that model.
    GridDevices = MakeGrid(PanelDevices, "GridDevices", {TranslateUiText(QStringLiteral("Model")), TranslateUiText(QStringLiteral("Register map")), TranslateUiText(QStringLiteral("Add"))}, {78, 149, 72});
    GridDevices->setRowCount(1);
    GridDevices->setToolTip(TranslateUiText(QStringLiteral("Configure this model with +.")));
    PanelProduct = MakePanel(PanelDevices, "PanelProduct");
    PanelProduct->setFrameShape(QFrame::Box);
    PanelProduct->setAutoFillBackground(true);
    QPalette white = PanelProduct->palette();
    white.setColor(QPalette::Window, Qt::white);
    white.setColor(QPalette::WindowText, Qt::black);
    PanelProduct->setPalette(white);
    LabelProduct = MakeLabel(PanelProduct, "LabelProduct", TranslateUiText(QStringLiteral("Selected device")), 0, 0, 252, 28);
    QFont big = LabelProduct->font();
    big.setBold(true);
    // The caption is enlarged by 16/14 of the inherited point size, so a 9-point font becomes
    // about 10.3 points.
    big.setPointSizeF(big.pointSizeF() * 16.0 / 14.0);
    LabelProduct->setFont(big);
    LabelProduct->setAlignment(Qt::AlignCenter);
    ImageProduct = Make<QLabel>(PanelProduct, "ImageProduct", 0, 28, 252, 180);
    ImageProduct->setAlignment(Qt::AlignCenter);
    // The picture label starts hidden and LabelNoImage covers the same rectangle;
    // ShowProductPicture swaps them once a picture loads.
    ImageProduct->hide();
    LabelNoImage = MakeLabel(PanelProduct, "LabelNoImage", TranslateUiText(QStringLiteral("Image unavailable")), 0, 28, 252, 180);
    LabelNoImage->setAlignment(Qt::AlignCenter);
    QPalette grey = LabelNoImage->palette();
    grey.setColor(QPalette::WindowText, QColor(110, 110, 110));
    LabelNoImage->setPalette(grey);
    LabelPhotoCredit = MakeLabel(PanelProduct, "LabelPhotoCredit", QStringLiteral("PR electronics"), 0, 210, 252, 20);
    LabelPhotoCredit->setPalette(grey);
    LabelPhotoCredit->setAlignment(Qt::AlignCenter);

    PanelRegisters = MakePanel(this, "PanelRegisters");
    PanelRegisters->setGeometry(12, 12, 1272, 784);
    LabelRegisters = MakeLabel(PanelRegisters, "LabelRegisters", TranslateUiText(QStringLiteral("Registers")), 0, 0, 1272, 24);
    LabelRegisters->setFont(bold);
    LabelFunction = MakeLabel(PanelRegisters, "LabelFunction", TranslateUiText(QStringLiteral("Function: Description unavailable.")), 0, 26, 1272, 24);
    LabelFunction->setWordWrap(true);
    // FormResize treats every tab other than PR Network as a details page and shows the register
    // title and function text above it.
    PageDetails = Make<QTabWidget>(PanelRegisters, "PageDetails", 0, 56, 1272, 728);
    TabPRNetwork = new QWidget;
    TabPRNetwork->setObjectName(QStringLiteral("TabPRNetwork"));
    TabRegisters = new QWidget;
    TabRegisters->setObjectName(QStringLiteral("TabRegisters"));
    TabDiagram = new QWidget;
    TabDiagram->setObjectName(QStringLiteral("TabDiagram"));
    PageDetails->addTab(TabPRNetwork, TranslateUiText(QStringLiteral("PR Network")));
    PageDetails->addTab(TabRegisters, TranslateUiText(QStringLiteral("Registers")));
    PageDetails->addTab(TabDiagram, TranslateUiText(QStringLiteral("Connection diagram")));

    // Eight columns, filled by ShowRegisterMap from values 0 to 7 of each register map row; column
    // 1, the parameter, decides whether a row has details.
    GridRegisters = MakeGrid(TabRegisters, "GridRegisters",
                             {TranslateUiText(QStringLiteral("Group / category")), TranslateUiText(QStringLiteral("Parameter")), TranslateUiText(QStringLiteral("Address")), TranslateUiText(QStringLiteral("Length")), TranslateUiText(QStringLiteral("Access")),
                              TranslateUiText(QStringLiteral("Data type")), TranslateUiText(QStringLiteral("Description")), TranslateUiText(QStringLiteral("Values / limits"))},
                             {146, 215, 72, 64, 64, 145, 240, 240});
    GridRegisters->setRowCount(1);
    GroupDetails = Make<QGroupBox>(TabRegisters, "GroupDetails", 0, 500, 1200, 170);
    GroupDetails->setTitle(TranslateUiText(QStringLiteral("Register details")));
    LabelDescription = MakeLabel(GroupDetails, "LabelDescription", TranslateUiText(QStringLiteral("Description")), 12, 20, 500, 22);
    LabelValues = MakeLabel(GroupDetails, "LabelValues", TranslateUiText(QStringLiteral("Values / limits")), 600, 20, 500, 22);
    MemoDescription = Make<QPlainTextEdit>(GroupDetails, "MemoDescription", 12, 46, 500, 100);
    MemoDescription->setReadOnly(true);
    MemoValues = Make<QPlainTextEdit>(GroupDetails, "MemoValues", 600, 46, 500, 100);
    MemoValues->setReadOnly(true);

    PanelDiagramToolbar = MakePanel(TabDiagram, "PanelDiagramToolbar");
    PanelDiagramToolbar->setGeometry(0, 0, 1200, 48);
    LabelVariant = MakeLabel(PanelDiagramToolbar, "LabelVariant", TranslateUiText(QStringLiteral("Device variant")), 8, 8, 110, 32);
    ComboDiagram = Make<QComboBox>(PanelDiagramToolbar, "ComboDiagram", 126, 8, 600, 32);
    LabelZoom = MakeLabel(PanelDiagramToolbar, "LabelZoom", TranslateUiText(QStringLiteral("Zoom")), 900, 8, 60, 32);
    ComboZoom = Make<QComboBox>(PanelDiagramToolbar, "ComboZoom", 1000, 8, 160, 32);
    // The items map by index onto the percent table in ApplyDiagramZoom: index 0 fits the window,
    // 1 to 4 are 50, 100, 150 and 200 percent.
    ComboZoom->addItems({TranslateUiText(QStringLiteral("Fit to window")), QStringLiteral("50%"), QStringLiteral("100%"), QStringLiteral("150%"),
                         QStringLiteral("200%")});
    LabelDiagramTitle = MakeLabel(TabDiagram, "LabelDiagramTitle", TranslateUiText(QStringLiteral("Connection diagram")), 0, 52, 1200, 24);
    LabelDiagramTitle->setFont(bold);
    ScrollDiagram = Make<QScrollArea>(TabDiagram, "ScrollDiagram", 0, 80, 1200, 500);
    ScrollDiagram->setAlignment(Qt::AlignCenter);
    // The diagram label is the scroll area's widget, so resizing it for a zoom level brings up the
    // scroll bars.
    ImageDiagram = new QLabel;
    ImageDiagram->setObjectName(QStringLiteral("ImageDiagram"));
    ImageDiagram->setAlignment(Qt::AlignCenter);
    ScrollDiagram->setWidget(ImageDiagram);
    ImageDiagram->hide();
    LabelNoDiagram = MakeLabel(TabDiagram, "LabelNoDiagram", TranslateUiText(QStringLiteral("Diagram unavailable")), 0, 300, 1200, 24);
    LabelNoDiagram->setAlignment(Qt::AlignCenter);
    LabelDiagramNote = MakeLabel(TabDiagram, "LabelDiagramNote", QString(), 0, 590, 1000, 24);
    LabelDiagramNote->setWordWrap(true);
    LinkProductPage = MakeButton(TabDiagram, "LinkProductPage", "info-small", TranslateUiText(QStringLiteral("Open product page")), 1000,
                                 590, 190);
    LinkProductPage->setEnabled(false);

    connect(ButtonRefresh, &QPushButton::clicked, this, [this] { Guarded([this] { ButtonRefreshClick(); }); });
    connect(ButtonClose, &QPushButton::clicked, this, [this] { close(); });
    connect(PageDetails, &QTabWidget::currentChanged, this, [this] { Guarded([this] { PageDetailsChange(); }); });
    // row and previous are captured by reference, which holds because Guarded runs the handler
    // before the lambda returns.
    connect(GridDevices, &QTableWidget::currentCellChanged, this, [this](int row, int, int previous) {
        Guarded([&] { GridDevicesSelectCell(row, previous); });
    });
    // Only a click in column 2, the "+" cell, adds a device; clicks on the other columns only
    // select.
    connect(GridDevices, &QTableWidget::cellClicked, this, [this](int row, int column) {
        if (column == 2)
            Guarded([&] { GridDevicesAddClick(row); });
    });
    // Skipped while Loading and for rows without a parameter name, such as the blank placeholder
    // row of an empty map.
    connect(GridRegisters, &QTableWidget::currentCellChanged, this, [this](int row) {
        if (!Loading && row >= 0 && !CellText(GridRegisters, row, 1).isEmpty())
            Guarded([&] { ShowRegisterDetails(row); });
    });
    // ComboDiagram is cleared and filled under Loading, so only a user's choice loads a diagram
    // here; ShowCatalogEntry calls ComboDiagramChange itself when there is a single diagram.
    connect(ComboDiagram, &QComboBox::currentIndexChanged, this, [this] {
        if (!Loading)
            Guarded([this] { ComboDiagramChange(); });
    });
    // Not gated by Loading: repeated or nested zoom updates are held off by ZoomBusy inside
    // ApplyDiagramZoom.
    connect(ComboZoom, &QComboBox::currentIndexChanged, this, [this] { Guarded([this] { ApplyDiagramZoom(); }); });
    connect(LinkProductPage, &QPushButton::clicked, this, [this] { Guarded([this] { LinkProductPageClick(); }); });
}

void TFormPRConfiguration::BuildNetworkEditor()
{
    QWidget *p = TabPRNetwork;
    GroupNetworkEditor = Make<QGroupBox>(p, "GroupNetworkEditor", 12, 12, 1100, 270);
    GroupNetworkEditor->setTitle(TranslateUiText(QStringLiteral("PR device connection")));
    QWidget *g = GroupNetworkEditor;
    ComboNetworkModel = MakeCombo(g, "ComboNetworkModel", TranslateUiText(QStringLiteral("Model")), {}, false, 16, 20, 190);
    EditNetworkName = MakeEdit(g, "EditNetworkName", TranslateUiText(QStringLiteral("Device name")), 226, 20, 400);
    ComboNetworkPort = MakeCombo(g, "ComboNetworkPort", TranslateUiText(QStringLiteral("Serial port")), {}, true, 646, 20, 190);
    EditNetworkAddress = MakeEdit(g, "EditNetworkAddress", TranslateUiText(QStringLiteral("Slave address")), 16, 88, 190);
    ComboNetworkBaud = MakeCombo(g, "ComboNetworkBaud", TranslateUiText(QStringLiteral("Baud rate")),
                                 {QStringLiteral("2400"), QStringLiteral("4800"), QStringLiteral("9600"),
                                  QStringLiteral("19200"), QStringLiteral("38400"), QStringLiteral("57600"),
                                  QStringLiteral("115200")},
                                 true, 226, 88, 190);
    ComboNetworkData = MakeCombo(g, "ComboNetworkData", TranslateUiText(QStringLiteral("Data bits")),
                                 {QStringLiteral("5"), QStringLiteral("6"), QStringLiteral("7"), QStringLiteral("8")},
                                 false, 436, 88, 190);
    ComboNetworkParity = MakeCombo(g, "ComboNetworkParity", TranslateUiText(QStringLiteral("Parity")),
                                   {QStringLiteral("None"), QStringLiteral("Even"), QStringLiteral("Odd")}, false, 646,
                                   88, 190);
    // The item texts stay None, Even and Odd, because EditorDevice copies currentText into the
    // device's Parity and ShowDeviceInEditor selects the item by that text.
    AttachChoiceRenderer(ComboNetworkParity, QStringLiteral("serial.parity."));
    ComboNetworkStop = MakeCombo(g, "ComboNetworkStop", TranslateUiText(QStringLiteral("Stop bits")), {QStringLiteral("1"), QStringLiteral("2")},
                                 false, 16, 150, 190);
    CheckNetworkActive = MakeCheck(g, "CheckNetworkActive", TranslateUiText(QStringLiteral("Active")), 226, 170, 200);
    CheckNetworkSoft = MakeCheck(g, "CheckNetworkSoft", TranslateUiText(QStringLiteral("Software flow control")), 436, 170, 200);
    CheckNetworkHard = MakeCheck(g, "CheckNetworkHard", TranslateUiText(QStringLiteral("Hardware flow control")), 646, 170, 200);
    ButtonNetworkSave = MakeButton(g, "ButtonNetworkSave", "save-small", TranslateUiText(QStringLiteral("Save device")), 16, 210, 150);
    ButtonNetworkCancel = MakeButton(g, "ButtonNetworkCancel", "x-small", TranslateUiText(QStringLiteral("Cancel")), 182, 210, 150);
    ButtonNetworkDefaults =
        MakeButton(g, "ButtonNetworkDefaults", "settings-2-small", TranslateUiText(QStringLiteral("Factory settings")), 348, 210, 150);
    ButtonNetworkManual = MakeButton(g, "ButtonNetworkManual", "info-small", TranslateUiText(QStringLiteral("Open model manual")), 514, 210, 150);
    ButtonNetworkRegisters =
        MakeButton(g, "ButtonNetworkRegisters", "cable-small", TranslateUiText(QStringLiteral("Device registers")), 680, 210, 150);
    ButtonNetworkRegisters->setToolTip(TranslateUiText(QStringLiteral("Double-click a PR connection to read and edit its device registers.")));
    // Hidden until a connection row or a model's "+" cell puts a device into it.
    GroupNetworkEditor->hide();

    CheckNetworkUnclassified =
        MakeCheck(p, "CheckNetworkUnclassified", TranslateUiText(QStringLiteral("Show RTU connections without a PR model")), 12, 294, 700);
    // Ticked by default, so the first LoadPRNetwork also lists RTU connections without a PR model.
    CheckNetworkUnclassified->setChecked(true);
    LabelNetworkStatus = MakeLabel(p, "LabelNetworkStatus", QString(), 12, 328, 1000, 26);
    LabelNetworkStatus->setWordWrap(true);
    GridPRNetwork = MakeGrid(p, "GridPRNetwork",
                             {QStringLiteral("ID"), TranslateUiText(QStringLiteral("Model")), TranslateUiText(QStringLiteral("Device name")), TranslateUiText(QStringLiteral("Serial port")),
                              TranslateUiText(QStringLiteral("Slave address")), TranslateUiText(QStringLiteral("Baud rate")), TranslateUiText(QStringLiteral("Serial format")), TranslateUiText(QStringLiteral("Active"))},
                             {46, 78, 190, 80, 105, 100, 145, 90});
    GridPRNetwork->setRowCount(1);
    GridPRNetwork->setGeometry(12, 368, 1100, 280);
    GridPRNetwork->setToolTip(TranslateUiText(QStringLiteral("Double-click a PR connection to read and edit its device registers.")));

    // One handler for every editor field: each edit compares the snapshot again and updates Save
    // and Device registers.
    auto editorChange = [this] {
        if (!Loading)
            Guarded([this] { NetworkEditorChange(); });
    };
    connect(EditNetworkName, &QLineEdit::textChanged, this, editorChange);
    connect(EditNetworkAddress, &QLineEdit::textChanged, this, editorChange);
    // The editable port and baud combos report typed text through currentTextChanged; the fixed
    // lists change only by index.
    for (QComboBox *c : {ComboNetworkPort, ComboNetworkBaud})
        connect(c, &QComboBox::currentTextChanged, this, editorChange);
    for (QComboBox *c : {ComboNetworkData, ComboNetworkParity, ComboNetworkStop})
        connect(c, &QComboBox::currentIndexChanged, this, editorChange);
    for (QCheckBox *c : {CheckNetworkActive, CheckNetworkSoft, CheckNetworkHard})
        connect(c, &QCheckBox::toggled, this, editorChange);
    connect(ComboNetworkModel, &QComboBox::currentIndexChanged, this, [this] {
        if (!Loading)
            Guarded([this] { NetworkModelChange(); });
    });
    connect(ButtonNetworkSave, &QPushButton::clicked, this, [this] { Guarded([this] { ButtonNetworkSaveClick(); }); });
    connect(ButtonNetworkCancel, &QPushButton::clicked, this,
            [this] { Guarded([this] { ButtonNetworkCancelClick(); }); });
    connect(ButtonNetworkDefaults, &QPushButton::clicked, this,
            [this] { Guarded([this] { ButtonNetworkDefaultsClick(); }); });
    connect(ButtonNetworkManual, &QPushButton::clicked, this,
            [this] { Guarded([this] { ButtonNetworkManualClick(); }); });
    connect(ButtonNetworkRegisters, &QPushButton::clicked, this,
            [this] { Guarded([this] { ButtonNetworkRegistersClick(); }); });
    connect(CheckNetworkUnclassified, &QCheckBox::toggled, this, [this] {
        if (!Loading)
            Guarded([this] { NetworkFilterChange(); });
    });
    // Selecting another connection opens it in the editor, after asking to discard unsaved
    // changes.
    connect(GridPRNetwork, &QTableWidget::currentCellChanged, this, [this](int row, int, int previous) {
        if (!Loading)
            Guarded([&] { GridPRNetworkSelectCell(row, previous); });
    });
    // A click covers the row that is already current, which fires no currentCellChanged, so a
    // closed editor can be reopened on it.
    connect(GridPRNetwork, &QTableWidget::cellClicked, this, [this] {
        if (!Loading)
            Guarded([this] { GridPRNetworkClick(); });
    });
    // A double-click opens the register editor for the clicked connection.
    connect(GridPRNetwork, &QTableWidget::cellDoubleClicked, this, [this] {
        if (!Loading)
            Guarded([this] { GridPRNetworkDblClick(); });
    });
}

// ---- showing, sizing, closing ------------------------------------------------------------

void TFormPRConfiguration::showEvent(QShowEvent *event)
{
    // Only a show requested by the program reloads models and connections; a spontaneous show from
    // the window system, such as restoring a minimised window, leaves the form as it was.
    if (!event->spontaneous())
        Guarded([this] { FormShow(); });
    QDialog::showEvent(event);
}

void TFormPRConfiguration::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    Guarded([this] { FormResize(); });
}

void TFormPRConfiguration::FormShow()
{
    // Every show starts with no indicator change recorded, the editor closed and the PR Network
    // page in front.
    IndicatorsChanged = false;
    HideEditor();
    PageDetails->setCurrentWidget(TabPRNetwork);
    LoadSupportedModels();
    LoadPRNetwork();
    FormResize();
    GridDevices->setFocus();
}

void TFormPRConfiguration::Relayout()
{
    // Layout requests that arrive while the form is being destroyed are dropped.
    if (!IsBeingDestroyed(this))
        ApplyFormLayout(this);
}

void TFormPRConfiguration::FormResize()
{
    // Returns while the widgets are not yet built and during destruction; S converts a design
    // pixel count through ControlScale for this form.
    if (!MemoValues || IsBeingDestroyed(this))
        return;
    auto S = [this](int v) { return ControlScale(this, v); };
    const bool details = PageDetails->currentWidget() != TabPRNetwork;
    LabelRegisters->setVisible(details);
    LabelFunction->setVisible(details);

    // Devices column: title, grid, product panel at the bottom.
    const int dw = PanelDevices->width(), dh = PanelDevices->height();
    // A third of the column height, held between S(200) and S(260): with S as identity, a
    // 784-pixel column gives 261, clamped to 260, and 540 gives 180, raised to 200.
    const int productHeight = std::clamp(dh / 3, S(200), S(260));
    const int titleHeight = std::max(S(24), LabelDevices->sizeHint().height());
    LabelDevices->setGeometry(0, 0, dw, titleHeight);
    PanelProduct->setGeometry(0, dh - productHeight, dw, productHeight);
    // The grid takes the height the title and product panel leave, at least S(40): 784 - 260 - 24
    // - 12 = 488 with S as identity.
    GridDevices->setGeometry(0, titleHeight + S(4), dw, std::max(S(40), dh - productHeight - titleHeight - S(12)));
    const int pw = PanelProduct->width(), ph = PanelProduct->height();
    const int captionHeight = std::max(S(28), LabelProduct->sizeHint().height());
    const int creditHeight = std::max(S(20), LabelPhotoCredit->sizeHint().height());
    LabelProduct->setGeometry(S(4), S(4), pw - S(8), captionHeight);
    LabelPhotoCredit->setGeometry(S(4), ph - creditHeight - S(4), pw - S(8), creditHeight);
    // The picture rectangle lies between caption and credit; ImageProduct and LabelNoImage share
    // it and only one of them is visible.
    const QRect picture(S(8), captionHeight + S(8), pw - S(16), std::max(S(20), ph - captionHeight - creditHeight - S(20)));
    ImageProduct->setGeometry(picture);
    LabelNoImage->setGeometry(picture);
    FitProductPicture();

    // Register column: title and function above the pages when they show.
    const int rw = PanelRegisters->width(), rh = PanelRegisters->height();
    int top = 0;
    if (details) {
        const int h1 = std::max(S(24), LabelRegisters->sizeHint().height());
        LabelRegisters->setGeometry(0, 0, rw, h1);
        // Placed at one line first, then grown to the height its wrapped text needs across the
        // full width.
        LabelFunction->setGeometry(0, h1 + S(2), rw, S(24));
        const int h2 = std::max(S(24), LabelFunction->heightForWidth(rw));
        LabelFunction->setGeometry(0, h1 + S(2), rw, h2);
        // The pages start below both labels plus S(12): two 24-pixel labels give top = 24 + 24 + 4
        // + 8 = 60.
        top = h1 + h2 + S(4) + S(8);
    }
    PageDetails->setGeometry(0, top, rw, std::max(S(80), rh - top));

    // Registers page: the map above, the details below.
    const QSize page = TabRegisters->size();
    // The details box keeps its current height, 170 from construction, and falls back to S(170)
    // only when it has none; the grid takes the rest of the page.
    const int detailsHeight = GroupDetails->height() > 0 ? GroupDetails->height() : S(170);
    GridRegisters->setGeometry(S(8), S(8), page.width() - S(16), std::max(S(60), page.height() - detailsHeight - S(24)));
    GroupDetails->setGeometry(S(8), page.height() - detailsHeight - S(8), page.width() - S(16), detailsHeight);
    {
        const QRect c = UiClientRect(GroupDetails);
        const int m = S(12), gap = S(16), lh = S(22);
        // Two equal columns between margins and a gap: a 1200-pixel client area gives (1200 - 24 -
        // 16) / 2 = 580 for each.
        const int half = (c.width() - 2 * m - gap) / 2;
        const int memoTop = c.top() + m + lh + S(4);
        const int memoHeight = std::max(S(40), c.bottom() - memoTop - m);
        LabelDescription->setGeometry(c.left() + m, c.top() + m, half, lh);
        LabelValues->setGeometry(c.left() + m + half + gap, c.top() + m, half, lh);
        MemoDescription->setGeometry(c.left() + m, memoTop, half, memoHeight);
        MemoValues->setGeometry(c.left() + m + half + gap, memoTop, half, memoHeight);
    }

    // Diagram page: toolbar, title, picture, note and link.
    const QSize dpage = TabDiagram->size();
    const int toolbarHeight = std::max(S(48), PanelDiagramToolbar->height());
    PanelDiagramToolbar->setGeometry(0, 0, dpage.width(), toolbarHeight);
    const int titleH = std::max(S(24), LabelDiagramTitle->sizeHint().height());
    LabelDiagramTitle->setGeometry(S(8), toolbarHeight, dpage.width() - S(16), titleH);
    const int linkWidth = std::max(S(190), LinkProductPage->sizeHint().width() + S(16));
    // The note's height is what its wrapped text needs beside the link button, at least S(32); the
    // diagram area shrinks by that amount.
    const int bottomHeight = std::max(S(32), LabelDiagramNote->heightForWidth(dpage.width() - linkWidth - S(24)));
    const int scrollTop = toolbarHeight + titleH + S(4);
    const int scrollHeight = std::max(S(60), dpage.height() - scrollTop - bottomHeight - S(16));
    ScrollDiagram->setGeometry(S(8), scrollTop, dpage.width() - S(16), scrollHeight);
    LabelNoDiagram->setGeometry(S(8), scrollTop + scrollHeight / 2 - S(12), dpage.width() - S(16), S(24));
    // Raised so the "unavailable" text draws above the scroll area it overlaps.
    LabelNoDiagram->raise();
    LabelDiagramNote->setGeometry(S(8), scrollTop + scrollHeight + S(8), dpage.width() - linkWidth - S(24),
                                  bottomHeight);
    LinkProductPage->setGeometry(dpage.width() - linkWidth - S(8), scrollTop + scrollHeight + S(8), linkWidth, S(32));
    // Reapplied so the Fit to window zoom follows the new viewport size.
    ApplyDiagramZoom();
}

bool TFormPRConfiguration::FormCloseQuery()
{
    // While a reader thread exists, closing is refused and the status says why; otherwise only
    // unsaved editor changes can hold the form open.
    if (ReaderThread) {
        LabelNetworkStatus->setText(TranslateUiText(QStringLiteral("Reading PR device parameters. Please wait.")));
        return false;
    }
    return ConfirmDiscardChanges();
}

void TFormPRConfiguration::reject()
{
    // Stays false when the query fails inside Guarded, so the form then remains open; QDialog's
    // close event calls reject(), so the Close button passes through here too.
    bool close = false;
    Guarded([&] { close = FormCloseQuery(); });
    if (close)
        QDialog::reject();
}

void TFormPRConfiguration::PageDetailsChange()
{
    // Relayout is skipped during Loading, when the caller finishes the layout itself.
    FormResize();
    if (!Loading)
        Relayout();
}

// ---- the connection editor ------------------------------------------------------------------

bool TFormPRConfiguration::ConfirmDiscardChanges()
{
    // A hidden editor or a snapshot equal to the stored one needs no question; without a prompter
    // the answer is false and the edits are kept.
    if (GroupNetworkEditor->isHidden() || EditorSnapshot() == EditorSnapshotText)
        return true;
    IUserPrompter *prompter = UserPrompter();
    return prompter && prompter->AskYesNo(TranslateUiText(QStringLiteral("Confirmation")), TranslateUiText(QStringLiteral("Discard unsaved device changes?")));
}

QString TFormPRConfiguration::EditorSnapshot() const
{
    // Check boxes become "1" or "0", so a toggle changes the snapshot just as a typed character
    // does.
    auto flag = [](const QCheckBox *c) { return c->isChecked() ? QStringLiteral("1") : QStringLiteral("0"); };
    return QStringList{ComboNetworkModel->currentText(), EditNetworkName->text(),   ComboNetworkPort->currentText(),
                       EditNetworkAddress->text(),       ComboNetworkBaud->currentText(), ComboNetworkData->currentText(),
                       ComboNetworkParity->currentText(), ComboNetworkStop->currentText(), flag(CheckNetworkActive),
                       flag(CheckNetworkSoft),           flag(CheckNetworkHard)}
        .join(QLatin1Char('\t'));
}

void TFormPRConfiguration::ShowDeviceInEditor(const TPRNetworkDevice &device)
{
    Loading = true;
    // Loading is raised before any field is set so that NetworkEditorChange and NetworkModelChange
    // do not run on half-filled fields.
    SelectedDeviceId = device.Id;
    SelectItem(ComboNetworkModel, device.Model);
    EditNetworkName->setText(device.Name);
    QStringList ports;
    // The port list is rebuilt from the system's serial ports, sorted by location, each time a
    // device is shown.
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
        ports << info.systemLocation();
    ports.sort();
    ComboNetworkPort->clear();
    ComboNetworkPort->addItems(ports);
    // A stored port missing from the system gives index -1, and setEditText still shows it, so the
    // device's port is never lost from the editor.
    ComboNetworkPort->setCurrentIndex(ComboNetworkPort->findText(device.Port, Qt::MatchExactly));
    ComboNetworkPort->setEditText(device.Port);
    EditNetworkAddress->setText(QString::number(device.SlaveAddress));
    // Same for baud: a rate outside the list stays as edit text.
    ComboNetworkBaud->setCurrentIndex(ComboNetworkBaud->findText(QString::number(device.BaudRate)));
    ComboNetworkBaud->setEditText(QString::number(device.BaudRate));
    SelectItem(ComboNetworkData, QString::number(device.DataBits));
    SelectItem(ComboNetworkParity, device.Parity);
    SelectItem(ComboNetworkStop, QString::number(device.StopBits));
    CheckNetworkActive->setChecked(device.Active);
    CheckNetworkSoft->setChecked(device.SoftFlow);
    CheckNetworkHard->setChecked(device.HardFlow);
    GroupNetworkEditor->setTitle(device.Id > 0 ? TranslateUiText(QStringLiteral("PR device connection")) + QStringLiteral(" | ") + TranslateUiText(QStringLiteral("ID"))
                                                     + QLatin1Char(' ') + QString::number(device.Id)
                                               : TranslateUiText(QStringLiteral("New PR device")));
    GroupNetworkEditor->show();
    // A stored device's snapshot is taken after filling, so it starts unchanged; a new device (Id
    // 0) gets an empty snapshot, which the 11 tab-joined fields never equal, so it counts as
    // changed and can be saved once a model is chosen.
    EditorSnapshotText = device.Id == 0 ? QString() : EditorSnapshot();
    // Loading is lowered before the command updates so they see the filled fields.
    Loading = false;
    UpdateModelCommands();
    NetworkEditorChange();
    Relayout();
}

void TFormPRConfiguration::UpdateModelCommands()
{
    ManualUrl.clear();
    const QString model = ComboNetworkModel->currentIndex() >= 0 ? ComboNetworkModel->currentText() : QString();
    bool defaults = false;
    if (!model.isEmpty()) {
        TPRNetworkDevice factory;
        QString error;
        // Success of the factory lookup enables Factory settings and supplies the manual address;
        // the factory device itself is discarded here.
        defaults = LoadFactorySerialSettings(model, factory, ManualUrl, error);
        if (!defaults)
            ManualUrl.clear();
    }
    // Both model buttons stay disabled while a reader thread runs.
    ButtonNetworkDefaults->setEnabled(defaults && !ReaderThread);
    const bool manual = !ManualUrl.isEmpty() && IsManualUrl(ManualUrl);
    ButtonNetworkManual->setEnabled(manual && !ReaderThread);
    ButtonNetworkManual->setToolTip(manual ? ManualUrl : QString());
    // Picking another model in the editor also selects its row in the devices grid and shows its
    // register map.
    if (!model.isEmpty() && model != CurrentModel) {
        SelectModelRow(model);
        ShowRegisterMap(model);
    }
}

void TFormPRConfiguration::NetworkEditorChange()
{
    if (Loading)
        return;
    const bool visible = !GroupNetworkEditor->isHidden();
    const bool changed = EditorSnapshot() != EditorSnapshotText;
    // Save needs a visible editor, a chosen model, a change against the snapshot and no running
    // read.
    ButtonNetworkSave->setEnabled(visible && ComboNetworkModel->currentIndex() >= 0 && changed && !ReaderThread);
    // The register editor works on the stored device, never on unsaved edits.
    ButtonNetworkRegisters->setEnabled(visible && SelectedDeviceId > 0 && !changed && HasPRRegisterEditorOpener()
                                       && !ReaderThread);
}

void TFormPRConfiguration::NetworkModelChange()
{
    if (Loading)
        return;
    UpdateModelCommands();
    NetworkEditorChange();
}

void TFormPRConfiguration::EditNetworkRow(int row)
{
    // Out-of-range rows, including the placeholder row of an empty list, open nothing.
    if (row < 0 || row >= NetworkRows.size())
        return;
    const TPRNetworkDevice device = PRDeviceFromNetRow(NetworkRows.at(row));
    // The device already open is not shown again, which would reset its unsaved edits and
    // snapshot.
    if (!GroupNetworkEditor->isHidden() && device.Id == SelectedDeviceId)
        return;
    ShowDeviceInEditor(device);
}

void TFormPRConfiguration::HideEditor()
{
    GroupNetworkEditor->hide();
    // SelectedDeviceId 0 makes NetworkEditorChange disable Device registers.
    SelectedDeviceId = 0;
    NetworkEditorChange();
}

void TFormPRConfiguration::LoadPRNetwork()
{
    dasa rows;
    QString error;
    // On failure the grid and NetworkRows keep their previous contents and only the status
    // changes.
    if (!LoadPRNetworkRows(CheckNetworkUnclassified->isChecked(), rows, error)) {
        LabelNetworkStatus->setText(TranslateUiText(QStringLiteral("Cannot load PR network: ")) + TranslateUiText(error));
        return;
    }
    NetworkRows = rows;
    Loading = true;
    GridPRNetwork->setUpdatesEnabled(false);
    GridPRNetwork->clearContents();
    // At least one row, so an empty list still shows a blank row; NetworkRows keeps only the real
    // rows.
    GridPRNetwork->setRowCount(std::max<int>(1, int(rows.size())));
    int select = -1;
    for (int r = 0; r < rows.size(); ++r) {
        const dsa &row = rows.at(r);
        // Value 1 holds the device type, mapped to a model; values 6, 7 and 8 form the serial
        // format and value 11 is "1" for an active connection.
        const QString model = ModelFromDeviceType(row.value(1));
        SetCell(GridPRNetwork, r, 0, row.value(0));
        SetCell(GridPRNetwork, r, 1, model.isEmpty() ? TranslateUiText(QStringLiteral("Not assigned")) : model);
        SetCell(GridPRNetwork, r, 2, row.value(2));
        SetCell(GridPRNetwork, r, 3, row.value(3));
        SetCell(GridPRNetwork, r, 4, row.value(4));
        SetCell(GridPRNetwork, r, 5, row.value(5));
        SetCell(GridPRNetwork, r, 6,
                row.value(6) + QStringLiteral(" / ") + TranslateUiText(QStringLiteral("serial.parity.") + row.value(7))
                    + QStringLiteral(" / ") + row.value(8));
        SetCell(GridPRNetwork, r, 7, row.value(11) == QLatin1String("1") ? TranslateUiText(QStringLiteral("Yes")) : TranslateUiText(QStringLiteral("No")));
        // The device open in the editor is found again by its id among the reloaded rows.
        if (SelectedDeviceId > 0 && row.value(0) == QString::number(SelectedDeviceId))
            select = r;
    }
    // Under Loading, selecting the row does not reopen the editor; with no match, row -1 and
    // clearSelection leave nothing selected.
    GridPRNetwork->setCurrentCell(select, 0);
    if (select < 0)
        GridPRNetwork->clearSelection();
    GridPRNetwork->setUpdatesEnabled(true);
    Loading = false;
    LabelNetworkStatus->setText(TranslateUiText(QStringLiteral("Configured connections: ")) + QString::number(rows.size()));
}

void TFormPRConfiguration::SetReadingState(bool busy)
{
    // Every editor field is disabled during a read, but Cancel stays enabled because it cancels
    // the read.
    for (QWidget *w : GroupNetworkEditor->findChildren<QWidget *>())
        w->setEnabled(!busy);
    ButtonNetworkCancel->setEnabled(true);
    for (QWidget *w : std::initializer_list<QWidget *>{GridDevices, GridPRNetwork, CheckNetworkUnclassified,
                                                       ButtonClose, ButtonRefresh})
        w->setEnabled(!busy);
    // Re-enabling turns on every control at once, so the model and Save rules are applied again to
    // narrow that down.
    if (!busy) {
        UpdateModelCommands();
        NetworkEditorChange();
    }
}

void TFormPRConfiguration::ShowDeviceSaved(const TPRNetworkDevice &device, int created)
{
    // Recorded so callers can learn that indicators may have changed.
    IndicatorsChanged = true;
    ShowDeviceInEditor(device);
    LoadPRNetwork();
    LabelNetworkStatus->setText(created > 0 ? TranslateUiText(QStringLiteral("PR device saved. Indicators created: ")) + QString::number(created)
                                            : TranslateUiText(QStringLiteral("PR device saved.")));
}

TPRNetworkDevice TFormPRConfiguration::EditorDevice() const
{
    TPRNetworkDevice d;
    d.Id = SelectedDeviceId;
    // No model is stored when none is selected, even if the combo shows text.
    d.Model = ComboNetworkModel->currentIndex() >= 0 ? ComboNetworkModel->currentText() : QString();
    d.Name = EditNetworkName->text();
    d.Port = ComboNetworkPort->currentText();
    d.Parity = ComboNetworkParity->currentText();
    // Numeric fields that do not parse become 0, which ValidatePRDevice then has to reject.
    d.SlaveAddress = IntOrZero(EditNetworkAddress->text());
    d.BaudRate = IntOrZero(ComboNetworkBaud->currentText());
    d.DataBits = IntOrZero(ComboNetworkData->currentText());
    d.StopBits = IntOrZero(ComboNetworkStop->currentText());
    d.Active = CheckNetworkActive->isChecked();
    d.SoftFlow = CheckNetworkSoft->isChecked();
    d.HardFlow = CheckNetworkHard->isChecked();
    return d;
}

// ---- handlers of the "PR Network" page ------------------------------------------------------

void TFormPRConfiguration::GridPRNetworkSelectCell(int row, int previousRow)
{
    // Ignored during Loading and for a cleared current cell.
    if (Loading || row < 0)
        return;
    // Puts the previous row back under Loading so the move is undone without running this handler
    // again.
    auto restore = [&] {
        Loading = true;
        GridPRNetwork->setCurrentCell(previousRow, 0);
        Loading = false;
    };
    // The placeholder row of an empty list cannot be selected.
    if (row >= NetworkRows.size()) {
        restore();
        return;
    }
    const TPRNetworkDevice device = PRDeviceFromNetRow(NetworkRows.at(row));
    // Reselecting the open device with a visible editor does nothing; the discard question is
    // asked only when switching to another device.
    if (device.Id != SelectedDeviceId || GroupNetworkEditor->isHidden()) {
        if (device.Id != SelectedDeviceId && !ConfirmDiscardChanges()) {
            restore();
            return;
        }
        EditNetworkRow(row);
    }
}

void TFormPRConfiguration::GridPRNetworkClick()
{
    // Only a closed editor is reopened; an open one is left alone.
    if (GroupNetworkEditor->isHidden())
        EditNetworkRow(GridPRNetwork->currentRow());
}

void TFormPRConfiguration::GridPRNetworkDblClick()
{
    // No register editor during a read, nor when the user keeps unsaved edits.
    if (ReaderThread || !ConfirmDiscardChanges())
        return;
    const int row = GridPRNetwork->currentRow();
    if (row < 0 || row >= NetworkRows.size())
        return;
    const TPRNetworkDevice device = PRDeviceFromNetRow(NetworkRows.at(row));
    // A connection without a PR model cannot map registers, so the user is told instead.
    if (device.Model.isEmpty()) {
        ShowPlainMessage(this, TranslateUiText(QStringLiteral("Select a configured PR model before opening the register editor.")),
                         TPlainBoxKind::Information);
        return;
    }
    if (!HasPRRegisterEditorOpener())
        return;
    // Only a write can have changed what the device's indicators show.
    if (RegisterEditorOpener()(this, device))
        IndicatorsChanged = true;
    // Afterwards the editor is closed and the list reloaded from storage.
    HideEditor();
    LoadPRNetwork();
    Relayout();
}

void TFormPRConfiguration::ButtonNetworkRegistersClick()
{
    // Acts only for a stored device; the button is enabled only when the editor is unchanged, so
    // the discard check in the double-click path asks nothing.
    if (ReaderThread || SelectedDeviceId <= 0 || !HasPRRegisterEditorOpener())
        return;
    for (int r = 0; r < NetworkRows.size(); ++r)
        if (NetworkRows.at(r).value(0) == QString::number(SelectedDeviceId)) {
            Loading = true;
            GridPRNetwork->setCurrentCell(r, 0);
            Loading = false;
            // The row is selected under Loading and then the double-click path does the work.
            GridPRNetworkDblClick();
            return;
        }
}

void TFormPRConfiguration::GridDevicesAddClick(int row)
{
    // No new device during a read or while the form is filling its grids.
    if (Loading || ReaderThread || row < 0)
        return;
    const QString model = CellText(GridDevices, row, 0);
    if (!model.isEmpty())
        ApplyModelFactorySettings(model);
}

void TFormPRConfiguration::ApplyModelFactorySettings(const QString &model)
{
    if (!ConfirmDiscardChanges())
        return;
    TPRNetworkDevice device;
    QString manual, error;
    if (!LoadFactorySerialSettings(model, device, manual, error)) {
        Report(TranslateUiText(QStringLiteral("Cannot load factory settings: ")) + TranslateUiText(error));
        return;
    }
    // The port currently typed in the editor is carried into the new device, trimmed, so the user
    // keeps the port across models.
    device.Port = ComboNetworkPort->currentText().trimmed();
    PageDetails->setCurrentWidget(TabPRNetwork);
    ShowDeviceInEditor(device);
    // Focus goes to the port only when the form shows and the field is enabled.
    if (isVisible() && ComboNetworkPort->isEnabled())
        ComboNetworkPort->setFocus();
}

void TFormPRConfiguration::ButtonNetworkDefaultsClick()
{
    TPRNetworkDevice device;
    QString manual, error;
    if (!LoadFactorySerialSettings(ComboNetworkModel->currentText(), device, manual, error)) {
        Report(TranslateUiText(QStringLiteral("Cannot load factory settings: ")) + TranslateUiText(error));
        return;
    }
    // Only the serial settings come from the factory values; name, port, id and active flag keep
    // what the editor shows.
    device.Name = EditNetworkName->text();
    device.Port = ComboNetworkPort->currentText();
    device.Id = SelectedDeviceId;
    device.Active = CheckNetworkActive->isChecked();
    const QString before = EditorSnapshotText;
    ShowDeviceInEditor(device);
    // The earlier snapshot is put back after ShowDeviceInEditor took a new one, so factory values
    // that differ from the stored device count as changes and enable Save.
    EditorSnapshotText = before;
    NetworkEditorChange();
}

void TFormPRConfiguration::ButtonNetworkManualClick()
{
    if (IsManualUrl(ManualUrl))
        OpenLink(ManualUrl);
}

void TFormPRConfiguration::ButtonNetworkSaveClick()
{
    // Checked again because the handler can run while the button state or a read says no.
    if (!ButtonNetworkSave->isEnabled() || ReaderThread)
        return;
    TPRNetworkDevice device = EditorDevice();
    QString error;
    if (!ValidatePRDevice(device, error)) {
        Report(TranslateUiText(QStringLiteral("Cannot save PR device: ")) + TranslateUiText(error));
        return;
    }
    // The model's channel count is offered as the number of indicators to create.
    const int channels = PRChannelCount(device.Model);
    bool createIndicators = false;
    bool save = false;
    if (SaveConfirmer()) {
        save = SaveConfirmer()(this, device, channels, createIndicators);
    } else if (IUserPrompter *prompter = UserPrompter()) {
        // With only a prompter, yes means both saving and creating indicators.
        save = prompter->AskYesNo(TranslateUiText(QStringLiteral("Confirmation")),
                                  TranslateUiText(QStringLiteral("Save this PR device, read its parameters and create its indicators?")));
        createIndicators = save;
    }
    // With neither a confirmer nor a prompter, nothing is saved.
    if (!save)
        return;
    if (createIndicators) {
        PendingDevice = device;
        // The device is not stored by SavePRDevice on this path; NetworkReadTimer finishes it with
        // CreatePRIndicators once the reader thread has produced its settings.
        ReaderThread = std::make_unique<TPRSetupThread>(device, std::make_unique<TPRSetupReader>());
        SetReadingState(true);
        LabelNetworkStatus->setText(TranslateUiText(QStringLiteral("Reading PR device parameters. Please wait.")));
        ReaderThread->start();
        NetworkTimer->start();
        return;
    }
    // Without indicators the device is stored at once and no read runs.
    if (SavePRDevice(device, error))
        ShowDeviceSaved(device, 0);
    else
        Report(TranslateUiText(QStringLiteral("Cannot save PR device: ")) + TranslateUiText(error));
}

void TFormPRConfiguration::NetworkReadTimer()
{
    // A tick after the thread is gone just stops the timer.
    if (!ReaderThread) {
        NetworkTimer->stop();
        return;
    }
    if (!ReaderThread->isFinished()) {
        const QString progress = ReaderThread->GetProgressText();
        // While a cancel is pending its message stays instead of being replaced by progress.
        if (!LabelNetworkStatus->text().startsWith(TranslateUiText(QStringLiteral("Cancelling PR parameter reading..."))))
            LabelNetworkStatus->setText(TranslateUiText(QStringLiteral("Reading PR device parameters: ")) + progress);
        return;
    }
    NetworkTimer->stop();
    // The results are copied before reset, since reset destroys the thread that holds them.
    ReaderThread->wait();
    const bool succeeded = ReaderThread->Succeeded;
    QString error = ReaderThread->ErrorText;
    const TPRIndicatorSettingsArray settings = ReaderThread->Settings;
    ReaderThread.reset();
    SetReadingState(false);
    dsa ids;
    bool created = false;
    if (succeeded) {
        // Indicators are created only from a successful read; their failure text is translated
        // here.
        created = CreatePRIndicators(PendingDevice, settings, ids, error);
        if (!created)
            error = TranslateUiText(error);
    }
    if (created) {
        ShowDeviceSaved(PendingDevice, int(ids.size()));
        return;
    }
    LabelNetworkStatus->setText(TranslateUiText(QStringLiteral("PR device and indicators were not saved.")));
    // A cancelled read only changes the status; other failures also show an error box.
    if (error != TranslateUiText(QStringLiteral("PR parameter reading cancelled.")))
        Report(TranslateUiText(QStringLiteral("Cannot import PR indicator settings: ")) + error);
}

void TFormPRConfiguration::ButtonNetworkCancelClick()
{
    // During a read, Cancel asks the thread to stop and leaves the editor open; NetworkReadTimer
    // cleans up once it ends.
    if (ReaderThread) {
        ReaderThread->Cancel();
        LabelNetworkStatus->setText(TranslateUiText(QStringLiteral("Cancelling PR parameter reading...")));
        return;
    }
    HideEditor();
    // Save is disabled explicitly after hiding the editor.
    ButtonNetworkSave->setEnabled(false);
    Relayout();
}

void TFormPRConfiguration::NetworkFilterChange()
{
    // ShowUnclassifiedState keeps the last accepted filter, so a declined discard can put the
    // check box back.
    if (ConfirmDiscardChanges()) {
        ShowUnclassifiedState = CheckNetworkUnclassified->isChecked();
        HideEditor();
        LoadPRNetwork();
        Relayout();
        return;
    }
    // Restored under Loading so the restore does not run this handler again.
    Loading = true;
    CheckNetworkUnclassified->setChecked(ShowUnclassifiedState);
    Loading = false;
}

void TFormPRConfiguration::ButtonRefreshClick()
{
    if (ReaderThread || !ConfirmDiscardChanges())
        return;
    // The editor's model is remembered because LoadSupportedModels clears the model combo, and is
    // selected again quietly afterwards.
    const QString model = ComboNetworkModel->currentText();
    LoadSupportedModels();
    Loading = true;
    SelectItem(ComboNetworkModel, model);
    Loading = false;
    HideEditor();
    LoadPRNetwork();
    Relayout();
}

// ---- models, register maps, catalog and pictures --------------------------------------------------

void TFormPRConfiguration::SelectModelRow(const QString &model)
{
    // The caller's Loading state is saved and restored, since this runs both inside and outside
    // loading sections.
    const bool was = Loading;
    Loading = true;
    for (int r = 0; r < GridDevices->rowCount(); ++r)
        if (CellText(GridDevices, r, 0) == model) {
            GridDevices->setCurrentCell(r, 0);
            break;
        }
    Loading = was;
}

void TFormPRConfiguration::LoadSupportedModels()
{
    // The diagram list is cleared under Loading so ComboDiagramChange does not run on the empty
    // combo.
    Loading = true;
    ComboDiagram->clear();
    Loading = false;
    Catalog = LoadPRCatalog(PRCatalogPath());
    const QStringList models = LoadPRModelList();
    Loading = true;
    GridDevices->setUpdatesEnabled(false);
    GridDevices->clearContents();
    GridDevices->setRowCount(std::max<int>(1, int(models.size())));
    // The first model is selected by default, or the row of the model shown before the reload.
    int select = models.isEmpty() ? -1 : 0;
    for (int i = 0; i < models.size(); ++i) {
        SetCell(GridDevices, i, 0, models.at(i));
        SetCell(GridDevices, i, 1, TranslateUiText(QStringLiteral("Available")));
        SetCell(GridDevices, i, 2, QStringLiteral("+"));
        GridDevices->item(i, 2)->setTextAlignment(Qt::AlignCenter);
        GridDevices->item(i, 2)->setToolTip(TranslateUiText(QStringLiteral("Configure this model with +.")));
        if (models.at(i) == CurrentModel)
            select = i;
    }
    GridDevices->setCurrentCell(select, 0);
    GridDevices->setUpdatesEnabled(true);
    LabelDevices->setText(TranslateUiText(QStringLiteral("Supported PR devices (")) + QString::number(models.size()) + QLatin1Char(')'));
    ComboNetworkModel->clear();
    ComboNetworkModel->addItems(models);
    // The editor's model combo starts with no selection.
    ComboNetworkModel->setCurrentIndex(-1);
    Loading = false;
    // An empty model list shows the empty register map and the "No supported PR devices available"
    // title.
    ShowRegisterMap(select >= 0 ? models.at(select) : QString());
}

void TFormPRConfiguration::GridDevicesSelectCell(int row, int previousRow)
{
    Q_UNUSED(previousRow);
    if (Loading || row < 0)
        return;
    const QString model = CellText(GridDevices, row, 0);
    // The map is rebuilt only when another model is chosen.
    if (!model.isEmpty() && model != CurrentModel)
        ShowRegisterMap(model);
}

void TFormPRConfiguration::ShowRegisterMap(const QString &model)
{
    CurrentModel = model;
    RegisterMap = LoadPRRegisterMap(model);
    DisplayUnits = LoadPRDisplayUnits(model);
    const bool was = Loading;
    Loading = true;
    GridRegisters->setUpdatesEnabled(false);
    GridRegisters->clearContents();
    // At least one row, so an empty map still shows a blank row that ShowRegisterDetails skips.
    GridRegisters->setRowCount(std::max<int>(1, int(RegisterMap.size())));
    for (int r = 0; r < RegisterMap.size(); ++r)
        for (int c = 0; c < 8; ++c)
            SetCell(GridRegisters, r, c, RegisterMap.at(r).value(c));
    GridRegisters->setCurrentCell(RegisterMap.isEmpty() ? -1 : 0, 0);
    GridRegisters->scrollToTop();
    GridRegisters->horizontalScrollBar()->setValue(0);
    GridRegisters->setUpdatesEnabled(true);
    // Rows are painted green except the selected model's.
    for (int r = 0; r < GridDevices->rowCount(); ++r) {
        const bool other = !CellText(GridDevices, r, 0).isEmpty() && CellText(GridDevices, r, 0) != model;
        for (int c = 0; c < GridDevices->columnCount(); ++c)
            if (QTableWidgetItem *it = GridDevices->item(r, c)) {
                it->setBackground(other ? QBrush(QColor(0xC0, 0xDC, 0xC0)) : QBrush());
                it->setForeground(other ? QBrush(Qt::black) : QBrush());
            }
    }
    Loading = was;
    LabelRegisters->setText(model.isEmpty() ? TranslateUiText(QStringLiteral("No supported PR devices available"))
                                            : QStringLiteral("PR ") + model + QStringLiteral(" | ")
                                                  + QString::number(RegisterMap.size()) + TranslateUiText(QStringLiteral(" registers")));
    // The details show the first register, or stay empty for an empty map.
    ShowRegisterDetails(0);
    ShowProductPicture(model);
    ShowCatalogEntry(model);
}

void TFormPRConfiguration::ShowRegisterDetails(int row)
{
    MemoDescription->clear();
    MemoValues->clear();
    GroupDetails->setTitle(TranslateUiText(QStringLiteral("Register details")));
    // Boxes are cleared first so an invalid or unnamed row leaves them empty.
    if (row < 0 || row >= RegisterMap.size() || RegisterMap.at(row).value(1).isEmpty())
        return;
    const TPRRegisterDetails d = PRRegisterDetails(RegisterMap.at(row), DisplayUnits);
    MemoDescription->setPlainText(d.Description.join(QLatin1Char('\n')));
    MemoValues->setPlainText(d.Values.join(QLatin1Char('\n')));
    // Both boxes scroll back to the top for each new register.
    MemoDescription->moveCursor(QTextCursor::Start);
    MemoValues->moveCursor(QTextCursor::Start);
}

void TFormPRConfiguration::ShowCatalogEntry(const QString &model)
{
    // Diagram, description, note and product link are reset first, so a model without a catalog
    // entry shows the defaults.
    ShowDiagramMessage(QStringLiteral("Diagram unavailable"));
    Loading = true;
    ComboDiagram->clear();
    Loading = false;
    ComboDiagram->setEnabled(false);
    LabelFunction->setText(TranslateUiText(QStringLiteral("Function: Description unavailable.")));
    LabelDiagramTitle->setText(TranslateUiText(QStringLiteral("Connection diagram")));
    LabelDiagramNote->clear();
    ProductPageUrl.clear();
    LinkProductPage->setToolTip(QString());
    LinkProductPage->setEnabled(false);
    CatalogEntry = PRCatalogEntry(Catalog, model);
    if (!CatalogEntry.Found)
        return;
    if (!CatalogEntry.Description.isEmpty())
        LabelFunction->setText(TranslateUiText(QStringLiteral("Function: ")) + CatalogEntry.Description);
    LabelDiagramNote->setText(CatalogEntry.Note);
    ProductPageUrl = CatalogEntry.Page;
    LinkProductPage->setToolTip(ProductPageUrl);
    LinkProductPage->setEnabled(IsProductPageUrl(ProductPageUrl));
    Loading = true;
    for (const TPRDiagram &d : CatalogEntry.Diagrams)
        ComboDiagram->addItem(d.Title);
    ComboDiagram->setCurrentIndex(-1);
    Loading = false;
    // The variant combo is enabled only when there is a choice of two or more diagrams.
    ComboDiagram->setEnabled(CatalogEntry.Diagrams.size() >= 2);
    // A single diagram is selected quietly and loaded directly; with several, the user is asked to
    // pick the variant.
    if (CatalogEntry.Diagrams.size() == 1) {
        Loading = true;
        ComboDiagram->setCurrentIndex(0);
        Loading = false;
        ComboDiagramChange();
    } else if (CatalogEntry.Diagrams.size() >= 2) {
        ShowDiagramMessage(QStringLiteral("Select the exact device variant."));
    }
}

void TFormPRConfiguration::ComboDiagramChange()
{
    // Each change starts from the "unavailable" state, so a failed load leaves the message
    // visible.
    ShowDiagramMessage(QStringLiteral("Diagram unavailable"));
    LabelDiagramTitle->setText(TranslateUiText(QStringLiteral("Connection diagram")));
    const int index = ComboDiagram->currentIndex();
    if (index < 0 || index >= CatalogEntry.Diagrams.size())
        return;
    const TPRDiagram &d = CatalogEntry.Diagrams.at(index);
    LabelDiagramTitle->setText(d.Title + TranslateUiText(QStringLiteral(" | Connection diagram")));
    // The chosen diagram's page replaces the product page link.
    ProductPageUrl = d.Page;
    LinkProductPage->setToolTip(ProductPageUrl);
    LinkProductPage->setEnabled(IsProductPageUrl(ProductPageUrl));
    const QString path = PRDiagramPath(d.File);
    if (path.isEmpty())
        return;
    QPixmap picture;
    // A missing file or an empty picture leaves the "Diagram unavailable" message.
    if (!picture.load(path, "PNG") || picture.width() < 1 || picture.height() < 1)
        return;
    DiagramPixmap = picture;
    LabelNoDiagram->hide();
    ImageDiagram->show();
    ComboZoom->setEnabled(true);
    ApplyDiagramZoom();
}

void TFormPRConfiguration::ShowDiagramMessage(const QString &text)
{
    // Clearing the pixmap makes ApplyDiagramZoom return early until a new diagram loads.
    DiagramPixmap = QPixmap();
    ImageDiagram->clear();
    ImageDiagram->hide();
    ScrollDiagram->setWidgetResizable(false);
    ImageDiagram->resize(0, 0);
    ScrollDiagram->horizontalScrollBar()->setValue(0);
    ScrollDiagram->verticalScrollBar()->setValue(0);
    LabelNoDiagram->setText(TranslateUiText(text));
    LabelNoDiagram->show();
    LabelNoDiagram->raise();
    // ZoomBusy is saved and raised around the reset to Fit to window, so the index change does not
    // start a zoom.
    const bool was = ZoomBusy;
    ZoomBusy = true;
    ComboZoom->setCurrentIndex(0);
    ZoomBusy = was;
    ComboZoom->setEnabled(false);
}

void TFormPRConfiguration::ApplyDiagramZoom()
{
    if (ZoomBusy || DiagramPixmap.isNull() || DiagramPixmap.width() == 0)
        return;
    ZoomBusy = true;
    const int index = ComboZoom->currentIndex();
    static const int percents[] = {0, 50, 100, 150, 200};
    // Index 0 or an unknown index means Fit to window (0 percent).
    const int p = index >= 1 && index <= 4 ? percents[index] : 0;
    if (p > 0) {
        // Rounded to the nearest pixel: an 801 x 600 picture at 50 percent becomes 401 x 300.
        const QSize size(int(DiagramPixmap.width() * p / 100.0 + 0.5), int(DiagramPixmap.height() * p / 100.0 + 0.5));
        ScrollDiagram->setWidgetResizable(false);
        ImageDiagram->setPixmap(DiagramPixmap.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        ImageDiagram->resize(size);
    } else {
        ScrollDiagram->horizontalScrollBar()->setValue(0);
        ScrollDiagram->verticalScrollBar()->setValue(0);
        // Fit mode makes the label follow the viewport and scales the picture to the viewport with
        // its aspect kept.
        ScrollDiagram->setWidgetResizable(true);
        const QSize view = ScrollDiagram->viewport()->size();
        // expandedTo keeps the target at least 1 x 1 when the viewport has no size yet.
        ImageDiagram->setPixmap(
            DiagramPixmap.scaled(view.expandedTo(QSize(1, 1)), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
    ZoomBusy = false;
}

void TFormPRConfiguration::ShowProductPicture(const QString &model)
{
    ProductPixmap = QPixmap();
    ImageProduct->clear();
    ImageProduct->hide();
    LabelNoImage->setText(TranslateUiText(QStringLiteral("Image unavailable")));
    LabelNoImage->show();
    LabelPhotoCredit->setText(QStringLiteral("PR electronics"));
    LabelProduct->setText(QStringLiteral("PR ") + model);
    // With no model the caption and image text become placeholders and the credit is cleared.
    if (model.isEmpty()) {
        LabelProduct->setText(TranslateUiText(QStringLiteral("Selected device")));
        LabelNoImage->setText(TranslateUiText(QStringLiteral("No device selected")));
        LabelPhotoCredit->clear();
        return;
    }
    const QString name = PRProductPictureName(model);
    if (name.isEmpty())
        return;
    // The picture of the 4225 series gets its own credit line.
    if (name == QLatin1String("pr-4225.png"))
        LabelPhotoCredit->setText(QStringLiteral("PR electronics | 4225 series"));
    const QString path = PRProductPicturePath(model);
    QPixmap picture;
    // A missing or empty picture leaves "Image unavailable" showing.
    if (path.isEmpty() || !picture.load(path, "PNG") || picture.width() < 1 || picture.height() < 1)
        return;
    ProductPixmap = picture;
    LabelNoImage->hide();
    ImageProduct->show();
    FitProductPicture();
}

void TFormPRConfiguration::FitProductPicture()
{
    // Waits until the label has a size; FormResize calls it again after each layout.
    if (ProductPixmap.isNull() || ImageProduct->width() < 1 || ImageProduct->height() < 1)
        return;
    ImageProduct->setPixmap(ProductPixmap.scaled(ImageProduct->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

void TFormPRConfiguration::LinkProductPageClick()
{
    // Only an address that IsProductPageUrl accepts is opened.
    if (IsProductPageUrl(ProductPageUrl))
        OpenLink(ProductPageUrl);
}
