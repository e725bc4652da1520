#pragma once
// The site the benchmarks run the program on, in the current folder's
// application database.
#include "UnitIndicatorSchema.h"
#include "UnitProductsSchema.h"
#include "functions4all.h"

#include <cstdio>

namespace benchsite {

// The row of bench indicator `i` (two gauges to one text tile); a linked one
// reads register `registry`, another keeps the columns' defaults.
inline QString IndicatorInsert(int i, const QString &max, bool linked, int registry = 1)
{
    const bool text = i % 3 == 2;
    return QStringLiteral("INSERT INTO `indicator` (`type`,")
           + (linked ? QStringLiteral("`linked_registry`,`value_source_type`,`value_source_id`,") : QString())
           + QStringLiteral("`titlu`,`unit`,`min`,`max`,`decimals`,`titlufont`,`titlusize`,`titlucolor`,"
                          "`titluposition`,`centerfont`,`centersize`,`centercolor`,`circlecolor`,`knobcolor`,"
                          "`percentcolor`,`percentfont`,`percentsize`,`heightwidth`,`backcolor`,`tipindicator`,"
                          "`htmlindicatortext`,`tip`) VALUES ('-',")
           + (linked ? SqlQuote(QString::number(registry)) + QStringLiteral(",'registry',")
                           + SqlQuote(QString::number(registry)) + QLatin1Char(',')
                     : QString())
           + SqlQuote(QStringLiteral("Indicator %1").arg(i + 1)) + QStringLiteral(",'bar','0',") + SqlQuote(max)
           + QStringLiteral(",'1','default','14','clGray','cpTop','Arial','9','clBlack','$00D1CE00','$00D1CE00',"
                            "'clGray','Arial','25','300','clWhite',")
           + SqlQuote(text ? QStringLiteral("text") : QStringLiteral("analog"))
           + QStringLiteral(",'<p align=''center''><b>#Name</b><br>#Value #Unit</p>','-')");
}

// One TCP device on the bench slave, one register (1234.5 as FLOAT at 0),
// `count` indicators reading it: two gauges to one text tile.
inline bool MakeSite(int count, int port)
{
    EnsureIndicatorColumns();
    EnsureProductsSchema();
    QStringList statements;
    statements << QStringLiteral("INSERT INTO `net`(`id`,`name`,`comtype`,`port`,`address`,`ip`,`baudrate`,"
                                 "`databits`,`parity`,`stopbits`,`softflow`,`hardflow`,`active`) VALUES "
                                 "(1,'Bench slave','Modbus TCP',")
                      + SqlQuote(QString::number(port))
                      + QStringLiteral(",'1','127.0.0.1','9600','8','None','1','0','0','1')")
               << QStringLiteral("INSERT INTO `registers`(`id`,`deviceId`,`designation`,`startAddress`,`regToRead`,"
                                 "`dataFormat`,`units`) VALUES (1,'1','Level','0','2','FLOAT','bar')");
    for (int i = 0; i < count; ++i)
        statements << IndicatorInsert(i, QStringLiteral("2000"), true);
    QString error;
    if (!DbExecBatch(statements, error)) {
        std::fprintf(stderr, "cannot make the site: %s\n", qPrintable(error));
        return false;
    }
    return true;
}

// One TCP device per port with `perDevice` indicators; the indicators of a
// device follow each other. With `ownRegisters` false they all read the
// device's one register (the FLOAT at 0); with it true each reads a register
// of its own, as on a plant (FLOATs at 0, 2, ... 998, again from 0), ids
// numbered across the devices.
inline bool MakeSiteOnDevices(const QList<int> &ports, int perDevice, bool ownRegisters = false)
{
    EnsureIndicatorColumns();
    EnsureProductsSchema();
    QStringList statements;
    const auto registerRow = [](int id, int device, int address) {
        return QStringLiteral("INSERT INTO `registers`(`id`,`deviceId`,`designation`,`startAddress`,"
                              "`regToRead`,`dataFormat`,`units`) VALUES (")
               + QString::number(id) + QStringLiteral(",") + SqlQuote(QString::number(device)) + QStringLiteral(",")
               + SqlQuote(QStringLiteral("Level %1").arg(id)) + QStringLiteral(",")
               + SqlQuote(QString::number(address)) + QStringLiteral(",'2','FLOAT','bar')");
    };
    for (int d = 0; d < ports.size(); ++d) {
        const QString id = QString::number(d + 1);
        statements << QStringLiteral("INSERT INTO `net`(`id`,`name`,`comtype`,`port`,`address`,`ip`,`baudrate`,"
                                     "`databits`,`parity`,`stopbits`,`softflow`,`hardflow`,`active`) VALUES (")
                          + id + QStringLiteral(",") + SqlQuote(QStringLiteral("Bench device ") + id)
                          + QStringLiteral(",'Modbus TCP',") + SqlQuote(QString::number(ports.at(d)))
                          + QStringLiteral(",'1','127.0.0.1','9600','8','None','1','0','0','1')");
        if (!ownRegisters)
            statements << QStringLiteral("INSERT INTO `registers`(`id`,`deviceId`,`designation`,`startAddress`,"
                                         "`regToRead`,`dataFormat`,`units`) VALUES (")
                              + id + QStringLiteral(",") + SqlQuote(id)
                              + QStringLiteral(",'Level','0','2','FLOAT','bar')");
        for (int k = 0; k < perDevice; ++k) {
            const int registry = ownRegisters ? d * perDevice + k + 1 : d + 1;
            if (ownRegisters)
                statements << registerRow(registry, d + 1, (k % 500) * 2);
            statements << IndicatorInsert(d * perDevice + k, QStringLiteral("2000"), true, registry);
        }
    }
    QString error;
    if (!DbExecBatch(statements, error)) {
        std::fprintf(stderr, "cannot make the site: %s\n", qPrintable(error));
        return false;
    }
    return true;
}

} // namespace benchsite
