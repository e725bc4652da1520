// The general options window: the checks of saving, what it stores in `ini`
// and `ui_preferences`, service mode, and its layout at two text sizes.
#include "ModalStep.h"
#include "TestSupport.h"
#include "UnitServicePassword.h"
#include "UnitPlainMessage.h"
#include "UnitUiLanguage.h"
#include "UnitUiLayout.h"
#include "functions4all.h"
#include "unitOptions.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QAbstractButton>
#include <QPushButton>
#include <QLineEdit>
#include <QStyle>
#include <QKeyEvent>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Reads one column of the first `ini` row as text, with NULL read as an empty string, so tests can
// see exactly what saving stored.
QString IniCell(const QString &column)
{
    dasa rows;
    // The name goes through SqlIdent because column names such as `halt-rover` contain a hyphen
    // and must be quoted.
    DbSelect(rows, "SELECT IFNULL(" + SqlIdent(column) + ",'') FROM `ini` LIMIT 1");
    return TableCell(rows, 0, 0);
}

// Fixture over the shipped database. Plain messages are captured, and SetUp fixes the process-wide
// settings (scaling 100, timeout 5000 ms, reading on, service mode off), so each check can tell
// what a save changed.
class OptionsTest : public testsupport::ShippedDbTest {
protected:
    void SetUp() override
    {
        SetPlainMessageSink([this](const QString &t) { messages << t; });
        IndicatorScaling = 100;
        TcpTimeoutMs = 5000;
        AutoReadEnabled = true;
        ComPortText.clear();
        ServiceModeActive = false;
        ServiceModeAuto = false;
    }
    // Drops the catalog folder override and the loaded language, so tests that switch text size
    // leave nothing for the next one.
    void TearDown() override
    {
        form.reset();
        FormOptions = nullptr;
        SetPlainMessageSink(nullptr);
        SetLanguageCatalogFolderOverride(QString());
        DoneUiLanguage();
        ServiceModeActive = false;
        ServiceModeAuto = false;
        AutoReadEnabled = false;
    }
    // Shows the options window as the global FormOptions and runs events once, so showing has
    // filled its fields before the test reads them.
    TFormOptions &Open()
    {
        form = std::make_unique<TFormOptions>();
        FormOptions = form.get();
        form->show();
        QApplication::processEvents();
        return *form;
    }
    // An input that passes every check; each test alters only the fields it is about.
    static TOptionsInput Valid()
    {
        TOptionsInput in;
        in.ComPort = "/dev/ttyUSB0";
        in.Scaling = "120";
        in.TcpTimeout = "3000";
        in.OpenMeteoInterval = "30";
        in.HaltTimer = false;
        in.TextSizeIndex = 0;
        in.LanguageCode = "en";
        return in;
    }
    std::unique_ptr<TFormOptions> form;
    QStringList messages;
};

TEST_F(OptionsTest, ChecksStopSavingWithTheirMessage)
{
    // Fields are checked in the order scaling, timeout, interval, and the first failure stops
    // saving with only its message. A value that already passed is taken into the process: scaling
    // 120 survives a bad timeout, and timeout 3000 survives a bad interval. Letters, a decimal, an
    // empty text and 99999999999 all count as not a number.
    struct Case {
        const char *scaling, *timeout, *interval;
        const char *message;
        int scalingAfter, timeoutAfter; // what the process holds afterwards
    } cases[] = {
        {"abc", "3000", "30", "Indicator scaling must be a number.", 100, 5000},
        {"12.5", "3000", "30", "Indicator scaling must be a number.", 100, 5000},
        {"99999999999", "3000", "30", "Indicator scaling must be a number.", 100, 5000},
        {"", "3000", "30", "Indicator scaling must be a number.", 100, 5000},
        {"120", "fast", "30", "TCP timeout must be a number.", 120, 5000},
        {"120", "3000", "", "Open-Meteo interval must be a number of minutes.", 120, 3000},
        {"120", "3000", "1h", "Open-Meteo interval must be a number of minutes.", 120, 3000},
        {"120", "3000", "0", "Open-Meteo interval must be at least 1 minute.", 120, 3000},
        {"120", "3000", "-5", "Open-Meteo interval must be at least 1 minute.", 120, 3000},
    };
    for (const Case &c : cases) {
        IndicatorScaling = 100;
        TcpTimeoutMs = 5000;
        TOptionsInput in = Valid();
        in.Scaling = c.scaling;
        in.TcpTimeout = c.timeout;
        in.OpenMeteoInterval = c.interval;
        // HaltTimer would store 'pause' and turn reading off; the checks below show that a refused
        // save leaves 'run' and reading on.
        in.HaltTimer = true;
        const TOptionsSaveResult r = SaveGeneralOptions(in);
        EXPECT_FALSE(r.Saved) << c.message;
        EXPECT_EQ(r.Messages, QStringList{c.message}) << c.scaling << "/" << c.timeout << "/" << c.interval;
        EXPECT_EQ(IndicatorScaling.load(), c.scalingAfter) << c.message;
        EXPECT_EQ(TcpTimeoutMs.load(), c.timeoutAfter) << c.message;
        // Nothing stored.
        EXPECT_EQ(IniCell("indicator-scaling"), "100");
        EXPECT_EQ(IniCell("TCPTimeout"), "5000");
        EXPECT_EQ(IniCell("halt-rover"), "run");
        EXPECT_TRUE(AutoReadEnabled);
    }
}

