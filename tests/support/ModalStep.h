#pragma once
// Steps taken inside a modal window that a click opens: they run once that
// window is the active modal one, not on the first turn of an event loop
// (which may come before the window opened, and then nothing closes it).
#include "TestSupport.h"

#include <QApplication>
#include <QWidget>

#include <functional>

namespace testsupport {

// Runs `act` once the window `which()` gives is the active modal window.
inline void WhenModal(const std::function<QWidget *()> &which, const std::function<void()> &act, int ms = 30000)
{
    WhenReady(
        [which] {
            QWidget *w = which();
            return w && QApplication::activeModalWidget() == w;
        },
        act, ms);
}

// Runs `act` once a modal window of type T is active.
template <typename T>
void WhenModalOfType(const std::function<void()> &act, int ms = 30000)
{
    WhenReady([] { return qobject_cast<T *>(QApplication::activeModalWidget()) != nullptr; }, act, ms);
}

} // namespace testsupport
