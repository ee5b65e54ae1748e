#!/usr/bin/env python3
"""Runs the benchmarks and prints each figure as a ratio measured in the same run, with its
target and whether it holds. Timed figures come from interleaved rounds (bench/pairs.h): the
median of the per-round ratios, with the lowest and highest ratio as the spread. The floors
are the plain programs of bench/floor.h: "best" reads into pages made present at once, changes
the key and flushes the data and the directory, as qeltcfg does; "zero-filled" is the first
floor (a zero-filled buffer, a flipped byte, the directory not flushed).

  ReadSettings + WriteSettings, 50 MB     / best floor                                <= 1.1
                                          / zero-filled floor                         <= 1.25
  the program, start to exit after OK,    / fc-list + zero-filled floor               <= 1.4
      50 MB (in a pseudo-terminal)
  first frame, no QELT.INI; 1 MB          / `fc-list : family lang` as a process      <= 1.15
  first frame, 50 MB                      / the larger of fc-list and a program that   <= 1.3
                                            reads the file, each run the same way
  first frame, lower-case qelt.ini and    / the same with QELT.INI and WIN.INI         <= 1.5
      win.ini among 100,000 entries
  OK to exit among 100,000 entries,       / the same in a small directory              <= 1.5
      QELT.INI, Qelt.ini, no file
  100,000 and 1,000,000 keys in [QELT];   / best floor                                 <= 1.5
      1 million tiny sections
  worst round right after a 1 GiB process / the zero-filled floor's worst round         <= 1.0
      exits (50 MB)
  peak memory, each file shape            <= 1.25 x the file + 16 MiB
  FillFaceList of 20,000 faces            / std::sort of the same names                <= 1.5

Figures without a target are printed below them, for whoever works on them next.

Usage: bench/ratios.py BUILD_DIR   (exit status 1 when a target is missed)

On a machine shared with other work, QELTCFG_BENCH_CPUS pins the benchmarks to some of its
processors, as taskset would: QELTCFG_BENCH_CPUS=4-6 ./dev bench. The figures are taken with at
least three, since the program reads its fonts and builds its tables on threads of their own.
"""
import json
import os
import subprocess
import sys


def run(build, program, pattern):
    path = os.path.join(build, "bench", program)
    out = subprocess.run([path, "--benchmark_format=json", "--benchmark_filter=" + pattern],
                         check=True, capture_output=True, text=True).stdout
    results = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("run_type", "iteration") != "iteration":
            continue
        if b.get("error_occurred"):
            raise SystemExit(f"{program}: {b['name']}: {b.get('error_message', 'failed')}")
        results[b["name"]] = b
    return results


def find(results, prefix):
    for name, b in results.items():
        if name.startswith(prefix):
            return b
    raise SystemExit(f"benchmark {prefix} did not run")


def paired(name, b, target=None, floor=""):
    """A row of a median ratio to one floor of a benchmark's rounds ("" is its first)."""
    prefix = floor + "_" if floor else ""
    return (name, float(b["measured_ms"]), float(b[(floor or "floor") + "_ms"]), "ms",
            float(b[prefix + "ratio"]),
            (float(b[prefix + "ratio_low"]), float(b[prefix + "ratio_high"])), target)


def worst(name, b, target=None, floor=""):
    """A row of the slowest round of the measured side beside the slowest of a floor."""
    a, f = float(b["measured_worst_ms"]), float(b[(floor or "floor") + "_worst_ms"])
    return (name, a, f, "ms", a / f, None, target)


def settings_rows(build, rows, others):
    settings = run(build, "settings_bench", "SettingsPairs|ShapePairs|LargeDirectory|AfterLarge|PeakMemory")
    big = find(settings, "BM_SettingsPairs/52428800/")
    rows.append(paired("read + write settings, 50 MB / best floor", big, 1.1))
    rows.append(paired("read + write settings, 50 MB / zero-filled", big, 1.25, "old"))
    for shape, name in (("3", "100,000 keys in [QELT]"), ("4", "1,000,000 keys in [QELT]"),
                        ("1", "1 million tiny sections")):
        rows.append(paired(f"{name} / best floor", find(settings, f"BM_ShapePairs/{shape}/"), 1.5))
    after = find(settings, "BM_AfterLargeExitPairs")
    rows.append(worst("worst round after a large exit / zero-filled", after, 1.0, "old"))
    for shape, name in (("0", "50 MB ordinary"), ("1", "1 million tiny sections"),
                        ("2", "100 MB line in [QELT]"), ("4", "1,000,000 keys in [QELT]")):
        b = find(settings, f"BM_PeakMemory/{shape}/")
        peak, size, limit = float(b["peak_MiB"]), float(b["file_MiB"]), float(b["limit_MiB"])
        rows.append((f"peak memory, {name} / file (+{peak - size:.1f} MiB)", peak, size, "MiB",
                     peak / size, None, limit / size))

    for size, name in (("4096", "4 KB"), ("1048576", "1 MB")):
        b = find(settings, f"BM_SettingsPairs/{size}/")
        others.append(paired(f"read + write settings, {name} / best floor", b))
        others.append(paired(f"read + write settings, {name} / zero-filled", b, None, "old"))
    others.append(worst("settings 50 MB, worst round / best floor's", big))
    others.append(worst("settings 50 MB, worst round / zero-filled's", big, None, "old"))
    others.append(worst("worst round after a large exit / best floor", after))
    others.append(paired("round after a large exit / best floor", after))
    others.append(paired("round after a large exit / zero-filled", after, None, "old"))
    for shape, name in (("0", "QELT.INI"), ("1", "Qelt.ini"), ("2", "no file")):
        others.append(paired(f"open + save in 100,000, {name} / small dir",
                             find(settings, f"BM_LargeDirectoryPairs/{shape}/")))


