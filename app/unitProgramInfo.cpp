/*
 * Builds the program's version texts into eight [label, value] rows and shows them in a read-only
 * two-column grid. ProgramVersionStrings gives the texts by key, LoadVersionInfoFrom pairs them
 * with the fixed labels in VersionInfoRows, and the window refills its grid from those rows each
 * time it is shown, so LoadVersionInfo must run before the grid shows anything.
 */
#include "unitProgramInfo.h"

#include "UnitUiLanguage.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QTableWidget>

#ifndef KELVANTA_VERSION
// Builds that do not define the version show 0.0.0 as both file and product version.
#define KELVANTA_VERSION "0.0.0"
#endif

dasa VersionInfoRows;
TFormProgramInfo *FormProgramInfo = nullptr;

namespace {
struct VersionRow {
    const char *label;
    const char *key;
};
// The rows keep these English labels; the grid shows them translated.
const VersionRow kVersionRows[8] = {
    {"Company: ", "CompanyName"},
    {"File description: ", "FileDescription"},
    {"File version: ", "FileVersion"},
    {"Internal name: ", "InternalName"},
    {"Legal copyright: ", "LegalCopyright"},
    {"Original filename: ", "OriginalFilename"},
    {"Product name: ", "ProductName"},
    {"Product version: ", "ProductVersion"},
};
} // namespace

QMap<QString, QString> ProgramVersionStrings()
{
    const QString version = QStringLiteral(KELVANTA_VERSION);
    return {
        {QStringLiteral("CompanyName"), QStringLiteral("BRILO")},
        {QStringLiteral("FileDescription"), QStringLiteral("BRILO Kelvanta industrial monitoring")},
        {QStringLiteral("FileVersion"), version},
        {QStringLiteral("InternalName"), QStringLiteral("BRILOKelvanta")},
        {QStringLiteral("LegalCopyright"), QStringLiteral("Copyright (C) BRILO")},
        {QStringLiteral("OriginalFilename"), QStringLiteral("BRILOKelvanta")},
        {QStringLiteral("ProductName"), QStringLiteral("BRILO Kelvanta")},
        {QStringLiteral("ProductVersion"), version},
    };
}

void LoadVersionInfoFrom(const QMap<QString, QString> &strings)
{
    // Cleared first, so loading again keeps exactly eight rows instead of appending another eight.
    VersionInfoRows.clear();
    for (const VersionRow &r : kVersionRows)
        VersionInfoRows.append(
            dsa{QString::fromLatin1(r.label), strings.value(QString::fromLatin1(r.key))});
}

void LoadVersionInfo() { LoadVersionInfoFrom(ProgramVersionStrings()); }

TFormProgramInfo::TFormProgramInfo(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormProgramInfo"));
    setWindowTitle(TranslateUiText(QStringLiteral("Program Information")));
    resize(787, 446);

    sg = new QTableWidget(8, 2, this);
    sg->setObjectName(QStringLiteral("sg"));
    sg->setGeometry(40, 48, 700, 304);
    sg->horizontalHeader()->hide();
    sg->verticalHeader()->hide();
    sg->setColumnWidth(0, 200);
    sg->setColumnWidth(1, 500);
    sg->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    sg->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    sg->setEditTriggers(QAbstractItemView::NoEditTriggers);
}

void TFormProgramInfo::populareInfoGrid()
{
    // Bounded by both counts: with no rows loaded the grid stays blank, and rows past the grid's
    // eighth row are not shown.
    for (int i = 0; i < VersionInfoRows.size() && i < sg->rowCount(); ++i) {
        const dsa &row = VersionInfoRows[i];
        // Only the label is translated, and it is translated on every fill so the current language
        // shows; the value is shown as stored.
        sg->setItem(i, 0, new QTableWidgetItem(TranslateUiText(row.value(0))));
        sg->setItem(i, 1, new QTableWidgetItem(row.value(1)));
    }
}

void TFormProgramInfo::showEvent(QShowEvent *event)
{
    populareInfoGrid();
    // Centred on the window's own screen, else on the primary one: with 1920 x 1040 available and
    // this 787 x 446 window, (959, 519) minus (393, 222) moves it to (566, 297).
    if (const QScreen *s = screen() ? screen() : QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
    QDialog::showEvent(event);
}
