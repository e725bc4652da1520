#pragma once
// The question before a PR device is saved: its connection once more, and
// whether its indicators are to be created.

#include "UnitPRNetwork.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QPushButton;

// "Segoe UI" at 13 pixels, or the owner's font when there is an owner form.
void SetPRDialogFont(QWidget *dialog, QWidget *owner);
// The device's name, model and serial settings on two lines.
QString PRConnectionText(const TPRNetworkDevice &device);
// "Indicators to create: " + the count, 0 when none are to be created.
QString PRIndicatorCountText(int indicatorCount, bool create);

class TFormPRSaveConfirmation : public QDialog {
    Q_OBJECT
public:
    explicit TFormPRSaveConfirmation(QWidget *owner = nullptr);

    void ShowDevice(const TPRNetworkDevice &device, int indicatorCount);
    void UpdateIndicatorCount();

    int IndicatorCount = 0;
    QLabel *LabelQuestion = nullptr;
    QLabel *LabelDevice = nullptr;
    QCheckBox *CheckCreateIndicator = nullptr;
    QLabel *LabelCount = nullptr;
    QPushButton *ButtonSave = nullptr;
    QPushButton *ButtonCancel = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
};

// Shows the dialog modally once. True when the user chose to save; then
// createIndicators tells whether the box was ticked (false otherwise).
bool ConfirmPRDeviceSave(QWidget *owner, const TPRNetworkDevice &device, int indicatorCount, bool &createIndicators);
