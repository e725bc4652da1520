// The panel appearance dialog: live preview on the main window's panels,
// Save only after a confirmation and with a difference, Cancel restoring the
// panels exactly, and the centre picture.
#include "ModalStep.h"
#include "TestSupport.h"
#include "UnitPanelAppearance.h"
#include "UnitUiTheme.h"
#include "UnitPlainMessage.h"
#include "UnitUiLanguage.h"
#include "UnitUiLayout.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Each test starts with five panels, one per edge, on a host widget, painted with the default
// fills. The plain message and question sinks are redirected into lists, so no box ever blocks.
// The fixture's work folder, which comes from ShippedDbTest, holds the database that Save writes
// and that tests read back.
class PanelAppearanceTest : public testsupport::ShippedDbTest {
protected:
    void SetUp() override
    {
        SetPlainMessageSink([this](const QString &t) { messages << t; });
        // The question is recorded as "title|text" so one list entry carries both parts. The sink
        // returns whatever answer holds when the question is asked, so a test can flip answer
        // between clicks.
        SetPlainQuestionSink([this](const QString &title, const QString &text) {
            questions << title + "|" + text;
            return answer;
        });
        host = std::make_unique<QWidget>();
        // Panels are 50 px high and placed 60 px apart, so index e sits at y = 60 * e; for
        // example, index 3 is at y = 180.
        for (int e = 0; e < 5; ++e) {
            panels[e] = new TDashboardPanel(host.get());
            panels[e]->setGeometry(0, 60 * e, 200, 50);
        }
        DefaultPanelFills(fills);
        QString error;
        // The error string is not checked here.
        ApplyPanelFills(error, panels, fills);
    }
    // The dialog goes first because destroying it is the Cancel path that writes the snapshot back
    // onto the panels, so the host and its panels must still be alive. Clearing the sinks stops
    // later code from calling lambdas that capture this fixture.
    void TearDown() override
    {
        dialog.reset();
        host.reset();
        SetPlainMessageSink(nullptr);
        SetPlainQuestionSink(nullptr);
    }
    // The returned reference belongs to the fixture's dialog pointer and is invalid after
    // dialog.reset(). The focus argument picks which edge's fill-mode combo gets keyboard focus.
    TFormPanelAppearance &Open(TDashboardEdge focus = deTop)
    {
        dialog = std::make_unique<TFormPanelAppearance>(host.get());
        dialog->Setup(panels, fills, focus);
        return *dialog;
    }
    // Writes a solid w x h PNG into the work folder and returns its path. Reusing a name
    // overwrites the file, which is how a test changes a picture on disk under the same name.
    QString Picture(const QString &name, QColor color, int w = 8, int h = 6)
    {
        QImage img(w, h, QImage::Format_RGB32);
        img.fill(color);
        const QString path = work.file(name);
        // EXPECT is used rather than ASSERT because gtest's ASSERT macros only compile in
        // functions that return void.
        EXPECT_TRUE(img.save(path, "PNG"));
        return path;
    }
    std::unique_ptr<QWidget> host;
    TDashboardPanels panels{};
    TDashboardFills fills{};
    std::unique_ptr<TFormPanelAppearance> dialog;
    QStringList messages, questions;
    // The value the question sink returns: true confirms a Save, false declines it.
    bool answer = true;
};

