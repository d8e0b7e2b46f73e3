#!/usr/bin/env python3
"""Checks of the README (a CTest test): the two commands, the images it names
and those scripts/screens.sh writes, a performance-table row for each
benchmark program scripts/bench.sh runs, the section on what the program
does not do; and the table script's rewrite between the markers."""

import glob
import json
import os
import re
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", ".."))
BEGIN, END = "<!-- perf:begin -->", "<!-- perf:end -->"


def read(path):
    with open(os.path.join(ROOT, path), encoding="utf-8") as f:
        return f.read()


def perf_rows(text):
    """The table's rows between the markers as lists of cells."""
    start, end = text.find(BEGIN), text.find(END)
    if start < 0 or end < start:
        return None
    rows = []
    for line in text[start:end].splitlines():
        if line.startswith("|") and not line.startswith("|---"):
            rows.append([c.strip() for c in line.strip().strip("|").split("|")])
    return rows[1:] if rows else rows  # without the heading


class Readme(unittest.TestCase):
    def setUp(self):
        self.text = read("README.md")

    def test_the_two_commands(self):
        for command in ("bash scripts/run.sh", "bash scripts/test.sh"):
            self.assertIn(command, self.text)

    def test_images_named_exist_and_every_screenshot_is_named(self):
        named = set(re.findall(r"!\[[^\]]*\]\(([^)\s]+)\)", self.text))
        named |= set(re.findall(r"\b(docs/screens/[\w.-]+\.png)\b", self.text))
        for image in sorted(named):
            self.assertTrue(os.path.isfile(os.path.join(ROOT, image)), image + " is named but missing")
        # scripts/screens.sh writes one picture for each `shot` line of its scenario.
        screens = os.path.join(ROOT, "scripts", "screens.sh")
        if os.path.isfile(screens):
            scenario = re.search(r"tests/e2e/scenarios/[\w-]+\.txt", read("scripts/screens.sh"))
            self.assertTrue(scenario, "scripts/screens.sh names no scenario")
            written = set(re.findall(r"(?m)^\s*shot\s+([\w-]+)", read(scenario.group(0))))
            self.assertTrue(written)
            basenames = {os.path.splitext(os.path.basename(n))[0] for n in named}
            for shot in sorted(written):
                self.assertIn(shot, basenames, shot + ".png is written by scripts/screens.sh but not named")

    def test_a_perf_row_for_each_benchmark(self):
        rows = perf_rows(self.text)
        self.assertIsNotNone(rows, "the perf markers are missing")
        self.assertTrue(rows)
        programs = sorted(os.path.basename(p)[:-4] for p in glob.glob(os.path.join(ROOT, "bench", "*_bench.cpp")))
        self.assertTrue(programs)
        # bench.sh runs every benchmark program the bench folder builds.
        self.assertIn('"$build"/bench/*_bench', read("scripts/bench.sh"))
        for program in programs:
            with self.subTest(program=program):
                mine = [r for r in rows if len(r) >= 4 and "`%s`" % program in r[3]]
                self.assertTrue(mine, "no row of " + program)
                for r in mine:
                    self.assertTrue(r[1] and r[2], "a row of %s without target or measured value" % program)

    def test_what_it_does_not_do(self):
        self.assertRegex(self.text, r"(?im)^##+ .*does not do")


