-- Tables the program reads and writes but never creates. Values are kept as
-- text (numbers as decimal texts, flags "1"/"0", colours as names or $00BBGGRR).
-- Row keys never come back after a delete: other tables and the history
-- database refer to them.

-- Settings row: reading on, answer time-out 5000 ms, indicators at 100 %.
-- The program adds `service-mode-auto`, `openmeteo-temp-interval-min` and
-- `update-url` itself.
CREATE TABLE `ini` (
  `id` INTEGER PRIMARY KEY AUTOINCREMENT,
  `halt-rover` TEXT DEFAULT 'run',
  `TCPTimeout` TEXT DEFAULT '5000',
  `indicator-scaling` TEXT DEFAULT '100',
  `comport` TEXT DEFAULT ''
);
INSERT INTO `ini` (`halt-rover`, `TCPTimeout`, `indicator-scaling`, `comport`)
  VALUES ('run', '5000', '100', '');

-- Communication devices (MODBUS connections).
CREATE TABLE `net` (
  `id` INTEGER PRIMARY KEY AUTOINCREMENT,
  `name` TEXT,
  `comtype` TEXT,
  `port` TEXT,
  `address` TEXT,
  `ip` TEXT,
  `baudrate` TEXT,
  `databits` TEXT,
  `parity` TEXT,
  `stopbits` TEXT,
  `softflow` TEXT,
  `hardflow` TEXT,
  `active` TEXT,
  `type` TEXT
);

-- Field values: a block of holding registers of one device.
CREATE TABLE `registers` (
  `id` INTEGER PRIMARY KEY AUTOINCREMENT,
  `deviceId` TEXT,
  `designation` TEXT,
  `startAddress` TEXT,
  `regToRead` TEXT,
  `dataFormat` TEXT,
  `units` TEXT
);

-- Visual indicators, columns in the order the main window loads them. The
-- program adds `display_order`, `visible`, `value_source_type`,
-- `value_source_id` and `product_id`; `linked_calculations_plan` is the older
-- home of a plan id, read only as a fallback.
CREATE TABLE `indicator` (
  `id` INTEGER PRIMARY KEY AUTOINCREMENT,
  `type` TEXT,
  `linked_address` TEXT,
  `linked_registry` TEXT,
  `registry_size` TEXT,
  `datatype` TEXT,
  `min` TEXT,
  `max` TEXT,
  `decimals` TEXT,
  `unit` TEXT,
  `titlu` TEXT,
  `text1` TEXT,
  `text2` TEXT,
  `titlufont` TEXT,
  `titlusize` TEXT,
  `titlucolor` TEXT,
  `titluposition` TEXT,
  `centerfont` TEXT,
  `centersize` TEXT,
  `centercolor` TEXT,
  `circlecolor` TEXT,
  `knobcolor` TEXT,
  `percentcolor` TEXT,
  `percentfont` TEXT,
  `percentsize` TEXT,
  `heightwidth` TEXT,
  `backcolor` TEXT,
  `tipindicator` TEXT,
  `htmlindicatortext` TEXT,
  `tip` TEXT,
  `linked_calculations_plan` TEXT
);

-- The value-and-unit caption line of each indicator.
CREATE TABLE `indicatorstatictext` (
  `id` INTEGER PRIMARY KEY AUTOINCREMENT,
  `fontColor` TEXT,
  `fontName` TEXT,
  `fontSize` TEXT,
  `fsBold` TEXT,
  `fsItalic` TEXT,
  `fsStrike` TEXT,
  `fsUnder` TEXT,
  `topMargin` TEXT,
  `visible` TEXT,
  `indicatorAlocat` TEXT
);

-- Calculation plans; the operations of plan N live in `plan_N`.
CREATE TABLE `plans_all` (
  `id` INTEGER PRIMARY KEY AUTOINCREMENT,
  `name` TEXT
);

-- Definition rows of formula and table transformations. `id` is the
-- `transformations_all` id, not a key of its own: the transformation editor
-- adds the unique indexes only when the rows allow them.
CREATE TABLE `transformations_formula` (
  `id` INTEGER,
  `variables` TEXT,
  `formula` TEXT
);
CREATE TABLE `transformations_table` (
  `id` INTEGER,
  `table` TEXT
);

-- Type names offered when a transformation is created, in id order.
CREATE TABLE `transformations_types` (
  `id` INTEGER PRIMARY KEY AUTOINCREMENT,
  `type` TEXT
);
INSERT INTO `transformations_types` (`type`) VALUES ('formula');
INSERT INTO `transformations_types` (`type`) VALUES ('table');

-- Data-format names a register may use: exactly the ones the decoders accept.
CREATE TABLE `dataformat` (
  `tip` TEXT
);
INSERT INTO `dataformat` (`tip`) VALUES ('UNSIGNED INTEGER');
INSERT INTO `dataformat` (`tip`) VALUES ('INTEGER');
INSERT INTO `dataformat` (`tip`) VALUES ('ASCII CHAR');
INSERT INTO `dataformat` (`tip`) VALUES ('FLOAT');
INSERT INTO `dataformat` (`tip`) VALUES ('FLOAT32 Little endian');

-- PR models and whether they are supported; the PR 4179B row is written by
-- its catalog migration.
CREATE TABLE `types` (
  `name` TEXT,
  `version` TEXT,
  `is_implemented` TEXT
);
