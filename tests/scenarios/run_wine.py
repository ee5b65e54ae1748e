#!/usr/bin/env python3
"""Plays the dialog scenarios (scenarios.txt) on qeltcfg.exe under Wine and writes one record
per scenario, in the form that the stand-in's runner (scenario_test.cpp) writes and compares.

The Wine session is tests/wine/winetest.py's: its own Xvfb, a private WINEPREFIX and its
wineserver, stopped by process id; the probe is stopped the same way. The fonts are the
scenarios' fixed set, the only ones that Wine's fontconfig sees (FONTCONFIG_FILE, read when the
prefix is made). With --compare, the stand-in's scenario test then compares its records with
the new ones (QELTCFG_WINE_RECORDS).

Keys and clicks reach the dialog through X (xdotool), as a user's would; the state is read by
dialog_probe.exe, a small Win32 program that asks the dialog's controls by message.

usage: run_wine.py --exe qeltcfg.exe --out DIR [--probe dialog_probe.exe] [--only NAME ...]
                   [--scenarios scenarios.txt] [--screenshot FILE] [--compare TEST_PROGRAM]
Without --probe, dialog_probe.c is compiled with MinGW-w64 (x86_64-w64-mingw32-gcc).
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "wine"))
import winetest  # noqa: E402  (tests/wine: the private Wine session)

FONT_FILES = [
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf",
    "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf",
    "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf",
]

KEYS = {
    "Tab": "Tab", "S-Tab": "shift+Tab", "Space": "space", "Enter": "Return",
    "Esc": "Escape", "Up": "Up", "Down": "Down", "Left": "Left", "Right": "Right",
    "PgUp": "Prior", "PgDn": "Next", "Home": "Home", "End": "End", "F4": "F4",
    "BS": "BackSpace", "Del": "Delete", "A-Down": "alt+Down", "A-Up": "alt+Up",
    "A-F4": "alt+F4", "A-Space": "alt+space",
}


# The keysyms of the punctuation that scenarios type.
TYPED_KEYSYMS = {"?": "question", "-": "minus", "+": "plus", " ": "space", ",": "comma"}


def parse_scenarios(path):
    """The table as a list of dicts: name, ini (lines or None), winini (lines or None), actions."""
    scenarios = []
    for raw in open(path, encoding="utf-8"):
        line = raw.rstrip("\n")
        if not line.strip() or line.lstrip().startswith("#"):
            continue
        word, _, rest = line.partition(" ")
        if word == "scenario":
            scenarios.append({"name": rest.strip(), "ini": None, "winini": None, "actions": []})
        elif word in ("ini", "winini"):
            current = scenarios[-1]
            if current[word] is None:
                current[word] = []
            current[word].append(rest)
        elif word == "do":
            scenarios[-1]["actions"].extend(rest.split())
        else:
            raise SystemExit(f"{path}: unknown line: {line}")
    return scenarios


def line_bytes(line):
    """A line's bytes: its text in Shift-JIS, but \\xNN the byte NN as it stands and \\\\ a
    backslash, as scenario_test.cpp reads it."""
    out, text, i = b"", "", 0
    while i < len(line):
        if line.startswith("\\x", i) and i + 3 < len(line):
            out += text.encode("cp932") + bytes([int(line[i + 2:i + 4], 16)])
            text, i = "", i + 4
        elif line.startswith("\\\\", i):
            text, i = text + "\\", i + 2
        else:
            text, i = text + line[i], i + 1
    return out + text.encode("cp932")


def file_bytes(lines):
    return b"".join(line_bytes(line) + b"\r\n" for line in lines)


def escape_bytes(data):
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


class ScenarioPlayer:
    """Plays scenarios in a Wine session of tests/wine/winetest.py, reading the dialog's state
    with the probe, a console program that runs beside it for the whole session."""

    def __init__(self, session, exe, probe):
        self.wine = session
        self.exe = exe
        self.probe = subprocess.Popen([winetest.WINE, probe], env=session.env, text=True,
                                      encoding="utf-8", stdin=subprocess.PIPE,
                                      stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)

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
        self.probe.stdin.write(command + "\n")
        self.probe.stdin.flush()
        lines = []
        while True:
            line = self.probe.stdout.readline()
            if not line:
                raise SystemExit("the probe ended")
            lines.append(line.rstrip("\n"))
            if until is None or lines[-1] == until:
                return lines

    def state(self):
        return self.ask("state", until="end")[:-1]

    def settled_state(self):
        """The state once two readings a little apart agree: the dialog has taken the input."""
        previous = None
        for _ in range(20):
            time.sleep(0.08)
            now = self.state()
            if now == previous:
                return now
            previous = now
        return previous

    def xdotool(self, *args):
        subprocess.run(["xdotool", *args], env=self.wine.env, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def rect(self, command):
        return [int(v) for v in self.ask(command)[0].split()[1:]]

    def click_at(self, x, y):
        """A click at a point of the screen, where the probe says a control is; then the pointer
        goes back out of the way."""
        self.xdotool("mousemove", str(x), str(y), "click", "1")
        self.park_pointer()

    def park_pointer(self):
        """The pointer in the screen's corner, off the dialog: a list that drops open under a
        resting pointer takes the item under it, as the mouse had moved there."""
        self.xdotool("mousemove", "1020", "764")

    def act(self, action):
        if action in KEYS:
            self.xdotool("key", KEYS[action])
        elif action.startswith("type:"):
            # Key by key, as a keyboard types them (xdotool's "type" remaps keys on the way).
            for c in action[5:]:
                self.xdotool("key", c if c.isalnum() else TYPED_KEYSYMS[c])
        elif len(action) == 3 and action[:2] in ("A-", "C-"):
            self.xdotool("key", ("alt+" if action[0] == "A" else "ctrl+") + action[2])
        elif action == "click:blank":
            left, top, right, bottom = self.rect("rect 1401")
            self.click_at((left + right) // 2, (top + bottom) // 2)
        elif action.startswith("click:list:"):
            row = int(action.split(":")[2])
            for combo in (1102, 1103, 1104, 1105):
                left, top, right, bottom, height, _ = self.rect(f"droprect {combo}")
                if right > left:
                    self.click_at(left + (right - left) // 3, top + 1 + row * height + height // 2)
                    break
        elif action.startswith("click:"):
            parts = action.split(":")
            left, top, right, bottom = self.rect(f"rect {parts[1]}")
            if len(parts) == 3 and parts[2] == "arrow":
                self.click_at(right - 8, (top + bottom) // 2)
            else:
                self.click_at((left + right) // 2, (top + bottom) // 2)
        else:
            raise SystemExit(f"unknown action {action}")

    def play(self, scenario, screenshot=None):
        for name in os.listdir(self.wine.windows_dir):
            if name.lower() in ("qelt.ini", "win.ini"):
                self.wine.remove_windows_file(name)
        if scenario["ini"] is not None:
            self.wine.write_windows_file("QELT.INI", file_bytes(scenario["ini"]))
        # Wine keeps a WIN.INI of its own; an empty one has no [FontSubstitutes], as none.
        self.wine.write_windows_file("win.ini", file_bytes(scenario["winini"] or []))
        self.park_pointer()
        program = self.wine.start(self.exe)
        record = [f"scenario {scenario['name']}"]
        if self.ask("wait")[0] != "ready":
            raise SystemExit(f"{scenario['name']}: the dialog did not open")
        window = self.wine.wait_window("QELT")
        # With no window manager nothing else gives the dialog the keyboard.
        self.xdotool("windowfocus", "--sync", str(window))
        time.sleep(0.2)
        record += ["step open"] + self.settled_state()
        for action in scenario["actions"]:
            self.act(action)
            time.sleep(0.12)
            state = self.settled_state()
            record += [f"step {action}"] + state
            if state == ["none"]:
                break
        if screenshot:
            os.makedirs(os.path.dirname(os.path.abspath(screenshot)), exist_ok=True)
            self.wine.screenshot(screenshot)
        if self.state() != ["none"]:
            self.ask("cancel")  # the scenario leaves the dialog open: Cancel, unrecorded
        if self.ask("gone")[0] != "gone":
            raise SystemExit(f"{scenario['name']}: the dialog did not end")
        record.append(f"exit {program.wait(timeout=30)}")
        ini = self.wine.read_windows_file("QELT.INI")
        record.append("ini " + ("(none)" if ini is None else escape_bytes(ini)))
        return record


def fixed_fonts(directory):
    """The table's font set in a folder, and a fonts.conf that shows Wine only that folder."""
    fonts = os.path.join(directory, "fonts")
    os.mkdir(fonts)
    for f in FONT_FILES:
        os.symlink(f, os.path.join(fonts, os.path.basename(f)))
    conf = os.path.join(directory, "fonts.conf")
    with open(conf, "w") as out:
        out.write(f'<?xml version="1.0"?>\n<fontconfig>\n  <dir>{fonts}</dir>\n'
                  f'  <cachedir>{directory}/fontcache</cachedir>\n</fontconfig>\n')
    return conf


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--probe")
    parser.add_argument("--scenarios", default=os.path.join(HERE, "scenarios.txt"))
    parser.add_argument("--only", nargs="*")
    parser.add_argument("--screenshot")
    parser.add_argument("--compare", help="the stand-in's scenario test program, run on the new records")
    args = parser.parse_args()
    missing = winetest.missing_requirements()
    if missing:
        raise SystemExit("cannot run the scenarios under Wine, missing: " + "; ".join(missing))
    scenarios = parse_scenarios(args.scenarios)
    if args.only:
        scenarios = [s for s in scenarios if s["name"] in args.only]
    os.makedirs(args.out, exist_ok=True)
    work = tempfile.mkdtemp(prefix="qeltcfg-scenarios-")
    try:
        probe = args.probe
        if probe is None:
            probe = os.path.join(work, "dialog_probe.exe")
            subprocess.run(["x86_64-w64-mingw32-gcc", "-O2", "-Wall", "-Wextra", "-o", probe,
                            os.path.join(HERE, "dialog_probe.c")], check=True)
        # Wine reads the fonts through fontconfig when it makes the prefix: the session takes
        # this from the environment.
        os.environ["FONTCONFIG_FILE"] = fixed_fonts(work)
        with winetest.WineSession() as session:
            player = ScenarioPlayer(session, os.path.abspath(args.exe), os.path.abspath(probe))
            try:
                for i, scenario in enumerate(scenarios):
                    shot = args.screenshot if args.screenshot and i == 0 else None
                    record = player.play(scenario, shot)
                    path = os.path.join(args.out, scenario["name"] + ".txt")
                    with open(path, "w", encoding="utf-8") as out:
                        out.write("\n".join(record) + "\n")
                    print(f"{scenario['name']}: {len(record)} lines", flush=True)
            finally:
                player.close()
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if args.compare:
        if not os.path.exists(args.compare):
            raise SystemExit(f"{args.compare} is missing: build the Linux suite first (./dev test)")
        env = dict(os.environ, QELTCFG_WINE_RECORDS=os.path.abspath(args.out))
        env.pop("FONTCONFIG_FILE", None)
        return subprocess.run([args.compare], env=env).returncode
    return 0


if __name__ == "__main__":
    sys.exit(main())
