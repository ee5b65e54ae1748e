#!/usr/bin/env python3
"""Plays the dialog scenarios (scenarios.txt) on qeltcfg.exe under Wine, writes one record per
scenario in the form that the stand-in's runner (scenario_test.cpp) writes, and then has the
stand-in's scenario test compare its records with these.

    run_wine.py --exe qeltcfg.exe [--stand-in BUILD] [--probe dialog_probe.exe] [--out DIR]
                [--only NAME ...] [--sessions N] [--screenshot FILE] [--update-records]

--stand-in    the Linux build (default: build/ of this tree), whose scenario_plan reads the table
              and whose dialog_scenario_tests compares the records
--probe       dialog_probe.exe of the Windows build; without it dialog_probe.c is compiled here
              with MinGW-w64 (x86_64-w64-mingw32-gcc)
--out         where the records go (default: a temporary directory, removed at the end)
--only        these scenarios alone, played and compared
--sessions    Wine sessions side by side (default: two a core, at most eight)
--update-records  the kept records (wine-records/) take the new ones, then are compared

The table is read by the stand-in's own reader (scenario_plan), which also turns each action
into the X key names and clicks played here. Each session is tests/wine/winetest.py's: its own
Xvfb, a private WINEPREFIX (the first booted, the others copied from it) and its wineserver,
stopped by process id. Keys and clicks reach the dialog through X (xdotool), as a user's
would; the state is read by dialog_probe.exe, a small Win32 program beside the dialog that asks
its controls by message, and that says when the dialog has taken an action's input (see the
probe's "sync"): nothing here waits a fixed time.
"""
import argparse
import os
import queue
import shutil
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
KEPT_RECORDS = os.path.join(HERE, "wine-records")
sys.path.insert(0, os.path.join(HERE, "..", "wine"))
import winetest  # noqa: E402  (tests/wine: the Wine session)

MARKER_KEY = "Pause"        # the probe's marker: the input before it has reached the dialog
PARKED = ("1020", "764")    # the pointer, off the dialog (a list that drops open under a
                            # resting pointer takes the item under it, as the mouse had moved)
SYNC_TRIES = 5              # markers sent before a step counts as lost
OPENING = 60                # seconds for the dialog to open (Wine starts its services in a new
                            # session first; on a loaded machine that takes a while)


class ScenarioError(RuntimeError):
    pass


def read_plan(lines):
    """The fonts and the scenarios of scenario_plan's output: a list of font files and a list of
    dicts (name, files: {name: bytes}, steps: [(name, [(instruction, argument)])])."""
    fonts, scenarios = [], []
    for line in lines:
        word, _, rest = line.partition(" ")
        if word == "font":
            fonts.append(rest)
        elif word == "scenario":
            scenarios.append({"name": rest, "files": {}, "steps": []})
        elif word == "file":
            name, _, data = rest.partition(" ")
            scenarios[-1]["files"][name] = b"" if data == "-" else bytes.fromhex(data)
        elif word == "step":
            scenarios[-1]["steps"].append((rest, []))
        elif word in ("key", "click", "click-arrow", "click-row"):
            scenarios[-1]["steps"][-1][1].append((word, rest))
        else:
            raise ScenarioError(f"scenario_plan wrote a line of no kind: {line}")
    return fonts, scenarios


def escape_bytes(data):
    """A file's bytes as the records hold them (scenario_test.cpp's RecordBytes)."""
    out = []
    for b in data:
        if b == 0x5C:
            out.append("\\\\")
        elif b == 0x0D:
            out.append("\\r")
        elif b == 0x0A:
            out.append("\\n")
        elif 0x20 <= b < 0x7F:
            out.append(chr(b))
        else:
            out.append(f"\\x{b:02X}")
    return "".join(out)


