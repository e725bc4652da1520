/*
 * Builds transformation rows through DbTryExec and DbInsertGetId. Formula and Table first add a
 * `transformations_all` row and use its id as the key of the row that is specific to the type.
 */
#pragma once
// Transformations as the transformation editor stores them, for tests that
// build plans: `transformations_all` rows, formula definitions and X/Y tables.
#include "functions4all.h"

#include <QList>
#include <QPair>
#include <QString>

#include <gtest/gtest.h>

namespace transformationrows {

inline void Exec(const QString &sql)
{
    QString error;
    // ASSERT_TRUE in a void helper returns only from Exec, so the calling test keeps running after
    // a failed statement.
    ASSERT_TRUE(DbTryExec(sql, error)) << sql.toStdString() << ": " << error.toStdString();
}

inline QString Insert(const QString &sql)
{
    QString id, error;
    // A failure is only recorded, and the id is returned as the call left it.
    EXPECT_TRUE(DbInsertGetId(sql, id, error)) << sql.toStdString() << ": " << error.toStdString();
    return id;
}

inline QString Transformation(const QString &type, const QString &name)
{
    return Insert(QStringLiteral("INSERT INTO `transformations_all`(`type`,`name`) VALUES(%1,%2)")
                      .arg(SqlQuote(type), SqlQuote(name)));
}

inline QString Formula(const QString &name, const QString &variables, const QString &formula)
{
    const QString id = Transformation(QStringLiteral("formula"), name);
    // The id is inserted unquoted, exactly as DbInsertGetId returned it.
    Exec(QStringLiteral("INSERT INTO `transformations_formula`(`id`,`variables`,`formula`) VALUES(%1,%2,%3)")
             .arg(id, SqlQuote(variables), SqlQuote(formula)));
    return id;
}

// A table transformation named `name` with its rows in `transform_table_<name>`.
inline QString Table(const QString &name, const QList<QPair<QString, QString>> &xy)
{
    const QString id = Transformation(QStringLiteral("table"), name);
    Exec(QStringLiteral("INSERT INTO `transformations_table`(`id`,`table`) VALUES(%1,%2)").arg(id, SqlQuote(name)));
    // The name becomes part of an identifier, so it is quoted with SqlIdent rather than SqlQuote.
    const QString table = SqlIdent(QStringLiteral("transform_table_") + name);
    // With IF NOT EXISTS, calling Table twice with the same name adds the second call's rows to
    // the first call's table.
    Exec(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (`x` TEXT, `y` TEXT)").arg(table));
    for (const auto &p : xy)
        Exec(QStringLiteral("INSERT INTO %1(`x`,`y`) VALUES(%2,%3)").arg(table, SqlQuote(p.first), SqlQuote(p.second)));
    return id;
}

} // namespace transformationrows
