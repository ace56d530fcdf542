#!/usr/bin/env python3
"""Tiny trees with and without a cycle for scripts/module_graph.py."""

import atexit
import io
import os
import shutil
import sys
import tempfile
import unittest
from contextlib import redirect_stderr, redirect_stdout

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import module_graph  # noqa: E402

# name, {file: text}, trees, expected graph (module: dependencies), expected cycles
CASES = [
    ("chain without a cycle",
     {"engine/src/a/a.cpp": '#include "b/b.h"\n', "engine/src/b/b.h": '#include "c/c.h"\n',
      "engine/src/c/c.h": ""},
     ["engine"], {"engine/a": ["engine/b"], "engine/b": ["engine/c"], "engine/c": []}, []),
    ("two modules include each other",
     {"core/src/a/a.cpp": '#include "b/b.h"\n', "core/src/b/b.cpp": '#include "a/a.h"\n',
      "core/src/a/a.h": "", "core/src/b/b.h": ""},
     ["core"], {"core/a": ["core/b"], "core/b": ["core/a"]}, [["core/a", "core/b"]]),
    ("three-module ring beside a clean module",
     {"app/src/a/x.h": '#include "b/y.h"\n', "app/src/b/y.h": '#  include <c/z.h>\n',
      "app/src/c/z.h": '#include "a/x.h"\n', "app/src/d/d.cpp": '#include "a/x.h"\n'},
     ["app"], {"app/a": ["app/b"], "app/b": ["app/c"], "app/c": ["app/a"], "app/d": ["app/a"]},
     [["app/a", "app/b", "app/c"]]),
    ("a quoted include is looked up beside the file first",
     {"engine/src/a/a.cpp": '#include "b/b.h"\n', "engine/src/a/b/b.h": "",
      "engine/src/b/b.h": '#include "a/a.h"\n', "engine/src/a/a.h": ""},
     ["engine"], {"engine/a": [], "engine/b": ["engine/a"]}, []),
    ("a tests folder is not part of the library",
     {"engine/src/a/a.h": "", "engine/src/b/b.h": '#include "a/a.h"\n',
      "engine/src/a/tests/a_test.cpp": '#include "b/b.h"\n'},
     ["engine"], {"engine/a": [], "engine/b": ["engine/a"]}, []),
    ("app's module wins over core's of the same name, core's is reached otherwise",
     {"app/src/library/page.h": '#include "library/state.h"\n#include "text/u.h"\n',
      "app/src/library/state.h": "", "core/src/library/state.h": "", "core/src/text/u.h": ""},
     ["app"], {"app/library": ["core/text"], "core/text": []}, []),
    ("system headers and folders named like a header are no edges",
     {"engine/src/queue/q.h": "#include <queue>\n#include <vector>\n", "engine/src/a/a.cpp":
      '#include "queue"\n#include "generated/config.h"\n'},
     ["engine"], {"engine/a": [], "engine/queue": []}, []),
]


def make_tree(files):
    root = tempfile.mkdtemp(prefix="module_graph_")
    atexit.register(shutil.rmtree, root, True)
    for path, text in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w") as f:
            f.write(text)
    return root


