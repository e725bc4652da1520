#include "Unit1.h"
#include "UnitAppPrompter.h"
#include "UnitMainMenu.h"
#include "UnitUiLanguage.h"
#include "UnitUiLayout.h"

#include <QApplication>
#include <QDir>
#include <QLocale>
#include <QMessageBox>

#include <exception>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("BRILO Kelvanta"));
    // The databases, catalogs and icons are found by bare names beside the program.
    QDir::setCurrent(QCoreApplication::applicationDirPath());
    QLocale::setDefault(QLocale::system());
    // The key handler and layout service start with the language.
    RegisterUiServices();
    InitUiLanguage(QString());
    InstallAppPrompter();
    try {
        Form1 = new TForm1;
    } catch (const std::exception &e) {
        QMessageBox::critical(nullptr, QStringLiteral("BRILO Kelvanta"), QString::fromUtf8(e.what()));
        return 1;
    }
    InstallMainMenuCommands(Form1);
    Form1->showMaximized();
    const int rc = app.exec();
    delete Form1;
    return rc;
}
