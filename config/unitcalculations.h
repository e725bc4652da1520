#pragma once
// The calculation-plan editor: plans, their operations, each operation's
// transformation and the source of each of its inputs. Every confirmed change
// is written at once; what the window decides is in unitcalculationsModel.

#include "unitcalculationsModel.h"

#include <QDialog>
#include <QFrame>
#include <QString>
#include <QStringList>

#include <functional>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTabBar;
class TLabeledEdit;

// A row of tabs over one shared panel: the tabs choose what the panel shows.
// The panel area is the frame's contents (below the tabs).
class TTabControl : public QFrame {
public:
    explicit TTabControl(QWidget *parent = nullptr);
    QTabBar *Tabs() const { return tabs_; }
    void ClearTabs();

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;

private:
    void PlaceTabs();
    QTabBar *tabs_ = nullptr;
};

class TForm_Calculations : public QDialog {
    Q_OBJECT
public:
    explicit TForm_Calculations(QWidget *parent = nullptr);
    ~TForm_Calculations() override;

    QGroupBox *gb_plans = nullptr;
    QListWidget *ListBox_Plans = nullptr;
    QLineEdit *Edit_newPlanName = nullptr;
    QPushButton *Button2 = nullptr, *But_AddNewPlan = nullptr;
    QGroupBox *gb_planStructure = nullptr;
    TTabControl *TabControl_ops = nullptr;
    QFrame *Panel_opDetails = nullptr;
    TLabeledEdit *LE_idOperation = nullptr;
    QGroupBox *gb_transformation = nullptr;
    QComboBox *cb_selectTransf = nullptr;
    TLabeledEdit *LE_idTransf = nullptr;
    QPushButton *but_saveOp = nullptr, *but_delOp = nullptr;
    QGroupBox *gb_inputs = nullptr;
    TTabControl *TabControl_Vars = nullptr;
    QLabel *StaticText_SourceVals = nullptr;
    TLabeledEdit *LE_idVal = nullptr;
    QComboBox *cb_selectVarSource = nullptr;
    QPushButton *but_addOp = nullptr, *But_delPlan = nullptr, *but_savePlan = nullptr;

    // ---- state ----
    bool AddMode = true;             // the plan button adds (else renames the selected plan)
    bool OperationCommitted = true;  // false from adding an operation until it is saved or deleted
    bool LoadingOperation = false;   // an operation is being shown: change handlers ignore it
    QString CurrentPlanId;           // the plan shown, empty for none
    QStringList OperationIds;        // its operations, by tab position

    // ---- handlers ----
    void FormShow();
    bool FormCloseQuery();
    void ListBox_PlansClick();
    void But_AddNewPlanClick();
    void Button2Click();
    void But_delPlanClick();
    void but_addOpClick();
    void but_delOpClick();
    void but_saveOpClick();
    void but_savePlanClick();
    void TabControl_opsChange();
    void TabControl_VarsChange();
    void cb_selectTransfChange();
    void cb_selectVarSourceChange();

    // ---- window routines ----
    void populareListaPlanuri(const QString &selectId = QString());
    void Reset_Plan_Structure();
    void visibility_panelOpDetails();
    void populare_cb_selectTransf_ALL();
    void Load_Plan_Structure(const QString &planId, int operationPosition = 0);
    void Load_OpAndVarSourceFROMdb(int operationPosition, int inputPosition);

    QString SelectedPlanId() const;
    int SelectedPlanRow() const;
    int OperationPosition() const;
    int InputPosition() const;

    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void BuildCalculationsLayout();
    void SetAddMode(bool add);
    void SelectPlanRow(const QString &planId);
    void ShowError(const QString &text);
    void Guarded(const std::function<void()> &handler);
    int lastOpTab_ = -1;
    int lastPlanRow_ = -1;
    bool fillingPlans_ = false;
};

extern TForm_Calculations *Form_Calculations;
