/*
 * Edits calculation plans in a dialog: a list of plans on the left, and for the chosen plan its
 * operations as tabs, each with a transformation and one source per input, shown as a second row
 * of tabs. Every widget signal is routed through Guarded, so a thrown std::exception is shown as
 * an error rather than leaving the handler. CurrentPlanId and OperationIds (the operation id for
 * each tab, by index) tie the widgets to stored rows; Load_Plan_Structure rebuilds the tabs and
 * then Load_OpAndVarSourceFROMdb fills the details of one operation. A transformation or input is
 * written to the store as soon as it is confirmed. OperationCommitted is false from adding an
 * operation until it is saved or deleted, and while it is false plan changes, tab changes, adding
 * and closing are refused. LoadingOperation and fillingPlans_ mark changes made by code, so that
 * the handlers ignore them.
 */
#include "unitcalculations.h"

#include "UnitUiWidgets.h"
#include "UnitPlainMessage.h"
#include "UnitSchema.h"
#include "UnitUiLanguage.h"
#include "UnitUiLayout.h"
#include "UnitUiLayoutCalculations.h"
#include "UnitUiRenderers.h"
#include "UnitUiTheme.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabBar>

#include <algorithm>
#include <exception>

// The single window's pointer; the destructor clears it only while it still points at that window.
TForm_Calculations *Form_Calculations = nullptr;

namespace {

// The caption is also the tool tip, so a button made with an empty caption needs its own tool tip
// afterwards. A null icon leaves the button without one; otherwise the "-small" variant of the
// named icon is used.
QPushButton *MakeButton(QWidget *parent, const char *name, const char *icon, const QString &caption)
{
    auto *b = Make<QPushButton>(parent, name);
    b->setText(caption);
    b->setToolTip(b->text());
    if (icon)
        b->setIcon(UiIcon(QString::fromLatin1(icon) + QStringLiteral("-small")));
    return b;
}

// Shows an id that the user reads but cannot edit or focus.
TLabeledEdit *MakeIdEdit(QWidget *parent, const char *name, const QString &caption)
{
    auto *e = Make<TLabeledEdit>(parent, name);
    e->EditLabel()->setText(caption);
    e->setAlignment(Qt::AlignCenter);
    e->setReadOnly(true);
    e->setEnabled(false);
    return e;
}

// Wraps a name in double quotes for the confirmation texts.
QString Quoted(const QString &text) { return QLatin1Char('"') + text + QLatin1Char('"'); }

} // namespace

// ---- tab control ---------------------------------------------------------------------------

namespace {

// Tells its control when tabs come or go: an empty bar has no height, so the
// bar is placed again for the tabs it now holds.
class TTabControlBar : public QTabBar {
public:
    using QTabBar::QTabBar;
    // Called after each tab is added or removed; while it is unset, nothing is called.
    std::function<void()> TabsChanged;

protected:
    // The base runs first, so the callback sees the bar with the new tab already counted.
    void tabInserted(int index) override
    {
        QTabBar::tabInserted(index);
        if (TabsChanged)
            TabsChanged();
    }
    void tabRemoved(int index) override
    {
        QTabBar::tabRemoved(index);
        if (TabsChanged)
            TabsChanged();
    }
};

} // namespace

// A frame with a tab bar across its top; widgets parented to the frame are laid out in the area
// below the bar through the frame's contents margins.
TTabControl::TTabControl(QWidget *parent) : QFrame(parent)
{
    setFrameShape(QFrame::StyledPanel);
    auto *bar = new TTabControlBar(this);
    bar->TabsChanged = [this] { PlaceTabs(); };
    tabs_ = bar;
    // Named as an internal part: the layout places the panel, not the tabs.
    tabs_->setObjectName(QStringLiteral("qt_tabcontrol_tabs"));
    tabs_->setDrawBase(false);
    tabs_->setExpanding(false);
    tabs_->setUsesScrollButtons(true);
    // Placed at once, so the margins already match the empty bar before any tab is added.
    PlaceTabs();
}

// currentChanged is blocked, so removing tabs one by one does not run a handler for each index the
// bar passes through. tabRemoved is a virtual call rather than a signal, so the bar is still
// placed again after each removal. Removing from the end keeps every remaining index valid.
void TTabControl::ClearTabs()
{
    const QSignalBlocker block(tabs_);
    while (tabs_->count() > 0)
        tabs_->removeTab(tabs_->count() - 1);
}

// The bar spans the full width at its own preferred height. The margins keep one pixel for the
// frame on each side and put the panel just below the bar; for example, a bar 24 pixels high gives
// margins of 1, 25, 1, 1. The geometry and the margins are set only when they differ, so the
// realign runs only when the layout has really changed.
void TTabControl::PlaceTabs()
{
    const int h = tabs_->sizeHint().height();
    if (tabs_->geometry() != QRect(0, 0, width(), h))
        tabs_->setGeometry(0, 0, width(), h);
    // The panel below the tabs fills what the tabs leave; it never covers them.
    tabs_->raise();
    if (contentsMargins() != QMargins(1, h + 1, 1, 1)) {
        setContentsMargins(1, h + 1, 1, 1);
        UiRealign(this);
    }
}

