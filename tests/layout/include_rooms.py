#!/usr/bin/env python3
"""The tool's folders are layers: each may include its own files and the rooms below it, never
one above, and no two modules (a .h with its .cpp) include each other, however far round.
Prints every include that breaks a rule and every circle, and fails when there is one."""
import pathlib
import re
import sys

# Each room and the rooms it may include, bottom first.
ALLOWED = {
    "form": {"form"},
    "drivers": {"form", "drivers"},
    "settings": {"form", "drivers", "settings"},
    "dialogs": {"form", "drivers", "dialogs"},
    "jobs": {"form", "drivers", "settings", "dialogs", "jobs"},
    "app": {"form", "drivers", "settings", "dialogs", "jobs", "app"},
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def modules(root):
    """module name ("form/Main") -> the modules it includes, over the rooms' sources."""
    graph = {}
    for room in ALLOWED:
        for path in sorted((root / room).glob("*")):
            if path.suffix not in (".h", ".cpp"):
                continue
            module = f"{room}/{path.stem}"
            deps = graph.setdefault(module, set())
            for target in INCLUDE.findall(path.read_text(encoding="utf-8")):
                target_room = target.split("/", 1)[0]
                if target_room in ALLOWED:
                    deps.add(target.rsplit(".", 1)[0])
    return graph


def room_faults(graph):
    faults = []
    for module, deps in sorted(graph.items()):
        room = module.split("/", 1)[0]
        for dep in sorted(deps):
            if dep.split("/", 1)[0] not in ALLOWED[room]:
                faults.append(f"{module} includes {dep}: {room}/ stands below it")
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


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    graph = modules(root)
    faults = room_faults(graph) + [
        "include circle: " + " <-> ".join(group) for group in circles(graph)]
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
