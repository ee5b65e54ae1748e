#!/usr/bin/env python3
"""Runs the benchmarks and prints each figure as a ratio measured in the same run, with its
target and whether it holds. Timed figures come from interleaved pairs (bench/pairs.h): the
median of the per-pair ratios, with the lowest and highest ratio as the spread.

  ReadSettings + WriteSettings, 50 MB     / read, write a changed copy, fsync, rename  <= 1.25
  the program, start to exit after OK,    / fc-list + the same floor                  <= 1.4
      50 MB (in a pseudo-terminal)
  first frame with a 1 MB QELT.INI        / `fc-list : family lang` as a process       <= 1.3
  first frame, lower-case qelt.ini and    / the same with QELT.INI and WIN.INI         <= 1.5
      win.ini among 100,000 entries
  peak memory, each file shape            <= 1.25 x the file + 16 MiB
      (50 MB ordinary; 1 million tiny sections; a 100 MB line in [QELT])
  FillFaceList of 20,000 faces            / std::sort of the same names                <= 1.5

Figures without a target are printed below them, for whoever works on them next.

Usage: bench/ratios.py BUILD_DIR   (exit status 1 when a target is missed)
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


def paired(name, b, target=None):
    return (name, float(b["measured_ms"]), float(b["floor_ms"]), "ms", float(b["ratio"]),
            (float(b["ratio_low"]), float(b["ratio_high"])), target)


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    rows, others = [], []

    settings = run(build, "settings_bench", "SettingsPairs|PeakMemory")
    rows.append(paired("read + write settings, 50 MB / floor",
                       find(settings, "BM_SettingsPairs/52428800/"), 1.25))
    others.append(paired("read + write settings, 4 KB / floor", find(settings, "BM_SettingsPairs/4096/")))
    others.append(paired("read + write settings, 1 MB / floor", find(settings, "BM_SettingsPairs/1048576/")))

    startup = run(build, "startup_bench", "Pairs")
    rows.append(paired("OK on 50 MB, start to exit / fc-list + floor", find(startup, "BM_OkOn50MBPairs"), 1.4))
    rows.append(paired("first frame, 1 MB file / fc-list", find(startup, "BM_FirstFramePairs/1/"), 1.3))
    rows.append(paired("first frame, qelt.ini in 100,000 / QELT.INI",
                       find(startup, "BM_LowerCaseNamesPairs"), 1.5))
    others.append(paired("first frame, no file / fc-list", find(startup, "BM_FirstFramePairs/0/")))
    others.append(paired("first frame, 50 MB file / fc-list", find(startup, "BM_FirstFramePairs/2/")))
    others.append(paired("first frame, no qelt.ini in 100,000 / QELT.INI",
                         find(startup, "BM_LowerCaseNoQeltPairs")))

    for shape, name in (("0", "50 MB ordinary"), ("1", "1 million tiny sections"),
                        ("2", "100 MB line in [QELT]")):
        b = find(settings, f"BM_PeakMemory/{shape}/")
        peak, size, limit = float(b["peak_MiB"]), float(b["file_MiB"]), float(b["limit_MiB"])
        rows.append((f"peak memory, {name} / file", peak, size, "MiB", peak / size, None,
                     limit / size))

    faces = run(build, "faces_bench", "FillFaceListPairs")
    rows.append(paired("FillFaceList 20,000 / std::sort", find(faces, "BM_FillFaceListPairs"), 1.5))

    missed = 0
    print(f"{'figure':48} {'measured':>11} {'beside':>11} {'ratio':>7} {'spread':>13} {'target':>7}")
    for row in rows + [None] + others:
        if row is None:
            print("without a target:")
            continue
        name, a, b, unit, ratio, spread, target = row
        shown_spread = f"{spread[0]:5.2f}-{spread[1]:5.2f}x" if spread else ""
        verdict = ""
        if target is not None:
            ok = ratio <= target
            missed += not ok
            verdict = "ok" if ok else "MISSED"
        shown_target = f"{target:6.2f}x" if target is not None else ""
        print(f"{name:48} {a:8.2f} {unit:3}{b:8.2f} {unit:3}{ratio:6.2f}x {shown_spread:>13} "
              f"{shown_target:>7}  {verdict}")
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main())
