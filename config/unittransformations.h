#pragma once
// The transformation editor: the list of all transformations, the formula
// page (formulas and constants, and the read-only signature of the built-in
// ones), the X/Y table page with its chart and CSV import, and a test run of
// the open transformation through the plan engine. It stays open while the
// read cycle runs: every save is one transaction. What the window decides is
// in unitTransformationsStore, unitTransformationsFormula and
// unitTransformationsTable.

#include "unitTransformationsTable.h"

#include <QDialog>
#include <QString>

#include <functional>

class QComboBox;
class QTableWidgetItem;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QTableWidget;
class QWidget;
class TLabeledEdit;

class QChartView;
class QLineSeries;

class TForm_Transformations : public QDialog {
    Q_OBJECT
public:
    explicit TForm_Transformations(QWidget *parent = nullptr);
    ~TForm_Transformations() override;

    // ---- creation and list ----
    QGroupBox *gb_NewTransf = nullptr;
    QLabel *Image1 = nullptr, *Lb_type = nullptr;
    QComboBox *cb_type = nullptr;
    QPushButton *BitBtn_CreateTransf = nullptr;
    QTableWidget *sg_trans_list = nullptr;
    QLabel *Label_test = nullptr;
    QStackedWidget *Notebook_transformTypes = nullptr;
    QWidget *Page_blank = nullptr, *Page_formula = nullptr, *Page_table = nullptr;

    // ---- formula page ----
    QGroupBox *gb_formula = nullptr;
    TLabeledEdit *LE_formulaName = nullptr;
    QLabel *Label_formula = nullptr, *Label1 = nullptr;
    QPlainTextEdit *Memo_formula = nullptr, *Memo_InputVariables = nullptr;
    QPushButton *BitBtn_SaveFormula = nullptr, *BitBtn_DeleteFormula = nullptr;

    // ---- table page ----
    QGroupBox *gb_tabel = nullptr;
    TLabeledEdit *LE_tableName = nullptr;
    QPushButton *BitBtn_ImportTable = nullptr, *BitBtn_tableNewLine = nullptr, *BitBtn_tableDeleteLine = nullptr;
    QTableWidget *sg_tabel = nullptr;
    QChartView *Chart1 = nullptr;
    QLineSeries *Chart1LineSeries1 = nullptr;
    QPushButton *BitBtn_SaveTable = nullptr, *BitBtn_DeleteTable = nullptr;

    // ---- test run and closing ----
    QLabel *UiTestCaption = nullptr, *UiTestResult = nullptr;
    QLineEdit *UiTestInputs = nullptr;
    QPushButton *UiTestRun = nullptr;
    QPushButton *BitBtn1 = nullptr;

    // ---- state ----
    // An entry opened from the list is being edited; saves go to OpenId.
    bool TransformationEditMode = false;
    QString OpenId;       // the transformation opened from the list (also a built-in)
    QString OpenTypeWord; // its list type word
    QString FormulaVariablesText;
    int Loading = 0;

    // Chooses the CSV file to import; empty: the file dialog.
    std::function<QString()> ChooseCsvFile;

    // ---- handlers ----
    void FormShow();
    void populare_cb_type();
    void populare_sg_trans_list(const QString &selectId = QString());
    // `explain`: an incomplete entry says so in a message box.
    void sg_trans_listClick(bool explain = true);
    void BitBtn_CreateTransfClick();
    void Memo_InputVariablesChange();
    void Memo_formulaChange();
    void BitBtn_SaveFormulaClick();
    void BitBtn_DeleteFormulaClick();
    void sg_tabelClick();
    void sg_tabelEditingDone(int row);
    void BitBtn_tableNewLineClick();
    void BitBtn_tableDeleteLineClick();
    void BitBtn_ImportTableClick();
    void LE_tableNameEditingFinished();
    void BitBtn_SaveTableClick();
    void BitBtn_DeleteTableClick();
    void UiTestRunClick();
    void plotGraph();

    // The value cells of the table grid, and filling it.
    TTableRows TableGridRows() const;
    void SetTableGridRows(const TTableRows &rows);
    // The clean-up of the table grid, then its chart and save button.
    void ValidateTableGrid();
    // The same for rows not yet in the grid (an import, an opened table):
    // the grid is filled once, with the cleaned rows.
    void ValidateTableRows(const TTableRows &rows);

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void BuildTransformationsForm();
    void ShowPage(int page);
    void OpenFormula(const QString &id);
    void OpenBuiltin(const QString &id, const QString &typeWord, const QString &name);
    void OpenTable(const QString &id);
    void ClosePages();
    void SetFormulaEditable(bool editable);
    void UpdateTestControls();
    void PaintTableCells();
    void PaintTableCell(QTableWidgetItem *item) const;
    void Message(const QString &text);
    QString CellText(int row, int column) const;
    // The X axis for the points' extent, its labels fitted to the chart's
    // width; again when the width or the font changed.
    void FitChartAxisX();
    void FitChartAxisXAgain();

    // The extent of X the chart was last drawn for, and its X axis.
    bool ChartAnyX = false;
    double ChartMinX = 0.0, ChartMaxX = 0.0;
    TTableChartAxis ChartAxisX;
};

extern TForm_Transformations *Form_Transformations;
