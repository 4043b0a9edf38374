#!/usr/bin/env python3
"""The house's folders are rooms on floors: each may include its own files and the rooms below it,
never one above, and no two modules (a .h with its .cpp or .c) include each other, however far round.

The tool's rooms (form/ up to app/) stand on one side of a wall and the archiver engines
(archivers/) on the other: the tool never includes an engine, and an engine never includes the
tool. Inside archivers/, common/ is the floor every engine stands on; an engine includes only
common/ and itself, never another engine; the DLL layers (dll/) include anything in archivers/.

Every include form counts: "room/x.h" and <room/x.h> from the top of the tree, and "x.h" or
"../room/x.h" from the including file's folder. An include is judged by the file it names, so a
header outside the tree (the system's, the LZMA SDK's) is not a room's.
Prints every include that breaks a rule and every circle, and fails when there is one."""
import pathlib
import re
import sys

# The tool's rooms and the rooms each may include, bottom first.
TOOL = {
    "form": {"form"},
    "drivers": {"form", "drivers"},
    "settings": {"form", "settings"},
    "dialogs": {"form", "dialogs"},
    "jobs": {"form", "drivers", "settings", "dialogs", "jobs"},
    "app": {"form", "drivers", "settings", "dialogs", "jobs", "app"},
}
SOURCES = (".h", ".cpp", ".c")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)


def room_of(rel):
    """The room a path of the tree belongs to ("app", "archivers/zip", "archivers/dll/tev"), or None
    for what no rule covers (tests, benchmarks, fuzz targets)."""
    parts = rel.parts
    if len(parts) >= 2 and parts[0] in TOOL:
        return parts[0]
    if len(parts) >= 3 and parts[0] == "archivers":
        if parts[1] == "dll" and len(parts) >= 4:
            return f"archivers/dll/{parts[2]}"
        if parts[1] != "dll":
            return f"archivers/{parts[1]}"
    return None


def may_include(room, target):
    if room in TOOL:
        return target in TOOL[room]
    if room == "archivers/common":
        return target == "archivers/common"
    if room == "archivers/dll/common":
        return target in ("archivers/common", "archivers/dll/common")
    if room.startswith("archivers/dll/"):
        return target.startswith("archivers/")
    # an engine
    return target in ("archivers/common", room)


def resolve(root, path, quote, name):
    """The file of the tree an include names, or None when it names none."""
    candidates = []
    if quote == '"':
        candidates.append(path.parent / name)
    candidates.append(root / name)
    for candidate in candidates:
        try:
            candidate = candidate.resolve()
            rel = candidate.relative_to(root)
        except (OSError, ValueError):
            continue
        if candidate.is_file():
            return rel
    return None


def modules(root):
    """module ("form/Main", "archivers/zip/zip_reader") -> the modules it includes."""
    graph, rooms = {}, {}
    paths = [p for top in [*TOOL, "archivers"] for p in (root / top).rglob("*")]
    for path in sorted(paths):
        if path.suffix not in SOURCES or not path.is_file():
            continue
        rel = path.relative_to(root)
        room = room_of(rel)
        if room is None:
            continue
        module = str(rel.with_suffix(""))
        rooms[module] = room
        deps = graph.setdefault(module, set())
        for quote, name in INCLUDE.findall(path.read_text(encoding="utf-8", errors="replace")):
            target = resolve(root, path, quote, name)
            if target is None or target.suffix not in SOURCES:
                continue
            target_room = room_of(target)
            if target_room is None:
                continue
            dep = str(target.with_suffix(""))
            rooms[dep] = target_room
            deps.add(dep)
    return graph, rooms


def room_faults(graph, rooms):
    faults = []
    for module, deps in sorted(graph.items()):
        room = rooms[module]
        for dep in sorted(deps):
            target = rooms[dep]
            if not may_include(room, target):
                faults.append(f"{module} includes {dep}: {room}/ may not include {target}/")
    return faults


def circles(graph):
    """Every strongly connected set of more than one module (Tarjan)."""
    index, low, stack, on_stack, found = {}, {}, [], set(), []

    def visit(v):
        index[v] = low[v] = len(index)
        stack.append(v)
        on_stack.add(v)
        for w in graph.get(v, ()):
            if w == v:
                continue
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            group = []
            while True:
                w = stack.pop()
                on_stack.discard(w)
                group.append(w)
                if w == v:
                    break
            if len(group) > 1:
                found.append(sorted(group))

    sys.setrecursionlimit(10000)
    for v in sorted(graph):
        if v not in index:
            visit(v)
    return found


def faults_of(root):
    graph, rooms = modules(pathlib.Path(root).resolve())
    return room_faults(graph, rooms) + [
        "include circle: " + " <-> ".join(group) for group in circles(graph)]


def main():
    faults = faults_of(sys.argv[1] if len(sys.argv) > 1 else ".")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
