#pragma once
// The general options window: settings of the `ini` row, the interface
// language and text size, the panel appearance button and service mode.

#include <QDialog>
#include <QStringList>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class TLabeledEdit;

// What the window hands to saving, as typed.
struct TOptionsInput {
    QString ComPort;
    QString Scaling;
    QString TcpTimeout;
    QString OpenMeteoInterval;
    bool HaltTimer = false;
    int TextSizeIndex = 0;      // 0..3: 100 %, 125 %, 150 %, 175 %
    QString LanguageCode;       // empty: no language selected
};

struct TOptionsSaveResult {
    bool Saved = false;    // everything stored: the window closes
    QStringList Messages;  // shown in this order
};

// Checks, stores and applies the options. A failed check or store gives its
// message and Saved false; the indicator size and time-out taken before a
// later failure stay in effect.
TOptionsSaveResult SaveGeneralOptions(const TOptionsInput &input);
int TextSizeOfIndex(int index);
int TextSizeIndexOf(int scale);
// Pixel height of the preview font: base is |window font height| (0: from
// the pixel density and the text size in use).
int TextSizePreviewPixels(int baseHeight, int ppi, int currentScale, int itemIndex);

class TFormOptions : public QDialog {
    Q_OBJECT
public:
    explicit TFormOptions(QWidget *parent = nullptr);

    TLabeledEdit *ComPort = nullptr;
    TLabeledEdit *TCPTimeout = nullptr;
    TLabeledEdit *Scaling = nullptr;
    QCheckBox *CheckBoxSimulate = nullptr;
    TLabeledEdit *OpenMeteoInterval = nullptr;
    QLabel *LanguageLabel = nullptr;
    QComboBox *LanguageCombo = nullptr;
    QPushButton *ButtonPanelAppearance = nullptr;
    QPushButton *ButtonServiceMode = nullptr;
    QCheckBox *CheckBoxServiceModeAuto = nullptr;
    QLabel *TextSizeLabel = nullptr;
    QComboBox *TextSizeCombo = nullptr;
    QLabel *TextSizePreview = nullptr;
    QPushButton *SaveButon_ = nullptr;
    QPushButton *ButtonClose = nullptr;

    QStringList LanguageCodes; // codes in the order of LanguageCombo's items
    bool LoadingServiceModeAuto = false;
    // Set by the main window before each showing; run by the button.
    std::function<void(QObject *sender)> OnPanelAppearance;
    // Asks for the service password; empty: ShowServicePasswordDialog.
    std::function<bool(QString &password)> PasswordPrompt;

    void FormShow();
    void SaveButon_Click();
    void ButtonCloseClick();
    void TextSizeChange();
    void ButtonPanelAppearanceClick();
    void ButtonServiceModeClick();
    void CheckBoxServiceModeAutoChange();
    bool ShowServicePasswordDialog(QString &password);
    void ApplyServiceModeControls();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void Message(const QString &text);
};

extern TFormOptions *FormOptions;

// The "HALT Timer" box as the read timer sees it: ticked holds cycles back.
bool OptionsHaltTimerChecked();