class TableScript(unittest.TestCase):
    def test_rewrites_between_the_markers_only(self):
        with tempfile.TemporaryDirectory() as d:
            results = os.path.join(d, "results")
            os.mkdir(results)
            with open(os.path.join(results, "files_bench.json"), "w") as f:
                json.dump({"benchmarks": [
                    {"name": "BM_ObjVariant2/1", "real_time": 1.0, "time_unit": "s", "error_occurred": True}]}, f)
            with open(os.path.join(results, "document_files_bench.json"), "w") as f:
                json.dump({"benchmarks": [
                    {"name": "DocumentSave/1024", "real_time": 42.5, "time_unit": "ms"},
                    {"name": "DocumentOpen/1024", "real_time": 900000.0, "time_unit": "us"}]}, f)
            with open(os.path.join(results, "views_bench.json"), "w") as f:
                json.dump({"benchmarks": [
                    {"name": "BM_3DView/6/repeats:3_median", "real_time": 20.0, "time_unit": "ms"}]}, f)
            # The decoder's median against a reference a build ran once.
            with open(os.path.join(results, "picture_jpeg_bench.json"), "w") as f:
                json.dump({"benchmarks": [
                    {"name": "BM_JpegOurDecoder/repeats:5_mean", "real_time": 150.0, "time_unit": "ms"},
                    {"name": "BM_JpegOurDecoder/repeats:5_median", "real_time": 105.0, "time_unit": "ms"},
                    {"name": "BM_JpegLibjpegTurbo", "real_time": 100.0, "time_unit": "ms"}]}, f)
            # The program's step against the fitting code's parts, summed on either side.
            for program, parts in (("flow_bench", (("CameraStep", 50.0), ("ModelAt1024", 120.0),
                                                   ("FittingAlone/min_time:3.000/manual_time", 120.0))),
                                   ("fitting_texture_bench", (("BM_MakeFullTexture/1024", 50.0),))):
                with open(os.path.join(results, program + ".json"), "w") as f:
                    json.dump({"benchmarks": [{"name": n, "real_time": t, "time_unit": "ms"} for n, t in parts]}, f)
            with open(os.path.join(results, "shell_bench.json"), "w") as f:
                json.dump({"benchmarks": [
                    {"name": "StartUpToTheArmedTimer/min_time:2.000", "real_time": 123.0, "time_unit": "ms"}]}, f)
            with open(os.path.join(results, "qt_window_bench.xcb.json"), "w") as f:
                json.dump({"benchmarks": [
                    {"name": "StartToFrameVisible/xcb/iterations:10", "real_time": 1600.0, "time_unit": "ms"}]}, f)
            # The program's own printout, one file a run: the Next counts by its median.
            for name, ms in (("xcb", 612.0), ("xcb.run2", 431.5), ("xcb.run3", 480.0), ("offscreen", 100.0)):
                with open(os.path.join(results, "qt_program_bench.%s.txt" % name), "w") as f:
                    f.write("%s: point page's Next to the textured head on the screen   %.1f ms (goal 300)\n"
                            % (name.split(".")[0], ms))
            readme = os.path.join(d, "README.md")
            with open(readme, "w") as f:
                f.write("# T\n\nbefore\n%s\nold table\n%s\nafter\n" % (BEGIN, END))
            subprocess.run([sys.executable, os.path.join(ROOT, "scripts", "perf_table.py"), "--results", results,
                            "--readme", readme], check=True)
            with open(readme) as f:
                text = f.read()
            self.assertTrue(text.startswith("# T\n\nbefore\n" + BEGIN + "\n"))
            self.assertTrue(text.endswith(END + "\nafter\n"))
            self.assertNotIn("old table", text)
            self.assertRegex(text, r"Measured on .+ \(\d+ cores\), Mesa .+, \d{4}-\d\d-\d\d")
            row = {r[0]: r for r in perf_rows(text)}
            self.assertEqual(row["Project save at 1024"][1:3], ["under 100 ms", "42 ms (met)"])
            self.assertEqual(row["Project open at 1024 (file, template, octree, views)"][1:3],
                             ["under 200 ms", "900 ms (missed)"])
            self.assertEqual(row["3D view redraw at 1024 x 768, textured (median)"][2], "20 ms (met)")
            # Run settings in a name do not hide the benchmark.
            self.assertEqual(row["Start-up to the armed timer (headless)"][2], "123 ms")
            self.assertEqual(row["Start to the frame on screen, under xvfb"][2], "1.60 s (missed)")
            self.assertEqual(row["Point page's Next to the textured head on the screen, under xvfb (median of 5 runs)"][2],
                             "480 ms (missed)")
            self.assertEqual(row["JPEG decode against libjpeg-turbo alone, same settings"][2], "1.05 x (met)")
            self.assertEqual(row["Marks to textured head as the program runs it, against the fitting code alone"][1:4],
                             ["at most 1.30 x", "1.42 x (missed)",
                              "`flow_bench` CameraStep, `flow_bench` ModelAt1024 over `flow_bench` FittingAlone/manual_time"])
            self.assertEqual(row["Texture synthesis at 1024"][2], "50 ms (met)")
            # A failed run and a missing program are not measured.
            self.assertEqual(row["OBJ variant 2 with texture and bump map"][2], "not measured")
            self.assertEqual(row["Template head read"][1:3], ["none set", "not measured"])

    def test_the_made_up_photo_row_sums_the_stage_times(self):
        # The pipeline's heading line names the photo's size: its width is
        # no stage time.
        sys.path.insert(0, os.path.join(ROOT, "scripts"))
        import perf_table
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "fitting_pipeline_bench.txt")
            with open(path, "w") as f:
                f.write("photo 1200 x 900 (working 1024 x 768), marks weighing 40, 12 automatic lines\n"
                        "stage                   ms\n"
                        "photo                 20.5\n"
                        "camera search         30.0   pairs 1.0, candidate table 2.0, search 3.0; the next step 4.0\n"
                        "                             weighted RMS 0.50 px on the working photo, 0.60 input pixels\n"
                        "automatic lines       10.0\n"
                        "fit                   50.0\n"
                        "texture               70.0\n")
            self.assertAlmostEqual(perf_table.pipeline_total(path), 180.5)
            with open(path, "w") as f:
                f.write("photo 1200 x 900 (working 1024 x 768)\nphoto 20.5\n")
            self.assertIsNone(perf_table.pipeline_total(path))

    def test_the_real_programs_rows_take_the_median_of_its_runs(self):
        # One process a texture size and run: each row is the median of the
        # runs of its size; a failed run does not count.
        sys.path.insert(0, os.path.join(ROOT, "scripts"))
        import perf_table
        with tempfile.TemporaryDirectory() as d:
            runs = {4096: [(700.0, 90.0, False), (520.0, 80.0, False), (400.0, 150.0, False), (10.0, 1.0, True)],
                    1024: [(280.0, 35.0, False)]}
            for size, values in runs.items():
                for k, (peak, step, failed) in enumerate(values):
                    b = {"name": "RealFlow/%d" % size, "real_time": 5000.0, "time_unit": "ms",
                         "peak_rss_mb": peak, "age_step2_ms": step}
                    if failed:
                        b["error_occurred"] = True
                    with open(os.path.join(d, "qt_flow_bench.%d.run%d.json" % (size, k + 1)), "w") as f:
                        json.dump({"benchmarks": [b]}, f)
            results = perf_table.load_results(d)
            self.assertEqual(results["qt_flow_bench"][("RealFlow/4096", "peak_rss_mb")], 520.0)
            self.assertEqual(results["qt_flow_bench"][("RealFlow/4096", "age_step2_ms")], 90.0)
            self.assertEqual(results["qt_flow_bench"][("RealFlow/1024", "age_step2_ms")], 35.0)
            row = {r[0]: r for r in perf_rows(BEGIN + "\n" + perf_table.table(results, "2026-01-01", "cpu", 8, "m")
                                              + "\n" + END)}
            self.assertEqual(row["Peak memory of the real program, whole flow at 4096 with the age slider moved, "
                                 "under xvfb"][1:4],
                             ["under 450 MB", "520 MB (missed)", "`qt_flow_bench` RealFlow/4096 peak_rss_mb"])
            self.assertEqual(row["Age slider at 1024, one step, key to its last frame (real program, the second step)"]
                             [1:3], ["under 40 ms", "35 ms (met)"])
            self.assertEqual(row["Export at 4096, Quorin OBJ with its texture (real program)"][2], "not measured")
            # The octree fill's goal is withdrawn.
            self.assertEqual(row["Octree fill of the template head (122)"][1], "none set")

    def test_the_before_column_names_its_revision_and_the_carried_flow_benchmark(self):
        # A base revision without the real program's benchmark takes it from
        # a build of the same benchmark carried onto it: the table says so,
        # and those rows' Before come from that build's runs. The marks-to-head
        # rows take the medians of flow_bench's repetitions, not its aggregates.
        def flow(folder, size, run, **figures):
            b = {"name": "RealFlow/%d" % size, "real_time": 5000.0, "time_unit": "ms"}
            b.update(figures)
            with open(os.path.join(folder, "qt_flow_bench.%d.run%d.json" % (size, run)), "w") as f:
                json.dump({"benchmarks": [b]}, f)

        def ratio(folder, program, fitting):
            rows = []
            for name, times in (("CameraStep/min_time:3.000", [40.0, 90.0, 50.0]),
                                ("ModelAt1024/min_time:3.000", program),
                                ("FittingAlone/min_time:3.000/manual_time", fitting)):
                rows += [{"name": name, "run_type": "iteration", "real_time": t, "time_unit": "ms"} for t in times]
                rows += [{"name": name + "_" + a, "run_type": "aggregate", "real_time": v, "time_unit": "ms"}
                         for a, v in (("mean", 1e6), ("median", 1e6), ("stddev", 1e6))]
            with open(os.path.join(folder, "flow_bench.ratio.json"), "w") as f:
                json.dump({"benchmarks": rows}, f)

        with tempfile.TemporaryDirectory() as d:
            after, before = os.path.join(d, "after"), os.path.join(d, "before")
            os.makedirs(before)
            os.makedirs(after)
            for run, peak in enumerate((420.0, 400.0, 410.0)):
                flow(after, 4096, run + 1, peak_rss_mb=peak, export_ms=150.0)
                flow(before, 4096, run + 1, peak_rss_mb=peak * 2, export_ms=350.0)
            flow(before, 1024, 1, first_key_ms=40.0)
            ratio(after, [150.0, 160.0, 900.0], [100.0, 300.0, 150.0])
            ratio(before, [200.0, 190.0, 210.0], [140.0, 150.0, 145.0])
            with open(os.path.join(before, "flow_port.txt"), "w") as f:
                f.write("380caf6\n")
            r = subprocess.run([sys.executable, os.path.join(ROOT, "scripts", "perf_table.py"), "--results", after,
                                "--before", before, "--base-name", "22a21dd"], capture_output=True, text=True)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertIn("Before: 22a21dd, built from its own sources and measured in the same run", r.stdout)
            self.assertIn("the Before of the `qt_flow_bench` rows is this tree's benchmark carried onto 22a21dd "
                          "(commit 380caf6, changing bench/ alone)", r.stdout)
            row = {c[0]: c for c in perf_rows(BEGIN + "\n" + r.stdout + "\n" + END)}
            self.assertEqual(row["Peak memory of the real program, whole flow at 4096 with the age slider moved, "
                                 "under xvfb"][2:5],
                             ["410 MB (met)", "`qt_flow_bench` RealFlow/4096 peak_rss_mb", "820 MB"])
            self.assertEqual(row["Export at 4096, Quorin OBJ with its texture (real program)"][4], "350 ms")
            self.assertEqual(row["First input on the model page after the model step at 1024 (real program, a real "
                                 "key)"][2:5:2], ["not measured", "40 ms"])
            # (50 + 160) / 150 and (50 + 200) / 145.
            self.assertEqual(row["Marks to textured head as the program runs it, against the fitting code alone"]
                             [2:5:2], ["1.40 x (missed)", "1.72 x"])

    def test_missing_markers_fail(self):
        with tempfile.TemporaryDirectory() as d:
            readme = os.path.join(d, "README.md")
            with open(readme, "w") as f:
                f.write("no markers\n")
            r = subprocess.run([sys.executable, os.path.join(ROOT, "scripts", "perf_table.py"), "--results", d,
                                "--readme", readme], capture_output=True, text=True)
            self.assertNotEqual(r.returncode, 0)
            with open(readme) as f:
                self.assertEqual(f.read(), "no markers\n")


if __name__ == "__main__":
    unittest.main(verbosity=2)
