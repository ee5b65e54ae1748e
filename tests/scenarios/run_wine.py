#!/usr/bin/env python3
"""Plays the dialog scenarios (scenarios.txt) on qeltcfg.exe under Wine and writes one record
per scenario, in the form that the stand-in's runner (scenario_test.cpp) writes and compares.

Everything it starts is its own and is stopped by process id: an Xvfb on a display it picks
itself (-displayfd), a wineserver of a private WINEPREFIX made in a new temporary directory,
the program and the probe. The fonts are the scenarios' fixed set, the only ones that Wine's
fontconfig sees (FONTCONFIG_FILE, read when the prefix is made).

Keys and clicks reach the dialog through X (xdotool), as a user's would; the state is read by
dialog_probe.exe, a small Win32 program that asks the dialog's controls by message.

usage: run_wine.py --exe qeltcfg.exe --out DIR [--probe dialog_probe.exe] [--only NAME ...]
                   [--scenarios scenarios.txt] [--screenshot FILE]
Without --probe, dialog_probe.c is compiled with MinGW-w64 (x86_64-w64-mingw32-gcc).
"""
import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))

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
    "A-F4": "alt+F4",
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


def file_bytes(lines):
    return b"".join(line.encode("cp932") + b"\r\n" for line in lines)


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


class Wine:
    """Xvfb, a private prefix and its wineserver, the probe; stopped by process id."""

    def __init__(self, exe, probe, keep):
        self.base = tempfile.mkdtemp(prefix="qeltcfg-wine-")
        self.keep = keep
        self.exe, self.probe_exe = exe, probe
        self.processes = []
        self.xvfb = None
        self.server = None
        self.probe = None
        fonts = os.path.join(self.base, "fonts")
        os.mkdir(fonts)
        for f in FONT_FILES:
            os.symlink(f, os.path.join(fonts, os.path.basename(f)))
        conf = os.path.join(self.base, "fonts.conf")
        with open(conf, "w") as out:
            out.write(f'<?xml version="1.0"?>\n<fontconfig>\n  <dir>{fonts}</dir>\n'
                      f'  <cachedir>{self.base}/fontcache</cachedir>\n</fontconfig>\n')
        self.prefix = os.path.join(self.base, "prefix")
        self.env = dict(os.environ)
        self.env.update({
            "WINEPREFIX": self.prefix, "WINEDEBUG": "-all", "LANG": "ja_JP.UTF-8",
            "LC_ALL": "ja_JP.UTF-8", "FONTCONFIG_FILE": conf,
            "WINEDLLOVERRIDES": "mscoree,mshtml=",  # no Mono or Gecko installer dialogs
        })

    def start(self):
        read_end, write_end = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        display = b""
        while not display.endswith(b"\n"):
            chunk = os.read(read_end, 16)
            if not chunk:
                raise SystemExit("Xvfb did not start")
            display += chunk
        os.close(read_end)
        self.env["DISPLAY"] = ":" + display.decode().strip()
        # The prefix's own wineserver, in the foreground so that its pid is ours to stop.
        self.server = subprocess.Popen(["wineserver", "-f", "-p"], env=self.env,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run(["wine", "wineboot", "-i"], env=self.env, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=180)
        self.windows = os.path.join(self.prefix, "drive_c", "windows")
        self.probe = subprocess.Popen(["wine", self.probe_exe], env=self.env, text=True,
                                      encoding="utf-8", stdin=subprocess.PIPE,
                                      stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)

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
        lines = self.ask("state", until="end")[:-1]
        return lines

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
        subprocess.run(["xdotool", *args], env=self.env, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def focus_dialog(self):
        """Gives the dialog's X window the keyboard focus: with no window manager, nothing else
        does."""
        for _ in range(50):
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "QELT"],
                                   env=self.env, capture_output=True, text=True).stdout.split()
            if found:
                self.xdotool("windowfocus", "--sync", found[-1])
                time.sleep(0.2)
                return
            time.sleep(0.1)
        raise SystemExit("no X window of the dialog")

    def rect(self, command):
        return [int(v) for v in self.ask(command)[0].split()[1:]]

    def click_at(self, x, y):
        self.xdotool("mousemove", str(x), str(y), "click", "1")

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
        ini = os.path.join(self.windows, "QELT.INI")
        for name in os.listdir(self.windows):
            if name.lower() == "qelt.ini":
                os.remove(os.path.join(self.windows, name))
        if scenario["ini"] is not None:
            with open(ini, "wb") as out:
                out.write(file_bytes(scenario["ini"]))
        with open(os.path.join(self.windows, "win.ini"), "wb") as out:
            out.write(file_bytes(scenario["winini"] or []))
        program = subprocess.Popen(["wine", self.exe], env=self.env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        record = [f"scenario {scenario['name']}"]
        try:
            if self.ask("wait")[0] != "ready":
                raise SystemExit(f"{scenario['name']}: the dialog did not open")
            self.focus_dialog()
            record += ["step open"] + self.settled_state()
            for action in scenario["actions"]:
                self.act(action)
                time.sleep(0.12)
                state = self.settled_state()
                record += [f"step {action}"] + state
                if state == ["none"]:
                    break
            if screenshot:
                subprocess.run(["import", "-window", "root", screenshot], env=self.env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            if self.state() != ["none"]:
                self.ask("cancel")
            if self.ask("gone")[0] != "gone":
                raise SystemExit(f"{scenario['name']}: the dialog did not end")
            program.wait(timeout=30)
            record.append(f"exit {program.returncode}")
        finally:
            if program.poll() is None:
                program.kill()
                program.wait()
        if scenario["ini"] is not None or os.path.exists(ini):
            record.append("ini " + (escape_bytes(open(ini, "rb").read()) if os.path.exists(ini)
                                    else "(none)"))
        else:
            record.append("ini (none)")
        return record

    def stop(self):
        for process in (self.probe,):
            if process and process.poll() is None:
                process.stdin.close()
                try:
                    process.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    process.kill()
        for process in (self.server, self.xvfb):
            if process and process.poll() is None:
                process.send_signal(signal.SIGTERM)
                try:
                    process.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        if not self.keep:
            shutil.rmtree(self.base, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True)
    parser.add_argument("--probe")
    parser.add_argument("--out", required=True)
    parser.add_argument("--scenarios", default=os.path.join(HERE, "scenarios.txt"))
    parser.add_argument("--only", nargs="*")
    parser.add_argument("--screenshot")
    parser.add_argument("--keep", action="store_true", help="keep the temporary prefix")
    args = parser.parse_args()
    scenarios = parse_scenarios(args.scenarios)
    if args.only:
        scenarios = [s for s in scenarios if s["name"] in args.only]
    os.makedirs(args.out, exist_ok=True)
    probe = args.probe
    built = None
    if probe is None:
        built = tempfile.mkdtemp(prefix="qeltcfg-probe-")
        probe = os.path.join(built, "dialog_probe.exe")
        subprocess.run(["x86_64-w64-mingw32-gcc", "-O2", "-Wall", "-Wextra", "-o", probe,
                        os.path.join(HERE, "dialog_probe.c")], check=True)
    wine = Wine(os.path.abspath(args.exe), os.path.abspath(probe), args.keep)
    try:
        wine.start()
        for i, scenario in enumerate(scenarios):
            shot = args.screenshot if args.screenshot and i == 0 else None
            record = wine.play(scenario, shot)
            with open(os.path.join(args.out, scenario["name"] + ".txt"), "w", encoding="utf-8") as out:
                out.write("\n".join(record) + "\n")
            print(f"{scenario['name']}: {len(record)} lines", flush=True)
    finally:
        wine.stop()
        if built:
            shutil.rmtree(built, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
