/*
 * Lays out Qt windows: child controls are docked to container sides or anchored to their edges,
 * windows scroll by shifting their children, and a grow-to-fit pass enlarges controls to their
 * measured text and pushes apart controls that come to overlap. Forms with a fixed arrangement are
 * placed through TWorkspace helpers, and grids get fitted column widths. TUiLayoutService watches
 * every application event, records which form each event touched and runs an idle pass at most
 * every 200 ms; that pass calls ApplyFormLayout only when a form's fingerprint differs from the
 * one stored after its last layout. Per-widget state lives in dynamic properties and in marker
 * child objects that are found by object name. The global g_layoutInProgress flag keeps layouts
 * from nesting, and StartUiServices must run before any idle layout happens.
 */
#include "UnitUiLayout.h"

#include "UnitUiFormLayouts.h"
#include "UnitUiGridMeasure.h"
#include "UnitUiLanguage.h"
#include "UnitUiRenderers.h"
#include "UnitUiTheme.h"
#include "UnitUiUsability.h"
#include "UnitUiWindows.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEvent>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QStyle>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>

namespace {

// Dynamic property keys kept on widgets: the docking side, the anchor flags, the bounds and parent
// client size captured when anchoring, whether a container already has the dock filter, suspension
// of realigning, the marker of a label owned by a TLabeledEdit, and the marker of a widget being
// torn down.
const char *kAlignProp = "uiAlign";
const char *kAnchorsProp = "uiAnchors";
const char *kAnchorRefProp = "uiAnchorRef";
const char *kAnchorParentProp = "uiAnchorParent";
const char *kDockParentProp = "uiDockParent";
const char *kAlignSuspendedProp = "uiAlignSuspended";
const char *kBoundLabelProp = "uiBoundLabel";
const char *kDestroyingProp = "uiDestroying";

// Only direct children are searched, so a marker object of a form is never confused with one that
// belongs to a nested control. A null owner yields null.
QObject *DirectChild(const QObject *owner, const QString &name)
{
    if (!owner)
        return nullptr;
    return owner->findChild<QObject *>(name, Qt::FindDirectChildrenOnly);
}

// Resizes of containers re-apply docking; a form's resize also updates its
// scroll bars.
class TDockFilter : public QObject {
public:
    // A window's resize passes -1,-1, which keeps the stored scroll range and only recomputes the
    // bars for the new size; the children are then docked again. The filter returns false, so
    // every event still reaches its widget.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Resize && watched->isWidgetType()) {
            auto *w = static_cast<QWidget *>(watched);
            if (w->isWindow())
                SetFormScrollRange(w, -1, -1); // refresh the bars only
            UiRealign(w);
        } else if ((event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent) &&
                   watched->isWidgetType()) {
            // An aligned control that shows or hides changes its siblings' room.
            auto *w = static_cast<QWidget *>(watched);
            if (w->property(kAlignProp).isValid() && w->parentWidget())
                UiRealign(w->parentWidget());
        }
        return false;
    }
};

// A single filter instance serves every watched widget. It is created on first use and has no
// parent.
TDockFilter *DockFilter()
{
    static TDockFilter *filter = new TDockFilter;
    return filter;
}

// The kDockParentProp flag makes this idempotent, so a container gets the filter at most once.
// UiSetBounds also reads that flag to realign a container whose size it changed.
void WatchContainer(QWidget *container)
{
    if (!container || container->property(kDockParentProp).toBool())
        return;
    container->setProperty(kDockParentProp, true);
    container->installEventFilter(DockFilter());
}

// With a null widget the application style gives the scroll bar thickness.
int ScrollBarExtent(const QWidget *w)
{
    return (w ? w->style() : QApplication::style())->pixelMetric(QStyle::PM_ScrollBarExtent);
}

// ---- form scrolling -------------------------------------------------------
class TFormScroll : public QObject {
public:
    // The two bars are made children of the form and stay hidden until Update decides otherwise.
    // Their fixed object names let IsUiInternal keep them out of child control lists, and the
    // object's own name lets FormScrollOf find it. There is no viewport: scrolling moves every
    // child control by the change in position.
    explicit TFormScroll(QWidget *form) : QObject(form), form_(form)
    {
        setObjectName(QStringLiteral("UiFormScroll"));
        h_ = new QScrollBar(Qt::Horizontal, form);
        h_->setObjectName(QStringLiteral("UiFormScrollH"));
        v_ = new QScrollBar(Qt::Vertical, form);
        v_->setObjectName(QStringLiteral("UiFormScrollV"));
        h_->hide();
        v_->hide();
        connect(h_, &QScrollBar::valueChanged, this, [this](int) { Scrolled(); });
        connect(v_, &QScrollBar::valueChanged, this, [this](int) { Scrolled(); });
        WatchContainer(form);
    }
    // Bars appear only while this is on. Range is the content size in client coordinates, and Pos
    // is the offset already applied to the children.
    bool AutoScroll = false;
    QSize Range;
    QPoint Pos;

    // The client area is the form size minus the thickness of each bar that is currently shown.
    QSize ClientSize() const
    {
        int sb = ScrollBarExtent(form_);
        return QSize(form_->width() - (v_->isHidden() ? 0 : sb),
                     form_->height() - (h_->isHidden() ? 0 : sb));
    }
    // A bar is needed when the range exceeds the full form size. If only one bar is needed, the
    // other is checked again against the size that the first bar leaves. Example: W 800, H 600,
    // bar 17, range 790x700: needV is true, then needH is 790 > 783, which is also true.
    void Update()
    {
        const int sb = ScrollBarExtent(form_);
        const int W = form_->width(), H = form_->height();
        bool needH = AutoScroll && Range.width() > W;
        bool needV = AutoScroll && Range.height() > H;
        if (needH && !needV)
            needV = AutoScroll && Range.height() > H - sb;
        if (needV && !needH)
            needH = AutoScroll && Range.width() > W - sb;
        const int cw = W - (needV ? sb : 0), ch = H - (needH ? sb : 0);
        updating_ = true;
        h_->setVisible(needH);
        v_->setVisible(needV);
        h_->setGeometry(0, H - sb, std::max(1, cw), sb);
        v_->setGeometry(W - sb, 0, sb, std::max(1, ch));
        // The scroll maximum is the content size minus the visible span, and it is zero while the
        // bar is hidden, so a stale value cannot offset the children.
        h_->setRange(0, needH ? std::max(0, Range.width() - cw) : 0);
        v_->setRange(0, needV ? std::max(0, Range.height() - ch) : 0);
        h_->setPageStep(std::max(1, cw));
        v_->setPageStep(std::max(1, ch));
        h_->setSingleStep(16);
        v_->setSingleStep(16);
        // Raising keeps the bars above the form's controls, which are children of the same widget.
        h_->raise();
        v_->raise();
        updating_ = false;
        // Called at the end because shrinking a range clamps the bar values and hiding a bar
        // zeroes its effect; both must be turned into child moves.
        Scrolled();
    }
    // setValue clamps to each bar's range. A hidden bar counts as position 0 in Scrolled whatever
    // value it holds.
    void SetPos(QPoint p)
    {
        updating_ = true;
        h_->setValue(p.x());
        v_->setValue(p.y());
        updating_ = false;
        Scrolled();
    }
    // The children move by the old position minus the new one. Example: Pos (0,0) and vertical
    // value 40 give a delta of (0,-40), so every control rises by 40. An unchanged position
    // returns early, so repeated signals never shift the controls twice.
    void Scrolled()
    {
        QPoint now(h_->isHidden() ? 0 : h_->value(), v_->isHidden() ? 0 : v_->value());
        if (now == Pos)
            return;
        QPoint delta = Pos - now;
        Pos = now;
        for (QWidget *c : UiChildControls(form_))
            c->move(c->pos() + delta);
        // Labels of labeled edits are siblings and were shifted in the loop above like any
        // control. This pass puts each one back relative to its edit once every control has moved.
        for (QWidget *c : UiChildControls(form_))
            if (auto *le = qobject_cast<TLabeledEdit *>(c))
                le->SyncLabel();
    }

private:
    QWidget *form_;
    QScrollBar *h_;
    QScrollBar *v_;
    bool updating_ = false;
};

// The scroll object is created only on request and only for a non-null form. It becomes a child of
// the form, which is why the const is cast away.
TFormScroll *FormScrollOf(const QWidget *form, bool create)
{
    auto *s = static_cast<TFormScroll *>(DirectChild(form, QStringLiteral("UiFormScroll")));
    if (!s && create && form)
        s = new TFormScroll(const_cast<QWidget *>(form));
    return s;
}

// Qt's own sub-widgets (qt_ names) and the form scroll bars are left out of child lists and are
// treated as placed by Qt.
bool IsUiInternal(const QWidget *w)
{
    const QString n = w->objectName();
    return n.startsWith(QLatin1String("qt_")) || n == QLatin1String("UiFormScrollH") ||
           n == QLatin1String("UiFormScrollV");
}

QString ClassName(const QObject *o) { return QString::fromLatin1(o->metaObject()->className()); }

QString TopFormClass(const QWidget *w) { return w && w->window() ? ClassName(w->window()) : QString(); }

// Gives the visible caption of labels, buttons, group boxes and windows. Any other control yields
// an empty string.
QString CaptionOf(const QWidget *w)
{
    if (auto *l = qobject_cast<const QLabel *>(w))
        return l->text();
    if (auto *b = qobject_cast<const QAbstractButton *>(w))
        return b->text();
    if (auto *g = qobject_cast<const QGroupBox *>(w))
        return g->title();
    if (w->isWindow())
        return w->windowTitle();
    return QString();
}

int TextWidth(const QFontMetrics &fm, const QString &s) { return fm.horizontalAdvance(s); }

// A form of fixed size (minimum = maximum, a dialog border) stays fixed at
// the size the layout gives it; others keep their user-resizable range.
bool IsFixedSizeForm(const QWidget *form) { return form->minimumSize() == form->maximumSize(); }

// Sizes are clamped to at least 1 and an unchanged size returns at once. A fixed form stays fixed
// at the new size. Any other form gets its maximum raised first, because resize would otherwise be
// cut to the old maximum.
void ResizeForm(QWidget *form, int w, int h)
{
    w = std::max(1, w);
    h = std::max(1, h);
    if (w == form->width() && h == form->height())
        return;
    if (IsFixedSizeForm(form)) {
        form->setFixedSize(w, h);
        return;
    }
    if (form->maximumWidth() < w || form->maximumHeight() < h)
        form->setMaximumSize(std::max(form->maximumWidth(), w), std::max(form->maximumHeight(), h));
    form->resize(w, h);
}

// Negative values become 0. A fixed-size form is skipped, because changing its minimum would break
// minimum == maximum.
void SetFormMinimum(QWidget *form, int w, int h)
{
    if (!IsFixedSizeForm(form))
        form->setMinimumSize(std::max(0, w), std::max(0, h));
}

// The difference between the requested and the current client size is added to the outer size, so
// frame and scroll bars are preserved. Example: form 820 wide with client 803 (a 17 px bar) and
// 800 requested gives 817.
void SetFormClientSize(QWidget *form, int cw, int ch)
{
    QSize client = UiClientSize(form);
    ResizeForm(form, form->width() + cw - client.width(), form->height() + ch - client.height());
}

