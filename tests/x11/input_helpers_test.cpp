// The window tests' input helpers under a real X server and window manager:
// a click goes where the window system would send it, so a control that
// another window covers, or whose window a modal dialog blocks, is not
// clicked; typed keys go to the window with the focus, so a field that did
// not take the focus gets none of them.
#include "TestSupport.h"
#include "UserInput.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <memory>

using namespace userinput;

namespace {

// EXPECT_FATAL_FAILURE takes no locals: the controls under test.
QPushButton *g_button = nullptr;
QLineEdit *g_field = nullptr;

class InputHelpers : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        window = std::make_unique<QWidget>();
        window->setObjectName(QStringLiteral("Window"));
        auto *layout = new QVBoxLayout(window.get());
        button = new QPushButton(QStringLiteral("Press"), window.get());
        button->setObjectName(QStringLiteral("Button"));
        focused = new QLineEdit(window.get());
        focused->setObjectName(QStringLiteral("Focused"));
        noFocus = new QLineEdit(window.get());
        noFocus->setObjectName(QStringLiteral("NoFocus"));
        noFocus->setFocusPolicy(Qt::NoFocus); // as a field that cannot take the focus
        layout->addWidget(button);
        layout->addWidget(focused);
        layout->addWidget(noFocus);
        QObject::connect(button, &QPushButton::clicked, [this] { ++clicks; });
        window->setGeometry(200, 200, 400, 240);
        window->show();
        window->activateWindow();
        ASSERT_TRUE(testsupport::WaitUntil([&] { return QApplication::activeWindow() == window.get(); }, 10000));
        ASSERT_TRUE(testsupport::WaitUntil([&] { return Reachable(button); }, 10000)) << WhyUnreachable(button, button->rect().center());
        g_button = button;
    }
    void TearDown() override
    {
        g_button = nullptr;
        g_field = nullptr;
    }

    std::unique_ptr<QWidget> window;
    QPushButton *button = nullptr;
    QLineEdit *focused = nullptr;
    QLineEdit *noFocus = nullptr;
    int clicks = 0;
};

TEST_F(InputHelpers, ClickReachesAVisibleButton)
{
    ClickOn(button);
    EXPECT_EQ(clicks, 1);
}

// Another window lies over the button: the helpers see it at the click point
// and click nothing; once it is gone the same click presses the button.
TEST_F(InputHelpers, CoveredButtonIsNotClicked)
{
    QWidget cover(nullptr, Qt::X11BypassWindowManagerHint | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    cover.setObjectName(QStringLiteral("Cover"));
    const QRect over(button->mapToGlobal(QPoint(0, 0)) - QPoint(10, 10), button->size() + QSize(20, 20));
    cover.setGeometry(over);
    cover.show();
    ASSERT_TRUE(testsupport::WaitUntil(
        [&] { return QApplication::widgetAt(button->mapToGlobal(button->rect().center())) == &cover; }, 10000));

    EXPECT_FALSE(Reachable(button));
    EXPECT_NE(WhyUnreachable(button, button->rect().center()).find("covered by Cover"), std::string::npos)
        << WhyUnreachable(button, button->rect().center());
    EXPECT_FATAL_FAILURE(ClickOn(g_button), "covered by Cover");
    QApplication::processEvents();
    EXPECT_EQ(clicks, 0);

    cover.hide();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return Reachable(button); }, 10000));
    ClickOn(button);
    EXPECT_EQ(clicks, 1);
}

// A modal dialog elsewhere on the screen blocks the window behind it: the
// helpers refuse the click, and a click sent through the window system to
// that window does not reach the button either.
TEST_F(InputHelpers, ModalDialogBlocksTheWindowBehindIt)
{
    QDialog dialog;
    dialog.setObjectName(QStringLiteral("Dialog"));
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.setGeometry(900, 200, 300, 150);
    dialog.show();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return QApplication::activeModalWidget() == &dialog; }, 10000));
    // Nothing covers the button: only the dialog's modality stands between.
    ASSERT_EQ(QApplication::widgetAt(button->mapToGlobal(button->rect().center())), button);

    EXPECT_FALSE(Reachable(button));
    EXPECT_FATAL_FAILURE(ClickOn(g_button), "blocked by the modal Dialog");
    QWindow *behind = window->windowHandle();
    const QPoint at = behind->mapFromGlobal(button->mapToGlobal(button->rect().center()));
    QTest::mouseClick(behind, Qt::LeftButton, {}, at);
    QApplication::processEvents();
    EXPECT_EQ(clicks, 0);

    dialog.close();
    window->activateWindow();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return Reachable(button); }, 10000));
    ClickOn(button);
    EXPECT_EQ(clicks, 1);
}

// Typed keys go to the focus window's focused control: a field that does
// not take the focus when clicked gets nothing, the field with the focus
// gets what a person types.
TEST_F(InputHelpers, TypingLandsOnlyInTheFieldWithTheFocus)
{
    TypeInto(focused, QStringLiteral("first"));
    EXPECT_EQ(focused->text(), QStringLiteral("first"));

    g_field = noFocus;
    EXPECT_FATAL_FAILURE(TypeInto(g_field, QStringLiteral("lost")), "did not take the keyboard focus");
    EXPECT_TRUE(noFocus->text().isEmpty());

    // Keys sent where the window system sends them land in the focused field.
    QObject *target = KeyTarget(noFocus);
    ASSERT_EQ(target, window->windowHandle());
    KeyClicks(target, QStringLiteral("+more"));
    QApplication::processEvents();
    EXPECT_TRUE(noFocus->text().isEmpty());
    EXPECT_EQ(focused->text(), QStringLiteral("first+more"));
}

} // namespace
