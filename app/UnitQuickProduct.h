#pragma once
// The quick product change on the dashboard: a click on an indicator's
// product label opens a list of the products that suit its calculation
// sources; a choice, once confirmed, is stored on the indicator and in the
// product inputs of the plans that feed it.

#include <QObject>
#include <QPointer>
#include <QString>

class QComboBox;
class QWidget;
class TForm1;

class TQuickProductPopup : public QObject {
    Q_OBJECT
public:
    explicit TQuickProductPopup(TForm1 *form);

    QPointer<QComboBox> QuickProductCombo;
    bool QuickProductBusy = false;
    int PendingProductRow = -1;
    QString PendingProductId;

    void ShowQuickProductPopup(int row);
    void CloseQuickProductPopup();
    bool FillQuickProductChoices(int row, QString &currentProductId);
    void QuickProductChange();
    void QuickProductExit();
    void ApplyPendingQuickProduct();
    bool ApplyQuickProductChange(int row, const QString &productId);

private:
    void FocusChanged(QWidget *now);
    void Message(const QString &text);
    void Detach();
    TForm1 *form_;
    QMetaObject::Connection focusWatch_;
};

// Creates the popup controller for the main window and hooks it to the
// product labels and to the dashboard rebuild.
TQuickProductPopup *InstallQuickProductPopup(TForm1 *form);