// Uses the form's screen, then the primary screen, then a fixed 1024x768 area when there is no
// screen at all.
QRect WorkArea(const QWidget *form)
{
    QScreen *s = form->screen();
    if (!s)
        s = QGuiApplication::primaryScreen();
    return s ? s->availableGeometry() : QRect(0, 0, 1024, 768);
}

bool IsNormalState(const QWidget *form)
{
    return !(form->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen));
}

// Moves a top-level window inside the work area, keeping its size.
void KeepInsideWorkArea(QWidget *form)
{
    // The right limit is applied first and the left limit last, so a window wider than the area
    // ends up with its left edge on the area's left. Example: area left 0 width 1920, frame left
    // 1800 width 400 gives left 1520.
    const QRect wa = WorkArea(form);
    const QRect fg = form->frameGeometry();
    int left = std::max(std::min(fg.left(), wa.left() + wa.width() - fg.width()), wa.left());
    int top = std::max(std::min(fg.top(), wa.top() + wa.height() - fg.height()), wa.top());
    if (left != fg.left() || top != fg.top())
        form->move(left, top);
}

// Set only while ApplyFormLayout runs. It stops nested layouts, and the idle pass reads it to
// retry later.
bool g_layoutInProgress = false;
// When set, this replaces ApplyUiTheme in RunApplyUiTheme. The service below is owned here and
// created by StartUiServices.
std::function<void(QWidget *)> g_themeHook;
std::unique_ptr<TUiLayoutService> g_service;

} // namespace

// ---- rounding ----------------------------------------------------------------
int RoundHalfEven(double v) { return static_cast<int>(std::nearbyint(v)); }
// std::lround rounds halves away from zero, while RoundHalfEven uses nearbyint, which in the
// default rounding mode goes to the even neighbour: 2.5 gives 3 here and 2 there.
int RoundHalfAway(double v) { return static_cast<int>(std::lround(v)); }

// ---- docking and anchoring ---------------------------------------------------
void SetUiAlign(QWidget *control, TUiAlign align)
{
    if (!control)
        return;
    // The side is stored as an int. The control itself gets the dock filter once (uiAlignWatched),
    // so showing or hiding it realigns its parent. The parent is then watched and realigned at
    // once.
    control->setProperty(kAlignProp, static_cast<int>(align));
    if (!control->property("uiAlignWatched").toBool()) {
        control->setProperty("uiAlignWatched", true);
        control->installEventFilter(DockFilter());
    }
    if (QWidget *p = control->parentWidget()) {
        WatchContainer(p);
        UiRealign(p);
    }
}

// An explicit property wins. Pages of tab and stacked widgets and children of Qt's internal
// widgets report Custom, so docking and the layout passes leave them where Qt puts them.
TUiAlign UiAlignOf(const QWidget *control)
{
    if (!control)
        return TUiAlign::None;
    QVariant v = control->property(kAlignProp);
    if (v.isValid())
        return static_cast<TUiAlign>(v.toInt());
    const QWidget *p = control->parentWidget();
    if (p && (qobject_cast<const QStackedWidget *>(p) || qobject_cast<const QTabWidget *>(p) ||
              IsUiInternal(p)))
        return TUiAlign::Custom; // placed by Qt itself
    return TUiAlign::None;
}

void SetUiAnchors(QWidget *control, int anchors)
{
    if (!control)
        return;
    // The reference bounds are captured now. Later realigns move or stretch the control by how
    // much the parent client size has changed since this call.
    control->setProperty(kAnchorsProp, anchors);
    UpdateAnchorReference(control);
    if (QWidget *p = control->parentWidget())
        WatchContainer(p);
}

// A null control, or one never given anchors, counts as anchored left and top, which UiRealign
// never moves.
int UiAnchorsOf(const QWidget *control)
{
    QVariant v = control ? control->property(kAnchorsProp) : QVariant();
    return v.isValid() ? v.toInt() : (akLeft | akTop);
}

// Stores the control's bounds in client coordinates together with the parent's client size.
// UiRealign measures its deltas against both. A control without a parent is skipped.
void UpdateAnchorReference(QWidget *control)
{
    if (!control || !control->parentWidget())
        return;
    control->setProperty(kAnchorRefProp, UiBounds(control));
    control->setProperty(kAnchorParentProp, UiClientSize(control->parentWidget()));
}

// Side-docked controls take strips from a shrinking free rectangle. Anchored free controls are
// then offset from their reference bounds. Suspended containers are skipped, and GrowToFit
// suspends them while it works.
void UiRealign(QWidget *container)
{
    if (!container || container->property(kAlignSuspendedProp).toBool())
        return;
    // Setting the bounds of a docked child container can lead back here through UiSetBounds or a
    // resize event. The static set stops a container from being realigned inside its own realign.
    static QSet<QWidget *> busy;
    if (busy.contains(container))
        return;
    busy.insert(container);
    const QSize cs = UiClientSize(container);
    QRect r(0, 0, cs.width(), cs.height());
    const QList<QWidget *> kids = UiChildControls(container);
    auto pass = [&](TUiAlign which) {
        for (QWidget *c : kids) {
            // Controls whose side comes from their parent's kind (Custom without a property) are
            // skipped, as are hidden controls, which take no room.
            if (c->isHidden() || UiAlignOf(c) != which || !c->property(kAlignProp).isValid())
                continue;
            QRect b = UiBounds(c);
            switch (which) {
            case TUiAlign::Top:
                UiSetBounds(c, r.left(), r.top(), r.width(), b.height());
                // The actual height is read after setting the bounds, because a minimum size may
                // have kept the control taller than asked and the free area must shrink by what it
                // really uses.
                r.setTop(r.top() + c->height());
                break;
            case TUiAlign::Bottom:
                UiSetBounds(c, r.left(), r.top() + r.height() - b.height(), r.width(), b.height());
                r.setHeight(r.height() - c->height());
                break;
            case TUiAlign::Left:
                UiSetBounds(c, r.left(), r.top(), b.width(), r.height());
                r.setLeft(r.left() + c->width());
                break;
            case TUiAlign::Right:
                UiSetBounds(c, r.left() + r.width() - b.width(), r.top(), b.width(), r.height());
                r.setWidth(r.width() - c->width());
                break;
            case TUiAlign::Client:
                UiSetBounds(c, r.left(), r.top(), std::max(0, r.width()), std::max(0, r.height()));
                break;
            default:
                break;
            }
        }
    };
    // Top and bottom strips take the full width, left and right strips take the height left
    // between them, and Client controls get the rest. Several Client controls would all get that
    // same rectangle.
    pass(TUiAlign::Top);
    pass(TUiAlign::Bottom);
    pass(TUiAlign::Left);
    pass(TUiAlign::Right);
    pass(TUiAlign::Client);
    // Only free controls anchored right or bottom move. With both opposite anchors the control
    // stretches; with only the far one it shifts. Example: reference x 500, w 100, parent width
    // 800 then 900: akRight alone gives x 600, and akLeft|akRight gives w 200.
    for (QWidget *c : kids) {
        if (UiAlignOf(c) != TUiAlign::None)
            continue;
        const int a = UiAnchorsOf(c);
        if ((a & (akRight | akBottom)) == 0)
            continue;
        QVariant refV = c->property(kAnchorRefProp), parV = c->property(kAnchorParentProp);
        // Controls that never got a reference from UpdateAnchorReference stay where they are.
        if (!refV.isValid() || !parV.isValid())
            continue;
        QRect ref = refV.toRect();
        QSize par = parV.toSize();
        int dx = cs.width() - par.width(), dy = cs.height() - par.height();
        int x = ref.x(), y = ref.y(), w = ref.width(), h = ref.height();
        if (a & akRight) {
            if (a & akLeft)
                w = std::max(0, w + dx);
            else
                x += dx;
        }
        if (a & akBottom) {
            if (a & akTop)
                h = std::max(0, h + dy);
            else
                y += dy;
        }
        // Bounds are set only when they differ, which avoids extra resize events and realigns.
        QRect now = UiBounds(c);
        if (now != QRect(x, y, w, h))
            UiSetBounds(c, x, y, w, h);
    }
    busy.remove(container);
}

// ---- client areas --------------------------------------------------------------
QRect UiClientRect(const QWidget *container)
{
    // For a scrolled window this is the form minus its visible bars. For a tab widget it is its
    // page area (the internal stacked widget), and for a scroll area its viewport. Otherwise it is
    // contentsRect, which leaves out frames and margins.
    if (!container)
        return QRect();
    if (container->isWindow()) {
        if (TFormScroll *s = FormScrollOf(container, false))
            return QRect(QPoint(0, 0), s->ClientSize());
        return container->rect();
    }
    if (auto *tw = qobject_cast<const QTabWidget *>(container)) {
        for (QObject *o : tw->children())
            if (auto *sw = qobject_cast<QStackedWidget *>(o))
                return sw->geometry();
        return tw->rect();
    }
    if (auto *sa = qobject_cast<const QScrollArea *>(container))
        return sa->viewport()->geometry();
    return container->contentsRect();
}

QSize UiClientSize(const QWidget *container) { return UiClientRect(container).size(); }

// A scrolled window reports -Pos, so bounds stay in unscrolled content coordinates. Group boxes
// and frames offset by their contents margin. Scroll areas and stacked widgets are frames too, but
// they use 0.
QPoint UiClientOrigin(const QWidget *container)
{
    if (!container)
        return QPoint();
    if (container->isWindow()) {
        if (TFormScroll *s = FormScrollOf(container, false))
            return -s->Pos;
        return QPoint();
    }
    if (qobject_cast<const QGroupBox *>(container) || qobject_cast<const QFrame *>(container))
        if (!qobject_cast<const QScrollArea *>(container) && !qobject_cast<const QStackedWidget *>(container))
            return container->contentsRect().topLeft();
    return QPoint();
}

// Converts a child's geometry into its parent's client coordinates. Windows use their plain
// geometry.
QRect UiBounds(const QWidget *control)
{
    if (!control)
        return QRect();
    if (control->isWindow())
        return control->geometry();
    return control->geometry().translated(-UiClientOrigin(control->parentWidget()));
}

// The inverse of UiBounds: the client origin is added back and the size is clamped at 0. A labeled
// edit brings its label along. A size change refreshes a window's scroll bars or docks the
// children of a watched container again.
void UiSetBounds(QWidget *control, int left, int top, int width, int height)
{
    if (!control)
        return;
    const QSize old = control->size();
    QPoint o = control->isWindow() ? QPoint() : UiClientOrigin(control->parentWidget());
    control->setGeometry(o.x() + left, o.y() + top, std::max(0, width), std::max(0, height));
    if (auto *le = qobject_cast<TLabeledEdit *>(control))
        le->SyncLabel();
    if (control->size() != old) {
        if (control->isWindow())
            SetFormScrollRange(control, -1, -1);
        if (control->property(kDockParentProp).toBool())
            UiRealign(control);
    }
}

