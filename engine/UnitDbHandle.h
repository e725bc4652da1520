#pragma once
// For the few callers that drive a transaction statement by statement (the
// history table maker): this thread's own connection to a file, and what a
// file stamp says of the commits made to the file.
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
