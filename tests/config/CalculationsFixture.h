#pragma once
// Rows of the plan editor tests: transformations as the transformation
// editor stores them, measured products, and one value of a query.
#include "../app/DashboardFixture.h"
#include "TestSupport.h"
#include "TransformationRows.h"
#include "UnitSchema.h"
#include "UnitUiLanguage.h"
#include "functions4all.h"

#include <QList>
#include <QPair>
#include <QString>

#include <gtest/gtest.h>

#include <ostream>

// Lets gtest print QString values as quoted text in failure messages, so failed EXPECT_EQ checks
// on QStrings show readable values.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

namespace calculationsfixture {

inline QString One(const QString &sql)
{
    dasa rows;
    DbSelect(rows, sql);
    return TableCell(rows, 0, 0, QStringLiteral("<none>"));
}

using transformationrows::Exec;
using transformationrows::Formula;
using transformationrows::Insert;
using transformationrows::Table;
using transformationrows::Transformation;

// The type is quoted with SqlQuote before it is joined to the query, so it is compared as a value.
inline QString BuiltinId(const QString &type)
{
    return One(QStringLiteral("SELECT `id` FROM `transformations_all` WHERE `type`=") + SqlQuote(type));
}

// Butane and propane default to empty QStrings, which are quoted like the other values. Tests use
// the returned Insert result as the product id in MPD15- and MPGPL- source codes.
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
    // English is set first, because tests compare English messages. The transformations table step
    // comes before the four built-in transformation steps.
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
