/*
 * General Options dialog and the saving logic behind it. FormShow fills the fields from the
 * program's globals and the ini table each time the dialog is shown. Save gathers the fields into
 * a TOptionsInput and hands it to SaveGeneralOptions, which checks the numbers, stores language
 * and text size, writes the rest in one batch and returns the messages to show; the dialog closes
 * only when Saved is set. A service password unlocks service mode from here, after which its
 * start-up checkbox appears and stores its setting at once.
 */
#include "unitOptions.h"

#include "UnitPlainMessage.h"
#include "UnitServicePassword.h"
#include "UnitUiLanguage.h"
#include "UnitUiLayout.h"
#include "UnitUiLayoutOptions.h"
#include "UnitUiWidgets.h"
#include "functions4all.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>

#include <cmath>
#include <limits>

TFormOptions *FormOptions = nullptr;

namespace {

// A 32-bit whole number, decimal, blanks around it allowed.
bool ParseInt32(const QString &text, int &value)
{
    bool ok = false;
    const qlonglong v = text.trimmed().toLongLong(&ok, 10);
    // Reading the text as a 64-bit number lets out-of-range text be refused instead of wrapped: "
    // 42 " gives 42, while "3000000000", "4.5" or empty text give false and leave value as it was.
    if (!ok || v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        return false;
    value = int(v);
    return true;
}

} // namespace

// Combo index to percentage, with the index clamped to 0–3: 0 gives 100, 2 gives 150, and 7 gives
// 175 just as 3 does.
int TextSizeOfIndex(int index) { return 100 + 25 * std::clamp(index, 0, 3); }

// Inverse of TextSizeOfIndex, rounding down: 140 gives 1 (125%), 175 or more gives 3, and anything
// below 125 gives 0.
int TextSizeIndexOf(int scale) { return std::clamp((scale - 100) / 25, 0, 3); }

// Preview height for a combo item: the current base height, rescaled from the running percentage
// to the item's percentage. With no base height, the base is taken as 13 pixels at 96 ppi, scaled
// by the running percentage. Example: ppi 96 and running 125 give a base of 16, and item 2 (150%)
// then gives 16 × 150 / 125 = 19.2, rounded to 19. A running scale of zero or less counts as 100.
int TextSizePreviewPixels(int baseHeight, int ppi, int currentScale, int itemIndex)
{
    if (currentScale <= 0)
        currentScale = 100;
    int base = std::abs(baseHeight);
    if (base == 0)
        base = int(std::nearbyint(currentScale * (ppi * 13.0 / 96.0) / 100.0));
    return int(std::nearbyint(double(base) * (100 + 25 * itemIndex) / currentScale));
}

TOptionsSaveResult SaveGeneralOptions(const TOptionsInput &in)
{
    TOptionsSaveResult result;
    // Each failure returns at once with its one message and Saved still false, so later fields are
    // not checked and nothing further is stored.
    auto fail = [&result](const QString &text) {
        result.Messages << text;
        return result;
    };

    int scaling = 0;
    if (!ParseInt32(in.Scaling, scaling))
        return fail(TranslateUiText(QStringLiteral("Indicator scaling must be a number.")));
    // IndicatorScaling, and TcpTimeoutMs below, take their new values as soon as they parse,
    // before the interval check and the database write. The interval, port and halt state reach
    // their globals only after the batch succeeds.
    IndicatorScaling = scaling;

    int timeout = 0;
    if (!ParseInt32(in.TcpTimeout, timeout))
        return fail(TranslateUiText(QStringLiteral("TCP timeout must be a number.")));
    TcpTimeoutMs = timeout;

    int interval = 0;
    if (!ParseInt32(in.OpenMeteoInterval, interval))
        return fail(TranslateUiText(QStringLiteral("Open-Meteo interval must be a number of minutes.")));
    // Zero or negative minutes parse but are refused here, so "0" gets this message rather than
    // the not-a-number one.
    if (interval <= 0)
        return fail(TranslateUiText(QStringLiteral("Open-Meteo interval must be at least 1 minute.")));

    const int textSize = TextSizeOfIndex(in.TextSizeIndex);
    bool languageChanged = false;
    bool textSizeStored = false;
    // An empty language code skips this step, so neither the language nor the text size is stored.
    if (!in.LanguageCode.isEmpty()) {
        languageChanged = in.LanguageCode != CurrentLanguageCode();
        QString error;
        // SaveUiPreferences stores the text size as well, which is why textSizeStored is set only
        // on this path.
        if (!SaveUiPreferences(in.LanguageCode, error, textSize))
            return fail(TranslateUiText(QStringLiteral("The interface preferences could not be saved. ")) + error);
        textSizeStored = true;
    }

    // One transaction: either all settings are stored or none.
    EnsureOpenMeteoIntervalColumn();
    const QString halt = in.HaltTimer ? QStringLiteral("pause") : QStringLiteral("run");
    // Scaling and timeout are written as the text typed, while the interval is written from its
    // parsed number. The halt box is stored as pause when ticked and as run otherwise.
    const QStringList statements = {
        QStringLiteral("UPDATE `ini` SET `openmeteo-temp-interval-min`=") + SqlQuote(QString::number(interval)),
        QStringLiteral("UPDATE `ini` SET `comport`=") + SqlQuote(in.ComPort)
            + QStringLiteral(",`indicator-scaling`=") + SqlQuote(in.Scaling)
            + QStringLiteral(",`TCPTimeout`=") + SqlQuote(in.TcpTimeout),
        QStringLiteral("UPDATE `ini` SET `halt-rover`=") + SqlQuote(halt),
    };
    QString error;
    if (!DbExecBatch(statements, error))
        return fail(TranslateUiText(QStringLiteral("The options could not be saved. ")) + error);
    OpenMeteoIntervalMin = interval;
    ComPortText = in.ComPort;
    AutoReadEnabled = !in.HaltTimer;

    if (languageChanged)
        result.Messages << TranslateUiText(QStringLiteral("Language saved. Restart BRILO Kelvanta to apply it."));
    // Compared with the running scale, not the saved one: choosing the size in use gives no
    // message.
    if (textSize != CurrentTextScale()) {
        if (textSizeStored)
            result.Messages << TranslateUiText(QStringLiteral("Text size saved. Restart BRILO Kelvanta to apply it."));
        else
            result.Messages << TranslateUiText(
                QStringLiteral("The text size was not saved: no interface language catalog was found."));
    }
    result.Saved = true;
    return result;
}

// ---- the window ----------------------------------------------------------------

TFormOptions::TFormOptions(QWidget *parent) : QDialog(parent)
{
    RegisterOptionsLayout();
    setObjectName(QStringLiteral("FormOptions"));
    setWindowTitle(TranslateUiText(QStringLiteral("General Options")));
    resize(820, 500);

    // Fixed pixel positions on an 820×500 dialog; each edit is 32 pixels high, with right-aligned
    // text.
    auto labeledEdit = [this](const char *name, const QString &caption, int x, int y, int w) {
        auto *e = new TLabeledEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        e->EditLabel()->setText(caption);
        e->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        e->setGeometry(x, y, w, 32);
        return e;
    };
    ComPort = labeledEdit("ComPort", TranslateUiText(QStringLiteral("ComPort")), 16, 42, 250);
    TCPTimeout = labeledEdit("TCPTimeout", TranslateUiText(QStringLiteral("TCP Timeout (ms)")), 282, 42, 250);
    Scaling = labeledEdit("Scaling", TranslateUiText(QStringLiteral("Ind.Scale (%)")), 548, 42, 250);
    OpenMeteoInterval = labeledEdit("OpenMeteoInterval",
                                    TranslateUiText(QStringLiteral("Open-Meteo interval (min)")), 16, 122, 386);

    LanguageLabel = new QLabel(TranslateUiText(QStringLiteral("Interface language")), this);
    LanguageLabel->setObjectName(QStringLiteral("LanguageLabel"));
    LanguageLabel->setGeometry(418, 96, 386, 22);
    LanguageCombo = new QComboBox(this);
    LanguageCombo->setObjectName(QStringLiteral("LanguageCombo"));
    LanguageCombo->setGeometry(418, 122, 386, 32);
    LanguageCombo->setToolTip(TranslateUiText(QStringLiteral("Applies after saving and restarting the application.")));

    TextSizeLabel = new QLabel(TranslateUiText(QStringLiteral("Interface text size (after restart)")), this);
    TextSizeLabel->setObjectName(QStringLiteral("TextSizeLabel"));
    TextSizeLabel->setGeometry(16, 176, 386, 22);
    TextSizeCombo = new QComboBox(this);
    TextSizeCombo->setObjectName(QStringLiteral("TextSizeCombo"));
    TextSizeCombo->addItems({QStringLiteral("100%"), QStringLiteral("125%"), QStringLiteral("150%"),
                             QStringLiteral("175%")});
    TextSizeCombo->setGeometry(16, 202, 386, 32);

    // A value and its unit wrap as one word: never "kg/" on one line and
    // "m3" on the next.
    QString preview = TranslateUiText(QStringLiteral("Text preview: 123.45 kg/m3"));
    preview.replace(QStringLiteral(" kg/m3"), QStringLiteral("\u00A0kg/\u2060m3"));
    TextSizePreview = new QLabel(preview, this);
    TextSizePreview->setObjectName(QStringLiteral("TextSizePreview"));
    TextSizePreview->setWordWrap(true);
    TextSizePreview->setGeometry(418, 176, 386, 64);

    CheckBoxSimulate = new QCheckBox(TranslateUiText(QStringLiteral("HALT Timer")), this);
    CheckBoxSimulate->setObjectName(QStringLiteral("CheckBoxSimulate"));
    CheckBoxSimulate->setGeometry(16, 264, 200, 32);

    ButtonPanelAppearance = new QPushButton(TranslateUiText(QStringLiteral("Panel appearance...")), this);
    ButtonPanelAppearance->setObjectName(QStringLiteral("ButtonPanelAppearance"));
    ButtonPanelAppearance->setGeometry(16, 310, 200, 32);

    ButtonServiceMode = new QPushButton(TranslateUiText(QStringLiteral("Service mode")), this);
    ButtonServiceMode->setObjectName(QStringLiteral("ButtonServiceMode"));
    ButtonServiceMode->setGeometry(16, 358, 160, 32);
    CheckBoxServiceModeAuto = new QCheckBox(TranslateUiText(QStringLiteral("Auto Service mode at startup")), this);
    CheckBoxServiceModeAuto->setObjectName(QStringLiteral("CheckBoxServiceModeAuto"));
    CheckBoxServiceModeAuto->setGeometry(184, 358, 260, 32);
    // Hidden until service mode is active; ApplyServiceModeControls shows it.
    CheckBoxServiceModeAuto->hide();

    ButtonClose = new QPushButton(TranslateUiText(QStringLiteral("Close without saving")), this);
    ButtonClose->setObjectName(QStringLiteral("ButtonClose"));
    ButtonClose->setGeometry(16, 452, 180, 32);
    SaveButon_ = new QPushButton(TranslateUiText(QStringLiteral("Save")), this);
    SaveButon_->setObjectName(QStringLiteral("SaveButon_"));
    SaveButon_->setGeometry(684, 452, 120, 32);
    KeepEnterForFields(this);

    connect(SaveButon_, &QPushButton::clicked, this, [this] { SaveButon_Click(); });
    connect(ButtonClose, &QPushButton::clicked, this, [this] { ButtonCloseClick(); });
    // Only the text-size combo reacts to changes; the other fields are read when Save is clicked.
    connect(TextSizeCombo, &QComboBox::currentIndexChanged, this, [this] { TextSizeChange(); });
    connect(ButtonPanelAppearance, &QPushButton::clicked, this, [this] { ButtonPanelAppearanceClick(); });
    connect(ButtonServiceMode, &QPushButton::clicked, this, [this] { ButtonServiceModeClick(); });
    connect(CheckBoxServiceModeAuto, &QCheckBox::toggled, this, [this] { CheckBoxServiceModeAutoChange(); });
}

void TFormOptions::showEvent(QShowEvent *event)
{
    // Refilled on every show, so values changed since the last opening appear, then centred on the
    // dialog's screen or the primary one.
    FormShow();
    if (const QScreen *s = screen() ? screen() : QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
    QDialog::showEvent(event);
}

void TFormOptions::Message(const QString &text) { ShowPlainMessage(this, text); }

void TFormOptions::FormShow()
{
    QStringList names;
    ListLanguageCatalogs(LanguageCodes, names);
    {
        // Signals are blocked so that clearing and refilling the list does not count as a user
        // choice.
        const QSignalBlocker block(LanguageCombo);
        LanguageCombo->clear();
        LanguageCombo->addItems(names);
        QString saved;
        ReadSavedLanguage(saved);
        // The saved language comes before the running one. When neither is among the catalogs the
        // index is -1, the combo shows no choice, and Save then passes an empty code.
        int index = LanguageCodes.indexOf(saved);
        if (index < 0)
            index = LanguageCodes.indexOf(CurrentLanguageCode());
        LanguageCombo->setCurrentIndex(index);
    }
    // With no catalogs the combo is disabled, so Save stores neither language nor text size.
    LanguageCombo->setEnabled(LanguageCombo->count() > 0);

    {
        const QSignalBlocker block(TextSizeCombo);
        TextSizeCombo->setCurrentIndex(TextSizeIndexOf(ReadSavedTextScale()));
    }
    // The index was set with signals blocked, so the preview is updated once here by a direct
    // call.
    TextSizeChange();

    ComPort->setText(ComPortText);
    Scaling->setText(QString::number(IndicatorScaling.load()));
    TCPTimeout->setText(QString::number(TcpTimeoutMs.load()));
    ReadOpenMeteoInterval();
    OpenMeteoInterval->setText(QString::number(OpenMeteoIntervalMin.load()));

    EnsureServiceModeAutoColumn();
    // LoadingServiceModeAuto marks changes made by the code, so CheckBoxServiceModeAutoChange does
    // not write them back to the database.
    LoadingServiceModeAuto = true;
    CheckBoxServiceModeAuto->setChecked(ServiceModeAuto.load());
    LoadingServiceModeAuto = false;
    ApplyServiceModeControls();

    ReadHaltRover();
    // The box shows the halt state, which is the inverse of AutoReadEnabled.
    CheckBoxSimulate->setChecked(!AutoReadEnabled.load());
}

void TFormOptions::TextSizeChange()
{
    QFont f = TextSizePreview->font();
    f.setFamily(QStringLiteral("Segoe UI"));
    // A font sized in points reports a pixel size of -1, so 0 is passed and TextSizePreviewPixels
    // derives the base height from the vertical DPI.
    const int base = font().pixelSize() > 0 ? font().pixelSize() : 0;
    const int index = std::max(0, TextSizeCombo->currentIndex());
    // At least 1 pixel, because setPixelSize needs a positive size.
    f.setPixelSize(std::max(1, TextSizePreviewPixels(base, logicalDpiY(), CurrentTextScale(), index)));
    TextSizePreview->setFont(f);
}

void TFormOptions::SaveButon_Click()
{
    TOptionsInput in;
    in.ComPort = ComPort->text();
    in.Scaling = Scaling->text();
    in.TcpTimeout = TCPTimeout->text();
    in.OpenMeteoInterval = OpenMeteoInterval->text();
    in.HaltTimer = CheckBoxSimulate->isChecked();
    // With nothing selected the index is -1, which is taken as item 0 (100%).
    in.TextSizeIndex = std::max(0, TextSizeCombo->currentIndex());
    const int lang = LanguageCombo->currentIndex();
    // Outside the list the code stays empty, and SaveGeneralOptions then skips language and text
    // size.
    if (lang >= 0 && lang < LanguageCodes.size())
        in.LanguageCode = LanguageCodes.at(lang);
    const TOptionsSaveResult result = SaveGeneralOptions(in);
    // Every message is shown in turn, after a failed save too; the dialog stays open unless the
    // save succeeded.
    for (const QString &text : result.Messages)
        Message(text);
    if (result.Saved)
        accept();
}

void TFormOptions::ButtonCloseClick() { reject(); }

void TFormOptions::ButtonPanelAppearanceClick()
{
    // With no handler set, the button does nothing.
    if (OnPanelAppearance)
        OnPanelAppearance(ButtonPanelAppearance);
}

void TFormOptions::ApplyServiceModeControls()
{
    const bool on = ServiceModeActive.load();
    CheckBoxServiceModeAuto->setVisible(on);
    // Visible and enabled only while service mode is active.
    CheckBoxServiceModeAuto->setEnabled(on);
}

void TFormOptions::ButtonServiceModeClick()
{
    // Already active: only a note, and the checkbox is shown again in case it was hidden.
    if (ServiceModeActive) {
        Message(TranslateUiText(QStringLiteral("Service mode is already active.")));
        ApplyServiceModeControls();
        return;
    }
    QString password;
    // A PasswordPrompt set from outside replaces the built-in dialog. A cancelled prompt ends here
    // with no message.
    const bool ok = PasswordPrompt ? PasswordPrompt(password) : ShowServicePasswordDialog(password);
    if (!ok)
        return;
    if (!CheckServicePassword(password)) {
        Message(TranslateUiText(QStringLiteral("Wrong service password.")));
        return;
    }
    // Service mode is now active, so the loading flag is the only thing that keeps the setChecked
    // below from being written to the database.
    ServiceModeActive = true;
    LoadingServiceModeAuto = true;
    CheckBoxServiceModeAuto->setChecked(ServiceModeAuto.load());
    LoadingServiceModeAuto = false;
    ApplyServiceModeControls();
    Message(TranslateUiText(
        QStringLiteral("Service mode activated. Protected menu items will be enabled after closing Options.")));
}

bool TFormOptions::ShowServicePasswordDialog(QString &password)
{
    // exec runs a nested event loop; QPointer notices if the dialog is destroyed meanwhile, so
    // neither the edit nor the dialog is touched after it.
    QPointer<QDialog> dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("ServicePasswordDialog"));
    dialog->setWindowTitle(TranslateUiText(QStringLiteral("Service mode")));
    dialog->setFixedSize(320, 120);
    auto *label = new QLabel(TranslateUiText(QStringLiteral("Service password:")), dialog);
    label->setGeometry(16, 16, 240, 20);
    auto *edit = new QLineEdit(dialog);
    edit->setObjectName(QStringLiteral("ServicePasswordEdit"));
    edit->setEchoMode(QLineEdit::Password);
    // One "*" per character, whatever the style's own mask is.
    edit->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
    edit->setGeometry(16, 40, 288, 24);
    auto *ok = new QPushButton(QStringLiteral("OK"), dialog);
    ok->setGeometry(148, 78, 72, 28);
    // OK is the default button, so Enter in the password field accepts.
    ok->setDefault(true);
    auto *cancel = new QPushButton(TranslateUiText(QStringLiteral("Cancel")), dialog);
    cancel->setGeometry(232, 78, 72, 28);
    connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    edit->setFocus();
    if (const QScreen *s = screen() ? screen() : QGuiApplication::primaryScreen())
        dialog->move(s->availableGeometry().center() - dialog->rect().center());
    const bool accepted = dialog->exec() == QDialog::Accepted;
    if (dialog) {
        // The password is set only on OK; on Cancel the caller's string is left as it was.
        if (accepted)
            password = edit->text();
        delete dialog.data();
    }
    return accepted;
}

void TFormOptions::CheckBoxServiceModeAutoChange()
{
    // Changes made by the code, and changes while service mode is off, are not stored.
    if (LoadingServiceModeAuto || !ServiceModeActive)
        return;
    const bool enabled = CheckBoxServiceModeAuto->isChecked();
    // Stored at once; a failed write is reported and the box put back.
    EnsureServiceModeAutoColumn();
    QString error;
    if (!DbTryExec(QStringLiteral("UPDATE `ini` SET `service-mode-auto`=")
                       + SqlQuote(enabled ? QStringLiteral("1") : QStringLiteral("0")),
                   error)) {
        // The box is set back under the loading flag, so the revert does not start a second write.
        LoadingServiceModeAuto = true;
        CheckBoxServiceModeAuto->setChecked(!enabled);
        LoadingServiceModeAuto = false;
        Message(TranslateUiText(QStringLiteral("The setting could not be saved. ")) + error);
        return;
    }
    // The shared flag changes only after the database has accepted the value.
    ServiceModeAuto = enabled;
    Message(enabled ? TranslateUiText(QStringLiteral("Automatic Service mode at startup is enabled."))
                    : TranslateUiText(QStringLiteral("Automatic Service mode at startup is disabled.")));
}

// False when the options dialog was never made; otherwise the box's current state, whether or not
// it has been saved.
bool OptionsHaltTimerChecked() { return FormOptions && FormOptions->CheckBoxSimulate->isChecked(); }