// Tab and stacked widgets list their pages in index order, and a scroll area lists only its
// content widget. Other containers list their direct widget children except windows and internal
// widgets. Labels bound to edits are included.
QList<QWidget *> UiChildControls(const QWidget *container)
{
    QList<QWidget *> out;
    if (!container)
        return out;
    if (auto *tw = qobject_cast<const QTabWidget *>(container)) {
        for (int i = 0; i < tw->count(); ++i)
            out << tw->widget(i);
        return out;
    }
    if (auto *sw = qobject_cast<const QStackedWidget *>(container)) {
        for (int i = 0; i < sw->count(); ++i)
            out << sw->widget(i);
        return out;
    }
    if (auto *sa = qobject_cast<const QScrollArea *>(container)) {
        if (sa->widget())
            out << sa->widget();
        return out;
    }
    for (QObject *o : container->children()) {
        if (!o->isWidgetType())
            continue;
        auto *w = static_cast<QWidget *>(o);
        if (w->isWindow() || IsUiInternal(w))
            continue;
        out << w;
    }
    return out;
}

// Unlike DirectChild this searches every descendant and returns the first match. An empty name
// gives null.
QObject *UiFindComponent(const QObject *owner, const QString &name)
{
    if (!owner || name.isEmpty())
        return nullptr;
    return owner->findChild<QObject *>(name);
}

// Turning scrolling on creates the scroll object. Turning it off on a form without one, or setting
// the current value again, does nothing.
void SetFormAutoScroll(QWidget *form, bool on)
{
    TFormScroll *s = FormScrollOf(form, on);
    if (!s || s->AutoScroll == on)
        return;
    s->AutoScroll = on;
    s->Update();
}

bool FormAutoScroll(const QWidget *form)
{
    TFormScroll *s = FormScrollOf(form, false);
    return s && s->AutoScroll;
}

// A negative width means keep the stored range and only recompute the bars. That never creates the
// scroll object.
void SetFormScrollRange(QWidget *form, int width, int height)
{
    TFormScroll *s = FormScrollOf(form, width >= 0);
    if (!s)
        return;
    if (width >= 0)
        s->Range = QSize(width, height);
    s->Update();
}

QPoint FormScrollPos(const QWidget *form)
{
    TFormScroll *s = FormScrollOf(form, false);
    return s ? s->Pos : QPoint();
}

// Asking for (0,0) on a form that has no scroll object does nothing instead of creating one.
void SetFormScrollPos(QWidget *form, QPoint pos)
{
    if (TFormScroll *s = FormScrollOf(form, pos != QPoint()))
        s->SetPos(pos);
}

// ---- labeled edit -----------------------------------------------------------------
TLabeledEdit::TLabeledEdit(QWidget *parent) : QLineEdit(parent)
{
    // The label is a sibling of the edit in the same parent, not a child of it, so it can sit
    // above the edit's own rectangle. It is marked so that layouts treat it as part of the edit.
    label_ = new QLabel(parent);
    label_->setProperty(kBoundLabelProp, true);
    label_->setBuddy(this);
}

// The label's parent is the edit's parent, not the edit, so the edit deletes it itself. The test
// skips the delete when label_ is empty.
TLabeledEdit::~TLabeledEdit()
{
    if (label_)
        delete label_.data();
}

// Moves the label along when the edit has a new parent, and gives it the edit's visibility. The
// label is then placed LabelSpacing above the edit's top edge: an edit at y 100 with a 17 px label
// and spacing 4 puts the label at y 79.
void TLabeledEdit::SyncLabel()
{
    if (!label_)
        return;
    if (label_->parentWidget() != parentWidget()) {
        label_->setParent(parentWidget());
        label_->setVisible(!isHidden());
    }
    // Until a layout sizes the label it takes its natural size.
    const QSize s = label_->property("uiPlaced").toBool() ? label_->size() : label_->sizeHint();
    label_->setGeometry(x(), y() - s.height() - LabelSpacing, s.width(), s.height());
}

// The base class handles the event first. Moves and parent changes reposition the label, and
// showing or hiding the edit shows or hides the label with it.
bool TLabeledEdit::event(QEvent *e)
{
    const bool r = QLineEdit::event(e);
    if (!label_)
        return r;
    switch (e->type()) {
    case QEvent::Move:
    case QEvent::ParentChange:
        SyncLabel();
        break;
    case QEvent::ShowToParent:
        label_->show();
        SyncLabel();
        break;
    case QEvent::HideToParent:
        label_->hide();
        break;
    default:
        break;
    }
    return r;
}

QLabel *EditLabelOf(const QWidget *control)
{
    auto *le = qobject_cast<const TLabeledEdit *>(control);
    return le ? le->EditLabel() : nullptr;
}

bool IsBoundLabel(const QWidget *control)
{
    return control && control->property(kBoundLabelProp).toBool();
}

// ---- control kinds ------------------------------------------------------------------
bool IsEditControl(const QWidget *w)
{
    // Multi-line text controls count as edit controls too.
    return qobject_cast<const QLineEdit *>(w) || qobject_cast<const QAbstractSpinBox *>(w) ||
           IsMemoControl(w);
}

bool IsMemoControl(const QWidget *w)
{
    return qobject_cast<const QTextEdit *>(w) || qobject_cast<const QPlainTextEdit *>(w);
}

bool IsLabeledEdit(const QWidget *w) { return qobject_cast<const TLabeledEdit *>(w) != nullptr; }

bool IsPlainLabel(const QWidget *w) { return qobject_cast<const QLabel *>(w) && !IsBoundLabel(w); }

bool IsStringGrid(const QWidget *w) { return qobject_cast<const QTableWidget *>(w) != nullptr; }

// Only the exact classes QWidget and QFrame count, not their subclasses, unless the widget is
// flagged uiPanel.
bool IsPanel(const QWidget *w)
{
    if (!w || w->isWindow())
        return false;
    const char *cn = w->metaObject()->className();
    return qstrcmp(cn, "QWidget") == 0 || qstrcmp(cn, "QFrame") == 0 ||
           w->property("uiPanel").toBool();
}

// Besides windows, group boxes, tab, stacked and scroll containers, panels and flagged widgets,
// every page of a stacked widget counts as a container.
bool IsLayoutContainer(const QWidget *w)
{
    if (!w)
        return false;
    if (w->isWindow() || qobject_cast<const QGroupBox *>(w) || qobject_cast<const QTabWidget *>(w) ||
        qobject_cast<const QStackedWidget *>(w) || qobject_cast<const QScrollArea *>(w) || IsPanel(w) ||
        w->property("uiContainer").toBool())
        return true;
    const QWidget *p = w->parentWidget();
    return p && qobject_cast<const QStackedWidget *>(p); // pages
}

// Walks up the parent chain, so marking a form covers every widget inside it.
bool IsBeingDestroyed(const QObject *o)
{
    for (; o; o = o->parent())
        if (o->property(kDestroyingProp).toBool())
            return true;
    return false;
}

void MarkBeingDestroyed(QObject *o)
{
    if (o)
        o->setProperty(kDestroyingProp, true);
}

// ---- measuring ---------------------------------------------------------------------------
int ControlScale(const QWidget *control, int v)
{
    // The baseline is 96 ppi: 12 at 144 ppi gives 18. A null control uses 96.
    const int ppi = control ? control->logicalDpiY() : 96;
    return RoundHalfAway(double(v) * ppi / 96.0);
}

// A pixel size is used as set. A point size is converted through the logical DPI: 9 pt at 96 ppi
// is 12. A null form gives 13.
int FormFontHeight(const QWidget *form)
{
    if (!form)
        return 13;
    const QFont f = form->font();
    if (f.pixelSize() > 0)
        return f.pixelSize();
    return RoundHalfEven(f.pointSizeF() * form->logicalDpiY() / 72.0);
}

TSize32 MeasureWrappedText(const QFontMetrics &fm, const QString &text, int width)
{
    // The height limit is very large so the text is never clipped, and a quarter of INT_MAX keeps
    // Qt's sums from overflowing. Widths below 1 become 1.
    QRect r = fm.boundingRect(QRect(0, 0, std::max(1, width), INT_MAX / 4),
                              Qt::TextWordWrap | Qt::TextExpandTabs, text);
    return {r.width(), r.height()};
}

namespace {

// The captions of the group's radio buttons and its column count taken from uiColumns.
struct TRadioGroupInfo {
    QStringList items;
    int columns = 1;
};

// Only group boxes flagged uiRadioGroup count. The column count is at least 1, and captions are
// collected only when info is given.
bool IsRadioGroup(const QWidget *w, TRadioGroupInfo *info)
{
    auto *g = qobject_cast<const QGroupBox *>(w);
    if (!g || !g->property("uiRadioGroup").toBool())
        return false;
    if (info) {
        info->columns = std::max(1, g->property("uiColumns").toInt());
        for (QObject *o : g->children())
            if (auto *rb = qobject_cast<QRadioButton *>(o))
                info->items << rb->text();
    }
    return true;
}

} // namespace

// Returns the size the control needs for its text. A zero in either dimension means no demand in
// that direction.
TSize32 MeasureControlSize(QWidget *control)
{
    TSize32 r;
    if (!control)
        return r;
    const QFontMetrics fm(control->font());
    const int pad = ControlScale(control, 12);
    const int wg = fm.height();
    if (auto *l = qobject_cast<QLabel *>(control)) {
        const QString cap = l->text();
        const int tw = TextWidth(fm, cap);
        // A label is wrapped when it has line breaks, is wider than the larger of 480 scaled and
        // its current width, or wraps already. It is then measured at its current width, at least
        // 40 scaled. Otherwise it needs its text width plus 2 and one line plus 2.
        if (cap.contains(QLatin1Char('\n')) || tw > std::max(ControlScale(control, 480), control->width()) ||
            l->wordWrap()) {
            const int w = std::max(ControlScale(control, 40), control->width());
            TSize32 m = MeasureWrappedText(fm, cap, w);
            r.width = std::max(w, m.width);
            r.height = m.height + 2;
        } else {
            r.width = tw + 2;
            r.height = wg + 2;
        }
        return r;
    }
    if (auto *b = qobject_cast<QAbstractButton *>(control)) {
        // Buttons without a caption, such as glyph-only ones, make no demand.
        if (b->text().isEmpty())
            return r;
        if (qobject_cast<QCheckBox *>(b) || qobject_cast<QRadioButton *>(b)) {
            QSize s = b->sizeHint();
            return {s.width(), s.height()};
        }
        // Push and tool buttons need the caption plus padding, and never less than the style's
        // hint.
        QSize s = b->sizeHint();
        r.width = std::max(TextWidth(fm, b->text()) + pad, s.width());
        r.height = std::max(wg + 4, s.height());
        return r;
    }
    if (auto *c = qobject_cast<QComboBox *>(control)) {
        int widest = 0;
        for (int i = 0; i < c->count(); ++i)
            widest = std::max(widest, TextWidth(fm, ChoiceItemDisplayText(c, i)));
        // The widest item plus 32 scaled, capped at 440 scaled. Example at 96 ppi: the widest item
        // 300 gives 332, and 500 gives 440. Height is one line plus 4.
        r.width = std::min(ControlScale(control, 440), widest + ControlScale(control, 32));
        r.height = wg + 4;
        return r;
    }
    // For a labeled edit only the label's width is demanded; the height stays whatever the design
    // gave.
    if (QLabel *lab = EditLabelOf(control)) {
        r.width = TextWidth(QFontMetrics(lab->font()), lab->text()) + 4;
        return r;
    }
    if (IsStringGrid(control)) {
        r.width = ControlScale(control, 120);
        return r;
    }
    TRadioGroupInfo rg;
    if (IsRadioGroup(control, &rg)) {
        const int c = std::max(rg.columns, 1);
        int widest = 0;
        for (const QString &s : rg.items)
            widest = std::max(widest, TextWidth(fm, s));
        // Items fill rows across the columns. Example: 5 items in 2 columns give 3 rows; with a
        // line of 16 and pad 12 the height is 16 + 3*28 + 12 = 112.
        const int iw = widest + 2 * pad;
        const int rows = (int(rg.items.size()) + c - 1) / c;
        const QString cap = static_cast<QGroupBox *>(control)->title();
        r.width = std::max(c * iw + pad, TextWidth(fm, cap) + 2 * pad);
        r.height = wg + rows * (wg + pad) + pad;
        return r;
    }
    // A plain group box only needs room for its title.
    if (auto *g = qobject_cast<QGroupBox *>(control)) {
        r.width = TextWidth(fm, g->title()) + 2 * pad;
        return r;
    }
    return r;
}