class Player:
    """Plays scenarios in one Wine session, reading the dialog with a probe that runs beside it
    for the whole session."""

    def __init__(self, session, exe, probe):
        self.wine = session
        self.exe = exe
        self.markers_sent = 0  # of the session, as the probe counts those that come
        self.markers_resent = 0
        self.slowest_opening = 0.0
        self.probe = session.start(probe, text=True, encoding="utf-8", stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE)

    def close(self):
        if self.probe.poll() is None:
            self.probe.stdin.close()
            try:
                self.probe.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.probe.kill()
                self.probe.wait()

    def ask(self, command, until=None):
        """One probe command; its answer's lines (up to `until`, or one line)."""
        try:
            self.probe.stdin.write(command + "\n")
            self.probe.stdin.flush()
        except OSError as e:  # the probe has ended: its pipe is closed
            raise ScenarioError(f"the probe ended ({e})") from e
        lines = []
        while True:
            line = self.probe.stdout.readline()
            if not line:
                raise ScenarioError("the probe ended")
            lines.append(line.rstrip("\n"))
            if until is None or lines[-1] == until:
                return lines

    def state(self):
        return self.ask("state", until="end")[:-1]

    def numbers(self, command):
        return [int(v) for v in self.ask(command)[0].split()[1:]]

    def send(self, *xdotool):
        """X input, then the marker; once the probe has seen the marker come through and the
        dialog has taken all before it: True, or False when the dialog has ended."""
        self.wine.xdotool(*xdotool, "key", MARKER_KEY)
        self.markers_sent += 1
        for _ in range(SYNC_TRIES):
            answer = self.ask(f"sync {self.markers_sent}")[0]
            if answer != "late":
                return answer == "synced"
            self.markers_resent += 1
            self.wine.xdotool("key", MARKER_KEY)  # a marker that did not reach the hook
            self.markers_sent += 1
        raise ScenarioError(f"the dialog took no input for {SYNC_TRIES * 2} s")

    def click(self, x, y):
        return self.send("mousemove", str(x), str(y), "click", "1", "mousemove", *PARKED)

    def act(self, instructions):
        keys = [argument for instruction, argument in instructions if instruction == "key"]
        if keys:
            return self.send("key", *keys)
        instruction, argument = instructions[0]
        if instruction == "click-row":
            left, top, right, _, height, _ = self.numbers("droprect")
            if right <= left:
                raise ScenarioError("no list is open to click in")
            return self.click(left + (right - left) // 3, top + 1 + int(argument) * height + height // 2)
        left, top, right, bottom = self.numbers(f"rect {argument}")
        if instruction == "click-arrow":
            return self.click(right - 8, (top + bottom) // 2)
        return self.click((left + right) // 2, (top + bottom) // 2)

    def play(self, scenario, screenshot=None):
        for name in os.listdir(self.wine.windows_dir):
            if name.lower() in ("qelt.ini", "win.ini"):
                self.wine.remove_windows_file(name)
        for name, data in scenario["files"].items():
            self.wine.write_windows_file(name, data)
        self.wine.xdotool("mousemove", *PARKED)
        started = time.monotonic()
        program = self.wine.start(self.exe)
        record = [f"scenario {scenario['name']}"]
        if self.ask(f"wait {OPENING}")[0] != "ready":
            ended = program.poll()
            raise ScenarioError(f"the dialog did not open within {OPENING} s" if ended is None else
                                f"the program ended ({ended}) without opening its dialog")
        self.slowest_opening = max(self.slowest_opening, time.monotonic() - started)
        # With no window manager nothing else gives the dialog the keyboard.
        window = self.wine.wait_window("QELT")
        shown = self.send("windowfocus", "--sync", str(window))
        state = self.state() if shown else ["none"]
        record += ["step open"] + state
        for name, instructions in scenario["steps"]:
            state = self.state() if self.act(instructions) else ["none"]
            record += [f"step {name}"] + state
            if state == ["none"]:
                break
        if screenshot:
            os.makedirs(os.path.dirname(os.path.abspath(screenshot)), exist_ok=True)
            self.wine.screenshot(screenshot)
        if state != ["none"]:
            self.ask("cancel")  # the scenario leaves the dialog open: Cancel, unrecorded
        if self.ask("gone")[0] != "gone":
            raise ScenarioError("the dialog did not end")
        record.append(f"exit {program.wait(timeout=30)}")
        # Markers sent once the dialog had ended went to no window of Wine's.
        self.markers_sent = int(self.ask("markers")[0].split()[1])
        ini = self.wine.read_windows_file("QELT.INI")
        record.append("ini " + ("(none)" if ini is None else escape_bytes(ini)))
        return record


def fixed_fonts(directory, files):
    """The scenarios' fonts in a folder, and a fonts.conf that shows Wine only that folder."""
    fonts = os.path.join(directory, "fonts")
    os.mkdir(fonts)
    for f in files:
        os.symlink(f, os.path.join(fonts, os.path.basename(f)))
    conf = os.path.join(directory, "fonts.conf")
    with open(conf, "w") as out:
        out.write(f'<?xml version="1.0"?>\n<fontconfig>\n  <dir>{fonts}</dir>\n'
                  f'  <cachedir>{directory}/fontcache</cachedir>\n</fontconfig>\n')
    return conf


def play_all(scenarios, sessions, exe, probe, out, screenshot):
    """Each session plays the next scenario not yet taken; the first failure stops them all.
    A scenario that fails is played once more, with the session's programs stopped and a new
    probe: on a loaded machine a Wine session now and then loses a program or its probe (two
    sessions of 210 scenarios once, each on a scenario that plays through when played again).
    A scenario that fails twice is a failure; each replay is printed."""
    todo = queue.Queue()
    for scenario in scenarios:
        todo.put(scenario)
    failures = []
    resent, openings = [], []
    first = scenarios[0]["name"] if scenarios else None
    errors = (ScenarioError, winetest.WineError, subprocess.TimeoutExpired)

    def work(session):
        player = Player(session, exe, probe)
        try:
            while not failures:
                try:
                    scenario = todo.get_nowait()
                except queue.Empty:
                    return
                started = time.monotonic()
                shot = screenshot if scenario["name"] == first else None
                try:
                    record = player.play(scenario, shot)
                except errors as e:
                    print(f"{scenario['name']}: played again after: {e}; the end of Wine's "
                          f"messages:\n{session.log_tail()}", file=sys.stderr, flush=True)
                    resent.append(player.markers_resent)
                    openings.append(player.slowest_opening)
                    player.close()
                    session.stop_programs()
                    try:
                        player = Player(session, exe, probe)
                        record = player.play(scenario, shot)
                    except errors as again:
                        failures.append(f"{scenario['name']}: {again}; the end of Wine's "
                                        f"messages:\n" + session.log_tail())
                        return
                with open(os.path.join(out, scenario["name"] + ".txt"), "w", encoding="utf-8") as f:
                    f.write("\n".join(record) + "\n")
                print(f"{scenario['name']}: {len(record)} lines, {time.monotonic() - started:.1f} s",
                      flush=True)
        finally:
            resent.append(player.markers_resent)
            openings.append(player.slowest_opening)
            player.close()
            session.stop_programs()

    threads = [threading.Thread(target=work, args=(s,)) for s in sessions]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return failures, sum(resent), max(openings, default=0.0)


def run_plan(plan_program, only):
    result = subprocess.run([plan_program, *only], capture_output=True, text=True)
    if result.returncode != 0:
        raise SystemExit(f"{plan_program}: {result.stderr.strip()}")
    return read_plan(result.stdout.splitlines())


def update_kept_records(out, scenarios, whole_table):
    os.makedirs(KEPT_RECORDS, exist_ok=True)
    played = {s["name"] + ".txt" for s in scenarios}
    for name in played:
        shutil.copyfile(os.path.join(out, name), os.path.join(KEPT_RECORDS, name))
    stale = sorted(set(os.listdir(KEPT_RECORDS)) - played) if whole_table else []
    for name in stale:
        os.remove(os.path.join(KEPT_RECORDS, name))
    print(f"{len(played)} kept records updated in {KEPT_RECORDS}"
          + (f", {len(stale)} of scenarios no longer in the table removed" if stale else ""))


def compare(test_program, records, only):
    env = dict(os.environ, QELTCFG_WINE_RECORDS=os.path.abspath(records))
    args = [test_program]
    if only:
        # The named scenarios alone; the check that every listed difference is still met
        # needs the whole table.
        env["QELTCFG_SCENARIOS"] = " ".join(only)
        args.append("--gtest_filter=Table/*")
    return subprocess.run(args, env=env).returncode


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--exe", required=True)
    parser.add_argument("--stand-in", default=os.path.join(SOURCE, "build"))
    parser.add_argument("--probe")
    parser.add_argument("--out")
    parser.add_argument("--only", nargs="+", default=[])
    # A session waits on Wine and X about half its time: two a core keep the cores busy.
    parser.add_argument("--sessions", type=int, default=min(8, 2 * len(os.sched_getaffinity(0))))
    parser.add_argument("--screenshot")
    parser.add_argument("--update-records", action="store_true")
    args = parser.parse_args()
    winetest.exit_unless_runnable("the dialog scenarios under Wine",
                                  screenshots=args.screenshot is not None)
    programs = os.path.join(args.stand_in, "tests", "scenarios")
    plan_program = os.path.join(programs, "scenario_plan")
    test_program = os.path.join(programs, "dialog_scenario_tests")
    for program in (plan_program, test_program):
        if not os.access(program, os.X_OK):
            raise SystemExit(f"{program} is missing: build the Linux suite first (./dev test)")
    fonts, scenarios = run_plan(plan_program, args.only)
    missing = [f for f in fonts if not os.path.exists(f)]
    if missing:
        print("the scenarios' fonts are missing (./dev installs them): " + ", ".join(missing),
              file=sys.stderr)
        return 1 if winetest.under_ci() else winetest.SKIPPED
    work = tempfile.mkdtemp(prefix="qeltcfg-scenarios-")
    out = os.path.abspath(args.out) if args.out else os.path.join(work, "records")
    os.makedirs(out, exist_ok=True)
    sessions = []
    try:
        probe = args.probe
        if probe is None:
            probe = os.path.join(work, "dialog_probe.exe")
            subprocess.run(["x86_64-w64-mingw32-gcc", "-O2", "-Wall", "-Wextra", "-o", probe,
                            os.path.join(HERE, "dialog_probe.c")], check=True)
        started = time.monotonic()
        count = max(1, min(args.sessions, len(scenarios)))
        sessions.append(winetest.WineSession(fonts_conf=fixed_fonts(work, fonts)).__enter__())
        sessions += sessions[0].copies(count - 1)
        ready = time.monotonic()
        failures, resent, slowest = play_all(scenarios, sessions, os.path.abspath(args.exe),
                                    os.path.abspath(probe), out, args.screenshot)
        print(f"{len(scenarios)} scenarios played under Wine in {time.monotonic() - ready:.1f} s "
              f"on {count} sessions (their start: {ready - started:.1f} s); "
              f"markers sent again: {resent}; the slowest dialog to open: {slowest:.1f} s", flush=True)
        if failures:
            print("Not played to their end:\n  " + "\n  ".join(failures), file=sys.stderr)
            return 1
        closing = time.monotonic()
        winetest.close_all(sessions)
        sessions = []
        print(f"sessions closed in {time.monotonic() - closing:.1f} s", flush=True)
        records = out
        if args.update_records:
            update_kept_records(out, scenarios, whole_table=not args.only)
            records = KEPT_RECORDS
        return compare(test_program, records, args.only)
    finally:
        winetest.close_all(sessions)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
