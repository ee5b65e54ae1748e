#!/usr/bin/env python3
"""Runs the benchmarks and prints each figure as a ratio measured in the same run, with its
target:

  start to the first complete frame      / `fc-list : family lang` as a process   <= 1.5
      (both in a pseudo-terminal, run in turn 40 times, medians compared)
  ReadSettings + WriteSettings, 50 MB    / read + write a changed copy, fsync    <= 2
  FillFaceList of 20,000 faces           / std::sort of the same names           <= 3
  peak memory opening and saving 50 MB   <= 2 x the file size + 16 MB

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
    return {b["name"]: b for b in json.loads(out)["benchmarks"]
            if b.get("run_type", "iteration") == "iteration"}


def time_of(results, prefix):
    for name, b in results.items():
        if name.startswith(prefix):
            return float(b["real_time"]), b
    raise SystemExit(f"benchmark {prefix} did not run")


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    rows = []

    startup = run(build, "startup_bench", "StartupRatio")
    _, pair = time_of(startup, "BM_StartupRatio")
    frame, fclist = float(pair["frame_ms"]), float(pair["fc_list_ms"])
    rows.append(("start to first frame / fc-list (medians)", frame, fclist, "ms", frame / fclist, 1.5))

    settings = run(build, "settings_bench", "/52428800")
    rw, _ = time_of(settings, "BM_ReadWriteSettings/52428800")
    floor, _ = time_of(settings, "BM_PhysicalFloor/52428800")
    rows.append(("read + write settings, 50 MB / floor", rw, floor, "ms", rw / floor, 2.0))

    faces = run(build, "faces_bench", "FillFaceList_FixedList20000|StdSort20000")
    fill, _ = time_of(faces, "BM_FillFaceList_FixedList20000")
    sort, _ = time_of(faces, "BM_StdSort20000")
    rows.append(("FillFaceList 20,000 / std::sort", fill, sort, "ms", fill / sort, 3.0))

    _, peak = time_of(settings, "BM_PeakMemory/52428800")
    peak_mib, file_mib = float(peak["peak_MiB"]), float(peak["file_MiB"])
    limit = 2 * file_mib + 16
    rows.append(("peak memory, 50 MB file / file size", peak_mib, file_mib, "MiB",
                 peak_mib / file_mib, limit / file_mib))

    missed = 0
    print(f"{'figure':40} {'measured':>12} {'beside':>12} {'ratio':>7} {'target':>7}")
    for name, a, b, unit, ratio, target in rows:
        ok = ratio <= target
        missed += not ok
        print(f"{name:40} {a:9.2f} {unit:3}{b:9.2f} {unit:3}{ratio:6.2f}x {target:6.2f}x"
              f"  {'ok' if ok else 'MISSED'}")
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main())