def startup_rows(build, rows, others):
    startup = run(build, "startup_bench", "Pairs")
    ok = find(startup, "BM_OkOn50MBPairs")
    rows.append(paired("OK on 50 MB, start to exit / fc-list + zero-filled", ok, 1.4))
    rows.append(paired("first frame, no file / fc-list", find(startup, "BM_FirstFramePairs/0/"), 1.15))
    rows.append(paired("first frame, 1 MB file / fc-list", find(startup, "BM_FirstFramePairs/1/"), 1.15))
    frame50 = find(startup, "BM_FirstFramePairs/2/")
    rows.append(paired("first frame, 50 MB / max(fc-list, read_once)", frame50, 1.3))
    rows.append(paired("first frame, qelt.ini in 100,000 / QELT.INI",
                       find(startup, "BM_LowerCaseNamesPairs"), 1.5))
    for shape, name in (("0", "QELT.INI"), ("1", "Qelt.ini"), ("2", "no file")):
        rows.append(paired(f"OK to exit in 100,000, {name} / small dir",
                           find(startup, f"BM_SaveInLargeDirectoryPairs/{shape}/"), 1.5))
    others.append(paired("OK on 50 MB, start to exit / fc-list + best", ok, None, "best"))
    others.append(paired("first frame, 50 MB file / fc-list", frame50, None, "fclist"))
    others.append(paired("first frame, 50 MB / fc-list and the read at once", frame50, None,
                         "together"))
    others.append(paired("first frame, 50 MB / max(fc-list, read in a warm process)", frame50,
                         None, "warm"))
    others.append(paired("first frame, no qelt.ini in 100,000 / QELT.INI",
                         find(startup, "BM_LowerCaseNoQeltPairs")))
    others.append(paired("a plain new file in 100,000 / small dir",
                         find(startup, "BM_NewFileInLargeDirectoryPairs")))


def cpus(text):
    """The processors of a list such as "4-6" or "1,3,5-7"."""
    chosen = set()
    for part in text.split(","):
        first, _, last = part.partition("-")
        chosen.update(range(int(first), int(last or first) + 1))
    return chosen


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    if os.environ.get("QELTCFG_BENCH_CPUS"):
        os.sched_setaffinity(0, cpus(os.environ["QELTCFG_BENCH_CPUS"]))
    print(f"on processors {sorted(os.sched_getaffinity(0))}, load average "
          f"{' '.join(f'{x:.1f}' for x in os.getloadavg())}")
    rows, others = [], []
    settings_rows(build, rows, others)
    startup_rows(build, rows, others)
    faces = run(build, "faces_bench", "FillFaceListPairs")
    rows.append(paired("FillFaceList 20,000 / std::sort", find(faces, "BM_FillFaceListPairs"), 1.5))

    missed = 0
    print(f"{'figure':56} {'measured':>11} {'beside':>11} {'ratio':>7} {'spread':>13} {'target':>7}")
    for row in rows + [None] + others:
        if row is None:
            print("without a target:")
            continue
        name, a, b, unit, ratio, spread, target = row
        shown_spread = f"{spread[0]:5.2f}-{spread[1]:5.2f}x" if spread else ""
        verdict = ""
        if target is not None:
            held = ratio <= target
            missed += not held
            verdict = "ok" if held else "MISSED"
        shown_target = f"{target:6.2f}x" if target is not None else ""
        print(f"{name:56} {a:8.2f} {unit:3}{b:8.2f} {unit:3}{ratio:6.2f}x {shown_spread:>13} "
              f"{shown_target:>7}  {verdict}")
    print(f"{missed} target(s) missed" if missed else "every target holds")
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main())
