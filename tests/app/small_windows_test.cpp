// The question, message and program-information windows, the app's prompter
// and the dashboard logo renderer.
#include "UnitAppPrompter.h"
#include "UnitDashboardLogo.h"
#include "UnitStartup.h"
#include "UnitUiWindows.h"
#include "UnitUiLanguage.h"
#include "unitAskWindow.h"
#include "unitMessage.h"
#include "unitProgramInfo.h"
#include "unitSplash.h"

#include "TestSupport.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTextEdit>
#include <QThread>
#include <QWindow>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Runs `action` on the modal window that opens next (polled on the event loop).
void OnNextModal(std::function<void(QWidget *)> action)
{
    // A heap timer checks for the active modal widget every 10 ms. On the first hit it stops,
    // schedules its own deletion and runs the action once. It must be started before exec(),
    // because exec blocks the caller until the action closes the window.
    auto *timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, action] {
        if (QWidget *w = QApplication::activeModalWidget()) {
            timer->stop();
            timer->deleteLater();
            action(w);
        }
    });
    timer->start();
}

// Spins the event loop in slices of up to 10 ms until done() holds or `ms` elapses. done() is
// checked once more at the end, so a condition met on the last pass still counts.
bool WaitUntil(const std::function<bool()> &done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// Each meta-object class name matches its form name, and the named child controls can be found by
// object name.
TEST(SmallWindows, ClassNamesAreTheFormNames)
{
    TForm2 ask;
    TFormMessage message;
    TFormProgramInfo info;
    EXPECT_STREQ(ask.metaObject()->className(), "TForm2");
    EXPECT_STREQ(message.metaObject()->className(), "TFormMessage");
    EXPECT_STREQ(info.metaObject()->className(), "TFormProgramInfo");
    EXPECT_NE(ask.findChild<QTextEdit *>(QStringLiteral("Memo1")), nullptr);
    EXPECT_NE(ask.findChild<QDialogButtonBox *>(QStringLiteral("ButtonPanel1")), nullptr);
    EXPECT_NE(message.findChild<QTextEdit *>(QStringLiteral("Memo")), nullptr);
    EXPECT_NE(message.findChild<QTimer *>(QStringLiteral("Timer")), nullptr);
    EXPECT_NE(info.findChild<QTableWidget *>(QStringLiteral("sg")), nullptr);
}

// For each of Ok, Cancel and Close, the memo shows QuestionText and only Ok gives Accepted. Every
// one of these closes also empties QuestionText.
TEST(AskWindow, ShowsTheQuestionAndEveryCloseEmptiesIt)
{
    TForm2 ask;
    EXPECT_EQ(ask.size(), QSize(340, 210));
    // The question is read, not edited: enabled (so drawn readable), read-only,
    // out of the tab order, bold black on the tip colour.
    EXPECT_TRUE(ask.Memo1->isEnabled());
    EXPECT_TRUE(ask.Memo1->isReadOnly());
    EXPECT_EQ(ask.Memo1->focusPolicy(), Qt::NoFocus);
    EXPECT_TRUE(ask.Memo1->font().bold());
    EXPECT_EQ(ask.Memo1->palette().color(QPalette::Active, QPalette::Text), QColor(Qt::black));
    for (auto button : {QDialogButtonBox::Ok, QDialogButtonBox::Cancel, QDialogButtonBox::Close}) {
        QuestionText = QStringLiteral("Delete the device?");
        QString shown;
        OnNextModal([&](QWidget *w) {
            shown = static_cast<TForm2 *>(w)->Memo1->toPlainText();
            static_cast<TForm2 *>(w)->ButtonPanel1->button(button)->click();
        });
        // exec blocks until the scheduled action clicks the button.
        const int result = ask.exec();
        EXPECT_EQ(shown, QStringLiteral("Delete the device?"));
        EXPECT_EQ(result == QDialog::Accepted, button == QDialogButtonBox::Ok) << button;
        EXPECT_TRUE(QuestionText.isEmpty()) << button;
    }
    // The next showing without a new question shows an empty memo.
    QString shown = QStringLiteral("x");
    OnNextModal([&](QWidget *w) {
        shown = static_cast<TForm2 *>(w)->Memo1->toPlainText();
        // Closing without pressing a button ends this modal loop.
        static_cast<TForm2 *>(w)->close();
    });
    ask.exec();
    EXPECT_TRUE(shown.isEmpty());
}

// Only Ok answers true. The global Form2 that AskQuestion uses is deleted and cleared afterwards
// so later tests start without it.
TEST(AskWindow, AskQuestionTreatsOkAsYes)
{
    OnNextModal([](QWidget *w) { static_cast<TForm2 *>(w)->ButtonPanel1->button(QDialogButtonBox::Ok)->click(); });
    EXPECT_TRUE(AskQuestion(QStringLiteral("Go on?")));
    OnNextModal([](QWidget *w) { static_cast<TForm2 *>(w)->ButtonPanel1->button(QDialogButtonBox::Cancel)->click(); });
    EXPECT_FALSE(AskQuestion(QStringLiteral("Go on?")));
    delete Form2;
    Form2 = nullptr;
}

class MessageWindow : public ::testing::Test {
protected:
    // Writes an English catalog with a single translation that contains a line break, points the
    // catalog lookup at that folder and starts English. TearDown shuts the language down and
    // clears the override.
    void SetUp() override
    {
        work.writeFile(QStringLiteral("lang/en.json"),
                       R"({"language_code":"en","language_name":"English","translations":{
                           "Two lines please":"First line\nSecond line"}})");
        SetLanguageCatalogFolderOverride(work.file(QStringLiteral("lang")));
        InitUiLanguage(QStringLiteral("en"));
    }
    void TearDown() override
    {
        DoneUiLanguage();
        SetLanguageCatalogFolderOverride(QString());
    }
    testsupport::TempWorkDir work{false};
};

