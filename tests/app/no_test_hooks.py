#!/usr/bin/env python3
"""The shipped program holds no test hook: `nm -C` of it names none of the
functions, classes and counters that only tests and benchmarks use (they
live in the test libraries under tests/). Prints every symbol found and
fails on one.

Usage: no_test_hooks.py PROGRAM
"""

import re
import subprocess
import sys

# Parts of demangled names. A name that only tests call, or a counter only
# tests read, belongs in a test library or behind a seam the tests install.
FORBIDDEN = [
    "ForTest",                # cameraHaltonForTest, resetForTests, ...
    "HeadlessBackend",        # the scripted backend of the tests
    "HeadlessDriver",         # the test driver
    "ScriptAnswers",
    "ScriptModal",
    "ScriptFileDialog",
    "ScriptErrors",
    "SetClock",
    "AdvanceClock",
    "assemblyReplays",
    "headBuildCounts",
    "HeadBuildCounts",
    "cameraCandidateBuilds",
    "views::buildCounts",
    "views::resetBuildCounts",
    "views::BuildCounts",
    "SetStartObserver",
    "ScriptDialog",           # the Qt backend's scripted dialogs, test mode
    "DialogScripts",
    "SetTestMode",
    "RunScriptFor",
    "brv::LastFileDialogFolder",  # ForgetLastFileDialogFolder, a reset, stays
]


def symbols(program):
    out = subprocess.run(["nm", "-C", program], check=True, capture_output=True, text=True).stdout
    return out.splitlines()


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    pattern = re.compile("|".join(re.escape(f) for f in FORBIDDEN))
    found = sorted({line.split(" ", 2)[-1] for line in symbols(sys.argv[1]) if pattern.search(line)})
    for name in found:
        print("test hook in the program:", name)
    print(f"{len(found)} test hook symbol(s) in {sys.argv[1]}")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
