#!/usr/bin/env python3
"""Print the module dependency graph of common/, engine/, core/ and app/; fail on a cycle.

A module is a folder directly under common/src, engine/src, core/src or
app/src. An include that resolves to a file of another module is an edge. Includes are
resolved as the compiler does with the CMake include directories: a quoted
include first beside the including file, then each include directory of
the tree in order (app/src before core/src, so app's `library/` wins over
core's). Includes that resolve to no file in the repository (system headers,
generated headers) are no edges. Files under a module's tests/ folder belong
to the test programs, not the library, so they count only with --with-tests.

    scripts/module_graph.py                      # every tree
    scripts/module_graph.py --tree engine        # one tree
    scripts/module_graph.py --tree core --dot    # Graphviz output

A module with a CMakeLists.txt must also link every module it includes:
its target_link_libraries (or, in app/, the APP and CORE lists of
velmora_app_module) name a library that a CMakeLists.txt of that module
defines. An include of a module it does not link is named on standard
error as "undeclared".

Exit status: 0 without a cycle or an undeclared include, 1 with one (each
cycle is named on standard error with an include that makes each of its
edges), 2 on bad use.
"""

import argparse
import os
import re
import sys

# Per tree: its module folder and its include directories in the order the
# compiler searches them (the tree's own, its test support, then what it
# links).
TREES = {
    "common": {"src": "common/src", "include": ["common/src"]},
    "engine": {"src": "engine/src", "include": ["engine/src", "engine/testing", "common/src"]},
    "core": {"src": "core/src", "include": ["core/src", "core/testing", "engine/testing", "common/src"]},
    "app": {"src": "app/src", "include": ["app/src", "app/testing", "core/src", "core/testing",
                                          "engine/testing", "common/src"]},
}
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".c", ".inc")
TEST_CALL_RE = re.compile(r"\bvelmora_test\s*\(.*?\)", re.S)
LIBRARY_RE = re.compile(r"\badd_library\s*\(\s*([A-Za-z0-9_]+)")
APP_MODULE_RE = re.compile(r"\bvelmora_app_module\s*\(\s*NAME\s+([A-Za-z0-9_]+)")
NAME_RE = re.compile(r"\b(velmora_[A-Za-z0-9_]+)")
APP_LIST_RE = re.compile(r"^\s*(APP|CORE)\b([^\n]*)", re.M)
INCLUDE_RE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def module_of(root, path):
    """'tree/module' for a file under a module folder, else None."""
    rel = os.path.relpath(path, root).replace(os.sep, "/")
    for tree, conf in TREES.items():
        prefix = conf["src"] + "/"
        if rel.startswith(prefix):
            rest = rel[len(prefix):].split("/")
            if len(rest) >= 2:
                return tree + "/" + rest[0]
    return None


def is_test_file(root, path):
    rel = os.path.relpath(path, root).replace(os.sep, "/")
    return "/tests/" in rel


def source_files(root, tree, with_tests):
    top = os.path.join(root, TREES[tree]["src"])
    for dirpath, dirnames, filenames in os.walk(top):
        dirnames.sort()
        if not with_tests and "tests" in dirnames:
            dirnames.remove("tests")
        for name in sorted(filenames):
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.join(dirpath, name)


def resolve(root, tree, including_file, kind, target):
    candidates = []
    if kind == '"':
        candidates.append(os.path.join(os.path.dirname(including_file), target))
    candidates += [os.path.join(root, d, target) for d in TREES[tree]["include"]]
    for c in candidates:
        if os.path.isfile(c):
            return os.path.normpath(c)
    return None