// A new width has to be given to the bar.
void TTabControl::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    PlaceTabs();
}

// Font and style changes alter the bar's preferred height.
bool TTabControl::event(QEvent *event)
{
    // The base handles the event first, so the new font or style is already in effect when the bar
    // is measured.
    const bool r = QFrame::event(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        PlaceTabs();
    return r;
}

// ---- the window ----------------------------------------------------------------------------

TForm_Calculations::TForm_Calculations(QWidget *parent) : QDialog(parent)
{
    RegisterCalculationsLayout();
    setObjectName(QStringLiteral("Form_Calculations"));
    setWindowTitle(TranslateUiText(QStringLiteral("Calculation Lists")));
    resize(1180, 720);
    BuildCalculationsLayout();
}

TForm_Calculations::~TForm_Calculations()
{
    if (Form_Calculations == this)
        Form_Calculations = nullptr;
}

// Creates every widget with its object name and connects each signal to its handler through
// Guarded.
void TForm_Calculations::BuildCalculationsLayout()
{
    gb_plans = Make<QGroupBox>(this, "gb_plans");
    gb_plans->setTitle(TranslateUiText(QStringLiteral("Calculation Plans")));
    ListBox_Plans = Make<QListWidget>(gb_plans, "ListBox_Plans");
    ListBox_Plans->setSelectionMode(QAbstractItemView::SingleSelection);
    Edit_newPlanName = Make<QLineEdit>(gb_plans, "Edit_newPlanName");
    Edit_newPlanName->setPlaceholderText(TranslateUiText(QStringLiteral("Plan name")));
    Edit_newPlanName->setMaxLength(200);
    Button2 = MakeButton(gb_plans, "Button2", "eraser", QString());
    Button2->setToolTip(TranslateUiText(QStringLiteral("Clear the name and the selection to add a new plan")));
    But_AddNewPlan = MakeButton(gb_plans, "But_AddNewPlan", "plus", TranslateUiText(QStringLiteral("Add new plan")));

    gb_planStructure = Make<QGroupBox>(this, "gb_planStructure");
    gb_planStructure->setTitle(TranslateUiText(QStringLiteral("Plan Structure")));
    // Stays hidden until a plan is loaded.
    gb_planStructure->hide();
    TabControl_ops = Make<TTabControl>(gb_planStructure, "TabControl_ops");
    // A child of the tab control, so it fills the area below the operation tabs.
    Panel_opDetails = Make<QFrame>(TabControl_ops, "Panel_opDetails");
    Panel_opDetails->setFrameShape(QFrame::NoFrame);
    LE_idOperation = MakeIdEdit(Panel_opDetails, "LE_idOperation", TranslateUiText(QStringLiteral("Operation Id")));
    gb_transformation = Make<QGroupBox>(Panel_opDetails, "gb_transformation");
    gb_transformation->setTitle(TranslateUiText(QStringLiteral("Transformation")));
    cb_selectTransf = Make<QComboBox>(gb_transformation, "cb_selectTransf");
    LE_idTransf = MakeIdEdit(gb_transformation, "LE_idTransf", TranslateUiText(QStringLiteral("Id")));
    but_saveOp = MakeButton(gb_transformation, "but_saveOp", "save", TranslateUiText(QStringLiteral("Save Operation")));
    but_delOp = MakeButton(gb_transformation, "but_delOp", "trash-2", TranslateUiText(QStringLiteral("Delete Operation")));
    gb_inputs = Make<QGroupBox>(Panel_opDetails, "gb_inputs");
    gb_inputs->setTitle(TranslateUiText(QStringLiteral("Input variables")));
    TabControl_Vars = Make<TTabControl>(gb_inputs, "TabControl_Vars");
    // The source label, its id and the source choice sit below the input tabs.
    StaticText_SourceVals = Make<QLabel>(TabControl_Vars, "StaticText_SourceVals");
    StaticText_SourceVals->setTextFormat(Qt::PlainText);
    StaticText_SourceVals->setText(TranslateUiText(QStringLiteral("Source value:")));
    LE_idVal = MakeIdEdit(TabControl_Vars, "LE_idVal", TranslateUiText(QStringLiteral("Id")));
    cb_selectVarSource = Make<QComboBox>(TabControl_Vars, "cb_selectVarSource");
    but_addOp = MakeButton(gb_planStructure, "but_addOp", "plus", TranslateUiText(QStringLiteral("Add Operation")));
    But_delPlan = MakeButton(gb_planStructure, "But_delPlan", "trash-2", TranslateUiText(QStringLiteral("Delete Plan")));
    but_savePlan = MakeButton(gb_planStructure, "but_savePlan", "save", TranslateUiText(QStringLiteral("Save/Update Plan")));

    // Enter in the name field adds or renames; no button of the window
    // answers Enter by itself (it would act on another plan or operation).
    KeepEnterForFields(this);
    // Shows up to 24 entries in the drop-down list, and keeps each box at least ten characters
    // wide.
    for (QComboBox *c : {cb_selectTransf, cb_selectVarSource}) {
        c->setMaxVisibleItems(24);
        c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        c->setMinimumContentsLength(10);
    }

    // A mouse press makes a row current before it selects it: the
    // selection is what counts.
    connect(ListBox_Plans, &QListWidget::itemSelectionChanged, this, [this] {
        // fillingPlans_ is set while the list is refilled or a selection is restored by code, so
        // those changes do not load a plan again.
        if (!fillingPlans_)
            Guarded([this] { ListBox_PlansClick(); });
    });
    connect(But_AddNewPlan, &QPushButton::clicked, this, [this] { Guarded([this] { But_AddNewPlanClick(); }); });
    connect(Edit_newPlanName, &QLineEdit::returnPressed, this,
            [this] { Guarded([this] { But_AddNewPlanClick(); }); });
    connect(Button2, &QPushButton::clicked, this, [this] { Guarded([this] { Button2Click(); }); });
    connect(But_delPlan, &QPushButton::clicked, this, [this] { Guarded([this] { But_delPlanClick(); }); });
    connect(but_addOp, &QPushButton::clicked, this, [this] { Guarded([this] { but_addOpClick(); }); });
    connect(but_delOp, &QPushButton::clicked, this, [this] { Guarded([this] { but_delOpClick(); }); });
    connect(but_saveOp, &QPushButton::clicked, this, [this] { Guarded([this] { but_saveOpClick(); }); });
    connect(but_savePlan, &QPushButton::clicked, this, [this] { Guarded([this] { but_savePlanClick(); }); });
    connect(TabControl_ops->Tabs(), &QTabBar::currentChanged, this,
            [this] { Guarded([this] { TabControl_opsChange(); }); });
    connect(TabControl_Vars->Tabs(), &QTabBar::currentChanged, this,
            [this] { Guarded([this] { TabControl_VarsChange(); }); });
    connect(cb_selectTransf, &QComboBox::activated, this,
            [this] { Guarded([this] { cb_selectTransfChange(); }); });
    connect(cb_selectVarSource, &QComboBox::activated, this,
            [this] { Guarded([this] { cb_selectVarSourceChange(); }); });
}

// Only std::exception is caught. LoadingOperation is cleared there because Reset_Plan_Structure
// raises that flag and lowers it only at its end, so a throw in between would otherwise leave
// every handler ignoring the user.
void TForm_Calculations::Guarded(const std::function<void()> &handler)
{
    // Nothing is thrown through the event loop: a failure is shown instead.
    try {
        handler();
    } catch (const std::exception &e) {
        LoadingOperation = false;
        ShowError(QString::fromUtf8(e.what()));
    }
}

void TForm_Calculations::ShowError(const QString &text)
{
    ShowPlainMessage(this, text, TPlainBoxKind::Error, TranslateUiText(QStringLiteral("Calculation Lists")));
}

// Spontaneous show events come from the window system, for example when the window is restored;
// only a show made by the application resets and reloads the window.
void TForm_Calculations::showEvent(QShowEvent *event)
{
    if (!event->spontaneous())
        Guarded([this] { FormShow(); });
    QDialog::showEvent(event);
}

// Each show starts from a clean state: the stored transformations are ensured first, then there is
// no plan, the window is in add mode, and no operation is waiting to be saved.
void TForm_Calculations::FormShow()
{
    SourceSeparator = QStringLiteral(" | ");
    // Both boxes get a renderer that uses the same separator, with a different field argument for
    // each.
    AttachChoiceRendererField(cb_selectTransf, SourceSeparator, 2, QString());
    AttachChoiceRendererField(cb_selectVarSource, SourceSeparator, 0, QString());
    EnsureTransformationsTable();
    EnsureGplDensTransformation();
    EnsureOpenMeteoTempTransformation();
    EnsureFazaGazPresTransformation();
    EnsureFazaGazDensTransformation();
    OperationCommitted = true;
    LoadingOperation = false;
    Edit_newPlanName->clear();
    SetAddMode(true);
    populareListaPlanuri();
    CurrentPlanId.clear();
    gb_planStructure->hide();
    Reset_Plan_Structure();
}

// One button both adds and renames: in add mode it creates a plan from the name field, and
// otherwise it renames the selected plan.
void TForm_Calculations::SetAddMode(bool add)
{
    AddMode = add;
    But_AddNewPlan->setText(add ? TranslateUiText(QStringLiteral("Add new plan")) : TranslateUiText(QStringLiteral("Change plan name")));
    But_AddNewPlan->setToolTip(But_AddNewPlan->text());
    But_AddNewPlan->setIcon(UiIcon(add ? QStringLiteral("plus-small") : QStringLiteral("save-small")));
}

// Each item keeps its plan id under Qt::UserRole; the result is empty when no plan is selected.
QString TForm_Calculations::SelectedPlanId() const
{
    const QList<QListWidgetItem *> selected = ListBox_Plans->selectedItems();
    return selected.isEmpty() ? QString() : selected.first()->data(Qt::UserRole).toString();
}

// -1 when no plan is selected.
int TForm_Calculations::SelectedPlanRow() const
{
    const QList<QListWidgetItem *> selected = ListBox_Plans->selectedItems();
    return selected.isEmpty() ? -1 : ListBox_Plans->row(selected.first());
}

// -1 when the plan has no operations, and likewise for the inputs below.
int TForm_Calculations::OperationPosition() const { return TabControl_ops->Tabs()->currentIndex(); }

int TForm_Calculations::InputPosition() const { return TabControl_Vars->Tabs()->currentIndex(); }

// Rebuilds the list from the store with nothing selected and lastPlanRow_ reset, since the old
// rows no longer exist. A non-empty selectId is selected only after fillingPlans_ is lowered, so
// that selection loads its plan.
void TForm_Calculations::populareListaPlanuri(const QString &selectId)
{
    fillingPlans_ = true;
    ListBox_Plans->clear();
    for (const TPlanRow &plan : LoadPlans()) {
        auto *item = new QListWidgetItem(plan.Name, ListBox_Plans);
        item->setData(Qt::UserRole, plan.Id);
        item->setToolTip(plan.Name);
    }
    ListBox_Plans->setCurrentRow(-1);
    fillingPlans_ = false;
    lastPlanRow_ = -1;
    if (!selectId.isEmpty())
        SelectPlanRow(selectId);
}

// An id that is not in the list leaves nothing selected.
void TForm_Calculations::SelectPlanRow(const QString &planId)
{
    for (int i = 0; i < ListBox_Plans->count(); ++i)
        if (ListBox_Plans->item(i)->data(Qt::UserRole).toString() == planId) {
            ListBox_Plans->setCurrentRow(i, QItemSelectionModel::ClearAndSelect); // shows the plan
            return;
        }
}

// Empties both tab rows and every detail field, and leaves the transformation box filled but
// without a selection. The flag keeps the box handlers from reacting to this clearing.
void TForm_Calculations::Reset_Plan_Structure()
{
    LoadingOperation = true;
    TabControl_ops->ClearTabs();
    TabControl_Vars->ClearTabs();
    lastOpTab_ = -1;
    OperationIds.clear();
    populare_cb_selectTransf_ALL();
    cb_selectVarSource->clear();
    cb_selectTransf->setEnabled(false);
    cb_selectVarSource->setEnabled(false);
    gb_planStructure->setTitle(QString());
    LE_idVal->clear();
    LE_idTransf->clear();
    StaticText_SourceVals->setText(TranslateUiText(QStringLiteral("Source value...")));
    LE_idOperation->setText(QStringLiteral("none"));
    but_saveOp->setEnabled(false);
    but_delOp->setEnabled(false);
    LoadingOperation = false;
    visibility_panelOpDetails();
}

void TForm_Calculations::visibility_panelOpDetails()
{
    const bool any = TabControl_ops->Tabs()->count() > 0;
    Panel_opDetails->setVisible(any);
    gb_transformation->setVisible(any);
    gb_inputs->setVisible(any);
}

// The box is refilled with its signals blocked and no item chosen, so a reload never counts as a
// user's choice.
void TForm_Calculations::populare_cb_selectTransf_ALL()
{
    LE_idTransf->clear();
    const QSignalBlocker block(cb_selectTransf);
    cb_selectTransf->clear();
    cb_selectTransf->addItems(PlanTransformationItems());
    cb_selectTransf->setCurrentIndex(-1);
}

// ---- plans -----------------------------------------------------------------------------------

void TForm_Calculations::ListBox_PlansClick()
{
    // While a new operation is unsaved, choosing another row is undone: the earlier row is
    // selected again, or the selection is cleared when there was none. Choosing the same row again
    // is allowed.
    const int row = SelectedPlanRow();
    if (!OperationCommitted && row != lastPlanRow_) {
        // The new operation is not saved yet: the plan stays.
        fillingPlans_ = true;
        ListBox_Plans->clearSelection();
        if (lastPlanRow_ >= 0)
            ListBox_Plans->setCurrentRow(lastPlanRow_, QItemSelectionModel::ClearAndSelect);
        fillingPlans_ = false;
        OneLineMess(TranslateUiText(QStringLiteral("Save or delete the new operation first.")));
        return;
    }
    lastPlanRow_ = row;
    const QString id = SelectedPlanId();
    // Deselecting a plan returns to add mode with the structure hidden.
    if (id.isEmpty()) {
        Edit_newPlanName->clear();
        SetAddMode(true);
        CurrentPlanId.clear();
        gb_planStructure->hide();
        return;
    }
    // The plan's name goes into the field, ready for a rename.
    Edit_newPlanName->setText(ListBox_Plans->item(row)->text());
    SetAddMode(false);
    Load_Plan_Structure(id);
}

// The name is trimmed before it is checked, and both creating and renaming are refused while a new
// operation is unsaved. A rename to the name the plan already has, after trimming, does nothing.
void TForm_Calculations::But_AddNewPlanClick()
{
    if (!OperationCommitted) {
        OneLineMess(TranslateUiText(QStringLiteral("Save or delete the new operation first.")));
        return;
    }
    const QString name = Edit_newPlanName->text().trimmed();
    if (AddMode) {
        const QString refusal = CheckPlanName(name);
        if (!refusal.isEmpty()) {
            ShowPlainMessage(this, refusal, TPlainBoxKind::Warning, TranslateUiText(QStringLiteral("Confirm calculation plan creation")));
            return;
        }
        if (!ConfirmContinue(TranslateUiText(QStringLiteral("Confirm calculation plan creation")),
                             TranslateUiText(QStringLiteral("Create calculation plan ")) + Quoted(name) + QLatin1Char('?')))
            return;
        const TPlanResult r = CreatePlan(name);
        if (!r.Ok) {
            ShowError(r.Message);
            return;
        }
        OneLineMess(r.Message);
        // Back to adding, nothing selected: the new plan is chosen from the list.
        populareListaPlanuri();
        // Button2Click is reached only after OperationCommitted was checked above, so it runs its
        // reset rather than refusing.
        Button2Click();
        return;
    }
    const QString id = SelectedPlanId();
    if (id.isEmpty())
        return;
    QString old;
    // The plan may have been removed since the list was filled; the list is then rebuilt.
    if (!PlanNameById(id, old)) {
        ShowError(TranslateUiText(QStringLiteral("This calculation plan no longer exists.")));
        populareListaPlanuri();
        Button2Click();
        return;
    }
    if (old.trimmed() == name)
        return;
    const QString refusal = CheckPlanName(name, id);
    if (!refusal.isEmpty()) {
        ShowPlainMessage(this, refusal, TPlainBoxKind::Warning, TranslateUiText(QStringLiteral("Confirm calculation plan modification")));
        return;
    }
    if (!ConfirmContinue(TranslateUiText(QStringLiteral("Confirm calculation plan modification")),
                         TranslateUiText(QStringLiteral("Rename calculation plan ")) + Quoted(old) + TranslateUiText(QStringLiteral(" to ")) + Quoted(name) + QLatin1Char('?')))
        return;
    const TPlanResult r = RenamePlan(id, name);
    if (!r.Ok) {
        ShowError(r.Message);
        return;
    }
    OneLineMess(r.Message);
    // Back to adding, nothing selected, as after a creation.
    populareListaPlanuri();
    Button2Click();
}

// The selection is cleared with fillingPlans_ set, so ListBox_PlansClick does not run for it; the
// reset happens here instead.
void TForm_Calculations::Button2Click()
{
    if (!OperationCommitted) {
        OneLineMess(TranslateUiText(QStringLiteral("Save or delete the new operation first.")));
        return;
    }
    Edit_newPlanName->clear();
    SetAddMode(true);
    fillingPlans_ = true;
    ListBox_Plans->setCurrentRow(-1);
    ListBox_Plans->clearSelection();
    fillingPlans_ = false;
    lastPlanRow_ = -1;
    CurrentPlanId.clear();
    Reset_Plan_Structure();
    gb_planStructure->hide();
}

// Acts on the loaded plan, CurrentPlanId, and not on the list's selection. The question names the
// plans and indicators that use this plan and will report an error after it is deleted.
void TForm_Calculations::But_delPlanClick()
{
    const QString id = CurrentPlanId;
    QString name;
    if (id.isEmpty() || !PlanNameById(id, name)) {
        ShowError(TranslateUiText(QStringLiteral("This calculation plan no longer exists. Nothing was deleted.")));
        // A missing plan takes any unsaved operation with it, so the window is released from that
        // lock as well.
        OperationCommitted = true;
        populareListaPlanuri();
        Button2Click();
        return;
    }
    QString question = TranslateUiText(QStringLiteral("Delete calculation plan ")) + Quoted(name) + TranslateUiText(QStringLiteral(" and all its operations?"));
    const TPlanUsers users = PlanUsers(id);
    if (!users.Plans.isEmpty())
        question += QStringLiteral("\n\n") + TranslateUiText(QStringLiteral("These calculation plans use its result and will report a plan error:"))
                    + QLatin1Char('\n') + users.Plans.join(QLatin1Char('\n'));
    if (!users.Indicators.isEmpty())
        question += QStringLiteral("\n\n") + TranslateUiText(QStringLiteral("These indicators show it and will report a plan error:"))
                    + QLatin1Char('\n') + users.Indicators.join(QLatin1Char('\n'));
    if (!ConfirmContinue(TranslateUiText(QStringLiteral("Confirm calculation plan deletion")), question))
        return;
    const TPlanResult r = DeletePlan(id);
    if (!r.Ok) {
        ShowError(r.Message);
        return;
    }
    // The plan's operations are deleted with it, including an unsaved new one, so the lock is
    // lifted.
    OperationCommitted = true;
    ShowPlainMessage(this, r.Message, TPlainBoxKind::Information, TranslateUiText(QStringLiteral("Plan deleted permanently")));
    populareListaPlanuri();
    Button2Click();
}

// Tabs are numbered from 1, and OperationIds is filled in the same order, so a tab's index is its
// position in that list. The tabs are added with currentChanged blocked, so no operation is loaded
// for each one.
void TForm_Calculations::Load_Plan_Structure(const QString &planId, int operationPosition)
{
    Reset_Plan_Structure();
    QString name;
    if (!PlanNameById(planId, name)) {
        CurrentPlanId.clear();
        gb_planStructure->hide();
        ShowError(TranslateUiText(QStringLiteral("This calculation plan no longer exists.")));
        return;
    }
    CurrentPlanId = planId;
    gb_planStructure->setTitle(TranslateUiText(QStringLiteral("Plan \"")) + name + TranslateUiText(QStringLiteral("\" operations structure")));
    gb_planStructure->show();
    const QVector<TOperationRow> ops = LoadOperations(planId);
    {
        const QSignalBlocker block(TabControl_ops->Tabs());
        for (int n = 1; n <= ops.size(); ++n) {
            TabControl_ops->Tabs()->addTab(TranslateUiText(QStringLiteral("Operation #")) + QString::number(n));
            OperationIds << ops.at(n - 1).Id;
        }
    }
    visibility_panelOpDetails();
    if (ops.isEmpty())
        return;
    // The position is clamped into range; for example, with 3 operations a position of 5 becomes 2
    // and -1 becomes 0. The return above for no operations keeps the upper bound from falling
    // below 0.
    const int pos = std::clamp(operationPosition, 0, int(ops.size()) - 1);
    {
        const QSignalBlocker block(TabControl_ops->Tabs());
        TabControl_ops->Tabs()->setCurrentIndex(pos);
    }
    lastOpTab_ = pos;
    cb_selectTransf->setEnabled(true);
    cb_selectVarSource->setEnabled(true);
    but_saveOp->setEnabled(true);
    but_delOp->setEnabled(true);
    // Each loaded operation opens on its first input.
    Load_OpAndVarSourceFROMdb(pos, 0);
}

// ---- operations ------------------------------------------------------------------------------

void TForm_Calculations::Load_OpAndVarSourceFROMdb(int operationPosition, int inputPosition)
{
    // The flag is raised for the whole load and lowered on every return path, including the early
    // error return below.
    struct Loading {
        bool &flag;
        explicit Loading(bool &f) : flag(f) { flag = true; }
        ~Loading() { flag = false; }
    } loading(LoadingOperation);

    TOperationRow op;
    // A position outside the tabs, or an operation that is no longer stored, is reported rather
    // than shown.
    if (operationPosition < 0 || operationPosition >= OperationIds.size()
        || !LoadOperation(CurrentPlanId, OperationIds.at(operationPosition), op)) {
        ShowError(TranslateUiText(QStringLiteral("This operation no longer exists.")));
        return;
    }
    LE_idOperation->setText(op.Id);
    const QString transformation = op.Transformation.trimmed();
    int found = -1;
    // Each item's text is turned into an id with SourceItemId and compared with the stored
    // transformation; when none matches, found stays -1.
    for (int i = 0; i < cb_selectTransf->count(); ++i)
        if (SourceItemId(cb_selectTransf->itemText(i)) == transformation) {
            found = i;
            break;
        }
    // Nothing chosen yet ("nik") or gone: nothing selected, no id shown.
    cb_selectTransf->setCurrentIndex(found);
    // An empty type means the id is not a known transformation.
    const QString type = PlanTransformationType(transformation);
    // A stored transformation that is not offered (a constant, an incomplete
    // table) still shows its id, so the view does not claim none is set.
    LE_idTransf->setText(found >= 0 || !type.isEmpty() ? transformation : QString());

    // Input tabs exist only for a transformation that is offered in the box.
    const QStringList inputs = found >= 0 ? PlanTransformationInputs(transformation) : QStringList();
    {
        const QSignalBlocker block(TabControl_Vars->Tabs());
        TabControl_Vars->ClearTabs();
        for (const QString &input : inputs)
            TabControl_Vars->Tabs()->addTab(input);
    }
    cb_selectVarSource->clear();
    if (inputs.isEmpty()) {
        cb_selectVarSource->setEnabled(false);
        LE_idVal->clear();
        if (found >= 0)
            StaticText_SourceVals->setText(TranslateUiText(QStringLiteral("No input variables for this transformation.")));
        else if (!type.isEmpty())
            StaticText_SourceVals->setText(
                TranslateUiText(QStringLiteral("Transformation %1 cannot be chosen for an operation (a constant or an "
                                               "incomplete table). Choose another one."))
                    .arg(transformation));
        else
            StaticText_SourceVals->setText(TranslateUiText(QStringLiteral("Choose the transformation of this operation.")));
        return;
    }
    cb_selectVarSource->setEnabled(true);
    // Clamped in the same way as the operation position; for example, with 2 inputs a position of
    // 3 becomes 1.
    const int input = std::clamp(inputPosition, 0, int(inputs.size()) - 1);
    {
        const QSignalBlocker block(TabControl_Vars->Tabs());
        TabControl_Vars->Tabs()->setCurrentIndex(input);
    }
    cb_selectVarSource->addItems(SourceItems(type, inputs.at(input), operationPosition, CurrentPlanId));
    // The stored inputs are decoded for the number of inputs, and the entry for the current tab is
    // taken.
    const QString entry = DecodePlanInputs(op.Inputs, int(inputs.size())).at(input);
    LE_idVal->setText(entry);
    StaticText_SourceVals->setText(TranslateUiText(QStringLiteral("Source Value for \"")) + inputs.at(input) + TranslateUiText(QStringLiteral("\" :")));
    int selected = -1;
    // An item is chosen when its encoded text equals the stored entry. When none matches, nothing
    // is selected, although the stored code still shows in LE_idVal.
    if (!entry.isEmpty())
        for (int i = 0; i < cb_selectVarSource->count(); ++i)
            if (encode_ValueSourceForDB(cb_selectVarSource->itemText(i)) == entry) {
                selected = i;
                break;
            }
    cb_selectVarSource->setCurrentIndex(selected);
}

// While a new operation is unsaved, the bar is sent back to its earlier tab with its signals
// blocked, so this handler does not run again for that change.
void TForm_Calculations::TabControl_opsChange()
{
    const int tab = OperationPosition();
    if (!OperationCommitted && tab != lastOpTab_) {
        const QSignalBlocker block(TabControl_ops->Tabs());
        TabControl_ops->Tabs()->setCurrentIndex(lastOpTab_);
        OneLineMess(TranslateUiText(QStringLiteral("Save or delete the new operation first.")));
        return;
    }
    lastOpTab_ = tab;
    // Without a plan, or when the tabs were emptied, only lastOpTab_ is updated.
    if (CurrentPlanId.isEmpty() || tab < 0)
        return;
    Load_OpAndVarSourceFROMdb(tab, 0);
}

// Changing the input tab reloads the same operation at that input.
void TForm_Calculations::TabControl_VarsChange()
{
    if (LoadingOperation || CurrentPlanId.isEmpty() || OperationPosition() < 0)
        return;
    Load_OpAndVarSourceFROMdb(OperationPosition(), InputPosition());
}

// The plan's existence is checked before the lock. After the operation is added, the plan is
// reloaded on its last tab, and OperationCommitted turns false so the window stays on that
// operation until it is saved or deleted.
void TForm_Calculations::but_addOpClick()
{
    const QString id = CurrentPlanId;
    QString name;
    if (id.isEmpty() || !PlanNameById(id, name))
        return;
    if (!OperationCommitted) {
        OneLineMess(TranslateUiText(QStringLiteral("Save or delete the new operation first.")));
        return;
    }
    if (!ConfirmContinue(TranslateUiText(QStringLiteral("Confirm operation creation")),
                         TranslateUiText(QStringLiteral("Add a new operation to plan ")) + Quoted(name) + QLatin1Char('?')))
        return;
    const TPlanResult r = AddOperation(id);
    if (!r.Ok) {
        ShowError(r.Message);
        return;
    }
    Load_Plan_Structure(id, int(LoadOperations(id).size()) - 1);
    OperationCommitted = false;
    OneLineMess(r.Message);
}

// Only lifts the lock: the transformation and inputs are already stored as each one is confirmed.
void TForm_Calculations::but_saveOpClick() { OperationCommitted = true; }

// Writes nothing; once no operation is unsaved, it returns the window to adding a plan.
void TForm_Calculations::but_savePlanClick()
{
    if (!OperationCommitted) {
        OneLineMess(TranslateUiText(QStringLiteral("Save or delete the new operation first.")));
        return;
    }
    Button2Click();
}

// Deletes the operation on the current tab, which while the lock holds is the new one. It is
// refused when other operations read its result; the text counts from 1, so the tab at index 1 is
// operation 2, read as "OP-2".
void TForm_Calculations::but_delOpClick()
{
    const int pos = OperationPosition();
    QString name;
    if (CurrentPlanId.isEmpty() || pos < 0 || pos >= OperationIds.size() || !PlanNameById(CurrentPlanId, name))
        return;
    const QString opId = OperationIds.at(pos);
    // "OP-n" names a position: an operation another one reads stays.
    const QStringList refs = OperationReferences(CurrentPlanId, opId);
    if (!refs.isEmpty()) {
        ShowPlainMessage(this,
                         TranslateUiText(QStringLiteral("Operation %1 cannot be deleted: operation %2 uses its result "
                                                        "(OP-%1). Choose another source there first."))
                             .arg(QString::number(pos + 1), refs.join(QStringLiteral(", "))),
                         TPlainBoxKind::Warning, TranslateUiText(QStringLiteral("Confirm operation deletion")));
        return;
    }
    if (!ConfirmContinue(TranslateUiText(QStringLiteral("Confirm operation deletion")), TranslateUiText(QStringLiteral("Delete operation ")) + QString::number(pos + 1)
                                                               + TranslateUiText(QStringLiteral(" from plan ")) + Quoted(name) + QLatin1Char('?')))
        return;
    const TPlanResult r = DeleteOperation(CurrentPlanId, opId);
    if (!r.Ok) {
        ShowError(r.Message);
        // The plan is reloaded even after a failure, so the tabs match what is stored.
        Load_Plan_Structure(CurrentPlanId, pos);
        return;
    }
    OneLineMess(r.Message);
    OperationCommitted = true;
    // The reload keeps the same position, clamped; deleting the last of 3 operations at position 2
    // opens the new last one at position 1.
    Load_Plan_Structure(CurrentPlanId, pos);
}

// activated is emitted only for a user's choice. Choosing the transformation already shown does
// nothing, and a refused confirmation reloads the operation so that the box shows the stored
// choice again.
void TForm_Calculations::cb_selectTransfChange()
{
    const int pos = OperationPosition();
    if (LoadingOperation || cb_selectTransf->currentIndex() < 0 || CurrentPlanId.isEmpty() || pos < 0
        || LE_idOperation->text().trimmed().isEmpty() || pos >= OperationIds.size())
        return;
    const QString id = SourceItemId(cb_selectTransf->currentText());
    if (id == LE_idTransf->text().trimmed())
        return;
    QString name;
    // The result is not checked; when the plan is missing, the name in the question stays empty.
    PlanNameById(CurrentPlanId, name);
    if (!ConfirmContinue(TranslateUiText(QStringLiteral("Confirm operation modification")),
                         TranslateUiText(QStringLiteral("Change transformation for operation ")) + QString::number(pos + 1) + TranslateUiText(QStringLiteral(" in plan \""))
                             + name + TranslateUiText(QStringLiteral("\"? Current inputs for this operation will be reset.")))) {
        Load_OpAndVarSourceFROMdb(pos, InputPosition());
        return;
    }
    const TPlanResult r = SetOperationTransformation(CurrentPlanId, OperationIds.at(pos), id);
    if (!r.Ok)
        ShowError(r.Message);
    // The operation is reloaded on its first input whether or not the change was stored, since its
    // inputs start over.
    Load_OpAndVarSourceFROMdb(pos, 0);
}

// The chosen source is checked for this input before it is compared with the stored one, so even
// choosing the stored source again can be refused. A refusal or a cancelled question reloads the
// input so that the box shows the stored source again.
void TForm_Calculations::cb_selectVarSourceChange()
{
    const int pos = OperationPosition();
    const int input = InputPosition();
    if (LoadingOperation || cb_selectTransf->currentIndex() < 0 || cb_selectVarSource->currentIndex() < 0 || input < 0
        || pos < 0 || pos >= OperationIds.size())
        return;
    const QString code = encode_ValueSourceForDB(cb_selectVarSource->currentText());
    const QString transformation = LE_idTransf->text().trimmed();
    const QString inputName = TabControl_Vars->Tabs()->tabText(input);
    const QString refusal = CheckSourceForInput(PlanTransformationType(transformation), inputName, code, CurrentPlanId);
    if (!refusal.isEmpty()) {
        ShowPlainMessage(this, refusal, TPlainBoxKind::Warning, TranslateUiText(QStringLiteral("Invalid input source")));
        Load_OpAndVarSourceFROMdb(pos, input);
        return;
    }
    // An empty code, or the code already stored, writes nothing.
    if (code.isEmpty() || code == LE_idVal->text().trimmed())
        return;
    QString name;
    PlanNameById(CurrentPlanId, name);
    if (!ConfirmContinue(TranslateUiText(QStringLiteral("Confirm operation modification")),
                         TranslateUiText(QStringLiteral("Change input \"")) + inputName + TranslateUiText(QStringLiteral("\" for operation ")) + QString::number(pos + 1)
                             + TranslateUiText(QStringLiteral(" in plan \"")) + name + TranslateUiText(QStringLiteral("\"?")))) {
        Load_OpAndVarSourceFROMdb(pos, input);
        return;
    }
    const TPlanResult r = SetOperationInput(CurrentPlanId, OperationIds.at(pos), input, code);
    if (!r.Ok)
        ShowError(r.Message);
    Load_OpAndVarSourceFROMdb(pos, input);
}

// ---- closing ---------------------------------------------------------------------------------

bool TForm_Calculations::FormCloseQuery()
{
    if (OperationCommitted)
        return true;
    OneLineMess(TranslateUiText(QStringLiteral("Can NOT close ! Please Save or Delete the new added operation first")));
    return false;
}

// Runs for Escape and the dialog's own closing. An error raised while clearing is shown, and the
// dialog still closes.
void TForm_Calculations::reject()
{
    if (!FormCloseQuery())
        return;
    Guarded([this] {
        Reset_Plan_Structure();
        gb_planStructure->hide();
    });
    QDialog::reject();
}

// Ignoring the event keeps the window open.
void TForm_Calculations::closeEvent(QCloseEvent *event)
{
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}