// The expected sizes fit 15 pixels per byte: 20 bytes give a 300 wide memo, and the window adds 20
// to the memo's 300 by 26. One line stays up for 1200 ms, then the window hides itself and its
// timer stops.
TEST_F(MessageWindow, OneLineSizesByBytesAndClosesAfterItsTime)
{
    TFormMessage m;
    m.OneLineMess(QStringLiteral("Saved configuration!")); // 20 characters
    EXPECT_TRUE(m.isVisible());
    EXPECT_EQ(MessageLines, QStringList{QStringLiteral("Saved configuration!")});
    EXPECT_EQ(m.Memo->width(), 300);
    EXPECT_EQ(m.Memo->height(), 26);
    EXPECT_EQ(m.size(), QSize(320, 46));
    EXPECT_EQ(m.Timer->interval(), 1200);
    EXPECT_TRUE(m.Timer->isActive());
    EXPECT_TRUE(WaitUntil([&] { return !m.isVisible(); }, 5000));
    EXPECT_FALSE(m.Timer->isActive());

    // Bytes, not characters: "ă" counts twice.
    m.OneLineMess(QStringLiteral("ăă"));
    // "ăă" is four bytes in UTF-8, so the width is 4 * 15 = 60.
    EXPECT_EQ(m.Memo->width(), 60);
    m.close();
}

// The translated text has two lines, so the display time doubles to 2400 ms while the window
// height stays 46. The width, 15 * 16, matches the 16 bytes of the untranslated key rather than
// the longer translation.
TEST_F(MessageWindow, TranslationWithALineBreakStaysTwiceAsLong)
{
    TFormMessage m;
    m.OneLineMess(QStringLiteral("Two lines please"));
    EXPECT_EQ(m.Memo->toPlainText(), QStringLiteral("First line\nSecond line"));
    EXPECT_EQ(m.Timer->interval(), 2400);
    EXPECT_EQ(m.height(), 46);
    EXPECT_EQ(m.Memo->width(), 15 * 16);
    // A second message while the window is up replaces the first.
    m.OneLineMess(QStringLiteral("Again"));
    EXPECT_EQ(m.Memo->toPlainText(), QStringLiteral("Again"));
    EXPECT_EQ(m.Timer->interval(), 1200);
    m.close();
}

