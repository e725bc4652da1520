/*
 * Fills the tables of a test database with rows shaped like the ones the editors write. Each Add
 * helper goes through Insert, which turns a map of column names to texts into one INSERT and
 * returns the new row's id, so a later row can point at an earlier one, as a register points at
 * its device. AddProgramColumns has to run before any row uses the columns the program adds.
 * SetScaling changes the indicator scaling kept in the `ini` table.
 */
#pragma once
// Rows for the indicator tables of a test database: devices, registers,
// plans, products and indicators with the values the editors write.
#include "functions4all.h"
#include "UnitIndicatorSchema.h"
#include "UnitProductsSchema.h"

#include <QMap>
#include <QString>
#include <QStringList>

namespace dashboardfixture {

// The columns the program adds to `indicator` (display order, visibility,
// value source, product), so that fixtures can fill them.
inline void AddProgramColumns()
{
    // A row that names value_source_type or value_source_id needs these columns to exist before it
    // is inserted.
    EnsureIndicatorColumns();
    EnsureProductsSchema();
}

// QMap walks its keys in sorted order, and columns and values are appended in the same pass, so
// they stay paired; {"name","ip"} comes out as (ip,name) with the values in that same order.
inline QString Insert(const QString &table, const QMap<QString, QString> &values)
{
    QStringList cols, vals;
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        cols << SqlIdent(it.key());
        // Only a null QString becomes SQL NULL; QString("") is empty but not null, so it goes in
        // as a quoted empty text.
        vals << (it.value().isNull() ? QStringLiteral("NULL") : SqlQuote(it.value()));
    }
    QString id, error;
    DbInsertGetId(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                      .arg(SqlIdent(table), cols.join(QLatin1Char(',')), vals.join(QLatin1Char(','))),
                  id, error);
    // The id comes back as text, so callers can pass it straight on as a column value, as
    // AddRegister's deviceId.
    return id;
}

// An indicator with the defaults of a newly created one; `over` replaces any.
inline QString AddIndicator(const QMap<QString, QString> &over)
{
    // Every column a new indicator gets, as text; a text tile differs only by `tipindicator`
    // "text" and its `htmlindicatortext`.
    QMap<QString, QString> v = {
        {QStringLiteral("type"), QStringLiteral("-")},
        {QStringLiteral("min"), QStringLiteral("0")},
        {QStringLiteral("max"), QStringLiteral("100")},
        {QStringLiteral("decimals"), QStringLiteral("1")},
        {QStringLiteral("unit"), QStringLiteral("bar")},
        {QStringLiteral("titlu"), QStringLiteral("Pressure")},
        {QStringLiteral("text1"), QString("")},
        {QStringLiteral("text2"), QString("")},
        {QStringLiteral("titlufont"), QStringLiteral("default")},
        {QStringLiteral("titlusize"), QStringLiteral("14")},
        {QStringLiteral("titlucolor"), QStringLiteral("clGray")},
        {QStringLiteral("titluposition"), QStringLiteral("cpTop")},
        {QStringLiteral("centerfont"), QStringLiteral("Arial")},
        {QStringLiteral("centersize"), QStringLiteral("9")},
        {QStringLiteral("centercolor"), QStringLiteral("clBlack")},
        {QStringLiteral("circlecolor"), QStringLiteral("$00D1CE00")},
        {QStringLiteral("knobcolor"), QStringLiteral("$00D1CE00")},
        {QStringLiteral("percentcolor"), QStringLiteral("clGray")},
        {QStringLiteral("percentfont"), QStringLiteral("Arial")},
        {QStringLiteral("percentsize"), QStringLiteral("25")},
        {QStringLiteral("heightwidth"), QStringLiteral("300")},
        {QStringLiteral("backcolor"), QStringLiteral("clWhite")},
        {QStringLiteral("tipindicator"), QStringLiteral("analog")},
        {QStringLiteral("htmlindicatortext"), QString("")},
        {QStringLiteral("tip"), QStringLiteral("-")},
    };
    // operator[] replaces a default or adds a key that is missing, which is how tests set columns
    // such as value_source_type that have no default here.
    for (auto it = over.constBegin(); it != over.constEnd(); ++it)
        v[it.key()] = it.value();
    return Insert(QStringLiteral("indicator"), v);
}

// A Modbus TCP device on port 502 at unit address 1, with the serial fields filled too;
// AddRegister takes the returned id as its deviceId.
inline QString AddTcpDevice(const QString &name, const QString &ip)
{
    return Insert(QStringLiteral("net"), {{QStringLiteral("name"), name},
                                          {QStringLiteral("comtype"), QStringLiteral("Modbus TCP")},
                                          {QStringLiteral("port"), QStringLiteral("502")},
                                          {QStringLiteral("address"), QStringLiteral("1")},
                                          {QStringLiteral("ip"), ip},
                                          {QStringLiteral("baudrate"), QStringLiteral("9600")},
                                          {QStringLiteral("databits"), QStringLiteral("8")},
                                          {QStringLiteral("parity"), QStringLiteral("None")},
                                          {QStringLiteral("stopbits"), QStringLiteral("1")},
                                          {QStringLiteral("softflow"), QStringLiteral("0")},
                                          {QStringLiteral("hardflow"), QStringLiteral("0")},
                                          {QStringLiteral("active"), QStringLiteral("1")}});
}

// Two registers read from address 100 as FLOAT, in bar, the unit AddIndicator's default also uses.
inline QString AddRegister(const QString &deviceId, const QString &designation)
{
    return Insert(QStringLiteral("registers"), {{QStringLiteral("deviceId"), deviceId},
                                                {QStringLiteral("designation"), designation},
                                                {QStringLiteral("startAddress"), QStringLiteral("100")},
                                                {QStringLiteral("regToRead"), QStringLiteral("2")},
                                                {QStringLiteral("dataFormat"), QStringLiteral("FLOAT")},
                                                {QStringLiteral("units"), QStringLiteral("bar")}});
}

inline void SetScaling(int percent)
{
    // There is no WHERE, so every `ini` row gets the percent, stored as quoted text; at 150 the
    // tests expect gauges of 450 pixels instead of 300.
    DbExec(QStringLiteral("UPDATE `ini` SET `indicator-scaling`=") + SqlQuote(QString::number(percent)));
}

} // namespace dashboardfixture