// Widens grid columns to their bold text and makes rows tall enough, without ever shrinking
// either.
void FitGridColumns(QTableWidget *grid)
{
    if (!grid)
        return;
    const QString form = TopFormClass(grid);
    // These two grids on these two forms are left exactly as they are.
    if ((grid->objectName() == QLatin1String("sg_trans_list") && form == QLatin1String("TForm_Transformations")) ||
        (grid->objectName() == QLatin1String("GridRegisters") && form == QLatin1String("TFormPRRegisterEditor")))
        return;
    SetGridHeaderFont(grid);
    QFont bold = grid->font();
    bold.setBold(true);
    const QFontMetrics fm(bold);
    const int h = fm.height();
    const int e = ControlScale(grid, 14);
    const int pad16 = ControlScale(grid, 16);
    // Columns never shrink: what the cells measured before still holds, and
    // only the cells changed since are measured again.
    TGridTextWidths *texts = TGridTextWidths::Of(grid);
    bool anyColumn = false;
    for (int col = 0; col < grid->columnCount(); ++col) {
        // Hidden and zero-width columns keep their width, and a grid with no other column keeps
        // its row heights.
        if (grid->isColumnHidden(col) || grid->columnWidth(col) == 0)
            continue;
        anyColumn = true;
        const int widest = texts->Widest(col, bold);
        // A negative widest means nothing was measured, which demands no width.
        const int need = widest < 0 ? 0 : widest + pad16;
        if (grid->columnWidth(col) < need)
            grid->setColumnWidth(col, need);
    }
    // Rows are raised to the bold line height plus 14 scaled, never lowered.
    if (anyColumn)
        for (int row = 0; row < grid->rowCount(); ++row)
            if (grid->rowHeight(row) < h + e)
                grid->setRowHeight(row, h + e);
    grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    grid->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

// These marker objects carry fixed names, so DirectChild can find them again on the owning widget.
TLayoutMinimum::TLayoutMinimum(QObject *owner) : QObject(owner) { setObjectName(QStringLiteral("UiLayoutMinimum")); }
TFormLayoutState::TFormLayoutState(QObject *owner) : QObject(owner) { setObjectName(QStringLiteral("UiLayoutState")); }
TWorkspaceExtent::TWorkspaceExtent(QObject *owner) : QObject(owner) { setObjectName(QStringLiteral("UiWorkspaceExtent")); }
TFieldLabel::TFieldLabel(QObject *owner) : QObject(owner) { setObjectName(QStringLiteral("UiFieldLabel")); }

// The design minimum is captured once, when the marker is first created. The new minimum is the
// larger of the request and that design value, not of the last minimum, so repeated calls with
// smaller sizes can lower it again.
void EnsureLayoutMinimum(QWidget *control, int w, int h)
{
    if (!control)
        return;
    auto *m = qobject_cast<TLayoutMinimum *>(DirectChild(control, QStringLiteral("UiLayoutMinimum")));
    if (!m) {
        m = new TLayoutMinimum(control);
        m->DesignMinWidth = control->minimumWidth();
        m->DesignMinHeight = control->minimumHeight();
    }
    control->setMinimumSize(std::max(w, int(m->DesignMinWidth)), std::max(h, int(m->DesignMinHeight)));
}

// A labeled edit's label counts as part of the control while both share a parent.
QRect ControlBoundsWithLabel(const QWidget *control)
{
    QRect r = UiBounds(control);
    if (QLabel *l = EditLabelOf(control))
        if (l->parentWidget() == control->parentWidget())
            r = r.united(UiBounds(l));
    return r;
}

// Half-open ranges: touching ends such as 0-10 and 10-20 do not overlap.
bool RangesOverlap(int a1, int a2, int b1, int b2) { return a1 < b2 && b1 < a2; }

// The tolerance is half the lower height, at least 4. Heights 24 and 30 give 12, so tops 100 and
// 110 are on the same row.
bool OnSameRow(const QRect &r1, const QRect &r2)
{
    const int tol = std::max(std::min(r1.height(), r2.height()) / 2, 4);
    return std::abs(r1.top() - r2.top()) < tol;
}

// Resizing a container makes UiRealign shift its right- or bottom-anchored children by the size
// change. Their bounds are noted first and restored afterwards, and the references are captured
// again, so growing a container leaves them in place. An unchanged size or a non-container is a
// plain bounds change.
void SetBoundsKeepingChildren(QWidget *control, int left, int top, int width, int height)
{
    if (!control)
        return;
    if (control->size() == QSize(width, height) || !IsLayoutContainer(control)) {
        UiSetBounds(control, left, top, width, height);
        return;
    }
    struct Noted {
        QWidget *w;
        QRect r;
    };
    QVector<Noted> noted;
    for (QWidget *c : UiChildControls(control))
        noted.push_back({c, UiBounds(c)});
    UiSetBounds(control, left, top, width, height);
    for (const Noted &n : noted) {
        if (UiAlignOf(n.w) != TUiAlign::None)
            continue;
        if ((UiAnchorsOf(n.w) & (akRight | akBottom)) == 0)
            continue;
        UiSetBounds(n.w, n.r.x(), n.r.y(), n.r.width(), n.r.height());
        UpdateAnchorReference(n.w);
    }
}

namespace {

// StartBounds is the arrangement, label included, before anything grows, and it decides who pushes
// whom. Bounds is the target position that gets pushed. The required sizes come from measuring.
struct TLayoutNode {
    QWidget *Control = nullptr;
    QRect StartBounds;
    QRect Bounds;
    int32_t RequiredWidth = 0;
    int32_t RequiredHeight = 0;
};

// Shifts a control right or down just enough that neither it nor its label starts at a negative
// coordinate. A label top at -6 moves the control down 6.
void MoveInside(QWidget *c)
{
    QRect r = ControlBoundsWithLabel(c);
    QRect b = UiBounds(c);
    int dx = r.left() < 0 ? -r.left() : 0, dy = r.top() < 0 ? -r.top() : 0;
    if (dx || dy)
        UiSetBounds(c, b.x() + dx, b.y() + dy, b.width(), b.height());
}

bool IsSideAlign(TUiAlign a)
{
    return a == TUiAlign::Top || a == TUiAlign::Bottom || a == TUiAlign::Left || a == TUiAlign::Right;
}

} // namespace

// Returns the client size the container needs for its controls, growing them and moving them apart
// along the way. Docking stays suspended throughout, and Resume restores the earlier state even on
// an exception, realigning if the container was not suspended before.
TSize32 GrowToFit(QWidget *container)
{
    TSize32 required;
    if (!container)
        return required;
    const int gap = ControlScale(container, 8);
    const int margin = ControlScale(container, 12);
    const bool wasSuspended = container->property(kAlignSuspendedProp).toBool();
    container->setProperty(kAlignSuspendedProp, true);
    struct Resume {
        QWidget *c;
        bool was;
        ~Resume()
        {
            c->setProperty(kAlignSuspendedProp, was);
            if (!was)
                UiRealign(c);
        }
    } resume{container, wasSuspended};

    // Phase 1: collect.
    QVector<TLayoutNode> nodes;
    // Bound labels are handled together with their edit, and tab bars are left to their tab
    // widget.
    for (QWidget *c : UiChildControls(container)) {
        if (c->isHidden() || IsBoundLabel(c) || qobject_cast<QTabBar *>(c))
            continue;
        if (UiAlignOf(c) == TUiAlign::None) {
            MoveInside(c);
            const QSize cs = UiClientSize(container);
            const int a = UiAnchorsOf(c);
            QRect b = UiBounds(c);
            // A control anchored only right or only bottom is pulled inside the client area with a
            // margin. Example: client 600 wide, width 200, left 450, margin 12 gives left 388.
            if ((a & akRight) && !(a & akLeft)) {
                int l = std::max(0, std::min(b.left(), cs.width() - b.width() - margin));
                UiSetBounds(c, l, b.top(), b.width(), b.height());
            }
            b = UiBounds(c);
            if ((a & akBottom) && !(a & akTop)) {
                int t = std::max(0, std::min(b.top(), cs.height() - b.height() - margin));
                UiSetBounds(c, b.left(), t, b.width(), b.height());
            }
        }
        TLayoutNode n;
        n.Control = c;
        n.StartBounds = ControlBoundsWithLabel(c);
        n.Bounds = n.StartBounds;
        nodes.push_back(n);
    }

    // Phase 2: size.
    for (TLayoutNode &n : nodes) {
        QWidget *c = n.Control;
        const TUiAlign al = UiAlignOf(c);
        // Grid columns are fitted before measuring, so their widths count.
        if (auto *g = qobject_cast<QTableWidget *>(c))
            FitGridColumns(g);
        TSize32 req = MeasureControlSize(c);
        n.RequiredWidth = req.width;
        n.RequiredHeight = req.height;
        if (IsStringGrid(c) && al == TUiAlign::Client)
            EnsureLayoutMinimum(c, n.RequiredWidth, ControlScale(c, 120));
        // A label longer than one line switches to wrapping. A free label that does not wrap is
        // set to exactly its measured width.
        if (auto *l = qobject_cast<QLabel *>(c); l && !IsBoundLabel(c)) {
            const int lineH = QFontMetrics(l->font()).height() + 2;
            if (l->text().contains(QLatin1Char('\n')) || n.RequiredHeight > lineH)
                l->setWordWrap(true);
            if (al == TUiAlign::None && !l->wordWrap()) {
                QRect b = UiBounds(c);
                UiSetBounds(c, b.x(), b.y(), n.RequiredWidth, b.height());
            }
        }
        if (auto *cb = qobject_cast<QComboBox *>(c)) {
            const QFontMetrics fm(cb->font());
            int widest = 0;
            for (int i = 0; i < cb->count(); ++i)
                widest = std::max(widest, TextWidth(fm, ChoiceItemDisplayText(cb, i)));
            // The popup list is at least as wide as the widest item plus 32 unscaled pixels.
            cb->view()->setMinimumWidth(std::max(cb->width(), widest + 32));
        }
        // Controls only grow, and their anchored children stay put while they do.
        if (n.RequiredWidth > c->width() || n.RequiredHeight > c->height()) {
            QRect b = UiBounds(c);
            SetBoundsKeepingChildren(c, b.x(), b.y(), std::max(int(n.RequiredWidth), b.width()),
                                     std::max(int(n.RequiredHeight), b.height()));
        }
        // A nested container is laid out first. Its inner demand becomes an outer size by adding
        // its frame: width 300 with client 290 and an inner need of 400 gives 410.
        if (IsLayoutContainer(c)) {
            const TSize32 inner = GrowToFit(c);
            const QSize cs = UiClientSize(c);
            n.RequiredWidth = std::max(int(n.RequiredWidth), c->width() + inner.width - cs.width());
            n.RequiredHeight = std::max(int(n.RequiredHeight), c->height() + inner.height - cs.height());
            // Free and side-docked containers grow at once. Side-docked ones keep the inner width
            // as a minimum, so docking cannot squeeze them; Client-docked ones only get a minimum
            // of both sizes.
            if (al == TUiAlign::None || IsSideAlign(al)) {
                QRect b = UiBounds(c);
                SetBoundsKeepingChildren(c, b.x(), b.y(),
                                         std::max(c->width() + inner.width - cs.width(), c->width()),
                                         std::max(c->height() + inner.height - cs.height(), c->height()));
                if (IsSideAlign(al))
                    EnsureLayoutMinimum(c, inner.width, 0);
            } else if (al == TUiAlign::Client) {
                EnsureLayoutMinimum(c, inner.width, inner.height);
            }
        }
        if (al == TUiAlign::None)
            MoveInside(c);
        n.Bounds = ControlBoundsWithLabel(c);
    }

    // Phase 3: overlap resolution; the starting arrangement decides who moves.
    const int count = int(nodes.size());
    for (int rep = 0; rep < count; ++rep) {
        for (int j = 0; j < count; ++j)
            for (int p = 0; p < count; ++p) {
                if (j == p)
                    continue;
                TLayoutNode &J = nodes[j];
                TLayoutNode &P = nodes[p];
                if (UiAlignOf(J.Control) != TUiAlign::None || UiAlignOf(P.Control) != TUiAlign::None)
                    continue;
                const QRect &js = J.StartBounds, &ps = P.StartBounds;
                const bool sameRow = OnSameRow(js, ps);
                // A control that started to the right on the same row is pushed right until it
                // lies gap past its left neighbour's current right edge.
                if (js.left() < ps.left() && sameRow) {
                    int d = J.Bounds.left() + J.Bounds.width() + gap - P.Bounds.left();
                    if (d > 0)
                        P.Bounds.translate(d, 0);
                }
                // A control that started below with overlapping columns is pushed down. The
                // original spacing is kept when it lay between 0 and gap, otherwise gap is used: a
                // bottom at 50 and a top at 54 with gap 8 keep 4.
                if (js.top() < ps.top() && (js.left() == ps.left() || !sameRow) &&
                    RangesOverlap(js.left(), js.left() + js.width(), ps.left(), ps.left() + ps.width())) {
                    const int startGap = ps.top() - (js.top() + js.height());
                    const int v = (startGap >= 0 && startGap <= gap) ? startGap : gap;
                    int d = J.Bounds.top() + J.Bounds.height() + v - P.Bounds.top();
                    if (d > 0)
                        P.Bounds.translate(0, d);
                }
            }
        // Controls that started at the same left edge take on the largest horizontal push among
        // them, so a column stays aligned.
        for (int j = 0; j < count; ++j)
            for (int p = 0; p < count; ++p) {
                if (j == p)
                    continue;
                TLayoutNode &J = nodes[j];
                TLayoutNode &P = nodes[p];
                if (UiAlignOf(J.Control) != TUiAlign::None || UiAlignOf(P.Control) != TUiAlign::None)
                    continue;
                if (J.StartBounds.left() != P.StartBounds.left())
                    continue;
                int d = (J.Bounds.left() - J.StartBounds.left()) - (P.Bounds.left() - P.StartBounds.left());
                if (d > 0)
                    P.Bounds.translate(d, 0);
            }
    }

    // Phase 4: apply and total.
    int topSum = 0, bottomSum = 0;
    bool filling = false;
    for (TLayoutNode &n : nodes) {
        QWidget *c = n.Control;
        const TUiAlign al = UiAlignOf(c);
        if (al == TUiAlign::None) {
            const QRect cur = ControlBoundsWithLabel(c);
            const int dx = n.Bounds.left() - cur.left(), dy = n.Bounds.top() - cur.top();
            const int a = UiAnchorsOf(c);
            int w = c->width(), h = c->height();
            // Controls stretched between both anchors absorb a push by shrinking, but never below
            // their measured size.
            if (dx > 0 && (a & akLeft) && (a & akRight))
                w = std::max(w - dx, int(n.RequiredWidth));
            if (dy > 0 && (a & akTop) && (a & akBottom))
                h = std::max(h - dy, int(n.RequiredHeight));
            QRect b = UiBounds(c);
            SetBoundsKeepingChildren(c, b.x() + dx, b.y() + dy, w, h);
            const QRect r = ControlBoundsWithLabel(c);
            // A margin is added beyond controls not anchored right or bottom; anchored ones
            // already sit against that edge.
            required.width = std::max(int(required.width), r.left() + r.width() + ((a & akRight) ? 0 : margin));
            required.height =
                std::max(int(required.height), r.top() + r.height() + ((a & akBottom) ? 0 : margin));
        } else if (al == TUiAlign::Top) {
            topSum += c->height();
        } else if (al == TUiAlign::Bottom) {
            bottomSum += c->height();
        } else if (al == TUiAlign::Client) {
            // Client-docked controls that can fill any space demand 120 scaled of height below the
            // top strips. Other Client controls demand their measured height.
            if (IsLayoutContainer(c) || qobject_cast<QTableView *>(c) || IsMemoControl(c) ||
                qobject_cast<QListWidget *>(c))
                filling = true;
            else
                required.height = std::max(int(required.height), int(n.RequiredHeight));
        }
        if (IsSideAlign(al)) {
            required.width = std::max(int(required.width), c->minimumWidth());
        } else if (al == TUiAlign::Client) {
            required.width = std::max(int(required.width), c->minimumWidth());
            required.height = std::max(int(required.height), c->minimumHeight());
        }
    }
    if (filling)
        topSum += ControlScale(container, 120);
    // The height covers at least all top and bottom strips together.
    required.height = std::max(int(required.height), topSum + bottomSum);
    return required;
}

// ---- workspace layout core ------------------------------------------------------------
int WorkspaceFontPixels(int textScale, int ppi)
{
    // 13 px at 96 ppi and 100 %. Example: 150 % at 96 ppi is 19.5, which rounds to 20.
    return RoundHalfEven(double(textScale) * ppi * 13.0 / 96.0 / 100.0);
}

// Design client sizes per form class, in units of a 13 px font. ApplyDefaultClientSize scales them
// with TWorkspace::Scale. An unknown class returns false and leaves the outputs as they were.
bool DefaultClientSizeOf(const QString &className, int &width, int &height)
{
    struct Row {
        const char *cls;
        int w, h;
    };
    static const Row rows[] = {
        {"TForm_Transformations", 1320, 820}, {"TForm_Calculations", 1180, 720},
        {"TFormInstruments", 1320, 790},      {"TFormProductsManager", 1320, 790},
        {"TFormIndicatorsManager", 1180, 720}, {"TFormEmailServers", 1180, 720},
        {"TFormModbusTester", 1180, 790},     {"TFormOptions", 820, 500},
        {"TFormHelp", 1000, 680},             {"TFormProgramInfo", 800, 480},
        {"TFormUpdates", 920, 640},           {"TFormNewIndicator", 1080, 680},
        {"TFormPRSaveConfirmation", 640, 300}, {"TFormPRRegisterEditor", 1440, 820},
        {"TForm2", 640, 280},                 {"TFormParamList", 1180, 740},
        {"TFormPRConfiguration", 1560, 860},
    };
    for (const Row &r : rows)
        if (className == QLatin1String(r.cls)) {
            width = r.w;
            height = r.h;
            return true;
        }
    return false;
}

namespace {

// Only buttons with both a glyph and a caption are touched. The last listed icon size is used, or
// the button's icon size when none is listed. Glyphs within 24x24 stay, and larger ones are scaled
// to exactly 24x24 regardless of aspect.
void StretchGlyphTo24(QPushButton *b)
{
    const QIcon icon = b->icon();
    if (icon.isNull() || b->text().isEmpty())
        return;
    QList<QSize> sizes = icon.availableSizes();
    QSize s = sizes.isEmpty() ? b->iconSize() : sizes.last();
    if (s.width() <= 24 && s.height() <= 24)
        return;
    QPixmap src = icon.pixmap(s);
    QPixmap dst = src.scaled(24, 24, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    b->setIcon(QIcon(dst));
    b->setIconSize(QSize(24, 24));
}

// Gives every control the form's font family at the form's pixel height, recursing into
// containers. Controls with the listed names and labels bound to edits keep their own font.
void PrepareWorkspaceControls(QWidget *container, const QWidget *form)
{
    static const QStringList skipped = {QStringLiteral("newIndicator"), QStringLiteral("IndicatorTEXT"),
                                        QStringLiteral("StaticText"), QStringLiteral("TextSizePreview")};
    const QFont ff = form->font();
    const bool instruments = ClassName(form) == QLatin1String("TFormInstruments");
    const bool transformations = ClassName(form) == QLatin1String("TForm_Transformations");
    for (QWidget *c : UiChildControls(container)) {
        if (skipped.contains(c->objectName()) || IsBoundLabel(c))
            continue;
        QFont f = c->font();
        f.setFamily(ff.family());
        f.setPixelSize(FormFontHeight(form));
        c->setFont(f);
        // Text colours change only in the active and inactive groups; the disabled group is left
        // alone.
        if (instruments) {
            // Usable controls only: a disabled one keeps its dimmed colour.
            QPalette pal = c->palette();
            for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive})
                for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
                    pal.setColor(g, role, QColor(36, 48, 64));
            c->setPalette(pal);
        }
        // An edit's label takes the form's font. A labeled edit then gets 4 px spacing and its
        // label is re-placed at its natural size.
        if (QLabel *l = EditLabelOf(c)) {
            l->setFont(ff);
            if (auto *le = qobject_cast<TLabeledEdit *>(c)) {
                le->LabelSpacing = 4;
                l->resize(l->sizeHint());
                le->SyncLabel();
            }
        }
        if (auto *b = qobject_cast<QPushButton *>(c)) {
            // Here the glyph follows the font: 20/13 of its height and at least 16, so 13 px gives
            // 20 and 20 px gives 31.
            if (transformations)
                FitButtonGlyph(b, std::max(16, RoundHalfEven(FormFontHeight(form) * 20.0 / 13.0)));
            else
                StretchGlyphTo24(b);
        }
        if (IsLayoutContainer(c))
            PrepareWorkspaceControls(c, form);
    }
}

} // namespace