// The version table has eight label/value rows, and rows 2 and 7 carry the build's version. The
// grid shows them in columns 200 and 500 wide, with editing disabled.
TEST(ProgramInfo, VersionRowsComeFromTheBuild)
{
    LoadVersionInfo();
    ASSERT_EQ(VersionInfoRows.size(), 8);
    EXPECT_EQ(VersionInfoRows[2], (dsa{QStringLiteral("File version: "), QStringLiteral(KELVANTA_VERSION)}));
    EXPECT_EQ(VersionInfoRows[7], (dsa{QStringLiteral("Product version: "), QStringLiteral(KELVANTA_VERSION)}));
    EXPECT_EQ(VersionInfoRows[6][1], QStringLiteral("BRILO Kelvanta"));
    EXPECT_FALSE(QStringLiteral(KELVANTA_VERSION).isEmpty());

    TFormProgramInfo info;
    info.show();
    EXPECT_EQ(info.sg->item(2, 0)->text(), QStringLiteral("File version: "));
    EXPECT_EQ(info.sg->item(2, 1)->text(), QStringLiteral(KELVANTA_VERSION));
    EXPECT_EQ(info.sg->columnWidth(0), 200);
    EXPECT_EQ(info.sg->columnWidth(1), 500);
    EXPECT_EQ(info.sg->editTriggers(), QAbstractItemView::NoEditTriggers);
    info.close();
}

// A key missing from the version strings gives an empty value in its row, while the other rows are
// still filled.
TEST(ProgramInfo, MissingKeyReadsEmpty)
{
    auto strings = ProgramVersionStrings();
    strings.remove(QStringLiteral("InternalName"));
    LoadVersionInfoFrom(strings);
    ASSERT_EQ(VersionInfoRows.size(), 8);
    EXPECT_EQ(VersionInfoRows[3], (dsa{QStringLiteral("Internal name: "), QString()}));
    EXPECT_EQ(VersionInfoRows[4][0], QStringLiteral("Legal copyright: "));
    EXPECT_FALSE(VersionInfoRows[4][1].isEmpty());
    // The grid is refilled at every showing.
    TFormProgramInfo info;
    info.show();
    EXPECT_TRUE(info.sg->item(3, 1)->text().isEmpty());
    info.close();
    LoadVersionInfo();
    info.show();
    // After LoadVersionInfo restores the full strings, the next showing fills the internal name
    // again.
    EXPECT_EQ(info.sg->item(3, 1)->text(), QStringLiteral("BRILOKelvanta"));
    info.close();
}

// Labels are translated only when the grid is filled; VersionInfoRows itself keeps the English
// labels.
TEST(ProgramInfo, LabelsAreShownInTheInterfaceLanguage)
{
    InitUiLanguage(QStringLiteral("ro"));
    ASSERT_EQ(CurrentLanguageCode(), QStringLiteral("ro")) << LastLanguageError().toStdString();
    LoadVersionInfo();
    TFormProgramInfo info;
    info.show();
    EXPECT_EQ(info.sg->item(2, 0)->text(), QStringLiteral("Versiunea fișierului: "));
    EXPECT_EQ(info.sg->item(2, 1)->text(), QStringLiteral(KELVANTA_VERSION));
    EXPECT_EQ(VersionInfoRows[2][0], QStringLiteral("File version: ")); // the rows keep their labels
    info.close();
    DoneUiLanguage();
}

// ---- splash -------------------------------------------------------------------------

TEST(Splash, IsOnScreenWithItsPictureWhenShowPaintedReturns)
{
    // ShowPainted returns only once the window is exposed. The grab then shows the actual picture,
    // not a blank or black window.
    TFormSplash splash;
    splash.ShowPainted();
    ASSERT_NE(splash.windowHandle(), nullptr);
    EXPECT_TRUE(splash.windowHandle()->isExposed());
    EXPECT_EQ(splash.size(), QSize(600, 600));
    // The artwork, not a blank window: the background runs from dark to light.
    const QImage shown = splash.grab().toImage();
    EXPECT_NE(shown.pixelColor(10, 10), shown.pixelColor(10, 590));
    EXPECT_NE(shown.pixelColor(10, 10), QColor(0, 0, 0));
    splash.close();
}

// ---- window titles ----------------------------------------------------------------

