#!/usr/bin/env python3
"""Checks that tools/install-deps.sh installs everything the configure step
finds on this machine: a trial configure into a scratch folder records the
CMake files it reads, the programs and libraries it picks and the pkg-config
modules it asks for; `dpkg -S` names their packages, and each of them must be
in the install list or among its dependencies (`apt-cache depends
--recurse`). A package that is found only because it happens to be installed
here fails the check with its name, before a fresh machine finds out.

Usage: tools/check-install-deps.py [--list FILE]   (exit 0 when complete)
"""
import json
import os
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def run(args, **kw):
    return subprocess.run(args, capture_output=True, text=True, **kw)


def install_list(list_file):
    if list_file:
        with open(list_file, encoding="utf-8") as f:
            return [w for line in f for w in line.split()]
    out = run(["sh", os.path.join(ROOT, "tools", "install-deps.sh"), "--list"], check=True)
    return out.stdout.split()


def found_paths(build):
    """Files and programs the configure step used, outside this tree."""
    trace = os.path.join(build, "trace.json")
    res = run(["cmake", "-S", ROOT, "-B", build, "-G", "Ninja",
               "--trace-format=json-v1", "--trace-redirect=" + trace])
    if res.returncode != 0:
        sys.stdout.write(res.stdout[-4000:] + res.stderr[-4000:])
        raise SystemExit("install check: the trial configure failed (see above)")
    paths = set()
    with open(trace, encoding="utf-8", errors="replace") as f:
        for line in f:
            try:
                entry = json.loads(line)
            except ValueError:
                continue
            name = entry.get("file", "")
            if name.startswith("/usr/"):
                paths.add(name)
    modules = []
    with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if ":FILEPATH=/" in line:
                value = line.split("=", 1)[1]
                if os.path.exists(value):
                    paths.add(value)
            elif "_MODULE_NAME:INTERNAL=" in line:
                value = line.split("=", 1)[1]
                if value:
                    modules.append(value)
    for module in modules:
        res = run(["pkg-config", "--path", module])
        if res.returncode == 0 and res.stdout.strip():
            paths.add(res.stdout.strip())
    return paths


def dpkg_owners(paths):
    """{path: [packages]} for the paths that some package owns."""
    res = run(["dpkg", "-S"] + sorted(paths)) if paths else None
    result = {}
    for line in (res.stdout.splitlines() if res else []):
        if line.startswith("diversion") or ": " not in line:
            continue
        pkgs, path = line.split(": ", 1)
        if path in paths:
            result[path] = [p.strip().split(":")[0] for p in pkgs.split(",")]
    return result


def owners(paths):
    """{package: one path it provided}; paths no package owns are left out."""
    direct = dpkg_owners(set(paths))
    # Symbolic links and merged /usr: a file may be registered under its
    # real path, or under /lib rather than /usr/lib.
    alternates = {}
    for path in paths:
        if path in direct:
            continue
        real = os.path.realpath(path)
        for candidate in (real, path[len("/usr"):] if path.startswith("/usr/lib/") else None,
                          real[len("/usr"):] if real.startswith("/usr/lib/") else None):
            if candidate:
                alternates.setdefault(candidate, path)
    second = dpkg_owners(set(alternates))
    result = {}
    for path, pkgs in direct.items():
        for pkg in pkgs:
            result.setdefault(pkg, path)
    for candidate, pkgs in second.items():
        for pkg in pkgs:
            result.setdefault(pkg, alternates[candidate])
    return result


def closure(packages):
    res = run(["apt-cache", "depends", "--recurse", "--no-recommends", "--no-suggests",
               "--no-conflicts", "--no-breaks", "--no-replaces", "--no-enhances"] + packages)
    if res.returncode != 0:
        raise SystemExit("install check: apt-cache depends failed: " + res.stderr.strip())
    names = set()
    for line in res.stdout.splitlines():
        word = line.split(":", 1)[1] if line.startswith(" ") and ":" in line else line
        word = word.strip().strip("<>").split(":")[0]
        if word:
            names.add(word)
    return names


def main():
    list_file = None
    if len(sys.argv) == 3 and sys.argv[1] == "--list":
        list_file = sys.argv[2]
    elif len(sys.argv) != 1:
        raise SystemExit(__doc__)
    packages = install_list(list_file)
    with tempfile.TemporaryDirectory(prefix="install-check-") as build:
        found = owners(found_paths(build))
    have = closure(packages)
    missing = sorted(pkg for pkg in found if pkg.split(":")[0] not in have)
    if missing:
        for pkg in missing:
            print("install check: %s is used by the configure step (%s) but tools/install-deps.sh "
                  "does not install it" % (pkg, found[pkg]))
        return 1
    print("install check: the %d packages the configure step uses are all installed by "
          "tools/install-deps.sh" % len(found))
    return 0


if __name__ == "__main__":
    sys.exit(main())
