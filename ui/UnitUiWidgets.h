#pragma once
// Controls of the windows are made in code and found by name (the layouts
// and the tests look them up by objectName); these helpers are shared by the
// configuration, device and service windows.
#include <QFrame>
#include <QHeaderView>
#include <QList>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QTableWidget>
#include <QWidget>

#include "UnitUiLanguage.h"

#include <exception>

template <typename T>
T *Make(QWidget *parent, const char *name)
{
    auto *w = new T(parent);
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

template <typename T>
T *Make(QWidget *parent, const char *name, int x, int y, int w, int h)
{
    auto *c = Make<T>(parent, name);
    c->setGeometry(x, y, w, h);
    return c;
}

// Enter belongs to the field that has the focus. Qt makes every push button
// of a dialog an auto-default one, so Enter in a field would click whichever
// button was default then ("New", "Create"): only a button made the default
// on purpose (setDefault) answers Enter. Run once the form's buttons exist.
inline void KeepEnterForFields(QWidget *form)
{
    for (QPushButton *b : form->findChildren<QPushButton *>())
        b->setAutoDefault(false);
}

inline QLabel *MakeLabel(QWidget *parent, const char *name, const QString &text, int x, int y, int w, int h)
{
    auto *l = Make<QLabel>(parent, name, x, y, w, h);
    l->setText(text);
    l->setTextFormat(Qt::PlainText);
    return l;
}

inline QFrame *MakePanel(QWidget *parent, const char *name)
{
    auto *p = Make<QFrame>(parent, name);
    p->setFrameShape(QFrame::NoFrame);
    return p;
}

inline void SetCell(QTableWidget *grid, int row, int column, const QString &text)
{
    auto *it = grid->item(row, column);
    if (!it) {
        it = new QTableWidgetItem;
        grid->setItem(row, column, it);
    }
    it->setText(text);
}

inline QString CellText(const QTableWidget *grid, int row, int column)
{
    const QTableWidgetItem *it = grid->item(row, column);
    return it ? it->text() : QString();
}

// A read-only grid that selects whole rows, one at a time.
template <typename Grid = QTableWidget>
Grid *MakeGrid(QWidget *parent, const char *name, const QStringList &headers, const QList<int> &widths)
{
    auto *g = Make<Grid>(parent, name);
    g->setColumnCount(int(headers.size()));
    g->setHorizontalHeaderLabels(headers);
    g->verticalHeader()->hide();
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->setWordWrap(false);
    for (int i = 0; i < widths.size(); ++i)
        g->setColumnWidth(i, widths.at(i));
    return g;
}

// Runs a window's command; whatever it throws goes to `report` as a text.
template <typename F, typename R>
void RunReporting(F &&command, R &&report)
{
    try {
        command();
    } catch (const std::exception &e) {
        report(QString::fromUtf8(e.what()));
    } catch (...) {
        report(TranslateUiText(QStringLiteral("Unexpected error.")));
    }
}