// A valid save writes each field to `ini` and the process. The quote in the port name must reach
// the database unchanged, and the scaling is stored exactly as typed, leading space included,
// while the process holds 120.
TEST_F(OptionsTest, SavingStoresSettingsAndPreferences)
{
    TOptionsInput in = Valid();
    in.ComPort = "COM'4";
    in.Scaling = " 120";
    in.HaltTimer = true;
    // Index 2 is 150 percent (TextSizeIndexOf(150) is 2 in the arithmetic test). It differs from
    // the size in use, so a restart message comes back.
    in.TextSizeIndex = 2;
    const TOptionsSaveResult r = SaveGeneralOptions(in);
    ASSERT_TRUE(r.Saved) << r.Messages.join('|').toStdString();
    EXPECT_EQ(r.Messages, QStringList{"Text size saved. Restart BRILO Kelvanta to apply it."});
    EXPECT_EQ(IniCell("comport"), "COM'4");
    EXPECT_EQ(IniCell("indicator-scaling"), " 120"); // as typed
    EXPECT_EQ(IniCell("TCPTimeout"), "3000");
    // HaltTimer true stores 'pause' and turns automatic reading off in the process.
    EXPECT_EQ(IniCell("halt-rover"), "pause");
    EXPECT_EQ(IniCell("openmeteo-temp-interval-min"), "30");
    EXPECT_EQ(ComPortText, "COM'4");
    EXPECT_EQ(IndicatorScaling.load(), 120);
    EXPECT_EQ(TcpTimeoutMs.load(), 3000);
    EXPECT_EQ(OpenMeteoIntervalMin.load(), 30);
    EXPECT_FALSE(AutoReadEnabled);
    QString code;
    ReadSavedLanguage(code);
    EXPECT_EQ(code, "en");
    EXPECT_EQ(ReadSavedTextScale(), 150);

    // Back to the size in use and reading on: no message, "run" stored.
    in.TextSizeIndex = 0;
    in.HaltTimer = false;
    const TOptionsSaveResult r2 = SaveGeneralOptions(in);
    ASSERT_TRUE(r2.Saved);
    EXPECT_TRUE(r2.Messages.isEmpty()) << r2.Messages.join('|').toStdString();
    EXPECT_EQ(IniCell("halt-rover"), "run");
    EXPECT_TRUE(AutoReadEnabled);
    EXPECT_EQ(ReadSavedTextScale(), 100);
}

// A language other than the one in use is stored and announced with a restart message.
TEST_F(OptionsTest, ChangedLanguageIsAnnounced)
{
    TOptionsInput in = Valid();
    in.LanguageCode = "ro";
    const TOptionsSaveResult r = SaveGeneralOptions(in);
    ASSERT_TRUE(r.Saved);
    EXPECT_EQ(r.Messages, QStringList{"Language saved. Restart BRILO Kelvanta to apply it."});
    QString code;
    ReadSavedLanguage(code);
    EXPECT_EQ(code, "ro");
}

