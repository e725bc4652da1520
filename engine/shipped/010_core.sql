-- Settings row: reading on, answer time-out 5000 ms, indicators at 100 %.
CREATE TABLE `ini` (`id` INTEGER PRIMARY KEY AUTOINCREMENT, `halt-rover` TEXT DEFAULT 'run',
  `TCPTimeout` TEXT DEFAULT '5000', `indicator-scaling` TEXT DEFAULT '100', `comport` TEXT DEFAULT '');
INSERT INTO `ini` (`halt-rover`, `TCPTimeout`, `indicator-scaling`, `comport`) VALUES ('run', '5000', '100', '');
