#!/usr/bin/env python3
"""Adds texts to the language catalogs (languages/en.json, languages/ro.json).

  catalog.py add KEY EN RO          one text
  catalog.py add-json FILE          {"key": ["en", "ro"], ...}
  catalog.py missing                keys of one catalog absent from the other

Several people may run it at once: the catalogs are locked while rewritten.
An existing key keeps its texts unless --replace is given.
"""
import fcntl
import json
import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LANG = os.path.join(ROOT, "languages")
NAMES = {"en": "English", "ro": "Română"}


def _no_dups(pairs):
    seen = {}
    for k, v in pairs:
        if k in seen:
            raise ValueError("duplicate key: %r" % k)
        seen[k] = v
    return seen


def load(code):
    path = os.path.join(LANG, code + ".json")
    if not os.path.exists(path):
        return {"language_code": code, "language_name": NAMES[code], "translations": {}}
    with open(path, encoding="utf-8") as f:
        return json.load(f, object_pairs_hook=_no_dups)


def save(code, data):
    path = os.path.join(LANG, code + ".json")
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        json.dump(data, f, ensure_ascii=False, indent=2)
        f.write("\n")
    os.replace(tmp, path)


def add(entries, replace):
    os.makedirs(LANG, exist_ok=True)
    with open(os.path.join(LANG, ".lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        cats = {c: load(c) for c in ("en", "ro")}
        added = 0
        for key, (en, ro) in entries.items():
            if not en or not ro:
                raise SystemExit("empty text for %r" % key)
            for code, text in (("en", en), ("ro", ro)):
                tr = cats[code]["translations"]
                if replace or key not in tr:
                    tr[key] = text
                    added += 1
        for code, data in cats.items():
            save(code, data)
    print("catalog: %d texts written" % added)


def main(argv):
    replace = "--replace" in argv
    argv = [a for a in argv if a != "--replace"]
    if len(argv) >= 1 and argv[0] == "add" and len(argv) == 4:
        add({argv[1]: (argv[2], argv[3])}, replace)
    elif len(argv) == 2 and argv[0] == "add-json":
        with open(argv[1], encoding="utf-8") as f:
            raw = json.load(f, object_pairs_hook=_no_dups)
        add({k: (v[0], v[1]) for k, v in raw.items()}, replace)
    elif argv == ["missing"]:
        en, ro = load("en")["translations"], load("ro")["translations"]
        for k in sorted(set(en) ^ set(ro)):
            print(("ro lacks: " if k in en else "en lacks: ") + k)
    else:
        print(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