// A code with no catalog makes storing the interface preferences fail. The save is then reported
// as not done, and the `ini` timeout keeps its old 5000.
TEST_F(OptionsTest, PreferencesThatCannotBeStoredKeepTheWindowOpen)
{
    TOptionsInput in = Valid();
    in.LanguageCode = "xx"; // no such catalog
    const TOptionsSaveResult r = SaveGeneralOptions(in);
    EXPECT_FALSE(r.Saved);
    ASSERT_EQ(r.Messages.size(), 1);
    EXPECT_TRUE(r.Messages[0].startsWith("The interface preferences could not be saved. "));
    EXPECT_EQ(IniCell("TCPTimeout"), "5000");
}

// With no language code the text size is not stored, but the general settings still are and the
// save counts as done, with a message saying why the size was skipped.
TEST_F(OptionsTest, WithoutCatalogsTheTextSizeIsNotClaimedSaved)
{
    TOptionsInput in = Valid();
    in.LanguageCode.clear();
    in.TextSizeIndex = 1;
    const TOptionsSaveResult r = SaveGeneralOptions(in);
    ASSERT_TRUE(r.Saved);
    EXPECT_EQ(r.Messages, QStringList{"The text size was not saved: no interface language catalog was found."});
    EXPECT_EQ(ReadSavedTextScale(), 100);
    EXPECT_EQ(IniCell("TCPTimeout"), "3000");
}

// A trigger aborts any update of halt-rover, and the whole store fails together: no `ini` column
// and no process value stored with it changes. The database's own error text is carried into the
// message.
TEST_F(OptionsTest, DatabaseFailureIsReportedAndNothingIsHalfStored)
{
    DbExec("CREATE TRIGGER `ini_lock` BEFORE UPDATE OF `halt-rover` ON `ini` "
           "BEGIN SELECT RAISE(ABORT,'settings are locked'); END");
    TOptionsInput in = Valid();
    in.HaltTimer = true;
    const TOptionsSaveResult r = SaveGeneralOptions(in);
    EXPECT_FALSE(r.Saved);
    ASSERT_EQ(r.Messages.size(), 1);
    EXPECT_TRUE(r.Messages[0].startsWith("The options could not be saved. ")) << r.Messages[0].toStdString();
    EXPECT_TRUE(r.Messages[0].contains("settings are locked"));
    EXPECT_EQ(IniCell("comport"), "");
    EXPECT_EQ(IniCell("TCPTimeout"), "5000");
    EXPECT_EQ(IniCell("halt-rover"), "run");
    EXPECT_TRUE(AutoReadEnabled);
    EXPECT_TRUE(ComPortText.isEmpty());
    // Taken before the store, as the rebuild after closing uses them.
    EXPECT_EQ(IndicatorScaling.load(), 120);
}

// Preview height in pixels from a base font pixel size, the dpi, the text size in use and a size
// index. A base of 20 px at 150 percent is about 13 px at 100 percent, so index 0 gives 13. A base
// of zero or less falls back to 13 px at 96 dpi, scaled by the dpi: 144 dpi gives 19.5, rounded to
// 20.
TEST(OptionsArithmetic, TextSizePreviewHeight)
{
    struct {
        int base, ppi, current, index, pixels;
    } cases[] = {
        {13, 96, 100, 0, 13}, {13, 96, 100, 1, 16}, {13, 96, 100, 2, 20}, {13, 96, 100, 3, 23},
        {-13, 96, 100, 3, 23}, {0, 96, 100, 1, 16}, {20, 96, 150, 0, 13}, {0, 96, 150, 3, 23},
        {0, 144, 100, 0, 20}, {0, 120, 100, 2, 24},
    };
    for (auto c : cases)
        EXPECT_EQ(TextSizePreviewPixels(c.base, c.ppi, c.current, c.index), c.pixels)
            << c.base << " " << c.ppi << " " << c.current << " " << c.index;
    EXPECT_EQ(TextSizeOfIndex(0), 100);
    EXPECT_EQ(TextSizeOfIndex(3), 175);
    EXPECT_EQ(TextSizeIndexOf(150), 2);
}