// Runs once per form, and the marker child records that it has run. TForm1 and TFormSplash are
// left out. The form font is sized from the current text scale and the form's DPI before the
// controls copy it.
void PrepareWorkspace(QWidget *form)
{
    if (!form)
        return;
    const QString cn = ClassName(form);
    if (cn == QLatin1String("TForm1") || cn == QLatin1String("TFormSplash"))
        return;
    if (DirectChild(form, QStringLiteral("UiWorkspacePrepared")))
        return;
    auto *marker = new QObject(form);
    marker->setObjectName(QStringLiteral("UiWorkspacePrepared"));
    QFont f = form->font();
    f.setFamily(QStringLiteral("Segoe UI"));
    f.setPixelSize(WorkspaceFontPixels(CurrentTextScale(), form->logicalDpiY()));
    form->setFont(f);
    PrepareWorkspaceControls(form, form);
    PairFieldLabels(form);
}

// The target client size is the class's design size scaled to the form font, or else the current
// client size.
void ApplyDefaultClientSize(QWidget *form)
{
    if (!form)
        return;
    TWorkspace ws(form);
    const QSize client = UiClientSize(form);
    int w = client.width(), h = client.height();
    int dw = 0, dh = 0;
    if (DefaultClientSizeOf(ClassName(form), dw, dh)) {
        w = ws.Scale(dw);
        h = ws.Scale(dh);
    }
    const QRect wa = WorkArea(form);
    // Above 100 % text scale, one extent per form records the size the layout needs; the window
    // can then scroll over it. Classes that keep the window width record width 0.
    if (CurrentTextScale() > 100 && ClassName(form) != QLatin1String("TFormHelp") &&
        !DirectChild(form, QStringLiteral("UiWorkspaceExtent"))) {
        auto *ext = new TWorkspaceExtent(form);
        ext->Width = WorkspaceKeepsWindowWidth(ClassName(form)) ? 0 : w;
        ext->Height = h;
    }
    const int frameW = form->width() - client.width(), frameH = form->height() - client.height();
    // Both the minimum and the client size are capped to the work area less 48 by 80. The size is
    // applied only in the normal window state.
    SetFormMinimum(form, std::min(w, wa.width() - 48) + frameW, std::min(h, wa.height() - 80) + frameH);
    if (IsNormalState(form))
        SetFormClientSize(form, std::min(w, wa.width() - 48), std::min(h, wa.height() - 80));
}

