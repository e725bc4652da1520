/*
 * Helpers for the devices window tests. One returns the first cell of a query. AddRtuRow writes a
 * Modbus RTU row into the net table from a TRtuRow. Every field of TRtuRow has a default, so a
 * test only sets the fields it checks.
 */
#pragma once
// Small helpers of the devices window tests: one value of a query and a
// serial device row as older versions and other windows store it.
#include "../app/DashboardFixture.h"
#include "functions4all.h"

#include <QString>

namespace instrumentsfixture {

// Uses TableCell's own default for a missing cell. indicatorsfixture::Count goes through this
// helper.
inline QString One(const QString &sql)
{
    dasa rows;
    DbSelect(rows, sql);
    return TableCell(rows, 0, 0);
}

// All values are text. The defaults together form one complete serial setting, so a default-built
// row can be stored as it is.
struct TRtuRow {
    QString name = QStringLiteral("RTU device");
    QString port = QStringLiteral("/dev/ttyUSB0");
    QString address = QStringLiteral("1");
    QString baud = QStringLiteral("9600");
    QString parity = QStringLiteral("None");
    QString stopBits = QStringLiteral("1");
    QString softFlow = QStringLiteral("0");
    QString hardFlow = QStringLiteral("0");
};

// Comtype Modbus RTU, data bits 8 and active 1 are fixed. Only the fields of TRtuRow vary. Returns
// what Insert returns.
inline QString AddRtuRow(const TRtuRow &d)
{
    return dashboardfixture::Insert(QStringLiteral("net"), {{QStringLiteral("name"), d.name},
                                                            {QStringLiteral("comtype"), QStringLiteral("Modbus RTU")},
                                                            {QStringLiteral("port"), d.port},
                                                            {QStringLiteral("address"), d.address},
                                                            {QStringLiteral("baudrate"), d.baud},
                                                            {QStringLiteral("databits"), QStringLiteral("8")},
                                                            {QStringLiteral("parity"), d.parity},
                                                            {QStringLiteral("stopbits"), d.stopBits},
                                                            {QStringLiteral("softflow"), d.softFlow},
                                                            {QStringLiteral("hardflow"), d.hardFlow},
                                                            {QStringLiteral("active"), QStringLiteral("1")}});
}

} // namespace instrumentsfixture
