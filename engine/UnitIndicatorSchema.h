#pragma once
// Schema upkeep of the indicator list: the columns added to `indicator`, one
// static-text row per indicator and the dashboard order 10, 20, 30, ...

#include <QString>

// Adds and backfills `display_order`, `visible`, `value_source_type` and
// `value_source_id`, numbers the unnumbered, creates missing static-text rows
// and renumbers the display order. Silent on database failures.
void EnsureIndicatorColumns();

// "CASE WHEN p.`display_order` IS NULL THEN p.`id` ELSE p.`display_order` END"
// for prefix p (no "p." when the prefix is empty). Sort by it, then by `id`.
QString DisplayOrderSortKey(const QString &prefix = QString());

// The trimmed text before the first "|" of the trimmed input (all of it when
// there is none): the id of a list item "id | name".
QString ItemIdBeforeBar(const QString &text);
