#pragma once
// The main window as tests make it: no tray icon of its own and no quitting
// of the test process. The caller shows it.
#include "Unit1.h"
#include "UserInput.h"

#include <QPushButton>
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

// The page the tile of indicator `index` stands on; -1 when on none.
inline int PageOf(int index)
{
    for (int p = 0; p < DashboardPages.size(); ++p)
        for (const QStringList &row : DashboardPages.at(p))
            if (row.contains(QString::number(index)))
                return p;
    return -1;
}

// Goes to the page of indicator `index` as a person does, by the page bar:
// that page's own button where the bar shows one, else the arrow towards
// it. The tile is then on the screen, made by its page.
inline void ShowPageOf(TForm1 &f, int index)
{
    const int page = PageOf(index);
    ASSERT_GE(page, 0) << "indicator " << index << " is on no page";
    for (int step = 0; CurrentPage != page; ++step) {
        ASSERT_LT(step, DashboardPages.size()) << "the page bar does not reach page " << page;
        QPushButton *button = nullptr;
        for (QPushButton *b : std::as_const(PageButtons))
            if (b->isVisible() && b->property("Tag").toInt() == page)
                button = b;
        if (!button)
            button = page < CurrentPage ? f.BitBtnLeft : f.BitBtnRight;
        userinput::Press(button);
        QApplication::processEvents();
    }
}

} // namespace mainwindowfixture