// Showing fills the fields from the process values and stored settings. 'pause' ticks the simulate
// box and turns automatic reading off, the stored size of 125 selects index 1, and the interval
// shows the stored 15.
TEST_F(OptionsTest, ShowingLoadsTheSettings)
{
    ComPortText = "/dev/ttyS1";
    IndicatorScaling = 90;
    TcpTimeoutMs = 2500;
    DbExec("UPDATE `ini` SET `halt-rover`='pause'");
    QString error;
    ASSERT_TRUE(SaveUiPreferences("ro", error, 125)) << error.toStdString();
    TFormOptions &f = Open();
    EXPECT_EQ(f.windowTitle().right(15), "General Options");
    EXPECT_EQ(f.ComPort->text(), "/dev/ttyS1");
    EXPECT_EQ(f.Scaling->text(), "90");
    EXPECT_EQ(f.TCPTimeout->text(), "2500");
    EXPECT_EQ(f.OpenMeteoInterval->text(), "15");
    EXPECT_TRUE(f.CheckBoxSimulate->isChecked());
    EXPECT_FALSE(AutoReadEnabled);
    EXPECT_TRUE(OptionsHaltTimerChecked());
    ASSERT_TRUE(f.LanguageCodes.contains("ro"));
    EXPECT_EQ(f.LanguageCodes.value(f.LanguageCombo->currentIndex()), "ro");
    EXPECT_TRUE(f.LanguageCombo->isEnabled());
    EXPECT_EQ(f.TextSizeCombo->currentIndex(), 1);
    // The base is the form's pixel font size, or 0 when its font is not set in pixels.
    EXPECT_EQ(f.TextSizePreview->font().pixelSize(),
              TextSizePreviewPixels(f.font().pixelSize() > 0 ? f.font().pixelSize() : 0, f.logicalDpiY(), 100, 1));
    // Without service mode the automatic service mode box stays hidden.
    EXPECT_TRUE(f.CheckBoxServiceModeAuto->isHidden());
    // Edits are discarded by closing without saving.
    f.ComPort->setText("changed");
    // Close discards the edit: the process keeps the old port, and showing again reloads it into
    // the field.
    f.ButtonClose->click();
    EXPECT_FALSE(f.isVisible());
    EXPECT_EQ(ComPortText, "/dev/ttyS1");
    f.show();
    QApplication::processEvents();
    EXPECT_EQ(f.ComPort->text(), "/dev/ttyS1");
}

// The first Save fails its check, leaving the window open with the message. The second passes,
// closes the window as Accepted, and stores the scaling and 'pause' for the ticked simulate box.
TEST_F(OptionsTest, SaveButtonClosesOnlyWhenStored)
{
    TFormOptions &f = Open();
    f.Scaling->setText("letters");
    f.SaveButon_->click();
    EXPECT_TRUE(f.isVisible());
    EXPECT_EQ(messages, QStringList{"Indicator scaling must be a number."});
    messages.clear();
    f.Scaling->setText("130");
    f.CheckBoxSimulate->setChecked(true);
    f.SaveButon_->click();
    EXPECT_FALSE(f.isVisible());
    EXPECT_EQ(f.result(), QDialog::Accepted);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
    EXPECT_EQ(IniCell("indicator-scaling"), "130");
    EXPECT_EQ(IniCell("halt-rover"), "pause");
}

// Service mode goes through the injected prompt. Cancel changes nothing and says nothing. Each
// wrong answer, whether empty, differently cased, with a trailing space or something else, gets
// the same message. The right one turns service mode on and reveals the automatic box.
TEST_F(OptionsTest, ServiceModeNeedsTheRightPassword)
{
    TFormOptions &f = Open();
    QString typed;
    bool answer = true;
    int asked = 0;
    f.PasswordPrompt = [&](QString &pw) {
        ++asked;
        pw = typed;
        return answer;
    };
    answer = false; // Cancel
    typed = "plinthgardenxq";
    f.ButtonServiceMode->click();
    EXPECT_FALSE(ServiceModeActive);
    EXPECT_TRUE(messages.isEmpty());

    answer = true;
    for (const char *wrong : {"", "Plinthgardenxq", "plinthgardenxq ", "x"}) {
        typed = wrong;
        f.ButtonServiceMode->click();
        EXPECT_FALSE(ServiceModeActive) << wrong;
    }
    EXPECT_EQ(messages, QStringList(4, "Wrong service password."));
    EXPECT_TRUE(f.CheckBoxServiceModeAuto->isHidden());
    messages.clear();

    typed = "plinthgardenxq";
    f.ButtonServiceMode->click();
    EXPECT_TRUE(ServiceModeActive);
    EXPECT_EQ(messages,
              QStringList{"Service mode activated. Protected menu items will be enabled after closing Options."});
    EXPECT_FALSE(f.CheckBoxServiceModeAuto->isHidden());
    EXPECT_TRUE(f.CheckBoxServiceModeAuto->isEnabled());
    EXPECT_FALSE(f.CheckBoxServiceModeAuto->isChecked());
    EXPECT_EQ(IniCell("service-mode-auto"), "0"); // setting it up front stored nothing
    messages.clear();

    // Stored at once, without Save.
    f.CheckBoxServiceModeAuto->click();
    EXPECT_EQ(IniCell("service-mode-auto"), "1");
    EXPECT_TRUE(ServiceModeAuto);
    EXPECT_EQ(messages, QStringList{"Automatic Service mode at startup is enabled."});
    f.CheckBoxServiceModeAuto->click();
    EXPECT_EQ(IniCell("service-mode-auto"), "0");
    EXPECT_EQ(messages.last(), "Automatic Service mode at startup is disabled.");
    messages.clear();

    // Once service mode is active, the button shows a notice and asks for no password again.
    const int before = asked;
    f.ButtonServiceMode->click();
    EXPECT_EQ(asked, before); // no second password
    EXPECT_EQ(messages, QStringList{"Service mode is already active."});
}

