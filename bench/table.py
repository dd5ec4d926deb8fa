#!/usr/bin/env python3
"""The tables of bench/run.sh and bench/compare.sh, from Google Benchmark's JSON output.

  table.py run FOLDER                   one build's rows (FOLDER/bench_*.json), the self-check
  table.py compare FOLDER               before / after rows from FOLDER/ROUND-SIDE-bench_*.json
                                        and FOLDER/run-times.txt

The self-check rows are memcpy timed against the very memcpy that serves as every row's
baseline (same source, same destination, same turns): their x_memcpy must be 1.00 +- 0.05, or
the ratios of that table are not to be trusted. `run` exits 1 when a self-check row is outside.
"""
import json
import pathlib
import re
import statistics
import sys

SELF_CHECK = re.compile(r"^BM_Memcpy(AgainstMemcpy|Level0|Frame)\b")
TOLERANCE = 0.05
RATIOS = ("x_floor", "x_memcpy", "x_square")
SKIP = {"name", "run_name", "run_type", "repetitions", "repetition_index", "threads",
        "iterations", "real_time", "cpu_time", "time_unit", "family_index",
        "per_family_instance_index", "aggregate_name", "aggregate_unit", "label",
        "error_occurred", "error_message", "bytes_per_second", "items_per_second"}


def rows_of(path):
    """(case name, row) for each case of one program's output; medians of repetitions only."""
    text = pathlib.Path(path).read_text()
    if not text.strip():  # a filter that matched none of the program's cases
        return
    data = json.loads(text)
    for case in data.get("benchmarks", []):
        if case.get("run_type") == "aggregate" and case.get("aggregate_name") != "median":
            continue
        if case.get("error_occurred"):
            yield case["name"], {"error": case.get("error_message", "error")}
            continue
        row = {k: v for k, v in case.items() if k not in SKIP and isinstance(v, (int, float))}
        row["time"] = case["real_time"]
        row["unit"] = case["time_unit"]
        row["label"] = case.get("label", "")
        yield case["name"], row


def short(name):
    return name.replace("/manual_time", "").replace("/real_time", "")


def fmt(value, digits=3):
    if value is None:
        return "-"
    return f"{value:.{digits}g}" if abs(value) >= 100 else f"{value:.{digits - 1}f}"