namespace {
// Class names registered through SetWorkspaceKeepsWindowWidth. Nothing here removes them.
QSet<QString> &WindowWideWorkspaces()
{
    static QSet<QString> classes;
    return classes;
}
} // namespace

void SetWorkspaceKeepsWindowWidth(const QString &className) { WindowWideWorkspaces().insert(className); }

bool WorkspaceKeepsWindowWidth(const QString &className) { return WindowWideWorkspaces().contains(className); }

// A form without an extent reports 0x0.
QSize WorkspaceExtentOf(const QWidget *form)
{
    auto *e = qobject_cast<TWorkspaceExtent *>(DirectChild(form, QStringLiteral("UiWorkspaceExtent")));
    return e ? QSize(e->Width, e->Height) : QSize(0, 0);
}

// Links each edit or combo that has no label of its own, once, to the nearest plain label above it
// whose left edge lies within 8 px. Example: labels at tops 40 and 70 above a field at top 90 pick
// the one at 70. Without a candidate LabelControl stays unset.
void PairFieldLabels(QWidget *container)
{
    if (!container)
        return;
    const QList<QWidget *> kids = UiChildControls(container);
    for (QWidget *c : kids) {
        const bool field = (IsEditControl(c) || qobject_cast<QComboBox *>(c)) && !IsLabeledEdit(c);
        if (field && !DirectChild(c, QStringLiteral("UiFieldLabel"))) {
            auto *fl = new TFieldLabel(c);
            const QRect cb = UiBounds(c);
            int best = INT_MAX;
            for (QWidget *o : kids) {
                if (!IsPlainLabel(o))
                    continue;
                const QRect lb = UiBounds(o);
                if (std::abs(lb.left() - cb.left()) < 8 && lb.top() < cb.top() && cb.top() - lb.top() < best) {
                    best = cb.top() - lb.top();
                    fl->LabelControl = static_cast<QLabel *>(o);
                }
            }
        }
        if (IsLayoutContainer(c))
            PairFieldLabels(c);
    }
}

// The workspace covers the larger of the client size and the recorded extent. A command footer,
// when present, takes 64 scaled at the bottom, its close button is placed inside it, and the
// height left for other controls shrinks by that much.
TWorkspace::TWorkspace(QWidget *form) : Form(form)
{
    Margin = Scale(16);
    Gap = Scale(8);
    RowHeight = Scale(32);
    const QSize client = UiClientSize(form);
    const QSize ext = WorkspaceExtentOf(form);
    Width = std::max(client.width(), ext.width());
    Height = std::max(client.height(), ext.height());
    if (QWidget *footer = Find(QStringLiteral("UiCommandFooter"))) {
        Place(footer, 0, Height - Scale(64), Width, Scale(64));
        if (QWidget *close = Find(QStringLiteral("UiClose")))
            Place(close, Margin, Margin, std::max(Scale(120), int(MeasureControlSize(close).width)), RowHeight);
        Height -= Scale(64);
    }
}

// Design units assume a 13 px font: v 16 at font 20 gives 320/13, about 24.6, so 25. The result is
// at least 1. The product is widened to avoid overflow, and a negative font height counts by its
// size.
int TWorkspace::ScaleFor(int fontHeight, int v)
{
    const long long p = static_cast<long long>(v) * std::abs(fontHeight);
    return std::max(1, RoundHalfEven(double(p) / 13.0));
}

int TWorkspace::Scale(int v) const { return ScaleFor(FormFontHeight(Form), v); }

QWidget *TWorkspace::Find(const QString &name) const
{
    QObject *o = UiFindComponent(Form, name);
    return o && o->isWidgetType() ? static_cast<QWidget *>(o) : nullptr;
}

// The control becomes free and anchored top-left. uiPlaced makes SyncLabel keep a label's laid-out
// size. The minimum is cleared so the given size holds, and each dimension is at least 1.
void TWorkspace::Place(QWidget *control, int left, int top, int width, int height) const
{
    if (!control)
        return;
    control->setProperty(kAlignProp, static_cast<int>(TUiAlign::None));
    control->setProperty(kAnchorsProp, akLeft | akTop);
    control->setProperty("uiPlaced", true);
    control->setMinimumSize(0, 0);
    UiSetBounds(control, left, top, std::max(1, width), std::max(1, height));
}

void TWorkspace::PlaceNamed(const QString &name, int left, int top, int width, int height) const
{
    Place(Find(name), left, top, width, height);
}

// Labels and missing controls give 0.
int TWorkspace::ClientWidthOf(const QString &name) const
{
    QWidget *w = Find(name);
    return w && !qobject_cast<QLabel *>(w) ? UiClientSize(w).width() : 0;
}

// Labels and missing controls give 0.
int TWorkspace::ClientHeightOf(const QString &name) const
{
    QWidget *w = Find(name);
    return w && !qobject_cast<QLabel *>(w) ? UiClientSize(w).height() : 0;
}

// Puts the label on top at the full width, at least 22 scaled high and taller when its wrapped
// text needs it. The control goes 4 scaled below. Example with a 13 px font and top 100: control
// at 126, returns 158. A missing or hidden control returns top unchanged.
int TWorkspace::PlaceField(const QString &name, int left, int top, int width) const
{
    QWidget *c = Find(name);
    if (!c || c->isHidden())
        return top;
    QLabel *label = EditLabelOf(c);
    if (!label)
        if (auto *fl = qobject_cast<TFieldLabel *>(DirectChild(c, QStringLiteral("UiFieldLabel"))))
            label = fl->LabelControl;
    int lh = Scale(22);
    if (label) {
        label->setWordWrap(true);
        Place(label, left, top, width, lh);
        lh = std::max(lh, int(MeasureControlSize(label).height));
        QRect b = UiBounds(label);
        UiSetBounds(label, b.x(), b.y(), b.width(), lh);
    }
    Place(c, left, top + lh + Scale(4), width, RowHeight);
    return top + lh + Scale(4) + RowHeight;
}

namespace {
// Each row control gets at least 88 scaled, or its measured width plus one gap.
int RowControlWidth(const TWorkspace &ws, QWidget *c)
{
    return std::max(ws.Scale(88), int(MeasureControlSize(c).width) + ws.Gap);
}
} // namespace

// Hidden or missing controls leave no space. The returned top is below the row even when nothing
// was placed.
int TWorkspace::PlaceRow(const QStringList &names, int left, int top) const
{
    int x = left;
    for (const QString &n : names) {
        QWidget *c = Find(n);
        if (!c || c->isHidden())
            continue;
        const int w = RowControlWidth(*this, c);
        Place(c, x, top, w, RowHeight);
        x += w + Gap;
    }
    return top + RowHeight;
}

// Adds the same widths PlaceRow uses, with one gap between neighbours, so callers can size or
// centre a row before placing it.
int TWorkspace::RowWidth(const QStringList &names) const
{
    int width = 0;
    for (const QString &n : names)
        if (QWidget *c = Find(n); c && !c->isHidden())
            width += (width > 0 ? Gap : 0) + RowControlWidth(*this, c);
    return width;
}

// Acts only on forms that have an extent and whose class keeps the window width. The extent width
// is set and the workspace width grows to match.
void TWorkspace::RequireWidth(int width)
{
    // The extent (above 100 % only) is what the layout service scrolls the
    // window over; at 100 % the window is never narrower than its design.
    auto *ext = qobject_cast<TWorkspaceExtent *>(DirectChild(Form, QStringLiteral("UiWorkspaceExtent")));
    if (!ext || !WorkspaceKeepsWindowWidth(ClassName(Form)))
        return;
    ext->Width = width;
    Width = std::max(UiClientSize(Form).width(), width);
}

// The control fills its parent's free area; its minimum is cleared so docking can shrink it.
void TWorkspace::FillParent(const QString &name) const
{
    QWidget *c = Find(name);
    if (!c)
        return;
    c->setMinimumSize(0, 0);
    SetUiAlign(c, TUiAlign::Client);
}

// ---- grid fitting of the workspace layouts --------------------------------------------
namespace {

// The same 96-ppi scaling as ControlScale, using the grid's DPI.
int FontScale(const QWidget *grid, int v) { return RoundHalfAway(double(v) * grid->logicalDpiY() / 96.0); }

// The grid width less its frame on both sides and less the row header while it is shown.
int GridClientWidth(const QTableWidget *grid)
{
    return grid->width() - 2 * grid->frameWidth() - grid->verticalHeader()->width() *
                                                       (grid->verticalHeader()->isHidden() ? 0 : 1);
}

int GridLineWidth(const QTableWidget *grid) { return grid->showGrid() ? 1 : 0; }

// The widest displayed text of the column in the grid's bold font, the
// title row included while it shows.
int WidestInColumn(QTableWidget *grid, int col)
{
    QFont bold = grid->font();
    bold.setBold(true);
    return std::max(0, TGridTextWidths::Of(grid)->Widest(col, bold));
}

} // namespace

