#pragma once
// The LPG liquid density table `GPLdenstemp`, generated from our API MPMS
// 11.2.4 model in the shape the table migrations leave: temperatures -46 ...
// 93 °C (step 0.5) and 110 density columns whose stored headers run 450 ...
// 595, 195 ... 445, 600 ... 740 (step 5). A cell is the density at 15 °C of the
// liquid whose density at the row's temperature equals the column's header,
// by inversion of the unrounded model; 0 outside the method's domain.

#include "UnitGPL.h"

class QSqlDatabase;

// Headers of c1 ... c110 in stored order.
QVector<double> GplFinalHeaders();
// Density at 15 °C whose unrounded API MPMS 11.2.4 density at tempC equals
// densityAtT; 0 when none lies in the method's domain.
double Api15InverseDensity15(double tempC, double densityAtT);
// 280 rows x 111 columns; header row first (temperature cell 99).
TGPLTable BuildApi15GplTable();
// (Re)creates `GPLdenstemp` with that content in db (a transaction of the
// caller's). False with the reason on failure.
bool GenerateGplDensityTable(QSqlDatabase &db, QString &error);
