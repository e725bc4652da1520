#pragma once
// The program-information window: the texts of the program's own version
// information, one per grid row.

#include "functions4all.h"

#include <QDialog>
#include <QMap>

class QTableWidget;

// Eight rows of [label, value], filled by LoadVersionInfo.
extern dasa VersionInfoRows;

// The version texts of this build by their standard keys ("CompanyName",
// "FileVersion", ...). The version is the build's KELVANTA_VERSION.
QMap<QString, QString> ProgramVersionStrings();
// Fills VersionInfoRows from the given texts; a missing key reads as empty.
void LoadVersionInfoFrom(const QMap<QString, QString> &strings);
void LoadVersionInfo();

class TFormProgramInfo : public QDialog {
    Q_OBJECT
public:
    explicit TFormProgramInfo(QWidget *parent = nullptr);

    QTableWidget *sg = nullptr;
    void populareInfoGrid();

protected:
    void showEvent(QShowEvent *event) override;
};

extern TFormProgramInfo *FormProgramInfo;
