#pragma once
// The measured-products window: the product editor above, the product list
// below on the left and, on the right, every indicator with its product and
// the controls that assign a product or clear the assignment. What it
// decides is in unitProductsModel and unitProductsStore.

#include "unitProductsModel.h"
#include "unitProductsStore.h"

#include <QDialog>
#include <QString>
#include <QVector>

class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QTableWidget;
class TLabeledEdit;

class TFormProductsManager : public QDialog {
    Q_OBJECT
public:
    explicit TFormProductsManager(QWidget *parent = nullptr);
    ~TFormProductsManager() override;

    QFrame *PanelEditor = nullptr;
    TLabeledEdit *EditName = nullptr;
    QLabel *LabelProductType = nullptr;
    QComboBox *ComboProductType = nullptr;
    TLabeledEdit *EditDensity = nullptr;
    TLabeledEdit *EditDensity15 = nullptr;
    QGroupBox *GroupCompositionBasis = nullptr;
    QRadioButton *RadioBasisMolar = nullptr, *RadioBasisMassic = nullptr, *RadioBasisVolumic = nullptr;
    TLabeledEdit *EditButane = nullptr, *EditPropane = nullptr, *EditOther = nullptr;
    QLabel *LabelGasMethod = nullptr;
    QComboBox *ComboGasMethod = nullptr;
    TLabeledEdit *EditButaneIsobutanePercent = nullptr;
    TLabeledEdit *EditGasPressureTolerancePercent = nullptr;
    QLabel *LabelGasMethodNote = nullptr;
    QLabel *LabelLiquidMethod = nullptr;
    QComboBox *ComboLiquidMethod = nullptr;
    QPushButton *ButtonNew = nullptr, *ButtonSave = nullptr, *ButtonDelete = nullptr, *ButtonRefresh = nullptr,
                *ButtonClose = nullptr;
    QFrame *PanelBottom = nullptr;
    QLabel *LabelStatus = nullptr;
    QFrame *PanelProducts = nullptr;
    QTableWidget *GridProducts = nullptr;
    QFrame *PanelAssign = nullptr;
    QFrame *PanelAssignTop = nullptr;
    QLabel *LabelAssign = nullptr;
    QComboBox *ComboAssignProduct = nullptr;
    QPushButton *ButtonAssign = nullptr, *ButtonClearAssign = nullptr;
    QTableWidget *GridIndicators = nullptr;

    // The product in the editor; empty while a new one is entered.
    QString CurrentProductId;
    // Set while the product list is refilled: its selection means nothing then.
    bool SuppressEvents = false;
    // Something the dashboard shows changed while the window was open.
    bool ProductsChanged = false;

    void FormShow();
    void LoadProductsGrid(const QString &selectId);
    void LoadProductEditor(const QString &id);
    void ClearProductEditor();
    void UpdateGplFields();
    void RecalcOtherPercent();
    void LoadAssignProductItems();
    void LoadAssignmentGrid(const QString &selectId);
    void UpdateProductCommands();
    void FitBothGrids();
    // Shows these rows of the indicator list again where they are listed.
    void ShowAssignmentRows(const QVector<TIndicatorAssignment> &rows);
    // The selected indicator's row after its product changed.
    void ShowIndicatorAssignment(const QString &indicatorId);

    QString SelectedProductId() const;
    QString SelectedAssignIndicatorId() const;
    QString SelectedAssignProductId() const;
    QString GetCompositionBasis() const;
    void SetCompositionBasis(const QString &stored);
    QString GetGasMethod() const;
    void SetGasMethod(const QString &method);
    TProductInput EditorInput() const;

    void GridProductsSelectCell(int row);
    void GridIndicatorsSelectCell(int row);
    void ButtonNewClick();
    void ButtonSaveClick();
    void ButtonDeleteClick();
    void ButtonRefreshClick();
    void ButtonAssignClick();
    void ButtonClearAssignClick();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void BuildControls();
    void SetStatus(const QString &text);
    void Report(const QString &text);
    void CenterOnScreen();
    // Runs a handler; what escapes it is reported, never thrown into Qt.
    template <typename F>
    void Guarded(F &&f);
};

extern TFormProductsManager *FormProductsManager;