// Unlike FitGridColumns this sets every column to its bold text plus 20 scaled, shrinking too. The
// room left after a scroll bar's width and 4 px goes to fillColumn: with 600 available and columns
// totalling 450, that column gains 150. All rows get one line plus 14 scaled.
void FitWorkspaceGridColumns(QTableWidget *grid, int fillColumn)
{
    if (!grid)
        return;
    // The computed widths hold exactly, also below the header's default minimum.
    grid->horizontalHeader()->setMinimumSectionSize(1);
    grid->verticalHeader()->setMinimumSectionSize(1);
    QFont bold = grid->font();
    bold.setBold(true);
    const QFontMetrics fm(bold);
    const int pad = FontScale(grid, 20);
    const int line = GridLineWidth(grid);
    int T = 0;
    for (int col = 0; col < grid->columnCount(); ++col) {
        grid->setColumnWidth(col, std::max(pad, WidestInColumn(grid, col) + pad));
        // The running total counts one grid line per column while lines are shown.
        T += grid->columnWidth(col) + line;
    }
    const int avail = GridClientWidth(grid) - ScrollBarExtent(grid) - 4;
    if (avail > T && fillColumn >= 0 && fillColumn < grid->columnCount())
        grid->setColumnWidth(fillColumn, grid->columnWidth(fillColumn) + avail - T);
    const int rh = fm.height() + FontScale(grid, 14);
    grid->verticalHeader()->setDefaultSectionSize(rh);
    for (int row = 0; row < grid->rowCount(); ++row)
        grid->setRowHeight(row, rh);
    grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    grid->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

namespace {

// The row height is the tallest wrapped text among the given columns, measured at column width
// less pad, plus half the pad, and never less than one line.
int WrappedRowHeight(const QTableWidget *grid, const QFontMetrics &fm, int row, const QVector<int> &cols,
                     int pad)
{
    int h = fm.height() + pad / 2;
    for (int col : cols) {
        const int w = std::max(1, grid->columnWidth(col) - pad);
        h = std::max(h, int(MeasureWrappedText(fm, GridCellDisplayText(grid, col, row), w).height) + pad / 2);
    }
    return h;
}

} // namespace

// Only four-column grids are fitted. There is no horizontal bar, so everything must fit the
// available width A, which leaves room for a vertical bar, 4 px and five grid lines.
void FitListGridColumns(QTableWidget *grid)
{
    if (!grid || grid->columnCount() != 4)
        return;
    // The computed widths hold exactly, also below the header's default minimum.
    grid->horizontalHeader()->setMinimumSectionSize(1);
    grid->verticalHeader()->setMinimumSectionSize(1);
    grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    SetGridHeaderFont(grid);
    QFont bold = grid->font();
    bold.setBold(true);
    const QFontMetrics fm(bold);
    const int pad = FontScale(grid, 16);
    const int A = GridClientWidth(grid) - ScrollBarExtent(grid) - 4 - 5 * GridLineWidth(grid);
    if (A > 0) {
        int sum = 0;
        for (int col = 0; col < 3; ++col) {
            int w = std::max(pad, WidestInColumn(grid, col) + pad);
            // Column 1 gets at most a quarter of the width, and column 3 takes whatever the first
            // three leave, at least 1. Rows grow to fit wrapped text in columns 1 and 3.
            if (col == 1)
                w = std::min(w, A / 4);
            grid->setColumnWidth(col, w);
            sum += grid->columnWidth(col);
        }
        grid->setColumnWidth(3, std::max(1, A - sum));
    }
    for (int row = 0; row < grid->rowCount(); ++row)
        grid->setRowHeight(row, WrappedRowHeight(grid, fm, row, {1, 3}, pad));
}

// Only six-column grids are fitted; the horizontal bar is off and its position reset. Columns 1 to
// 5 take their text, at least 40 scaled. If they exceed A less 160 scaled, they shrink in
// proportion. Example: room 840 for a total of 1200 turns 300 into 210. Column 0 gets the rest.
void FitRegisterGridColumns(QTableWidget *grid)
{
    if (!grid || grid->columnCount() != 6)
        return;
    // The computed widths hold exactly, also below the header's default minimum.
    grid->horizontalHeader()->setMinimumSectionSize(1);
    grid->verticalHeader()->setMinimumSectionSize(1);
    grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    grid->horizontalScrollBar()->setValue(0);
    QFont bold = grid->font();
    bold.setBold(true);
    const QFontMetrics fm(bold);
    const int pad = FontScale(grid, 16);
    const int A = GridClientWidth(grid) - ScrollBarExtent(grid) - 4 - 7 * GridLineWidth(grid);
    if (A <= 0)
        return;
    int widths[6] = {0};
    int T = 0;
    for (int col = 1; col <= 5; ++col) {
        widths[col] = std::max(FontScale(grid, 40), WidestInColumn(grid, col) + pad);
        T += widths[col];
    }
    const int room = std::max(5, A - FontScale(grid, 160));
    if (room < T) {
        const int oldT = T;
        T = 0;
        for (int col = 1; col <= 5; ++col) {
            widths[col] = std::max(1, int(static_cast<long long>(widths[col]) * room / oldT));
            T += widths[col];
        }
    }
    widths[0] = std::max(1, A - T);
    for (int col = 0; col < 6; ++col)
        grid->setColumnWidth(col, widths[col]);
    for (int row = 0; row < grid->rowCount(); ++row)
        grid->setRowHeight(row, WrappedRowHeight(grid, fm, row, {0, 1, 2, 3, 4, 5}, pad));
}

// Only icons listing exactly one size are touched. The glyph is shrunk to fit maxSize with its
// aspect kept and is never enlarged: 32x24 at 20 gives scale 0.625, so 20x15.
void FitButtonGlyph(QPushButton *button, int maxSize)
{
    if (!button || button->icon().isNull())
        return;
    const QList<QSize> sizes = button->icon().availableSizes();
    if (sizes.size() != 1)
        return;
    const QSize s = sizes.first();
    QImage img = button->icon().pixmap(s).toImage().convertToFormat(QImage::Format_RGBA64);
    const int w = img.width(), h = img.height();
    if (w <= 0 || h <= 0)
        return;
    const double scale = std::min(1.0, double(maxSize) / std::max(w, h));
    const int nw = std::max(1, RoundHalfAway(w * scale)), nh = std::max(1, RoundHalfAway(h * scale));
    // Premultiplied resampling keeps transparent edges free of dark fringes.
    QImage pre = img.convertToFormat(QImage::Format_RGBA64_Premultiplied);
    QImage scaled = pre.scaled(nw, nh, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QImage out = scaled.convertToFormat(QImage::Format_RGBA64);
    button->setIcon(QIcon(QPixmap::fromImage(out)));
    button->setIconSize(QSize(nw, nh));
}

// ---- layout service ----------------------------------------------------------------------
bool IsLayoutEligibleForm(const QWidget *form)
{
    // Forms whose class starts with TForm qualify, except TForm1, TFormSplash and forms inside
    // something being torn down.
    if (!form)
        return false;
    const QString cn = ClassName(form);
    return cn.startsWith(QLatin1String("TForm")) && cn != QLatin1String("TForm1") &&
           cn != QLatin1String("TFormSplash") && !IsBeingDestroyed(form);
}

// The string holds the client size and, for each visible child, its identity, size, font, caption,
// list items, grid shape, content revision and column widths, recursing into containers. Any
// difference means the layout is due. Edit texts are not part of it, so typing does not trigger a
// layout.
QString BuildLayoutFingerprint(const QWidget *container)
{
    QString s;
    if (!container)
        return s;
    const QSize cs = UiClientSize(container);
    s += QString::number(cs.width()) + QLatin1Char(',') + QString::number(cs.height()) + QLatin1Char(';');
    for (QWidget *c : UiChildControls(container)) {
        if (c->isHidden())
            continue;
        const QFont f = c->font();
        s += QString::number(reinterpret_cast<quintptr>(c)) + QLatin1Char(':') + QString::number(c->width()) +
             QLatin1Char(',') + QString::number(c->height()) + QLatin1Char(',') +
             QString::number(f.pixelSize() > 0 ? f.pixelSize() : f.pointSize()) + QLatin1Char(';');
        s += f.family() + (f.bold() ? QLatin1String("True") : QLatin1String("False")) +
             (f.italic() ? QLatin1String("True") : QLatin1String("False"));
        auto *combo = qobject_cast<QComboBox *>(c);
        if (!IsEditControl(c) && !combo)
            s += CaptionOf(c) + QLatin1Char(';');
        if (combo) {
            QStringList items;
            for (int i = 0; i < combo->count(); ++i)
                items << combo->itemText(i);
            s += items.join(QLatin1Char('\n'));
        } else if (auto *lb = qobject_cast<QListWidget *>(c)) {
            QStringList items;
            for (int i = 0; i < lb->count(); ++i)
                items << lb->item(i)->text();
            s += items.join(QLatin1Char('\n'));
        }
        if (auto *g = qobject_cast<QTableWidget *>(c)) {
            // The revision of the grid's content stands in for the texts of
            // its cells and titles: joined, those of a large grid cost every
            // pass most of its time.
            s += QString::number(g->rowCount()) + QLatin1Char('x') + QString::number(g->columnCount()) +
                 (g->horizontalHeader()->isHidden() ? QLatin1String("") : QLatin1String("t")) + QLatin1Char('r') +
                 QString::number(TGridTextWidths::Of(g)->Revision()) + QLatin1Char(';');
            for (int col = 0; col < g->columnCount(); ++col)
                s += QString::number(g->columnWidth(col)) + QLatin1Char(':');
        }
        if (IsLayoutContainer(c))
            s += BuildLayoutFingerprint(c);
    }
    return s;
}

// Prepares a form's controls before a layout, recursing into containers: left-to-right buttons,
// stretched glyphs except on TForm_Transformations, fitted grids, and combo popups as wide as
// their widest item with 12 visible rows.
void PrepareFormControls(QWidget *container)
{
    if (!container)
        return;
    const bool transformations = TopFormClass(container) == QLatin1String("TForm_Transformations");
    for (QWidget *c : UiChildControls(container)) {
        if (auto *b = qobject_cast<QPushButton *>(c)) {
            b->setLayoutDirection(Qt::LeftToRight); // glyph left of the caption
            if (!transformations)
                StretchGlyphTo24(b);
        }
        if (auto *g = qobject_cast<QTableWidget *>(c))
            FitGridColumns(g);
        if (auto *cb = qobject_cast<QComboBox *>(c)) {
            const QFontMetrics fm(cb->font());
            int widest = 0;
            for (int i = 0; i < cb->count(); ++i)
                widest = std::max(widest, TextWidth(fm, ChoiceItemDisplayText(cb, i)) + 32);
            cb->view()->setMinimumWidth(std::max(cb->width(), widest));
            cb->setMaxVisibleItems(12);
            if (cb->currentIndex() >= 0)
                cb->setToolTip(ChoiceItemDisplayText(cb, cb->currentIndex()));
        }
        if (IsLayoutContainer(c))
            PrepareFormControls(c);
    }
}

bool LayoutInProgress() { return g_layoutInProgress; }

void SetApplyUiThemeHook(std::function<void(QWidget *)> hook) { g_themeHook = std::move(hook); }

// A registered hook replaces the default theme entirely.
void RunApplyUiTheme(QWidget *form)
{
    if (g_themeHook)
        g_themeHook(form);
    else
        ApplyUiTheme(form);
}

void ApplyFormLayout(QWidget *form)
{
    // Lays out one eligible form; a nested call returns at once.
    if (g_layoutInProgress || !IsLayoutEligibleForm(form))
        return;
    g_layoutInProgress = true;
    // Selection signals of the grids stay quiet while the layout changes them.
    std::vector<std::unique_ptr<QSignalBlocker>> blockers;
    // The blockers restore signalling when they go out of scope at the end of the call.
    for (QTableWidget *g : form->findChildren<QTableWidget *>()) {
        blockers.push_back(std::make_unique<QSignalBlocker>(g));
        if (g->selectionModel())
            blockers.push_back(std::make_unique<QSignalBlocker>(g->selectionModel()));
    }
    struct Done {
        ~Done() { g_layoutInProgress = false; }
    } done;

    // The first layout of a form creates its state and does the one-time font preparation and
    // default sizing.
    auto *state = qobject_cast<TFormLayoutState *>(DirectChild(form, QStringLiteral("UiLayoutState")));
    if (!state) {
        state = new TFormLayoutState(form);
        PrepareWorkspace(form);
        ApplyDefaultClientSize(form);
    }
    const QRect wa = WorkArea(form);
    const QSize client = UiClientSize(form);
    const int frameW = form->width() - client.width(), frameH = form->height() - client.height();
    // Minimum and client size are both held within the work area less 48 by 80.
    SetFormMinimum(form, std::min(form->minimumWidth(), wa.width() - 48 + frameW),
                   std::min(form->minimumHeight(), wa.height() - 80 + frameH));
    if (IsNormalState(form))
        SetFormClientSize(form, std::min(client.width(), wa.width() - 48),
                          std::min(client.height(), wa.height() - 80));
    RunApplyUiTheme(form);
    PrepareFormControls(form);

    // Above 100 % the scroll position is reset so that workspace placement uses unscrolled
    // coordinates. It is restored below.
    QPoint scroll = FormScrollPos(form);
    if (CurrentTextScale() > 100)
        SetFormScrollPos(form, QPoint());

    if (ApplyWorkspaceLayout(form)) {
        const QSize ext = WorkspaceExtentOf(form);
        const QSize cs = UiClientSize(form);
        // The window scrolls over the extent whenever the client area is smaller in either
        // direction. The three further passes re-place controls because shown bars shrink the
        // client area that the placement reads.
        const bool autoScroll = cs.width() < ext.width() || cs.height() < ext.height();
        if (autoScroll)
            SetFormScrollRange(form, ext.width(), ext.height());
        SetFormAutoScroll(form, autoScroll);
        for (int i = 0; i < 3; ++i)
            ApplyWorkspaceLayout(form);
        RunApplyUiTheme(form);
        if (autoScroll) {
            SetFormScrollRange(form, ext.width(), ext.height());
            SetFormScrollPos(form, scroll);
        }
        KeepInsideWorkArea(form);
        // The fingerprint is taken after the layout's own changes, so the idle pass sees no
        // difference until something else changes.
        state->Fingerprint = BuildLayoutFingerprint(form);
        return;
    }

    // Forms without a workspace layout are grown to fit. The scroll range follows the required
    // size, and the form in normal state grows up to the work area less 16, repeated three times
    // as growth changes the room.
    scroll = FormScrollPos(form);
    SetFormScrollPos(form, QPoint());
    // Scroll bars are on whatever the window state: a maximised form whose
    // children need more room than it has scrolls too.
    SetFormAutoScroll(form, true);
    for (int i = 0; i < 3; ++i) {
        const TSize32 req = GrowToFit(form);
        SetFormScrollRange(form, req.width, req.height);
        if (!IsNormalState(form))
            continue;
        const QSize cs = UiClientSize(form);
        const int w = std::min(std::max(form->width() + req.width - cs.width(), form->width()), wa.width() - 16);
        const int h =
            std::min(std::max(form->height() + req.height - cs.height(), form->height()), wa.height() - 16);
        ResizeForm(form, w, h);
    }
    if (IsNormalState(form))
        KeepInsideWorkArea(form);
    SetFormScrollPos(form, scroll);
    state->Fingerprint = BuildLayoutFingerprint(form);
}

namespace {

// Only top-level normal windows, dialogs, sheets, tool windows and splash screens count, not
// popups or tooltips.
bool IsScreenForm(const QWidget *w)
{
    if (!w || !w->isWindow())
        return false;
    switch (w->windowType()) {
    case Qt::Window:
    case Qt::Dialog:
    case Qt::Sheet:
    case Qt::Tool:
    case Qt::SplashScreen:
        return true;
    default:
        return false;
    }
}

// Milliseconds since the first call, offset by 1000 so that even the first reading lies more than
// 200 ms after zero.
uint64_t TickMs()
{
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return static_cast<uint64_t>(clock.elapsed()) + 1000;
}

} // namespace

// Starts at the first widget up the parent chain, then climbs through enclosing windows until
// one's class starts with TForm. If none does, the topmost window is returned; a receiver with no
// widget above it gives null.
QWidget *LayoutFormOf(QObject *receiver)
{
    QObject *o = receiver;
    while (o && !o->isWidgetType())
        o = o->parent();
    if (!o)
        return nullptr;
    QWidget *w = static_cast<QWidget *>(o)->window();
    while (std::strncmp(w->metaObject()->className(), "TForm", 5) != 0 && w->parentWidget())
        w = w->parentWidget()->window();
    return w;
}

// Watches every event of the application. Forms already visible are recorded, and everything is
// marked touched so that the first idle pass checks every form.
TUiLayoutService::TUiLayoutService()
{
    idle_ = new QTimer(this);
    idle_->setSingleShot(true);
    connect(idle_, &QTimer::timeout, this, &TUiLayoutService::ApplicationIdle);
    qApp->installEventFilter(this);
    for (QWidget *w : QApplication::topLevelWidgets())
        if (IsScreenForm(w) && w->isVisible())
            shown_ << w;
    allTouched_ = true;
    ScheduleIdlePass();
}

TUiLayoutService::~TUiLayoutService()
{
    if (qApp)
        qApp->removeEventFilter(this);
}

// Entries of forms that were destroyed, or that are no longer shown, are skipped.
QList<QWidget *> TUiLayoutService::VisibleForms() const
{
    QList<QWidget *> out;
    for (const QPointer<QWidget> &w : shown_)
        if (w && IsScreenForm(w) && w->isVisible())
            out << w;
    return out;
}

bool TUiLayoutService::FingerprintDue(const QWidget *form) const
{
    return allTouched_ || touched_.contains(form);
}

// Passes run at most once every 200 ms: a pass that ran 150 ms ago sets the timer to 50 ms. A
// timer already running is left alone.
void TUiLayoutService::ScheduleIdlePass()
{
    if (idle_->isActive())
        return;
    const uint64_t since = TickMs() - LastIdleTick;
    idle_->start(since >= 200 ? 0 : int(200 - since));
}

// Tracks shown and hidden screen forms, and marks the form of every other event as touched, or all
// forms when none is found. Every event schedules a pass, and none is consumed.
bool TUiLayoutService::eventFilter(QObject *watched, QEvent *event)
{
    // The pass's own timer is no sign of work.
    if (watched == idle_)
        return false;
    if ((event->type() == QEvent::Show || event->type() == QEvent::Hide) && watched->isWidgetType()) {
        auto *w = static_cast<QWidget *>(watched);
        if (IsScreenForm(w)) {
            // Null pointers of destroyed forms are dropped before the index lookup.
            shown_.removeAll(QPointer<QWidget>());
            const int at = shown_.indexOf(w);
            if (event->type() == QEvent::Show && at < 0)
                shown_ << w;
            else if (event->type() == QEvent::Hide && at >= 0)
                shown_.removeAt(at);
            FormVisibleChanged(w);
        }
        // Before the box sizes itself, which it does when shown.
        if (event->type() == QEvent::Show && w->isWindow())
            FitMessageBoxToCaption(w);
    }
    // A native window's events reach its widgets as their own events.
    if (!watched->isWindowType()) {
        if (const QWidget *form = LayoutFormOf(watched))
            touched_.insert(form);
        else
            allTouched_ = true;
        ScheduleIdlePass();
    }
    return false;
}

// Updates the window state, then queues one layout of all visible forms. The queued_ flag keeps at
// most one queued at a time, and a failure is logged instead of propagating.
void TUiLayoutService::FormVisibleChanged(QWidget *form)
{
    UpdateUiWindowState(form);
    if (form->isVisible() && (IsLayoutEligibleForm(form) || WindowNumber(form) > 0) && !queued_) {
        queued_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                queued_ = false;
                try {
                    LayoutVisibleForms();
                } catch (const std::exception &e) {
                    qWarning("Layout failed: %s", e.what());
                }
            },
            Qt::QueuedConnection);
    }
}

