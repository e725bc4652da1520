/*
 * Builds a fixed-layout modal dialog that shows a PR device's connection and asks whether to save
 * it and create its indicators. ConfirmPRDeviceSave constructs the dialog, fills it through
 * ShowDevice, runs it modally and reads the check box only after the user accepted. Toggling the
 * check box rewrites the count label through UpdateIndicatorCount, so unticking it shows 0. Window
 * state, form layout and centring are applied each time the dialog is shown.
 */
#include "UnitPRSaveConfirmation.h"

#include "UnitUiLanguage.h"
#include "UnitUiLayout.h"
#include "UnitUiLayoutPRRegisters.h"
#include "UnitUiWindows.h"

#include <QCheckBox>
#include <QFontInfo>
#include <QLabel>
#include <QPushButton>

namespace {
template <typename W> W *Placed(W *control, const char *name, int x, int y, int width, int height)
{
    // Names and places a control in one call and returns it with its own type, so the caller can
    // go on configuring it.
    control->setObjectName(QString::fromLatin1(name));
    control->setGeometry(x, y, width, height);
    return control;
}

QLabel *WrappedLabel(QWidget *parent, const char *name, int x, int y, int w, int h)
{
    auto *label = Placed(new QLabel(parent), name, x, y, w, h);
    // Word wrap with top-left alignment lets long device names and translations run onto further
    // lines inside the fixed rectangle.
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}
} // namespace

void SetPRDialogFont(QWidget *dialog, QWidget *owner)
{
    // With an owner, the owner's top-level window font is used as it is and no size is forced.
    if (owner && owner->window()) {
        dialog->setFont(owner->window()->font());
        return;
    }
    QFont font(QStringLiteral("Segoe UI"));
    font.setPixelSize(13);
    // A machine without the face keeps the application's.
    if (!QFontInfo(font).exactMatch())
        font = QFont(dialog->font().family());
    // The fallback is a fresh QFont with only the family, so the 13-pixel size has to be set
    // again.
    font.setPixelSize(13);
    dialog->setFont(font);
}

QString PRConnectionText(const TPRNetworkDevice &d)
{
    // Two lines: name, "PR" and model first, then port, baud rate, data bits / parity / stop bits
    // and the slave address, with the parity word translated under the "serial.parity." prefix.
    return d.Name + QStringLiteral(" | PR ") + d.Model + QStringLiteral("\r\n") + d.Port + QStringLiteral(" | ")
           + QString::number(d.BaudRate) + QStringLiteral(" | ") + QString::number(d.DataBits) + QStringLiteral(" / ")
           + TranslateUiText(QStringLiteral("serial.parity.") + d.Parity) + QStringLiteral(" / ")
           + QString::number(d.StopBits) + QStringLiteral(" | ") + TranslateUiText(QStringLiteral("Slave address"))
           + QStringLiteral(": ") + QString::number(d.SlaveAddress);
}

QString PRIndicatorCountText(int indicatorCount, bool create)
{
    // The count shown is the given count when creating and 0 otherwise, so 4 indicators with the
    // box unticked shows "Indicators to create: 0".
    return TranslateUiText(QStringLiteral("Indicators to create: ")) + QString::number(create ? indicatorCount : 0);
}

TFormPRSaveConfirmation::TFormPRSaveConfirmation(QWidget *owner) : QDialog(owner)
{
    RegisterPRRegisterLayouts();
    setObjectName(QStringLiteral("FormPRSaveConfirmation"));
    setWindowTitle(TranslateUiText(QStringLiteral("Confirm PR device save")));
    SetPRDialogFont(this, owner);
    resize(620, 276);
    LabelQuestion = WrappedLabel(this, "LabelQuestion", 20, 20, 580, 30);
    LabelQuestion->setText(TranslateUiText(QStringLiteral("Save this PR device?")));
    LabelDevice = WrappedLabel(this, "LabelDevice", 20, 62, 580, 64);
    CheckCreateIndicator = Placed(new QCheckBox(TranslateUiText(QStringLiteral("Create a new indicator")), this),
                                  "CheckCreateIndicator", 20, 142, 580, 28);
    // Ticked by default, so accepting without touching the box creates the indicators.
    CheckCreateIndicator->setChecked(true);
    LabelCount = WrappedLabel(this, "LabelCount", 20, 178, 580, 28);
    ButtonSave = Placed(new QPushButton(TranslateUiText(QStringLiteral("Save device")), this), "ButtonSave", 326, 224,
                        130, 32);
    ButtonSave->setDefault(true);
    ButtonCancel = Placed(new QPushButton(TranslateUiText(QStringLiteral("Cancel")), this), "ButtonCancel", 470, 224,
                          130, 32);
    connect(CheckCreateIndicator, &QCheckBox::toggled, this, [this] { UpdateIndicatorCount(); });
    connect(ButtonSave, &QPushButton::clicked, this, &QDialog::accept);
    connect(ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TFormPRSaveConfirmation::ShowDevice(const TPRNetworkDevice &device, int indicatorCount)
{
    LabelDevice->setText(PRConnectionText(device));
    IndicatorCount = indicatorCount;
    // Re-ticked on every ShowDevice so a reused dialog does not carry over an earlier choice.
    CheckCreateIndicator->setChecked(true);
    UpdateIndicatorCount();
}

void TFormPRSaveConfirmation::UpdateIndicatorCount()
{
    LabelCount->setText(PRIndicatorCountText(IndicatorCount, CheckCreateIndicator->isChecked()));
}

void TFormPRSaveConfirmation::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    UpdateUiWindowState(this);
    ApplyFormLayout(this);
    CenterWindowOnce(this);
}

bool ConfirmPRDeviceSave(QWidget *owner, const TPRNetworkDevice &device, int indicatorCount, bool &createIndicators)
{
    // Cleared first, so a cancelled or closed dialog always reports false.
    createIndicators = false;
    TFormPRSaveConfirmation dialog(owner);
    dialog.ShowDevice(device, indicatorCount);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // The check box is read only on acceptance, while the dialog object still exists.
    createIndicators = dialog.CheckCreateIndicator->isChecked();
    return true;
}