def fmt_time(value, unit):
    seconds = value * {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[unit]
    for scale, name in ((1.0, "s"), (1e-3, "ms"), (1e-6, "us")):
        if seconds >= scale:
            return f"{seconds / scale:.4g} {name}"
    return f"{seconds / 1e-9:.4g} ns"


def self_check(pairs):
    """Lines about the self-check rows, and whether all of them are within the tolerance."""
    checks = [(name, row.get("x_memcpy")) for name, row in pairs if SELF_CHECK.match(name)]
    if not checks:
        return ["self-check: NO memcpy-against-memcpy row ran; the ratios are not to be trusted"], False
    text = ", ".join(f"{short(n)} {fmt(v) if v is not None else 'missing'}" for n, v in checks)
    good = all(v is not None and abs(v - 1.0) <= TOLERANCE for _, v in checks)
    if good:
        return [f"self-check: memcpy against memcpy {text}: within 1.00 +- {TOLERANCE:.2f}"], True
    return [f"self-check FAILED: memcpy against memcpy {text}, outside 1.00 +- {TOLERANCE:.2f}:",
            "  THE RATIOS OF THIS TABLE ARE NOT TO BE TRUSTED (a busy machine, or a fault in the "
            "method); run it again on a quieter machine"], False


def run_table(folder):
    pairs = []
    for path in sorted(pathlib.Path(folder).glob("bench_*.json")):
        for name, row in rows_of(path):
            pairs.append((path.stem, name, row))
    lines, good = self_check([(n, r) for _, n, r in pairs])
    for line in lines:
        print(line)
    width = max([len(short(n)) for _, n, _ in pairs] + [10])
    print(f"{'program':<16} {'case':<{width}} {'time':>12} {'x_floor':>8} {'x_memcpy':>8} "
          f"{'x_square':>8}  other counters")
    for program, name, row in pairs:
        if "error" in row:
            print(f"{program:<16} {short(name):<{width}} {'skipped: ' + row['error']}")
            continue
        ratios = " ".join(f"{fmt(row.get(k)):>8}" for k in RATIOS)
        rest = ", ".join(f"{k} {v:.3g}" for k, v in sorted(row.items())
                         if k not in RATIOS and k not in ("time", "unit", "label"))
        if row["label"]:
            rest = (rest + ", " if rest else "") + row["label"]
        # A tiny case's time is of a stretch of several runs; the table shows one.
        time = fmt_time(row["time"] / row.get("runs", 1), row["unit"])
        print(f"{program:<16} {short(name):<{width}} {time:>12} {ratios}  {rest}")
    for line in lines if not good else []:
        print(line)
    return 0 if good else 1


def spread(values, digits=3):
    """The median, and the range when the values differ."""
    values = [v for v in values if v is not None]
    if not values:
        return "-"
    text = fmt(statistics.median(values), digits)
    if min(values) != max(values):
        text += f" ({fmt(min(values), digits)}-{fmt(max(values), digits)})"
    return text


def compare_table(folder):
    folder = pathlib.Path(folder)
    runs = {}  # (side, program, name) -> [row per round]
    order = []
    for path in sorted(folder.glob("*-*-bench_*.json")):
        round_text, side, program = path.stem.split("-", 2)
        for name, row in rows_of(path):
            key = (program, name)
            if key not in order:
                order.append(key)
            runs.setdefault((side, program, name), {})[int(round_text)] = row
    for side in ("A", "B"):
        # Each self-check row by its median over the rounds.
        pairs = []
        for (s, _, n), rounds in runs.items():
            ratios = [r.get("x_memcpy") for r in rounds.values() if r.get("x_memcpy") is not None]
            if s == side and ratios:
                pairs.append((n, {"x_memcpy": statistics.median(ratios)}))
        label = "before" if side == "A" else "after"
        for line in self_check(pairs)[0]:
            print(f"{label} {line}")
    width = max([len(short(n)) for _, n in order] + [10])
    print(f"{'program':<16} {'case':<{width}} {'x_floor before':>20} {'x_floor after':>20} "
          f"{'x_memcpy before':>20} {'x_memcpy after':>20} {'time after/before':>22}")
    for program, name in order:
        before = runs.get(("A", program, name), {})
        after = runs.get(("B", program, name), {})
        if not before or not after:
            continue
        cells = [spread([r.get("x_floor") for r in before.values()]),
                 spread([r.get("x_floor") for r in after.values()]),
                 spread([r.get("x_memcpy") for r in before.values()]),
                 spread([r.get("x_memcpy") for r in after.values()])]
        ratios = [after[k]["time"] / before[k]["time"] for k in before
                  if k in after and before[k].get("time") and after[k].get("time")]
        cells.append(spread(ratios))
        print(f"{program:<16} {short(name):<{width}} " + " ".join(f"{c:>20}" for c in cells[:4])
              + f" {cells[4]:>22}")
    only = [(p, n) for p, n in order
            if not runs.get(("A", p, n)) or not runs.get(("B", p, n))]
    if only:
        print(f"({len(only)} rows ran in one build only and are left out: "
              + ", ".join(short(n) for _, n in only[:8]) + (", ..." if len(only) > 8 else "") + ")")
    times = folder / "run-times.txt"
    if times.exists():
        seconds = {}
        for line in times.read_text().split("\n"):
            if line.strip():
                side, cores, value = line.split()
                seconds.setdefault((side, cores), []).append(float(value))
        print()
        print("make run (vexhost --loop examples/plasma.params -o FILE.gif), best of "
              f"{max(len(v) for v in seconds.values())} runs, wall seconds:")
        print(f"{'cores':<10} {'before':>10} {'after':>10} {'after/before':>14}")
        for cores in sorted({c for _, c in seconds}, key=lambda c: (c != "2", c)):
            a = min(seconds.get(("A", cores), [float("nan")]))
            b = min(seconds.get(("B", cores), [float("nan")]))
            print(f"{cores:<10} {a:>10.3f} {b:>10.3f} {b / a:>14.2f}")
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 3 or sys.argv[1] not in ("run", "compare"):
        sys.exit(__doc__)
    sys.exit(run_table(sys.argv[2]) if sys.argv[1] == "run" else compare_table(sys.argv[2]))
