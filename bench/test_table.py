"""bench/table.py on made-up Google Benchmark output: the self-check must fail loudly, rows must
pair by program and case, and the after / before time is paired round by round."""
import json
import pathlib
import subprocess
import sys
import tempfile
import unittest

TABLE = pathlib.Path(__file__).with_name("table.py")


def case(name, time, **counters):
    return dict(name=name, run_name=name, run_type="iteration", iterations=10, real_time=time,
                cpu_time=time, time_unit="ns", **counters)


def write(folder, file_name, cases):
    (pathlib.Path(folder) / file_name).write_text(json.dumps({"benchmarks": cases}))


def table(mode, folder):
    result = subprocess.run([sys.executable, str(TABLE), mode, str(folder)], capture_output=True,
                            text=True, check=False)
    return result.returncode, result.stdout


class RunTable(unittest.TestCase):
    def run_with(self, copy_ratios, extra=()):
        with tempfile.TemporaryDirectory() as folder:
            cases = [case(f"BM_MemcpyAgainstMemcpy/{side}/manual_time", 100.0, x_memcpy=ratio,
                          x_floor=2.0) for side, ratio in copy_ratios]
            write(folder, "bench_generator.json",
                  cases + [case("BM_Animate/256/manual_time", 900.0, x_floor=9.0, x_memcpy=3.0)]
                  + list(extra))
            return table("run", folder)

    def test_self_check_within_tolerance_passes(self):
        code, text = self.run_with([(256, 1.0), (1024, 0.96), (4096, 1.049)])
        self.assertEqual(code, 0, text)
        self.assertIn("within 1.00 +- 0.05", text.splitlines()[0])
        self.assertNotIn("NOT TO BE TRUSTED", text)
        row = next(line for line in text.splitlines() if "BM_Animate/256 " in line)
        self.assertEqual(row.split()[4:6], ["9.00", "3.00"])

    def test_self_check_outside_fails_loudly_above_and_below(self):
        for ratios in ([(256, 1.0), (1024, 1.2)], [(256, 0.94)], [(256, 1.051)]):
            with self.subTest(ratios=ratios):
                code, text = self.run_with(ratios)
                self.assertEqual(code, 1, text)
                lines = text.splitlines()
                self.assertIn("FAILED", lines[0])
                self.assertIn("NOT TO BE TRUSTED", lines[1])
                self.assertIn("NOT TO BE TRUSTED", lines[-1])

    def test_no_self_check_row_is_no_pass(self):
        code, text = self.run_with([])
        self.assertEqual(code, 1, text)
        self.assertIn("not to be trusted", text.splitlines()[0])

    def test_a_skipped_case_is_shown_as_such(self):
        broken = dict(name="BM_Update/mipmaps:1/manual_time", run_type="iteration",
                      error_occurred=True, error_message="Create failed")
        code, text = self.run_with([(256, 1.0)], [broken])
        self.assertEqual(code, 0, text)
        self.assertIn("skipped: Create failed", text)


class CompareTable(unittest.TestCase):
    def test_rows_pair_by_name_and_rounds_pair_for_the_time(self):
        with tempfile.TemporaryDirectory() as folder:
            # The machine is twice as slow in round 0 for both builds; after / before is taken
            # round by round (0.5, 0.5, 0.8), its median shown with the range.
            for rnd, scale, after in ((0, 2.0, 200.0), (1, 1.0, 200.0), (2, 1.0, 320.0)):
                write(folder, f"{rnd}-A-bench_generator.json", [
                    case("BM_MemcpyAgainstMemcpy/256/manual_time", 10.0 * scale, x_memcpy=1.3),
                    case("BM_Animate/256/manual_time", 400.0 * scale, x_memcpy=20.0),
                ])
                write(folder, f"{rnd}-B-bench_generator.json", [
                    case("BM_MemcpyAgainstMemcpy/256/manual_time", 10.0 * scale, x_memcpy=1.0,
                         x_floor=1.1),
                    case("BM_Animate/256/manual_time", after * scale, x_memcpy=5.0,
                         x_floor=8.0),
                    case("BM_AnimateShape/w:1/h:64/manual_time", 50.0, x_floor=3.0),
                ])
            (pathlib.Path(folder) / "run-times.txt").write_text(
                "A 2 0.40\nB 2 0.30\nA all 0.20\nB all 0.10\nA 2 0.35\nB 2 0.33\n")
            code, text = table("compare", folder)
        self.assertEqual(code, 0, text)
        lines = text.splitlines()
        self.assertTrue(any(l.startswith("before self-check FAILED") for l in lines), text)
        self.assertTrue(any(l.startswith("after self-check: memcpy") for l in lines), text)
        row = next(l for l in lines if "BM_Animate/256 " in l).split()
        self.assertEqual(row[2:], ["-", "8.00", "20.00", "5.00", "0.50", "(0.50-0.80)"])
        self.assertFalse(any("BM_AnimateShape" in l and "bench_generator" in l for l in lines))
        self.assertTrue(any("one build only" in l and "BM_AnimateShape/w:1/h:64" in l
                            for l in lines), text)
        runs = {l.split()[0]: l.split()[1:] for l in lines if l.startswith(("2 ", "all "))}
        self.assertEqual(runs["2"], ["0.350", "0.300", "0.86"])
        self.assertEqual(runs["all"], ["0.200", "0.100", "0.50"])


if __name__ == "__main__":
    unittest.main()
