#!/usr/bin/env python3
"""Adds a demo plant to an application database, for trying the program
without field hardware together with kelvanta_modbus_slave:

  tools/make-demo-db.py build/bin/4511modbus.db3 [port]
  build/bin/kelvanta_modbus_slave --tcp 1502 --regs-file tools/demo-registers.txt

It adds one MODBUS TCP device on 127.0.0.1:<port> (default 1502), its
registers, a calculation plan and twelve indicators (gauges and text tiles).
Run it on a copy or a fresh build database: it only adds rows.
"""
import sqlite3
import sys

GAUGE = dict(type="-", min="0", max="100", decimals="1", text1="", text2="",
             titlufont="default", titlusize="14", titlucolor="clGray", titluposition="cpTop",
             centerfont="Arial", centersize="9", centercolor="clBlack",
             circlecolor="$00D1CE00", knobcolor="$00D1CE00", percentcolor="clGray",
             percentfont="Arial", percentsize="25", heightwidth="300", backcolor="clWhite",
             tipindicator="analog", htmlindicatortext="", tip="-")
TILE = "<p align=center><font size=14 color=clGray>#Name</font><br><font size=28>#Value</font> <font size=14>#Unit</font></p>"

# name, start register, count, format, unit, min, max, decimals, kind
POINTS = [
    ("Tank 1 pressure", 0, 2, "FLOAT", "bar", 0, 25, "2", "analog"),
    ("Tank 2 pressure", 2, 2, "FLOAT", "bar", 0, 25, "2", "analog"),
    ("Tank 1 level", 4, 1, "UNSIGNED INTEGER", "%", 0, 100, "0", "analog"),
    ("Tank 2 level", 5, 1, "UNSIGNED INTEGER", "%", 0, 100, "0", "analog"),
    ("Outlet temperature", 6, 1, "INTEGER", "°C", -40, 80, "0", "analog"),
    ("Flow", 8, 2, "FLOAT", "m3/h", 0, 120, "1", "analog"),
    ("Pump speed", 10, 1, "UNSIGNED INTEGER", "rpm", 0, 3000, "0", "analog"),
    ("Delivered today", 12, 2, "UNSIGNED INTEGER", "kg", 0, 100000, "0", "text"),
    ("Line voltage", 14, 1, "UNSIGNED INTEGER", "V", 0, 500, "0", "text"),
    ("Cabinet temperature", 15, 1, "INTEGER", "°C", -20, 60, "0", "text"),
    ("Tank 1 status", 16, 1, "UNSIGNED INTEGER", "", 0, 1, "0", "text"),
]


def main(argv):
    if len(argv) < 2:
        print(__doc__)
        return 2
    port = argv[2] if len(argv) > 2 else "1502"
    db = sqlite3.connect(argv[1])
    c = db.cursor()
    c.execute("INSERT INTO net(name,comtype,port,address,ip,baudrate,databits,parity,stopbits,"
              "softflow,hardflow,active) VALUES(?,?,?,?,?,?,?,?,?,?,?,?)",
              ("Demo plant", "Modbus TCP", port, "1", "127.0.0.1", "9600", "8", "None", "1",
               "0", "0", "1"))
    dev = str(c.lastrowid)
    first_reg = None
    for name, start, count, fmt, unit, lo, hi, dec, kind in POINTS:
        c.execute("INSERT INTO registers(deviceId,designation,startAddress,regToRead,dataFormat,units)"
                  " VALUES(?,?,?,?,?,?)", (dev, name, str(start), str(count), fmt, unit))
        reg = str(c.lastrowid)
        first_reg = first_reg or reg
        row = dict(GAUGE, titlu=name, unit=unit, min=str(lo), max=str(hi), decimals=dec,
                   linked_registry=reg, linked_address=str(start), registry_size=str(count),
                   datatype=fmt, tipindicator=kind, htmlindicatortext=TILE if kind == "text" else "")
        cols = ",".join("`%s`" % k for k in row)
        c.execute("INSERT INTO indicator(%s) VALUES(%s)" % (cols, ",".join("?" * len(row))),
                  list(row.values()))
    # A plan: tank 1 pressure in psi, through a formula.
    c.execute("CREATE TABLE IF NOT EXISTS `transformations_all` (`id` INTEGER PRIMARY KEY AUTOINCREMENT,"
              "`type` TEXT NOT NULL DEFAULT '',`name` TEXT NOT NULL DEFAULT '')")
    c.execute("INSERT INTO transformations_all(type,name) VALUES('formula','bar to psi')")
    tid = c.lastrowid
    c.execute("INSERT INTO transformations_formula(id,variables,formula) VALUES(?,?,?)",
              (tid, "p", "p*14.5038"))
    c.execute("INSERT INTO plans_all(name) VALUES('Tank 1 pressure in psi')")
    pid = c.lastrowid
    c.execute("CREATE TABLE `plan_%d` (`id` INTEGER PRIMARY KEY AUTOINCREMENT, `ord` TEXT DEFAULT nik,"
              " `transformation` TEXT DEFAULT nik, `inputs` TEXT DEFAULT nik)" % pid)
    c.execute("INSERT INTO `plan_%d`(ord,transformation,inputs) VALUES('1',?,?)" % pid,
              (str(tid), "FV-" + first_reg))
    row = dict(GAUGE, titlu="Tank 1 pressure (psi)", unit="psi", min="0", max="360", decimals="1",
               linked_registry="", tipindicator="analog")
    cols = ",".join("`%s`" % k for k in row)
    c.execute("INSERT INTO indicator(%s) VALUES(%s)" % (cols, ",".join("?" * len(row))),
              list(row.values()))
    ind = c.lastrowid
    db.commit()
    # The program adds the value-source columns at its first start; add
    # them the same way now so the plan indicator can name its plan.
    cols = [r[1].lower() for r in c.execute("PRAGMA table_info(indicator)")]
    for name, ddl in (("display_order", "INTEGER"), ("visible", "INTEGER DEFAULT 1"),
                      ("value_source_type", "TEXT DEFAULT 'registry'"),
                      ("value_source_id", "TEXT"), ("product_id", "INTEGER")):
        if name not in cols:
            c.execute("ALTER TABLE indicator ADD COLUMN `%s` %s" % (name, ddl))
    c.execute("UPDATE indicator SET value_source_type='plan', value_source_id=? WHERE id=?",
              (str(pid), ind))
    db.commit()
    print("demo plant added: device on 127.0.0.1:%s, %d indicators" % (port, len(POINTS) + 1))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