def includes(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            m = INCLUDE_RE.match(line)
            if m:
                yield number, m.group(1), m.group(2)


def build_graph(root, trees, with_tests=False):
    """{module: {dependency: (file, line, include)}} for the chosen trees."""
    graph = {}
    for tree in trees:
        top = os.path.join(root, TREES[tree]["src"])
        if not os.path.isdir(top):
            continue
        for entry in sorted(os.listdir(top)):
            if os.path.isdir(os.path.join(top, entry)):
                graph.setdefault(tree + "/" + entry, {})
        for path in source_files(root, tree, with_tests):
            here = module_of(root, path)
            if here is None:
                continue
            for number, kind, target in includes(path):
                found = resolve(root, tree, path, kind, target)
                if found is None:
                    continue
                if not with_tests and is_test_file(root, found):
                    continue
                there = module_of(root, found)
                if there is None or there == here:
                    continue
                graph.setdefault(there, {})
                where = (os.path.relpath(path, root).replace(os.sep, "/"), number, target)
                graph[here].setdefault(there, where)
    return graph


def module_cmake_files(root, tree):
    """{module: [CMakeLists.txt text, ...]} for the modules that have one."""
    out = {}
    top = os.path.join(root, TREES[tree]["src"])
    if not os.path.isdir(top):
        return out
    for entry in sorted(os.listdir(top)):
        folder = os.path.join(top, entry)
        if not os.path.isfile(os.path.join(folder, "CMakeLists.txt")):
            continue
        texts = []
        for dirpath, dirnames, filenames in os.walk(folder):
            dirnames[:] = sorted(d for d in dirnames if d != "tests")
            if "CMakeLists.txt" in filenames:
                with open(os.path.join(dirpath, "CMakeLists.txt"), encoding="utf-8", errors="replace") as f:
                    texts.append(TEST_CALL_RE.sub("", f.read()))
        out[tree + "/" + entry] = texts
    return out


def undeclared(root, trees, graph):
    """[(module, dependency)] for includes of a module the including one does not link."""
    # Every module of every tree can be linked, whichever trees are checked.
    files = {}
    for tree in TREES:
        files.update(module_cmake_files(root, tree))
    owner = {}
    for module, texts in files.items():
        for text in texts:
            for name in LIBRARY_RE.findall(text):
                owner[name] = module
            for name in APP_MODULE_RE.findall(text):
                owner["velmora_app_" + name] = module
    found = []
    for module in sorted(graph):
        if module.split("/")[0] not in trees or module not in files:
            continue
        linked = set()
        for text in files[module]:
            linked.update(owner[n] for n in NAME_RE.findall(text) if n in owner)
            for kind, names in APP_LIST_RE.findall(text):
                prefix = "app/" if kind == "APP" else "core/"
                linked.update(prefix + n for n in names.split())
        for dependency in sorted(graph[module]):
            if dependency not in linked:
                found.append((module, dependency))
    return found


def strongly_connected(graph):
    """Tarjan's components with more than one module, each sorted."""
    index, low, on_stack, stack, found = {}, {}, set(), [], []
    counter = [0]

    def visit(v):
        # Iterative, so a long chain of modules cannot exhaust the stack.
        work = [(v, iter(sorted(graph[v])))]
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on_stack.add(v)
        while work:
            node, edges = work[-1]
            advanced = False
            for w in edges:
                if w not in index:
                    index[w] = low[w] = counter[0]
                    counter[0] += 1
                    stack.append(w)
                    on_stack.add(w)
                    work.append((w, iter(sorted(graph[w]))))
                    advanced = True
                    break
                if w in on_stack:
                    low[node] = min(low[node], index[w])
            if advanced:
                continue
            work.pop()
            if work:
                parent = work[-1][0]
                low[parent] = min(low[parent], low[node])
            if low[node] == index[node]:
                component = []
                while True:
                    w = stack.pop()
                    on_stack.discard(w)
                    component.append(w)
                    if w == node:
                        break
                if len(component) > 1:
                    found.append(sorted(component))

    for v in sorted(graph):
        if v not in index:
            visit(v)
    return sorted(found)


def cycle_path(graph, component):
    """The shortest cycle through the component's first module: [a, b, ..., a]."""
    members = set(component)
    start = component[0]
    previous = {start: None}
    queue = [start]
    while queue:
        node = queue.pop(0)
        for w in sorted(graph[node]):
            if w not in members:
                continue
            if w == start:
                path = [node]
                while previous[path[-1]] is not None:
                    path.append(previous[path[-1]])
                return list(reversed(path)) + [start]
            if w not in previous:
                previous[w] = node
                queue.append(w)
    return [start, start]


def print_graph(graph, out, dot=False):
    if dot:
        out.write("digraph modules {\n")
        for m in sorted(graph):
            out.write('  "%s";\n' % m)
            for d in sorted(graph[m]):
                out.write('  "%s" -> "%s";\n' % (m, d))
        out.write("}\n")
        return
    for m in sorted(graph):
        deps = " ".join(sorted(graph[m]))
        out.write("%s -> %s\n" % (m, deps) if deps else "%s\n" % m)


def main(argv=None):
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--tree", action="append", choices=sorted(TREES),
                        help="a tree to read (repeatable; default: every tree)")
    parser.add_argument("--root", default=os.path.dirname(here),
                        help="the repository's top folder (default: this script's parent)")
    parser.add_argument("--with-tests", action="store_true",
                        help="count the includes of the modules' tests/ folders too")
    parser.add_argument("--dot", action="store_true", help="print the graph for Graphviz")
    parser.add_argument("--quiet", action="store_true", help="print only cycles and undeclared includes")
    args = parser.parse_args(argv)

    trees = args.tree or ["common", "engine", "core", "app"]
    graph = build_graph(args.root, trees, args.with_tests)
    if not args.quiet:
        print_graph(graph, sys.stdout, args.dot)
    components = strongly_connected(graph)
    for component in components:
        path = cycle_path(graph, component)
        sys.stderr.write("cycle: %s\n" % " -> ".join(path))
        for a, b in zip(path, path[1:]):
            file, line, target = graph[a][b]
            sys.stderr.write("  %s:%d includes \"%s\"\n" % (file, line, target))
        if len(component) > len(path) - 1:
            sys.stderr.write("  (%d modules in this tangle: %s)\n" % (len(component), " ".join(component)))
    missing = undeclared(args.root, trees, graph)
    for module, dependency in missing:
        file, line, target = graph[module][dependency]
        tree, name = module.split("/")
        sys.stderr.write("undeclared: %s includes %s, but %s/%s/CMakeLists.txt does not link it\n"
                         % (module, dependency, TREES[tree]["src"], name))
        sys.stderr.write("  %s:%d includes \"%s\"\n" % (file, line, target))
    return 1 if components or missing else 0


if __name__ == "__main__":
    sys.exit(main())