// Gives each visible form its chrome, theme, layout and first centring.
void TUiLayoutService::LayoutVisibleForms()
{
    for (QWidget *form : VisibleForms()) {
        QPointer<QWidget> guard(form);
        EnsureWindowChrome(form);
        // The chrome step may have destroyed the form.
        if (!guard)
            continue;
        RunApplyUiTheme(form);
        ApplyFormLayout(form);
        CenterWindowOnce(form);
    }
}

// Lays out visible eligible forms whose fingerprint changed since their last layout.
void TUiLayoutService::ApplicationIdle()
{
    const uint64_t now = TickMs();
    if (g_layoutInProgress) {
        // A layout runs an event loop of its own: try again after it.
        idle_->start(200);
        return;
    }
    // A timer fired early is rescheduled for the rest of the 200 ms.
    if (now - LastIdleTick < 200) {
        ScheduleIdlePass();
        return;
    }
    LastIdleTick = now;
    QSet<const QWidget *> touched;
    // The touched set is taken over and emptied, so events raised during this pass count for the
    // next one.
    touched.swap(touched_);
    const bool all = allTouched_;
    allTouched_ = false;
    try {
        for (QWidget *form : VisibleForms()) {
            // These run for every visible form, eligible or not.
            RefreshDashboardShell(form);
            UpdateNumberedCaption(form);
            if (!IsLayoutEligibleForm(form))
                continue;
            auto *state = qobject_cast<TFormLayoutState *>(DirectChild(form, QStringLiteral("UiLayoutState")));
            // Nothing reached a form untouched since the last pass: its
            // fingerprint is the one it had.
            if (!state || ((all || touched.contains(form)) && state->Fingerprint != BuildLayoutFingerprint(form)))
                ApplyFormLayout(form);
        }
    } catch (const std::exception &e) {
        // The forms after the failing one are checked next time.
        allTouched_ = true;
        ScheduleIdlePass();
        qWarning("Layout failed: %s", e.what());
    }
}

// Null until StartUiServices has run and after StopUiServices.
TUiLayoutService *UiLayoutService() { return g_service.get(); }

// Starts the usability service on every call. The layout service is created only once.
void StartUiServices()
{
    StartUsabilityService();
    if (!g_service)
        g_service = std::make_unique<TUiLayoutService>();
}

// Hands StartUiServices to the language module, which runs it on its next InitUiLanguage.
void RegisterUiServices() { SetUiWindowServicesStarter(&StartUiServices); }

// Destroying the layout service removes its application event filter before the usability service
// stops.
void StopUiServices()
{
    g_service.reset();
    StopUsabilityService();
}