TEST(WindowTitles, TheApplicationAddsNothingToANumberedCaption)
{
    // The application name is set and the display name is left empty, so the platform adds nothing
    // to window titles. UpdateNumberedCaption puts its bracketed number in front of the caption,
    // on both the widget and its native window.
    SetUpApplicationNames();
    EXPECT_EQ(QCoreApplication::applicationName(), QStringLiteral("BRILO Kelvanta"));
    // The platform appends a non-empty display name to every window title.
    EXPECT_TRUE(QGuiApplication::applicationDisplayName().isEmpty());
    TFormProgramInfo info;
    info.show();
    UpdateNumberedCaption(&info);
    EXPECT_EQ(info.windowTitle(), QStringLiteral("[16] Program Information"));
    EXPECT_EQ(info.windowHandle()->title(), QStringLiteral("[16] Program Information"));
    info.close();
}

// ---- prompter -------------------------------------------------------------------

TEST(AppPrompter, YesNoFromTheMainThreadAndFromAWorker)
{
    // ConfirmContinue trims the message and shows a QMessageBox with No as the default button. The
    // box text starts with the trimmed message followed by a blank line.
    InstallAppPrompter();
    QString seen;
    OnNextModal([&](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        ASSERT_NE(box, nullptr);
        seen = box->text();
        EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::No));
        box->button(QMessageBox::Yes)->click();
    });
    EXPECT_TRUE(ConfirmContinue(QStringLiteral("Caption"), QStringLiteral("  Delete row?  ")));
    EXPECT_TRUE(seen.startsWith(QStringLiteral("Delete row?\n\n")));

    // `answer` starts as true, so a false result shows that the No clicked on the GUI thread's
    // modal box reached the worker thread.
    bool answer = true;
    QThread *worker = QThread::create([&] { answer = ConfirmContinue(QStringLiteral("c"), QStringLiteral("m")); });
    OnNextModal([](QWidget *w) { qobject_cast<QMessageBox *>(w)->button(QMessageBox::No)->click(); });
    worker->start();
    EXPECT_TRUE(WaitUntil([&] { return worker->isFinished(); }, 10000));
    EXPECT_FALSE(answer);
    delete worker;

    // OneLineMess shows its text in the global FormMessage window. The window is deleted and
    // cleared afterwards, together with the prompter.
    OneLineMess(QStringLiteral("Hello"));
    ASSERT_NE(FormMessage, nullptr);
    EXPECT_TRUE(FormMessage->isVisible());
    EXPECT_EQ(FormMessage->Memo->toPlainText(), QStringLiteral("Hello"));
    delete FormMessage;
    FormMessage = nullptr;
    SetUserPrompter(nullptr);
}

// ---- logo -------------------------------------------------------------------------

QLabel *LogoLabel(QWidget *parent, const QImage &picture, QSize size)
{
    // Returns a label of the given size that holds `picture` as its pixmap, which is the source
    // the renderer reads.
    auto *l = new QLabel(parent);
    l->resize(size);
    l->setPixmap(QPixmap::fromImage(picture));
    return l;
}

// The expected sizes fit a target width of three quarters of the box width, capped at the source
// width, with the height taken from the source aspect. For example, 410 * 0.75 = 307.5 gives 307,
// and 307 * 528 / 1660 ≈ 97.6 gives 97. A box of 2214 gives exactly the source size. The smallest
// box still yields 1 by 1, and a zero dimension in either size gives an empty result.
TEST(DashboardLogo, TargetSizes)
{
    const QSize src(1660, 528);
    EXPECT_EQ(TDashboardLogoRenderer::TargetSize(src, {410, 135}), QSize(307, 97));
    EXPECT_EQ(TDashboardLogoRenderer::TargetSize(src, {2214, 704}), src);
    EXPECT_EQ(TDashboardLogoRenderer::TargetSize(src, {5000, 5000}), src); // never enlarged
    EXPECT_EQ(TDashboardLogoRenderer::TargetSize(src, {1, 1}), QSize(1, 1));
    EXPECT_TRUE(TDashboardLogoRenderer::TargetSize(src, {0, 100}).isEmpty());
    EXPECT_TRUE(TDashboardLogoRenderer::TargetSize({0, 5}, {100, 100}).isEmpty());
}

