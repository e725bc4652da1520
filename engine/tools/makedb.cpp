// Builds the shipped application database: runs every *.sql file of the
// given folder, in name order, into a new SQLite file, then generates the
// LPG density table `GPLdenstemp` from the API MPMS 11.2.4 model.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTextStream>

#include "UnitGPLDensityTable.h"

#include <cstdio>

namespace {

// Splits a script into statements at semicolons outside quotes and comments.
QStringList SplitStatements(const QString &script)
{
    QStringList out;
    QString cur;
    QChar quote;
    for (int i = 0; i < script.size(); ++i) {
        const QChar ch = script.at(i);
        if (!quote.isNull()) {
            cur += ch;
            if (ch == quote)
                quote = QChar();
            continue;
        }
        if (ch == QLatin1Char('-') && i + 1 < script.size() && script.at(i + 1) == QLatin1Char('-')) {
            while (i < script.size() && script.at(i) != QLatin1Char('\n'))
                ++i;
            continue;
        }
        if (ch == QLatin1Char('\'') || ch == QLatin1Char('"') || ch == QLatin1Char('`'))
            quote = ch;
        if (ch == QLatin1Char(';')) {
            if (!cur.trimmed().isEmpty())
                out << cur.trimmed();
            cur.clear();
            continue;
        }
        cur += ch;
    }
    if (!cur.trimmed().isEmpty())
        out << cur.trimmed();
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: kelvanta_makedb <output.db3> <sql-folder>\n");
        return 2;
    }
    const QString output = QString::fromLocal8Bit(argv[1]);
    QFile::remove(output);
    int rc = 0;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("makedb"));
        db.setDatabaseName(output);
        if (!db.open()) {
            std::fprintf(stderr, "cannot create %s\n", argv[1]);
            return 1;
        }
        db.transaction();
        const QDir folder(QString::fromLocal8Bit(argv[2]));
        for (const QString &name : folder.entryList({QStringLiteral("*.sql")}, QDir::Files, QDir::Name)) {
            QFile f(folder.filePath(name));
            if (!f.open(QIODevice::ReadOnly)) {
                std::fprintf(stderr, "cannot read %s\n", qPrintable(name));
                rc = 1;
                break;
            }
            for (const QString &sql : SplitStatements(QString::fromUtf8(f.readAll()))) {
                QSqlQuery q(db);
                if (!q.exec(sql)) {
                    std::fprintf(stderr, "%s: %s\n  in: %s\n", qPrintable(name),
                                 qPrintable(q.lastError().text()), qPrintable(sql.left(200)));
                    rc = 1;
                    break;
                }
            }
            if (rc)
                break;
        }
        if (!rc) {
            // The LPG density table is computed from our model, not kept as SQL.
            QString error;
            if (!GenerateGplDensityTable(db, error)) {
                std::fprintf(stderr, "GPLdenstemp: %s\n", qPrintable(error));
                rc = 1;
            }
        }
        if (rc)
            db.rollback();
        else
            db.commit();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("makedb"));
    return rc;
}
