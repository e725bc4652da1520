#pragma once
// For the few callers that need more than one statement in a transaction:
// this thread's own connection to a file (the history table maker drives one
// statement by statement), reads made together, and what a file stamp says
// of the commits made to the file.
#include "functions4all.h"

#include <QString>
#include <QtGlobal>

struct sqlite3;

// This thread's connection to `fileName`, opened (or opened again, for a
// file replaced under the program) as every database call does; null with
// the message when it cannot be had. Valid until this thread's next database
// call; the caller ends every transaction it begins.
sqlite3 *DbThreadConnection(const QString &fileName, QString &error);
// The file a DbFileStamp describes (`file`, the same for every stamp of one
// file) and its commit counter, which every commit that changed the file
// raises by one: two stamps of one file tell how many commits came between.
// False for an empty or foreign text.
bool DbStampCommits(const QString &stamp, QString &file, quint32 &commits);
// Several queries of the application database in one transaction, so that
// they see the file in one state: the rows of each in turn, in one table.
// False with the message when any cannot run.
bool DbTrySelectTogether(dasa &rows, const QStringList &statements, QString &error);