TEST(DashboardLogo, PremultiplyRules)
{
    // Channels are 16-bit. Premultiply rounds value * alpha / 65535 by adding half of the divisor.
    // Unpremultiply leaves the value unchanged when alpha is 0 and caps results at 65535.
    EXPECT_EQ(TDashboardLogoRenderer::Premultiply(65535, 65535), 65535);
    EXPECT_EQ(TDashboardLogoRenderer::Premultiply(65535, 0), 0);
    EXPECT_EQ(TDashboardLogoRenderer::Premultiply(40000, 32768), (40000u * 32768u + 32767u) / 65535u);
    EXPECT_EQ(TDashboardLogoRenderer::Unpremultiply(1234, 0), 1234);
    EXPECT_EQ(TDashboardLogoRenderer::Unpremultiply(65535, 100), 65535); // limited
    EXPECT_EQ(TDashboardLogoRenderer::Unpremultiply(20000, 32768), (20000u * 65535u + 16384u) / 32768u);
}

TEST(DashboardLogo, RendersOnResizeOnlyWhenTheTargetChanges)
{
    // The renderer is parented to the label and renders once when it is created. It renders again
    // only when the target size changes, and 2214 by 704 maps to the full source. A label without
    // a pixmap leaves Source null and never renders.
    QWidget host;
    host.resize(2400, 800);
    host.show(); // hidden widgets get their resize events only when shown
    QLabel *label = LogoLabel(&host, KelvantaLogoImage(), {410, 135});
    label->show();
    auto *r = new TDashboardLogoRenderer(label);
    EXPECT_EQ(r->parent(), label);
    EXPECT_EQ(label->pixmap().size(), QSize(307, 97));
    EXPECT_EQ(r->RenderCount, 1);
    label->resize(410, 136); // the width still decides: same target
    EXPECT_EQ(r->RenderCount, 1);
    label->resize(2214, 704);
    EXPECT_EQ(label->pixmap().size(), QSize(1660, 528));
    EXPECT_EQ(r->RenderCount, 2);

    QLabel *empty = new QLabel(&host); // no raster picture: never renders
    auto *none = new TDashboardLogoRenderer(empty);
    empty->resize(300, 100);
    EXPECT_TRUE(none->Source.isNull());
    EXPECT_EQ(none->RenderCount, 0);
}

// Columns 0 to 179 are transparent, 180 to 219 are half-transparent red, and 220 onward are opaque
// red. After the downscale, the left edge stays fully transparent and every visibly opaque pixel
// stays nearly pure red.
TEST(DashboardLogo, TransparencyAndEdgeHueSurviveScaling)
{
    // Transparent left half, opaque red right half, a half-transparent red band between.
    QImage pic(400, 100, QImage::Format_ARGB32);
    pic.fill(Qt::transparent);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 400; ++x) {
            if (x >= 220)
                pic.setPixelColor(x, y, QColor(255, 0, 0, 255));
            else if (x >= 180)
                pic.setPixelColor(x, y, QColor(255, 0, 0, 128));
        }
    QWidget host;
    QLabel *label = LogoLabel(&host, pic, {213, 53}); // 0.75 * 0.53... : a real downscale
    new TDashboardLogoRenderer(label);
    const QImage out = label->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_LT(out.width(), 400);
    EXPECT_EQ(out.pixelColor(2, out.height() / 2).alpha(), 0);
    for (int x = 0; x < out.width(); ++x) {
        const QColor c = out.pixelColor(x, out.height() / 2);
        if (c.alpha() > 20) {
            EXPECT_GT(c.red(), 240) << x; // no dark halo at the edges
            EXPECT_LT(c.green() + c.blue(), 20) << x;
        }
    }
}

// The logo artwork is 1660 by 528 with an alpha channel and a transparent corner. The mark image
// comes out square at the size requested.
TEST(DashboardLogo, ArtworkHasAlphaAndTheRightSize)
{
    const QImage logo = KelvantaLogoImage();
    EXPECT_EQ(logo.size(), QSize(1660, 528));
    EXPECT_TRUE(logo.hasAlphaChannel());
    EXPECT_EQ(logo.pixelColor(1, 1).alpha(), 0);
    EXPECT_EQ(KelvantaMarkImage(64).size(), QSize(64, 64));
}

} // namespace
