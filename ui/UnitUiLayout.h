#pragma once
// Run-time layout engine: the docking and anchoring layer that absolutely
// placed Qt children lack, control measuring and grow-to-fit, the workspace
// placement helpers of the per-form layouts, and the layout service that
// lays every application form out when it is shown or its content changes.
//
// Qt mapping of the control kinds the layout knows:
//   edit control    QLineEdit, QAbstractSpinBox, QTextEdit, QPlainTextEdit
//   labeled edit    TLabeledEdit (below)          label  QLabel
//   combo box       QComboBox                     list box  QListWidget
//   string grid     QTableWidget (the horizontal header is the title row;
//                   property "uiFixedRows" marks leading table rows as fixed)
//   buttons         QAbstractButton; a QPushButton is a bit button
//   radio group     QGroupBox with property "uiRadioGroup" (and "uiColumns")
//   containers      forms, QGroupBox, QTabWidget, QStackedWidget, QScrollArea,
//                   plain QWidget/QFrame panels and pages, and any widget
//                   with property "uiContainer"

#include <QLabel>
#include <QLineEdit>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSet>
#include <QSize>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

class QComboBox;
class QFontMetrics;
class QLabel;
class QPushButton;
class QTableWidget;
class QWidget;

// ---- rounding rules -------------------------------------------------------
// Each formula uses the rule its definition names.
int RoundHalfEven(double v);
int RoundHalfAway(double v);

// ---- docking and anchoring --------------------------------------------------
enum class TUiAlign { None, Top, Bottom, Left, Right, Client, Custom };
enum TUiAnchor : int { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8 };

// Alignment: the control is placed by its container (top/bottom/left/right
// strips in child order, then client fills the rest), again whenever the
// container resizes.
void SetUiAlign(QWidget *control, TUiAlign align);
TUiAlign UiAlignOf(const QWidget *control);
// Anchors (default left|top). A control anchored right (bottom) keeps its
// distance to its container's right (bottom) edge when the container
// resizes; anchored on both sides it stretches.
void SetUiAnchors(QWidget *control, int anchors);
int UiAnchorsOf(const QWidget *control);
// Makes the control's current bounds its anchoring reference.
void UpdateAnchorReference(QWidget *control);
// Re-applies the alignment of the container's aligned children.
void UiRealign(QWidget *container);

// ---- client areas -----------------------------------------------------------
// The client rectangle of a container in its own widget coordinates: below a
// group box's title, inside a form's scroll bars, the page area of a tab
// widget, the viewport of a scroll area.
QRect UiClientRect(const QWidget *container);
QSize UiClientSize(const QWidget *container);
// Where client coordinate (0,0) lies in widget coordinates (scrolled forms
// move it up and left).
QPoint UiClientOrigin(const QWidget *container);
// Bounds in the client coordinates of the parent.
QRect UiBounds(const QWidget *control);
void UiSetBounds(QWidget *control, int left, int top, int width, int height);
// The controls a container holds, in child order (pages of tab and stacked
// widgets, the content of a scroll area; Qt's own internals left out).
QList<QWidget *> UiChildControls(const QWidget *container);
// Every named QObject a form owns, searched depth first (find-component).
QObject *UiFindComponent(const QObject *owner, const QString &name);

// Form scrolling (a form's automatic scroll bars).
void SetFormAutoScroll(QWidget *form, bool on);
bool FormAutoScroll(const QWidget *form);
void SetFormScrollRange(QWidget *form, int width, int height);
QPoint FormScrollPos(const QWidget *form);
void SetFormScrollPos(QWidget *form, QPoint pos);

// ---- labeled edit -------------------------------------------------------------
// An edit with its caption label above it (spacing 4): the label is a sibling
// that follows the edit when it moves, shows, hides or changes parent.
class TLabeledEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TLabeledEdit(QWidget *parent = nullptr);
    ~TLabeledEdit() override;
    QLabel *EditLabel() const { return label_; }
    int LabelSpacing = 4;
    void SyncLabel();

protected:
    bool event(QEvent *e) override;

private:
    QPointer<QLabel> label_;
};
QLabel *EditLabelOf(const QWidget *control); // the bound label, or nullptr
bool IsBoundLabel(const QWidget *control);

// ---- control kinds -----------------------------------------------------------
bool IsEditControl(const QWidget *w);
bool IsMemoControl(const QWidget *w);
bool IsLabeledEdit(const QWidget *w);
bool IsPlainLabel(const QWidget *w);
bool IsStringGrid(const QWidget *w);
bool IsLayoutContainer(const QWidget *w);
bool IsPanel(const QWidget *w);
// True while the widget or one of its parents is being destroyed.
bool IsBeingDestroyed(const QObject *o);
// Marks a widget as being destroyed (called from destructors of forms that
// might be laid out meanwhile).
void MarkBeingDestroyed(QObject *o);

// ---- measuring (scale S: v x ppi / 96, halves away from zero) -----------------
int ControlScale(const QWidget *control, int v);
int FormFontHeight(const QWidget *form); // |font height| in pixels
struct TSize32 {
    int32_t width = 0;
    int32_t height = 0;
};
TSize32 MeasureControlSize(QWidget *control);
TSize32 MeasureWrappedText(const QFontMetrics &fm, const QString &text, int width);
// Widens string grid columns to their displayed texts (never shrinks).
void FitGridColumns(QTableWidget *grid);
void EnsureLayoutMinimum(QWidget *control, int w, int h);
QRect ControlBoundsWithLabel(const QWidget *control);
bool RangesOverlap(int a1, int a2, int b1, int b2);
bool OnSameRow(const QRect &r1, const QRect &r2);
void SetBoundsKeepingChildren(QWidget *control, int left, int top, int width, int height);
TSize32 GrowToFit(QWidget *container);