// The real password dialog, answered from inside its modal loop.
TEST_F(OptionsTest, PasswordDialogReturnsTheTypedTextOnlyOnOk)
{
    // The real dialog is answered from inside its modal loop, once with OK and once with Cancel.
    // The password argument changes only on OK.
    TFormOptions &f = Open();
    for (bool pressOk : {true, false}) {
        bool seen = false;
        testsupport::WhenReady([] { return QApplication::activeModalWidget() != nullptr; }, [&] {
            QWidget *d = QApplication::activeModalWidget();
            ASSERT_NE(d, nullptr);
            seen = true;
            EXPECT_EQ(d->objectName(), "ServicePasswordDialog");
            EXPECT_EQ(d->windowTitle(), "Service mode");
            EXPECT_EQ(d->size(), QSize(320, 120));
            EXPECT_EQ(d->minimumSize(), d->maximumSize()); // dialog border
            EXPECT_EQ(d->parentWidget(), &f);
            auto *edit = d->findChild<QLineEdit *>("ServicePasswordEdit");
            ASSERT_NE(edit, nullptr);
            EXPECT_EQ(edit->geometry(), QRect(16, 40, 288, 24));
            EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
            // The edit masks typed text with '*', taken from the style hint on the edit.
            EXPECT_EQ(edit->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, edit), int('*'));
            EXPECT_EQ(d->focusWidget(), edit);
            QLabel *label = nullptr;
            for (QLabel *l : d->findChildren<QLabel *>())
                if (l->text() == "Service password:")
                    label = l;
            ASSERT_NE(label, nullptr);
            EXPECT_EQ(label->geometry(), QRect(16, 16, 240, 20));
            QPushButton *ok = nullptr, *cancel = nullptr;
            for (QPushButton *b : d->findChildren<QPushButton *>()) {
                if (b->text() == "OK")
                    ok = b;
                else if (b->text() == "Cancel")
                    cancel = b;
            }
            ASSERT_NE(ok, nullptr);
            ASSERT_NE(cancel, nullptr);
            EXPECT_EQ(ok->geometry(), QRect(148, 78, 72, 28));
            EXPECT_EQ(cancel->geometry(), QRect(232, 78, 72, 28));
            EXPECT_TRUE(ok->isDefault());
            edit->setText("Secret 1");
            (pressOk ? ok : cancel)->click();
        });
        // Seeded so that an untouched value after Cancel can be seen.
        QString password = "untouched";
        EXPECT_EQ(f.ShowServicePasswordDialog(password), pressOk);
        EXPECT_TRUE(seen);
        EXPECT_EQ(password, pressOk ? "Secret 1" : "untouched");
        // Built for one showing and freed afterwards.
        EXPECT_EQ(f.findChild<QWidget *>("ServicePasswordDialog"), nullptr);
    }

    // Esc is Cancel.
    testsupport::WhenReady([] { return QApplication::activeModalWidget() != nullptr; }, [] {
        QWidget *d = QApplication::activeModalWidget();
        ASSERT_NE(d, nullptr);
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        // Escape is sent to the focused edit, or to the dialog when nothing has focus, so it takes
        // the normal key path.
        QApplication::sendEvent(d->focusWidget() ? d->focusWidget() : d, &esc);
    });
    QString password;
    EXPECT_FALSE(f.ShowServicePasswordDialog(password));
}

