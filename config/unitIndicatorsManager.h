#pragma once
// The indicator manager: every dashboard indicator in display order, created
// from a field value or a calculation plan, edited, deleted, given another
// value source, shown or hidden and moved. The window only shows and asks;
// what it decides is in UnitIndicatorsManagerModel and UnitIndicatorStore.

#include <QDialog>
#include <QString>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QPushButton;
class QTableWidget;

class TFormIndicatorsManager : public QDialog {
    Q_OBJECT
public:
    explicit TFormIndicatorsManager(QWidget *parent = nullptr);
    ~TFormIndicatorsManager() override;

    QFrame *PanelTop = nullptr, *PanelButtons = nullptr;
    QLabel *LabelSourceType = nullptr, *LabelSource = nullptr, *LabelIndicatorType = nullptr;
    QComboBox *ComboSourceType = nullptr, *ComboRegistry = nullptr, *ComboIndicatorType = nullptr;
    QPushButton *ButtonApplySource = nullptr, *ButtonAdd = nullptr, *ButtonRefresh = nullptr;
    QLabel *LabelStatus = nullptr;
    QPushButton *ButtonEdit = nullptr, *ButtonDelete = nullptr, *ButtonUp = nullptr, *ButtonDown = nullptr,
                *ButtonClose = nullptr;
    QCheckBox *CheckVisible = nullptr;
    QTableWidget *Grid = nullptr;

    // Set while the window fills its own controls: their change handlers do nothing.
    bool SuppressEvents = false;

    // ---- handlers ----
    void FormShow();
    void ButtonAddClick();
    void ButtonEditClick();
    void ButtonDeleteClick();
    void ButtonUpClick();
    void ButtonDownClick();
    void ButtonApplySourceClick();
    void ButtonRefreshClick();
    void ButtonCloseClick();
    void CheckVisibleClick();
    void ComboSourceTypeChange();
    void ComboSourceChange();
    void GridSelectCell(int row);

    // ---- operations ----
    void LoadIndicatorGrid(const QString &selectId, bool applySource);
    void LoadSourceItems();
    void ShowIndicatorSource(int row);
    void ClearSourceSelection();
    void HighlightSourceDifference(int row);
    void UpdateIndicatorCommands(int row);
    void ShowIndicatorVisibility(int row);
    void MoveIndicator(int direction);
    void OpenIndicatorEditor(const QString &id, const QString &type, const QString &registryId);
    bool SourceSelectionDiffers(int row) const;
    bool IsDataRow(int row) const;
    int CurrentRow() const; // -1 without a data row
    QString CellText(int row, int column) const;
    QString SelectedIndicatorId() const;
    QString SelectedIndicatorType() const;
    QString SelectedIndicatorRegistry() const;
    QString SelectedSourceType() const;
    QString SelectedSourceId() const;
    void SelectComboItemById(QComboBox *combo, const QString &id);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void BuildControls();
    void SetStatus(const QString &text);
    void Report(const QString &text);
    void SetSourceColours(bool differs);
};

extern TFormIndicatorsManager *FormIndicatorsManager;
