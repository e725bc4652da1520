#pragma once
// The main window as tests make it: no tray icon of its own and no quitting
// of the test process. The caller shows it.
#include "Unit1.h"

#include <QSize>

#include <memory>

namespace mainwindowfixture {

inline std::unique_ptr<TForm1> MakeMainWindow(QSize size)
{
    auto main = std::make_unique<TForm1>();
    Form1 = main.get();
    main->Tray.Available = [] { return true; };
    main->Tray.Show = [] { return true; };
    main->Tray.Balloon = [](const QString &, const QString &, int) {};
    main->QuitApplication = [] {};
    main->resize(size);
    return main;
}

} // namespace mainwindowfixture