class ModuleGraphTest(unittest.TestCase):
    def test_cases(self):
        for name, files, trees, graph, cycles in CASES:
            with self.subTest(name):
                root = make_tree(files)
                built = module_graph.build_graph(root, trees)
                self.assertEqual({m: sorted(d) for m, d in built.items()}, graph)
                self.assertEqual(module_graph.strongly_connected(built), cycles)
                args = ["--root", root, "--quiet"] + [a for t in trees for a in ("--tree", t)]
                err = io.StringIO()
                with redirect_stdout(io.StringIO()), redirect_stderr(err):
                    status = module_graph.main(args)
                self.assertEqual(status, 1 if cycles else 0)
                for cycle in cycles:
                    self.assertIn("cycle: " + cycle[0], err.getvalue())

    def test_a_cycle_is_named_with_the_includes_that_make_it(self):
        root = make_tree({"core/src/a/a.cpp": '\n#include "b/b.h"\n',
                          "core/src/b/b.cpp": '#include "a/a.h"\n',
                          "core/src/a/a.h": "", "core/src/b/b.h": ""})
        err = io.StringIO()
        with redirect_stdout(io.StringIO()), redirect_stderr(err):
            module_graph.main(["--root", root, "--tree", "core"])
        self.assertEqual(err.getvalue(),
                         "cycle: core/a -> core/b -> core/a\n"
                         '  core/src/a/a.cpp:2 includes "b/b.h"\n'
                         '  core/src/b/b.cpp:1 includes "a/a.h"\n')

    def test_an_include_of_a_module_not_linked_is_named(self):
        # name, {file: text}, tree, expected "undeclared" pairs
        cases = [
            ("engine: linked directly",
             {"engine/src/a/a.cpp": '#include "b/b.h"\n', "engine/src/b/b.h": "",
              "engine/src/a/CMakeLists.txt": "add_library(velmora_a STATIC a.cpp)\n"
                                             "target_link_libraries(velmora_a PUBLIC velmora_b)\n",
              "engine/src/b/CMakeLists.txt": "add_library(velmora_b INTERFACE)\n"}, "engine", []),
            ("engine: only reached through another module",
             {"engine/src/a/a.cpp": '#include "b/b.h"\n#include "c/c.h"\n', "engine/src/b/b.h": '#include "c/c.h"\n',
              "engine/src/c/c.h": "",
              "engine/src/a/CMakeLists.txt": "add_library(velmora_a STATIC a.cpp)\n"
                                             "target_link_libraries(velmora_a PUBLIC velmora_b)\n"
                                             "velmora_test(NAME a_tests LIBS velmora_c)\n",
              "engine/src/b/CMakeLists.txt": "add_library(velmora_b INTERFACE)\n"
                                             "target_link_libraries(velmora_b INTERFACE velmora_c)\n",
              "engine/src/c/CMakeLists.txt": "add_library(velmora_c INTERFACE)\n"},
             "engine", [("engine/a", "engine/c")]),
            ("a library in a module's sub-folder belongs to the module",
             {"engine/src/a/a.cpp": '#include "b/json/j.h"\n', "engine/src/b/json/j.h": "",
              "engine/src/a/CMakeLists.txt": "target_link_libraries(velmora_a PUBLIC velmora_json)\n",
              "engine/src/b/CMakeLists.txt": "add_subdirectory(json)\n",
              "engine/src/b/json/CMakeLists.txt": "add_library(velmora_json STATIC j.cpp)\n"}, "engine", []),
            ("app: the APP and CORE lists",
             {"app/src/a/a.cpp": '#include "b/b.h"\n#include "t/t.h"\n#include "u/u.h"\n', "app/src/b/b.h": "",
              "core/src/t/t.h": "", "core/src/u/u.h": "",
              "app/src/a/CMakeLists.txt": "velmora_app_module(NAME a\n  SOURCES\n    a.cpp\n  APP b\n  CORE t\n)\n",
              "app/src/b/CMakeLists.txt": "velmora_app_module(NAME b\n  SOURCES\n    b.h\n)\n"},
             "app", [("app/a", "core/u")]),
            ("a module without a CMakeLists.txt is not asked",
             {"app/src/main/main.cpp": '#include "b/b.h"\n', "app/src/b/b.h": ""}, "app", []),
        ]
        for name, files, tree, expected in cases:
            with self.subTest(name):
                root = make_tree(files)
                graph = module_graph.build_graph(root, [tree])
                self.assertEqual(module_graph.undeclared(root, [tree], graph), expected)
                err = io.StringIO()
                with redirect_stdout(io.StringIO()), redirect_stderr(err):
                    status = module_graph.main(["--root", root, "--quiet", "--tree", tree])
                self.assertEqual(status, 1 if expected else 0)
                for module, dependency in expected:
                    self.assertIn("undeclared: %s includes %s" % (module, dependency), err.getvalue())

    def test_the_graph_lists_each_module_with_its_dependencies(self):
        root = make_tree({"engine/src/a/a.cpp": '#include "b/b.h"\n#include "c/c.h"\n',
                          "engine/src/b/b.h": "", "engine/src/c/c.h": ""})
        out = io.StringIO()
        with redirect_stdout(out):
            module_graph.main(["--root", root, "--tree", "engine"])
        self.assertEqual(out.getvalue(), "engine/a -> engine/b engine/c\nengine/b\nengine/c\n")


if __name__ == "__main__":
    unittest.main()
