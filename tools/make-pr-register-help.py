#!/usr/bin/env python3
"""Writes img/pr-electronics/register-help.json from the PR register maps the
engine installs (engine/UnitPR4179BCatalog.cpp), so the register help and the
database tables never disagree.

  tools/make-pr-register-help.py            rewrite the file
  tools/make-pr-register-help.py --check    exit 1 when the file is out of date

Ranges are written with "..": the help's range grammar reads two or three
dots, not the ellipsis character.
"""
import json
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SOURCES = {"4179B": os.path.join(ROOT, "engine", "UnitPR4179BCatalog.cpp")}
OUT = os.path.join(ROOT, "img", "pr-electronics", "register-help.json")


def rows(source, table):
    body = re.search(r"const \w+ " + table + r"\[\] = \{(.*?)\n\};", source, re.S).group(1)
    out = []
    for row in re.findall(r"\{((?:\s*\"(?:[^\"\\]|\\.)*\"\s*,?)+)\}", body):
        out.append([json.loads('"%s"' % s) for s in re.findall(r"\"((?:[^\"\\]|\\.)*)\"", row)])
    return out


def help_values(text):
    return text.replace("\u2026", "..")


def model_help(path):
    with open(path, encoding="utf-8") as f:
        source = f.read()
    registers = []
    for category, name, address, size, access, kind, description, values in rows(source, "kConfigRows"):
        registers.append({"name": name, "section": category, "address": int(address), "size": int(size),
                          "type": kind, "description": description, "values": help_values(values),
                          "access": access})
    for name, address, size, access, kind, description, values in rows(source, "kProcessRows"):
        registers.append({"name": name, "section": "PROCESS", "address": int(address), "size": int(size),
                          "type": kind, "description": description, "values": help_values(values),
                          "access": access})
    units = {code: unit for code, unit in rows(source, "kDisplayUnits")}
    return {"manual_url": "", "registers": registers, "unit_tables": [units]}


def build():
    models = {model: model_help(path) for model, path in SOURCES.items()}
    return json.dumps({"models": models}, ensure_ascii=False, indent=1) + "\n"


def main():
    text = build()
    if "--check" in sys.argv:
        with open(OUT, encoding="utf-8") as f:
            sys.exit(0 if f.read() == text else 1)
    with open(OUT, "w", encoding="utf-8") as f:
        f.write(text)


if __name__ == "__main__":
    main()
