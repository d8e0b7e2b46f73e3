#!/usr/bin/env python3
"""The length check (scripts/check_function_length.py, a CTest test): small
trees whose long functions it must name, line and length, braces it must not
be misled by, and the program's own tree, which must hold."""

import os
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", ".."))
SCRIPT = os.path.join(ROOT, "scripts", "check_function_length.py")


def run(root, *extra):
    p = subprocess.run([sys.executable, SCRIPT, root, *extra], capture_output=True, text=True)
    return p.returncode, p.stdout.splitlines()


def body(lines):
    """Statements for a body of the given number of lines, braces counted."""
    return "".join(f"    x += {i};\n" for i in range(lines - 2))


def tree(files):
    root = tempfile.mkdtemp(prefix="lengths_")
    for path, text in files.items():
        os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
        with open(os.path.join(root, path), "w") as f:
            f.write(text)
    return root


# Braces a plain count of "{" and "}" would take: in comments, strings,
# characters, a raw string and an #if's second branch.
DECOYS = """    // {{ {
    /* } } */
    const char* s = "{{";
    char c = '}';
    const char* r = R"x(})x";
#if defined(ONE)
    if (x) {
#else
    if (!x) {
#endif
        x = 0;
    }
"""


class Faults(unittest.TestCase):
    def test_each_long_function_is_named_with_its_line_and_length(self):
        # Lines counted from the header's first line (a template's) to the
        # closing brace: 151 is one too many, 150 is not.
        cases = [
            ("model/a.cpp", "int f(int x) {\n" + body(151) + "}\n", ["model/a.cpp:1: f is 151 lines (at most 150)"]),
            ("model/a.cpp", "int f(int x) {\n" + body(150) + "}\n", []),
            ("fitting/b.cpp", "template <class T>\nT g(T x)\n{\n" + body(150) + "}\n",
             ["fitting/b.cpp:1: g is 152 lines (at most 150)"]),
            # Members in and out of their class, a constructor whose members
            # take braces, an operator; what lies before them is no part.
            ("views/c.h", "namespace n {\nstruct S {\n public:\n    void m() {\n" + body(151) + "}\n};\n}\n",
             ["views/c.h:4: m is 151 lines (at most 150)"]),
            ("views/d.cpp", "int k = 1;\nS::S(int a)\n    : a_{a}, b_(a), c_{{1, 2}} {\n" + body(150) + "}\n",
             ["views/d.cpp:2: S::S is 151 lines (at most 150)"]),
            ("app/e.cpp", "S& S::operator=(const S& o) {\n" + body(151) + "}\n",
             ["app/e.cpp:1: S::operator= is 151 lines (at most 150)"]),
            # Braces hidden from the count.
            ("picture/f.cpp", "void h(int x) {\n" + DECOYS + body(151 - DECOYS.count("\n")) + "}\nvoid i() {}\n",
             ["picture/f.cpp:1: h is 151 lines (at most 150)"]),
            # Initializers are no functions; neither is anything in tests/.
            ("model/g.cpp", "const int t[] = {\n" + "1,\n" * 200 + "};\nauto l = [](int x) {\n" + body(200) + "};\n", []),
            ("tests/model/h_test.cpp", "void t() {\n" + body(200) + "}\n", []),
        ]
        for path, text, faults in cases:
            with self.subTest(path=path, faults=faults):
                code, lines = run(tree({path: text}))
                self.assertEqual(lines, faults)
                self.assertEqual(code, 1 if faults else 0)

    def test_a_lower_limit_finds_shorter_ones(self):
        code, lines = run(tree({"model/a.cpp": "int f(int x) {\n" + body(40) + "}\n"}), "--limit", "39")
        self.assertEqual((code, lines), (1, ["model/a.cpp:1: f is 40 lines (at most 39)"]))


class ProgramTree(unittest.TestCase):
    def test_the_program_has_no_function_over_150_lines(self):
        code, lines = run(ROOT)
        self.assertEqual(lines, [])
        self.assertEqual(code, 0)


if __name__ == "__main__":
    unittest.main()