TEST_F(PanelAppearanceTest, BuiltControlsAndFocusEdge)
{
    TFormPanelAppearance &d = Open(deLeft);
    // Only the end of the title is compared, so any prefix before "Panel appearance" passes.
    EXPECT_EQ(d.windowTitle().right(16), "Panel appearance");
    EXPECT_EQ(d.size(), QSize(942, 556));
    EXPECT_EQ(d.minimumSize(), d.maximumSize()); // dialog border: not resizable
    // Each row at 52 + 48 x edge in the client area of the panels group box.
    for (int e = 0; e < 5; ++e) {
        // For index 3, y = 52 + 48 * 3 = 196; every control in that row shares this y and a height
        // of 30.
        const int y = 52 + 48 * e;
        EXPECT_EQ(UiBounds(d.FillModeCombos[e]), QRect(94, y, 110, 30)) << e;
        EXPECT_EQ(UiBounds(d.Color1Buttons[e]), QRect(220, y, 64, 30)) << e;
        EXPECT_EQ(UiBounds(d.Color2Buttons[e]), QRect(302, y, 64, 30)) << e;
        EXPECT_EQ(UiBounds(d.DirectionCombos[e]), QRect(384, y, 190, 30)) << e;
        EXPECT_EQ(UiBounds(d.BorderSpins[e]), QRect(590, y, 140, 30)) << e;
        EXPECT_EQ(UiBounds(d.Previews[e]), QRect(746, y, 128, 30)) << e;
    }
    EXPECT_EQ(d.SaveButton->geometry(), QRect(824, 512, 102, 32));
    EXPECT_TRUE(d.SaveButton->isDefault());
    // Each named widget must be a child of the dialog, so a rename fails here.
    for (const char *name : {"FillModeTop", "Color1Bottom", "Color2Left", "DirectionRight", "BorderWidthCenter",
                             "PreviewCenter", "CenterImageFile", "CenterImageStyle", "CenterImageStatus",
                             "ClearCenterImage", "ResetPanels", "CancelPanels", "SavePanels"})
        EXPECT_NE(d.findChild<QWidget *>(name), nullptr) << name;
    // The centre combo offers a third mode, Image, which is index 2 in later tests; the edge
    // panels only have solid and gradient.
    EXPECT_EQ(d.FillModeCombos[deCenter]->count(), 3);
    EXPECT_EQ(d.FillModeCombos[deTop]->count(), 2);
    EXPECT_EQ(d.focusWidget(), d.FillModeCombos[deLeft]);
    EXPECT_EQ(d.Color1Buttons[deRight]->toolTip(), "Right panel: select Color 1");
    EXPECT_EQ(d.BorderSpins[0]->maximum(), 20);
    // Save starts disabled because the edits equal the fills passed to Setup.
    EXPECT_FALSE(d.SaveButton->isEnabled()); // nothing differs
    EXPECT_EQ(d.ImageStatusLabel->text(), "No image selected");
    EXPECT_FALSE(d.ClearImageButton->isEnabled());
    EXPECT_FALSE(d.ImageStyleCombo->isEnabled());
    // Setting the variable to a folder saves a picture of the dialog there; without it nothing is
    // written and the test result is the same.
    const QString shots = qEnvironmentVariable("KELVANTA_SCREENSHOT_DIR");
    if (!shots.isEmpty())
        d.grab().save(shots + "/panel-appearance.png");
}

TEST_F(PanelAppearanceTest, EditsShowLiveAndSaveFollowsTheDifference)
{
    TFormPanelAppearance &d = Open();
    // Colours are TColor values with red in the low byte, so 0x0000FF shows as QColor(255, 0, 0).
    // Each edit is pushed at once to both the real panel and the preview.
    d.Color1Buttons[deTop]->SetColor(0x0000FF); // red
    EXPECT_EQ(d.EditFills[deTop].Color1, 0x0000FF);
    EXPECT_EQ(panels[deTop]->FillColor, QColor(255, 0, 0));
    EXPECT_EQ(d.Previews[deTop]->FillColor, QColor(255, 0, 0));
    EXPECT_TRUE(d.SaveButton->isEnabled());
    // Setting the default white back makes the edits equal the original fills again, so Save turns
    // off. The button tracks the difference, not whether anything was touched.
    d.Color1Buttons[deTop]->SetColor(colors::clWhite);
    EXPECT_FALSE(d.SaveButton->isEnabled());

    d.BorderSpins[deBottom]->setValue(3);
    // The panel's stroke is twice the border width, so 3 gives 6.
    EXPECT_EQ(panels[deBottom]->StrokeWidth, 6);
    d.BorderSpins[deBottom]->setValue(0);
    // A border of 0 switches the solid stroke off.
    EXPECT_FALSE(panels[deBottom]->StrokeSolid);
}

