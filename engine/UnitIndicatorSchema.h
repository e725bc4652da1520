#pragma once
// Schema upkeep of the indicator list: the columns added to `indicator`, one
// static-text row per indicator and the dashboard order 10, 20, 30, ...

#include <QString>

// Adds and backfills `display_order`, `visible`, `value_source_type` and
// `value_source_id`, numbers the unnumbered, creates missing static-text rows
// and renumbers the display order. Silent on database failures.
void EnsureIndicatorColumns();

// ---- the main window's indicator tables: row i of each belongs to the i-th
// visible indicator in display order.

// Column positions of IndicatorRows: the `indicator` columns, then the value
// source and the label text (the measured product's name).
namespace ir {
enum : int {
    Id = 0, Type, LinkedAddress, LinkedRegistry, RegistrySize, DataType, Min, Max, Decimals, Unit,
    Titlu, Text1, Text2, TitluFont, TitluSize, TitluColor, TitluPosition, CenterFont, CenterSize,
    CenterColor, CircleColor, KnobColor, PercentColor, PercentFont, PercentSize, HeightWidth,
    BackColor, TipIndicator, HtmlIndicatorText, Tip, SourceType, SourceId, Label, Count
};
}
// Column positions of IndicatorConfigs: the register's block, then its
// device's connection. A plan indicator has only Active ("1"), ComType
// ("Calculation Plan"), PlanId and PlanName.
namespace ic {
enum : int {
    DeviceId = 0, StartAddress, RegToRead, DataFormat, Active, Address, ComType, Ip, Port, Name,
    BaudRate, DataBits, Parity, StopBits, SoftFlow, HardFlow, Count,
    PlanId = Ip, PlanName = Name
};
}
// Column positions of StaticTextRows.
namespace st {
enum : int {
    Id = 0, FontColor, FontName, FontSize, FsBold, FsItalic, FsStrike, FsUnder, TopMargin, Visible,
    IndicatorAlocat, Count
};
}

// "CASE WHEN p.`display_order` IS NULL THEN p.`id` ELSE p.`display_order` END"
// for prefix p (no "p." when the prefix is empty). Sort by it, then by `id`.
QString DisplayOrderSortKey(const QString &prefix = QString());

// The trimmed text before the first "|" of the trimmed input (all of it when
// there is none): the id of a list item "id | name".
QString ItemIdBeforeBar(const QString &text);