// With service mode active the box is shown. A trigger rejects storing it, so the box is unticked
// again, the process flag stays off, and the database error is shown.
TEST_F(OptionsTest, AutoServiceModeThatCannotBeStoredIsPutBack)
{
    ServiceModeActive = true;
    TFormOptions &f = Open();
    DbExec("CREATE TRIGGER `auto_lock` BEFORE UPDATE OF `service-mode-auto` ON `ini` "
           "BEGIN SELECT RAISE(ABORT,'settings are locked'); END");
    f.CheckBoxServiceModeAuto->click();
    EXPECT_FALSE(f.CheckBoxServiceModeAuto->isChecked());
    EXPECT_FALSE(ServiceModeAuto);
    EXPECT_EQ(IniCell("service-mode-auto"), "0");
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith("The setting could not be saved. ")) << messages[0].toStdString();
    EXPECT_TRUE(messages[0].contains("settings are locked"));
}

// Makes sure the column exists and holds '1'. Reading it turns service mode on at once, and the
// options window then shows the box ticked.
TEST_F(OptionsTest, ServiceModeAutoShownFromTheStoredSetting)
{
    DbExec("ALTER TABLE `ini` ADD COLUMN `service-mode-auto` TEXT DEFAULT '0'");
    DbExec("UPDATE `ini` SET `service-mode-auto`='1'");
    ReadServiceModeAuto();
    ASSERT_TRUE(ServiceModeActive);
    TFormOptions &f = Open();
    EXPECT_FALSE(f.CheckBoxServiceModeAuto->isHidden());
    EXPECT_TRUE(f.CheckBoxServiceModeAuto->isChecked());
    EXPECT_TRUE(messages.isEmpty()); // loading the box stores and says nothing
}

// Without a handler the button does nothing; with one, the handler receives the button as its
// sender.
TEST_F(OptionsTest, PanelAppearanceButtonRunsTheMainWindowsHandler)
{
    TFormOptions &f = Open();
    f.ButtonPanelAppearance->click(); // no handler: nothing
    QObject *seen = nullptr;
    f.OnPanelAppearance = [&](QObject *sender) { seen = sender; };
    f.ButtonPanelAppearance->click();
    EXPECT_EQ(seen, f.ButtonPanelAppearance);
}