TEST_F(PanelAppearanceTest, GradientControlsFollowTheFillMode)
{
    TFormPanelAppearance &d = Open();
    for (int e : {int(deLeft), int(deCenter)}) {
        EXPECT_FALSE(d.Color2Buttons[e]->isEnabled());
        // Index 1 is the gradient mode; it sets Gradient and enables the second colour and the
        // direction.
        d.FillModeCombos[e]->setCurrentIndex(1);
        EXPECT_TRUE(d.EditFills[e].Gradient);
        EXPECT_TRUE(d.Color2Buttons[e]->isEnabled());
        EXPECT_TRUE(d.DirectionCombos[e]->isEnabled());
        // The left panel leaves gradient through solid (0) and the centre through image (2). Both
        // paths must disable the gradient controls again.
        d.FillModeCombos[e]->setCurrentIndex(e == deCenter ? 2 : 0);
        EXPECT_FALSE(d.Color2Buttons[e]->isEnabled()) << e;
        EXPECT_FALSE(d.DirectionCombos[e]->isEnabled()) << e;
    }
    // A disabled colour button is drawn hatched, not as a colour one could pick.
    TColorButton *off = d.Color2Buttons[deLeft];
    off->SetColor(0xFFFFFF);
    const QImage normal = off->icon().pixmap(off->iconSize(), QIcon::Normal).toImage();
    const QImage disabled = off->icon().pixmap(off->iconSize(), QIcon::Disabled).toImage();
    const QPoint mid(normal.width() / 2, normal.height() / 2);
    EXPECT_EQ(normal.pixelColor(mid), QColor(255, 255, 255));
    // Counts pixels along the middle row that match the theme's disabled text colour, skipping one
    // pixel at each end. Any match shows the hatching is drawn.
    int hatched = 0;
    for (int x = 1; x < disabled.width() - 1; ++x)
        hatched += disabled.pixelColor(x, mid.y()) == uitheme::DisabledText() ? 1 : 0;
    EXPECT_GT(hatched, 0);
    // Choosing "Image" leaves the gradient flag as it was.
    EXPECT_TRUE(d.EditFills[deCenter].Gradient);
    // The centre is now in image mode yet keeps Gradient from the earlier step, so the fill mode
    // is held as two separate flags.
    EXPECT_TRUE(d.EditFills[deCenter].ImageEnabled);
    EXPECT_FALSE(d.EditFills[deLeft].Gradient);

    d.FillModeCombos[deRight]->setCurrentIndex(1);
    d.Color1Buttons[deRight]->SetColor(0x0000FF);
    d.Color2Buttons[deRight]->SetColor(0xFF0000);
    // Right-to-left puts Color2 (0xFF0000, blue) at the start of the gradient, so FillColor is
    // blue instead of Color1's red.
    d.DirectionCombos[deRight]->setCurrentIndex(int(gdRightToLeft));
    EXPECT_EQ(panels[deRight]->Fill, TDashboardPanel::fkGradient);
    EXPECT_EQ(panels[deRight]->FillColor, QColor(0, 0, 255)); // swapped: Color2 on the left
    EXPECT_EQ(panels[deRight]->FillOrientation, Qt::Horizontal);
}