// The markers the layout puts on forms and controls: plain QObject children
// with fixed objectNames.
class TLayoutMinimum : public QObject {
    Q_OBJECT
public:
    explicit TLayoutMinimum(QObject *owner);
    int32_t DesignMinWidth = 0;
    int32_t DesignMinHeight = 0;
};

class TFormLayoutState : public QObject {
    Q_OBJECT
public:
    explicit TFormLayoutState(QObject *owner);
    QString Fingerprint;
};

class TWorkspaceExtent : public QObject {
    Q_OBJECT
public:
    explicit TWorkspaceExtent(QObject *owner);
    int32_t Width = 0;
    int32_t Height = 0;
};

class TFieldLabel : public QObject {
    Q_OBJECT
public:
    explicit TFieldLabel(QObject *owner);
    QPointer<QLabel> LabelControl;
};

// ---- workspace layout core ----------------------------------------------------
// Form font height for a text size and pixel density: round(T x P x 13 / 96 /
// 100), halves to even.
int WorkspaceFontPixels(int textScale, int ppi);
// Default client size (design values) of a form class; false when none.
bool DefaultClientSizeOf(const QString &className, int &width, int &height);
void PrepareWorkspace(QWidget *form);
void ApplyDefaultClientSize(QWidget *form);
QSize WorkspaceExtentOf(const QWidget *form);
// A form whose layout fits the width its window has and whose lists scroll
// sideways by themselves: above 100 % its workspace is as wide as the
// window (the default client size still sizes the window and its height),
// so the window never scrolls a list's fixed first column away. Only a
// window narrower than its layout needs (TWorkspace::RequireWidth) scrolls.
void SetWorkspaceKeepsWindowWidth(const QString &className);
bool WorkspaceKeepsWindowWidth(const QString &className);
void PairFieldLabels(QWidget *container);

class TWorkspace {
public:
    explicit TWorkspace(QWidget *form);
    static int ScaleFor(int fontHeight, int v); // max(1, round(v x |F| / 13))
    int Scale(int v) const;
    QWidget *Find(const QString &name) const;
    void Place(QWidget *control, int left, int top, int width, int height) const;
    void PlaceNamed(const QString &name, int left, int top, int width, int height) const;
    int ClientWidthOf(const QString &name) const;
    int ClientHeightOf(const QString &name) const;
    int PlaceField(const QString &name, int left, int top, int width) const;
    int PlaceRow(const QStringList &names, int left, int top) const;
    // The width PlaceRow gives these controls, the gaps between them included.
    int RowWidth(const QStringList &names) const;
    // The narrowest width in which a window-wide workspace keeps its controls
    // apart: above 100 % a narrower window gets a workspace this wide, and
    // scrolls.
    void RequireWidth(int width);
    void FillParent(const QString &name) const;

    QWidget *Form = nullptr;
    int32_t Margin = 0;
    int32_t Gap = 0;
    int32_t RowHeight = 0;
    int32_t Width = 0;
    int32_t Height = 0;
};

// Fits columns and rows of a grid to its texts, adding what is left to
// fillColumn (the workspace layouts' fitter; FitGridColumns above only
// widens).
void FitWorkspaceGridColumns(QTableWidget *grid, int fillColumn);
void FitListGridColumns(QTableWidget *grid);
void FitRegisterGridColumns(QTableWidget *grid);
void FitButtonGlyph(QPushButton *button, int maxSize);

// ---- layout service -------------------------------------------------------------
bool IsLayoutEligibleForm(const QWidget *form);
QString BuildLayoutFingerprint(const QWidget *container);
void PrepareFormControls(QWidget *container);
void ApplyFormLayout(QWidget *form);
bool LayoutInProgress();

// Started once by InitUiLanguage: the key handler, then the layout service.
void StartUiServices();
// Registers StartUiServices with the language module; the app calls it once
// before InitUiLanguage.
void RegisterUiServices();
void StopUiServices();

// The window whose look an event to `receiver` may change: the form (a
// window whose class name begins with "TForm") that holds it, reached through
// popups and other helper windows; the receiver's own top window when no form
// holds it; null for an object inside no window.
QWidget *LayoutFormOf(QObject *receiver);

class TUiLayoutService : public QObject {
    Q_OBJECT
public:
    TUiLayoutService();
    ~TUiLayoutService() override;
    uint64_t LastIdleTick = 0;
    void LayoutVisibleForms();
    // The idle pass. It runs once the events that were waiting have been
    // handled, at most every 200 ms, and only after events: an untouched
    // program does no passes. A form's fingerprint is built again only when
    // an event reached something inside it (or an object inside no window)
    // since the last pass.
    void ApplicationIdle();
    void FormVisibleChanged(QWidget *form);
    // Whether the next idle pass builds the form's fingerprint again.
    bool FingerprintDue(const QWidget *form) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void ScheduleIdlePass();
    QList<QWidget *> VisibleForms() const;

    bool queued_ = false;
    class QTimer *idle_ = nullptr;
    // Screen forms shown and not hidden since, in the order they were shown:
    // the application's list of top-level widgets walks every widget.
    QList<QPointer<QWidget>> shown_;
    QSet<const QWidget *> touched_;
    bool allTouched_ = false;
};
TUiLayoutService *UiLayoutService();

// Hooks of later subsystems (the theme, the window chrome) that the layout
// service runs; unset hooks do nothing.
void SetApplyUiThemeHook(std::function<void(QWidget *)> hook);
void RunApplyUiTheme(QWidget *form);
