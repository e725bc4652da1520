#pragma once
// Many rows written through one prepared statement, in the transaction of
// the statements before them: a table of a million rows is one statement
// compiled once, not a million texts.
#include <QString>
#include <QStringList>

#include <functional>

// `Sql` with "?" placeholders, run once per row 0..Count-1 with the texts
// Values gives, bound in order.
struct TDbBoundRows {
    QString Sql;
    qsizetype Count = 0;
    std::function<void(qsizetype row, QStringList &values)> Values;
};
// The statements, then the rows, in one transaction on the application
// database; false with the failure's message, and nothing written.
bool DbExecBatchRows(const QStringList &statements, const TDbBoundRows &rows, QString &error);