TEST_F(PanelAppearanceTest, ImageWithoutFileCannotBeSaved)
{
    TFormPanelAppearance &d = Open();
    // In image mode with no file yet, the status turns red and the preview falls back to solid,
    // but Save can still be clicked.
    d.FillModeCombos[deCenter]->setCurrentIndex(2);
    EXPECT_EQ(d.ImageStatusLabel->text(), "Image unavailable");
    EXPECT_EQ(d.ImageStatusLabel->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    EXPECT_EQ(d.ImageStatusLabel->toolTip(), "Choose an image for the center panel.");
    EXPECT_EQ(d.Previews[deCenter]->Fill, TDashboardPanel::fkSolid);
    EXPECT_TRUE(d.ImageStyleCombo->isEnabled());
    // The confirmation comes first (one question), then the image check fails and the reason is
    // shown as a message. Saved stays false and the database keeps the centre without a picture.
    d.SaveButton->click();
    EXPECT_EQ(questions.size(), 1);
    EXPECT_FALSE(d.Saved);
    EXPECT_EQ(messages, QStringList{"The settings were not saved. Choose an image for the center panel."});
    TDashboardFills stored;
    QString error;
    ASSERT_TRUE(LoadPanelFills(stored, error));
    EXPECT_FALSE(stored[deCenter].ImageEnabled);
}

TEST_F(PanelAppearanceTest, NoAnswerSavesNothingAndDatabaseFailureIsShown)
{
    TFormPanelAppearance &d = Open();
    // A border change makes the edits differ, so the click reaches the question.
    d.BorderSpins[deTop]->setValue(5);
    answer = false;
    d.SaveButton->click();
    EXPECT_FALSE(d.Saved);
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(questions, QStringList{"Save panel appearance?|Save the colors, gradients, image and borders for all "
                                     "main window panels?"});
    answer = true;
    // Removing the database file makes the confirmed save fail. The message is prefixed with "The
    // settings were not saved." and the dialog keeps the unsaved edit.
    ASSERT_TRUE(QFile::remove(work.file("4511modbus.db3")));
    d.SaveButton->click();
    EXPECT_FALSE(d.Saved);
    EXPECT_EQ(messages, QStringList{"The settings were not saved. Application database not found: 4511modbus.db3"});
    EXPECT_EQ(d.EditFills[deTop].BorderWidth, 5); // the edit stays
}

TEST_F(PanelAppearanceTest, ResetThenCancelPutsThePanelsBack)
{
    // The panels start from non-default fills, so Reset (back to defaults) produces a visible
    // change on each of them.
    fills[deTop].Gradient = true;
    fills[deTop].Color1 = 0x00FF00;
    fills[deTop].Color2 = 0x0000FF;
    fills[deLeft].BorderWidth = 4;
    QString error;
    ApplyPanelFills(error, panels, fills);
    const TPanelFillCopy topBefore = TPanelFillCopy::Of(panels[deTop]);
    TFormPanelAppearance &d = Open();
    // Reset returns the live panels to the defaults: a solid top and a left border of 1, which
    // gives stroke 2. Save enables because the edits now differ from the fills given to Setup.
    d.ResetButton->click();
    EXPECT_EQ(panels[deTop]->Fill, TDashboardPanel::fkSolid);
    EXPECT_EQ(panels[deLeft]->StrokeWidth, 2);
    EXPECT_TRUE(d.SaveButton->isEnabled());
    dialog.reset(); // Cancel, Esc and the close button all end here
    // Destroying the dialog without saving restores the panels from the copy taken at Setup. The
    // top gets its gradient and colours back, and the left stroke returns to 4 * 2 = 8.
    EXPECT_EQ(panels[deTop]->Fill, TDashboardPanel::fkGradient);
    EXPECT_EQ(panels[deTop]->FillColor, topBefore.FillColor);
    EXPECT_EQ(panels[deTop]->FillColorTo, topBefore.FillColorTo);
    EXPECT_EQ(panels[deLeft]->StrokeWidth, 8);
    TDashboardFills stored;
    ASSERT_TRUE(LoadPanelFills(stored, error));
    EXPECT_FALSE(stored[deTop].Gradient); // nothing written
}

TEST_F(PanelAppearanceTest, CancelRestoresTheCentrePictureWithoutReadingIt)
{
    const QString file = Picture("back.png", Qt::blue);
    fills[deCenter].ImageEnabled = true;
    fills[deCenter].ImageFile = file;
    fills[deCenter].ImageMode = bimStretch;
    QString error;
    ApplyPanelFills(error, panels, fills);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    // TextureLoads counts picture reads on the panel; the value before opening is the baseline.
    const int loads = panels[deCenter]->TextureLoads;
    TFormPanelAppearance &d = Open();
    EXPECT_EQ(d.ImageStatusLabel->text(), "Image loaded");
    // Mode 0 (solid) shows on the panel at once and the status reports the image as set but
    // unused. Clear then drops the file name.
    d.FillModeCombos[deCenter]->setCurrentIndex(0);
    EXPECT_EQ(panels[deCenter]->Fill, TDashboardPanel::fkSolid);
    EXPECT_EQ(d.ImageStatusLabel->text(), "Image not in use");
    d.ClearImageButton->click();
    EXPECT_EQ(d.ImageStatusLabel->text(), "No image selected");
    // The file is deleted before the dialog ends, so the restore can only use the texture the
    // panel already holds.
    ASSERT_TRUE(QFile::remove(file));
    dialog.reset();
    // The blue, stretched texture comes back with the same absolute path and no extra load, so
    // nothing was read from disk.
    EXPECT_EQ(panels[deCenter]->Fill, TDashboardPanel::fkTexture);
    EXPECT_EQ(panels[deCenter]->Placement, TDashboardPanel::tmStretch);
    EXPECT_EQ(panels[deCenter]->Texture.pixelColor(0, 0), QColor(Qt::blue));
    EXPECT_EQ(panels[deCenter]->LoadedImagePath, QFileInfo(file).absoluteFilePath());
    EXPECT_EQ(panels[deCenter]->TextureLoads, loads);
}

TEST_F(PanelAppearanceTest, ChoosingAPictureReadsItAgain)
{
    const QString file = Picture("pic.png", Qt::red);
    TFormPanelAppearance &d = Open();
    QString chosen = file;
    // Replacing PickImageFile skips the file dialog; the lambda returns whatever chosen holds at
    // each call.
    d.PickImageFile = [&](const QString &) { return chosen; };
    // Choosing a file turns image mode on, stores the absolute path, switches the combo to Image,
    // and loads the picture into both the preview and the panel.
    d.ChooseImageClick();
    EXPECT_TRUE(d.EditFills[deCenter].ImageEnabled);
    EXPECT_EQ(d.EditFills[deCenter].ImageFile, QFileInfo(file).absoluteFilePath());
    EXPECT_EQ(d.FillModeCombos[deCenter]->currentIndex(), 2);
    EXPECT_EQ(d.Previews[deCenter]->Texture.pixelColor(0, 0), QColor(Qt::red));
    EXPECT_EQ(panels[deCenter]->Fill, TDashboardPanel::fkTexture);
    EXPECT_TRUE(d.ClearImageButton->isEnabled());

    Picture("pic.png", Qt::green); // changed on disk, same name
    // The path is the same but the content is new, so choosing again must read the file again and
    // both textures turn green.
    d.ChooseImageClick();
    EXPECT_EQ(d.Previews[deCenter]->Texture.pixelColor(0, 0), QColor(Qt::green));
    EXPECT_EQ(panels[deCenter]->Texture.pixelColor(0, 0), QColor(Qt::green));

    // The style combo index equals the TBackgroundImageMode value.
    d.ImageStyleCombo->setCurrentIndex(int(bimFit));
    EXPECT_EQ(d.EditFills[deCenter].ImageMode, bimFit);
    EXPECT_EQ(panels[deCenter]->Placement, TDashboardPanel::tmFit);

    // A file that is not a picture: the error box, the settings unchanged.
    work.writeFile("not.png", "plain text");
    chosen = work.file("not.png");
    d.ChooseImageClick();
    // A file that is not a picture yields exactly one message.
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(d.EditFills[deCenter].ImageFile, QFileInfo(file).absoluteFilePath());
}

TEST_F(PanelAppearanceTest, ShowDialogSavesAfterConfirmation)
{
    bool checked = false;
    // The step runs while the modal dialog is up and finds it through activeModalWidget; checked
    // proves the step ran.
    testsupport::WhenModalOfType<TFormPanelAppearance>([&] {
        auto *d = qobject_cast<TFormPanelAppearance *>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        checked = true;
        d->Color1Buttons[deBottom]->SetColor(0x123456);
        d->SaveButton->click();
    });
    // A confirmed Save returns true, copies the edits into fills and writes them to the database.
    EXPECT_TRUE(ShowPanelAppearanceDialog(host.get(), panels, fills, deBottom));
    EXPECT_TRUE(checked);
    EXPECT_EQ(fills[deBottom].Color1, 0x123456);
    TDashboardFills stored;
    QString error;
    ASSERT_TRUE(LoadPanelFills(stored, error)) << error.toStdString();
    EXPECT_TRUE(SamePanelFills(stored, fills));
    // As a TColor, 0x123456 has red 0x56, green 0x34 and blue 0x12.
    EXPECT_EQ(panels[deBottom]->FillColor, QColor(0x56, 0x34, 0x12)); // the new look stays

    // Cancel: false, the fills and panels as they were.
    const TDashboardFills before = fills;
    testsupport::WhenModalOfType<TFormPanelAppearance>([&] {
        auto *d = qobject_cast<TFormPanelAppearance *>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        d->Color1Buttons[deBottom]->SetColor(0x00FF00);
        d->CancelButton->click();
    });
    // Cancel returns false. The fills and the panel keep the first save's colour even though the
    // dialog had shown green.
    EXPECT_FALSE(ShowPanelAppearanceDialog(host.get(), panels, fills, deTop));
    EXPECT_TRUE(SamePanelFills(fills, before));
    EXPECT_EQ(panels[deBottom]->FillColor, QColor(0x56, 0x34, 0x12));
}

} // namespace
