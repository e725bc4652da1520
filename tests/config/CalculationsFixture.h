#pragma once
// Rows of the plan editor tests: transformations as the transformation
// editor stores them, measured products, and one value of a query.
#include "../app/DashboardFixture.h"
#include "TestSupport.h"
#include "UnitSchema.h"
#include "UnitUiLanguage.h"
#include "functions4all.h"

#include <QList>
#include <QPair>
#include <QString>

#include <gtest/gtest.h>

#include <ostream>

inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

namespace calculationsfixture {

inline QString One(const QString &sql)
{
    dasa rows;
    DbSelect(rows, sql);
    return TableCell(rows, 0, 0, QStringLiteral("<none>"));
}

inline void Exec(const QString &sql)
{
    QString error;
    ASSERT_TRUE(DbTryExec(sql, error)) << sql.toStdString() << ": " << error.toStdString();
}

inline QString Insert(const QString &sql)
{
    QString id, error;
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
    Exec(QStringLiteral("INSERT INTO `transformations_formula`(`id`,`variables`,`formula`) VALUES(%1,%2,%3)")
             .arg(id, SqlQuote(variables), SqlQuote(formula)));
    return id;
}

inline QString Table(const QString &name, const QList<QPair<QString, QString>> &xy)
{
    const QString id = Transformation(QStringLiteral("table"), name);
    Exec(QStringLiteral("INSERT INTO `transformations_table`(`id`,`table`) VALUES(%1,%2)").arg(id, SqlQuote(name)));
    const QString table = SqlIdent(QStringLiteral("transform_table_") + name);
    Exec(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (`x` TEXT, `y` TEXT)").arg(table));
    for (const auto &p : xy)
        Exec(QStringLiteral("INSERT INTO %1(`x`,`y`) VALUES(%2,%3)").arg(table, SqlQuote(p.first), SqlQuote(p.second)));
    return id;
}

inline QString BuiltinId(const QString &type)
{
    return One(QStringLiteral("SELECT `id` FROM `transformations_all` WHERE `type`=") + SqlQuote(type));
}

inline QString Product(const QString &name, const QString &type, const QString &density15,
                       const QString &butane = QString(), const QString &propane = QString())
{
    return Insert(QStringLiteral("INSERT INTO `products`(`name`,`product_type`,`density_15c`,`butane_percent`,"
                                 "`propane_percent`) VALUES(%1,%2,%3,%4,%5)")
                      .arg(SqlQuote(name), SqlQuote(type), SqlQuote(density15), SqlQuote(butane), SqlQuote(propane)));
}

// A fresh shipped database with the tables the program adds at start-up.
class PlansDbTest : public testsupport::ShippedDbTest {
protected:
    void SetUp() override
    {
        InitUiLanguage(QStringLiteral("en"));
        dashboardfixture::AddProgramColumns();
        EnsureTransformationsTable();
        EnsureGplDensTransformation();
        EnsureOpenMeteoTempTransformation();
        EnsureFazaGazPresTransformation();
        EnsureFazaGazDensTransformation();
    }
};

} // namespace calculationsfixture