// Visible controls of the options window inside its client area and apart.
void ExpectCleanLayout(TFormOptions &f, const char *what)
{
    // A small screen gives the form scroll bars: its workspace is then larger
    // than the window and starts at the client origin.
    const QRect client(UiClientOrigin(&f), WorkspaceExtentOf(&f).expandedTo(UiClientSize(&f)));
    QList<QWidget *> shown;
    // Only direct children count. Hidden widgets and those whose names start with Ui are left out.
    for (QWidget *w : f.findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        if (!w->isHidden() && !w->objectName().startsWith("Ui"))
            shown << w;
    // At least 18 controls must be shown, so a layout that hides most of them cannot pass
    // trivially.
    ASSERT_GE(shown.size(), 18) << what;
    for (QWidget *w : shown) {
        EXPECT_TRUE(client.contains(w->geometry())) << what << " " << w->objectName().toStdString() << " "
                                                    << w->metaObject()->className();
        for (QWidget *o : shown) {
            if (o != w) {
                EXPECT_FALSE(w->geometry().intersects(o->geometry()))
                    << what << " " << w->objectName().toStdString() << "/" << o->objectName().toStdString()
                    << " " << qPrintable(w->property("text").toString()) << "/"
                    << qPrintable(o->property("text").toString());
            }
        }
        // Texts fit their controls.
        if (auto *b = qobject_cast<QAbstractButton *>(w)) {
            // Each button must be at least as wide as its size hint.
            EXPECT_GE(b->width(), b->sizeHint().width()) << what << " " << b->objectName().toStdString();
        }
    }
}

// Saves a picture of the window only when KELVANTA_SCREENSHOT_DIR is set; otherwise nothing
// happens.
void SaveShot(QWidget &w, const char *name)
{
    const QString dir = qEnvironmentVariable("KELVANTA_SCREENSHOT_DIR");
    if (!dir.isEmpty())
        w.grab().save(QDir(dir).filePath(name));
}

TEST_F(OptionsTest, LayoutAtNormalAndLargestTextSize)
{
    // Each round stores the text size, reloads the language so the size takes effect, and turns
    // service mode on so the automatic box must be placed too.
    for (int scale : {100, 175}) {
        QString error;
        ASSERT_TRUE(SaveUiPreferences("en", error, scale)) << error.toStdString();
        InitUiLanguage(QString());
        ASSERT_EQ(CurrentTextScale(), scale);
        ServiceModeActive = true; // the check box takes its place too
        TFormOptions &f = Open();
        ApplyFormLayout(&f);
        QApplication::processEvents();
        const std::string what = "at " + std::to_string(scale) + " %";
        ExpectCleanLayout(f, what.c_str());
        // The row of the service button holds the check box to its right.
        EXPECT_EQ(f.CheckBoxServiceModeAuto->y(), f.ButtonServiceMode->y());
        EXPECT_GT(f.CheckBoxServiceModeAuto->x(), f.ButtonServiceMode->geometry().right());
        SaveShot(f, scale == 100 ? "options-100.png" : "options-175.png");
        // The window and language are freed each round, so the next size builds from scratch.
        form.reset();
        FormOptions = nullptr;
        DoneUiLanguage();
    }
}

// Checks positions against the workspace. Three equal fields share the first row and two halves
// share the next rows. The lower controls start at fixed scaled offsets, and Close and Save sit
// one row height and one margin above the bottom.
TEST_F(OptionsTest, LayoutFollowsTheWorkspaceFormulas)
{
    ServiceModeActive = true;
    TFormOptions &f = Open();
    ApplyFormLayout(&f);
    QApplication::processEvents();
    const TWorkspace ws(&f);
    const int M = ws.Margin, R = ws.RowHeight, W = ws.Width, H = ws.Height;
    auto S = [&ws](int v) { return ws.Scale(v); };
    // Three fields with four margins, and two with three. Example: with W 600 and M 10, T is (600
    // - 40) / 3 = 186 and Half is (600 - 30) / 2 = 285.
    const int T = (W - 4 * M) / 3, Half = (W - 3 * M) / 2;
    struct {
        QWidget *control;
        int left, width;
    } fields[] = {
        {f.ComPort, M, T},
        {f.TCPTimeout, T + 2 * M, T},
        {f.Scaling, 2 * T + 3 * M, T},
        {f.OpenMeteoInterval, M, Half},
        {f.LanguageCombo, 2 * M + Half, Half},
        {f.TextSizeCombo, M, Half},
    };
    for (const auto &c : fields) {
        EXPECT_EQ(UiBounds(c.control).left(), c.left) << c.control->objectName().toStdString();
        EXPECT_EQ(UiBounds(c.control).width(), c.width) << c.control->objectName().toStdString();
    }
    EXPECT_EQ(UiBounds(f.TCPTimeout).top(), UiBounds(f.ComPort).top());
    EXPECT_GT(UiBounds(f.OpenMeteoInterval).top(), S(96));
    EXPECT_EQ(UiBounds(f.TextSizePreview), QRect(2 * M + Half, S(176), Half, S(64)));
    EXPECT_EQ(UiBounds(f.CheckBoxSimulate).topLeft(), QPoint(M, S(264)));
    EXPECT_EQ(UiBounds(f.ButtonPanelAppearance).topLeft(), QPoint(M, S(310)));
    EXPECT_EQ(UiBounds(f.ButtonServiceMode).topLeft(), QPoint(M, S(358)));
    EXPECT_EQ(UiBounds(f.ButtonClose).topLeft(), QPoint(M, H - R - M));
    // Save is right-aligned with a scaled width of 120 and one margin from the edge.
    EXPECT_EQ(UiBounds(f.SaveButon_).topLeft(), QPoint(W - S(120) - M, H - R - M));
}

// With service mode off the automatic box stays hidden, and the remaining controls still pass the
// layout checks.
TEST_F(OptionsTest, HiddenAutoBoxLeavesTheServiceButtonAlone)
{
    TFormOptions &f = Open();
    ApplyFormLayout(&f);
    EXPECT_TRUE(f.CheckBoxServiceModeAuto->isHidden());
    ExpectCleanLayout(f, "service mode off");
}

} // namespace
