#!/usr/bin/env python3
"""Names the functions in winedbg's stacks of a stuck tool: frames in a module found under the
folders given ("in tebroku (+0x3f5d)", "in tev (+0x1a2b)") get the function and line that the
module's symbols give.

    symbolize.py FOLDER... < backtraces
"""
import os
import re
import subprocess
import sys

FRAME = re.compile(r" in ([A-Za-z0-9_.-]+) \(\+0x([0-9a-fA-F]+)\)")


def modules(folders):
    found = {}
    for folder in folders:
        for root, _, names in os.walk(folder):
            for name in names:
                stem, ext = os.path.splitext(name)
                if ext.lower() in (".exe", ".dll"):
                    found.setdefault(stem.lower(), os.path.join(root, name))
    return found


def image_base(path):
    """The preferred base and the matching addr2line, from the PE header."""
    with open(path, "rb") as f:
        data = f.read(4096)
    pe = int.from_bytes(data[0x3C:0x40], "little")
    magic = int.from_bytes(data[pe + 24:pe + 26], "little")
    if magic == 0x20B:  # PE32+
        return int.from_bytes(data[pe + 24 + 24:pe + 24 + 32], "little"), "x86_64-w64-mingw32-addr2line"
    return int.from_bytes(data[pe + 24 + 28:pe + 24 + 32], "little"), "i686-w64-mingw32-addr2line"


def demangle(cxxfilt, func):
    """x86 symbols carry one more leading underscore, which addr2line drops and c++filt wants."""
    for name in (func, "_" + func):
        if name.startswith("_Z") or name.startswith("__Z"):
            out = subprocess.run([cxxfilt, name], capture_output=True, text=True, timeout=20).stdout.strip()
            if out and out != name:
                return out
    return func


def name_of(path, offset, cache):
    key = (path, offset)
    if key not in cache:
        try:
            base, tool = image_base(path)
            out = subprocess.run([tool, "-f", "-e", path, hex(base + offset)], capture_output=True,
                                 text=True, timeout=20).stdout.split("\n")
            func, line = (out + ["", ""])[:2]
            func = demangle(tool.replace("addr2line", "c++filt"), func)
            cache[key] = "" if func in ("", "??") else "%s at %s" % (func, os.path.basename(line))
        except (OSError, subprocess.SubprocessError, ValueError):
            cache[key] = ""
    return cache[key]


def main():
    mods = modules(sys.argv[1:])
    cache = {}
    for line in sys.stdin:
        line = line.rstrip("\n")
        m = FRAME.search(line)
        if m and m.group(1).lower() in mods:
            name = name_of(mods[m.group(1).lower()], int(m.group(2), 16), cache)
            if name:
                line += "  <- " + name
        print(line)


if __name__ == "__main__":
    main()
