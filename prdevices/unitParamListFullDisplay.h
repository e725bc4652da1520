#pragma once
// The parameter list: one PR device's process and configuration parameters
// with a picture and an information grid, the process parameters that
// already have an indicator marked, and the indicator editor opened for a
// chosen parameter. The program creates it at start-up and nothing shows it:
// its inputs below stay empty, and every routine copes with that.

#include "functions4all.h"

#include <QDialog>
#include <QString>

class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTableWidget;

// Inputs: configuration rows [category, name, value, description] (row 8's
// value is the device's numeric type code), process rows [name, value,
// description, register address, size, data type], the slave address and
// the device type ("4116").
extern dasa ParamConfigRows;
extern dasa ParamProcessRows;
extern quint8 ParamSlaveAddress;
extern QString ParamDeviceType;

// ---- what the window decides ----------------------------------------------------
// The type code of configuration row 8 as four upper-case hexadecimal digits
// (16662 gives "4116"); empty when the row or a whole number 0..65535 is missing.
QString ParamDeviceCode(const dasa &configRows);
// The six [label, value] rows of the information grid (labels translated).
dasa ParamInfoRows(const dasa &configRows, const QString &deviceType, quint8 slaveAddress);
// "img/<type>.jpg" in the program's folder; empty unless the type is letters
// and digits only.
QString ParamPicturePath(const QString &deviceType);
// Indicators linked to the slave address and register (and, when a device
// code is given, of that type); -1 when the database cannot be read.
// firstId (when given) gets the lowest such indicator id.
int ParamIndicatorCount(const QString &deviceCode, const QString &slaveAddress, const QString &registerAddress,
                        QString *firstId = nullptr);
// For each register address of the device code's process list, in the
// table's order: whether an indicator is linked to it.
QVector<bool> ParamMarkedRows(const QString &deviceCode, quint8 slaveAddress);

class TFormParamList : public QDialog {
    Q_OBJECT
public:
    explicit TFormParamList(QWidget *parent = nullptr);
    ~TFormParamList() override;

    QGroupBox *GroupBoxInfo = nullptr;
    QLabel *Image1 = nullptr;
    QTableWidget *GridInfo = nullptr;
    QTabWidget *PageControl = nullptr;
    QWidget *TabProcess = nullptr, *TabConfig = nullptr;
    QTableWidget *GridFullParList = nullptr, *GridFullConfig = nullptr;
    QGroupBox *GroupBoxIndicator = nullptr;
    QPlainTextEdit *Memo1 = nullptr;
    QPushButton *ButonNewIndicator = nullptr;
    QLabel *LabelRegistry = nullptr;

    // The indicator the button opens: edit mode and the id when one exists.
    bool IndicatorExists = false;
    QString IndicatorId;

    void FormShow();
    void populateGridProcess();
    void populareGridConfig();
    void markExistingIndicatorInGridFullParList();
    // Rows are 1-based as the grids count them (row 0 is the header).
    void GridFullParListCellClick(int column, int row);
    void GridFullConfigCellClick(int column, int row);
    void ButonNewIndicatorClick();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void ResetButton();
    template <typename F>
    void Guarded(F &&f);
};

extern TFormParamList *FormParamList;
