#pragma once
// One-time installation of the PR 4179B register map: the tables
// "4179Bconfig-par-list", "4179Bprocess-par-list", "4179Bdisplay-units" and its
// `types` row, recorded as "pr_4179b_mcm100_v1" in `schema_migrations`.

#include <QString>
#include <QStringList>

// Does nothing once the marker exists. Otherwise runs every statement in one
// transaction (existing rows are kept, missing ones added) and throws
// std::runtime_error with the text to show when that fails; nothing of a
// failed run is kept.
void InstallPr4179BCatalog();

// The statements of one installation run, in order (for tests and checks).
QStringList Pr4179BCatalogStatements();

inline const QString kPr4179BMigrationName = QStringLiteral("pr_4179b_mcm100_v1");
