"""A private Wine session for tests: its own X screen, Wine prefix and wineserver.

    from winetest import WineSession
    with WineSession() as wine:            # Xvfb, a new WINEPREFIX, a wineserver: ~15 s once
        wine.write_windows_file("QELT.INI", b"[QELT]\\r\\nBaseFont=Helv,20\\r\\n")
        program = wine.start(exe)          # wine64 exe, on the session's screen
        window = wine.wait_window("QELT", pid=None)
        wine.keys(window, "Tab", "space")  # real key presses (XTEST) to that window
        wine.screenshot("dialog.png")
        assert program.wait(30) == 0
        wine.run(helper_exe, "arg")        # a batch program: its CompletedProcess

Everything runs in the Japanese locale (ja_JP.UTF-8), so Wine's ANSI code page is 932 and the
program's texts are Shift-JIS. The session starts Xvfb (on a display that Xvfb picks itself,
-displayfd) and the prefix's wineserver, and stops both by their process ids; the prefix lives
in a directory of its own (mkdtemp) that is removed at the end. Nothing of the user's own Wine
(~/.wine) is touched.
"""

import os
import shutil
import signal
import subprocess
import tempfile
import time

WINE = shutil.which("wine64") or "/usr/lib/wine/wine64"
WINESERVER = shutil.which("wineserver") or "/usr/lib/wine/wineserver64"
LOCALE = "ja_JP.UTF-8"


class WineError(RuntimeError):
    pass


def _locale_available():
    out = subprocess.run(["locale", "-a"], capture_output=True, text=True).stdout.lower()
    return "ja_jp.utf8" in out.split()


def missing_requirements():
    """What this machine lacks for a Wine session, or an empty list."""
    missing = []
    if not os.path.exists(WINE):
        missing.append("wine64 (Debian package wine64)")
    for tool, package in (("Xvfb", "xvfb"), ("xdotool", "xdotool"), ("import", "imagemagick")):
        if shutil.which(tool) is None:
            missing.append(f"{tool} (Debian package {package})")
    if not _locale_available():
        missing.append(f"the locale {LOCALE} (locales: uncomment it in /etc/locale.gen, run locale-gen)")
    return missing


class WineSession:
    def __init__(self, keep_dir=None, boot_timeout=120):
        self.boot_timeout = boot_timeout
        self.keep_dir = keep_dir
        self._xvfb = None
        self._server = None
        self._programs = []
        self.root = None

    # ---- start and stop ------------------------------------------------------------------
    def __enter__(self):
        try:
            self._start()
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, *exc):
        self.close()

    def _start(self):
        missing = missing_requirements()
        if missing:
            raise WineError("cannot run Wine tests, missing: " + "; ".join(missing))
        self.root = tempfile.mkdtemp(prefix="qeltcfg-wine-")
        self.prefix = os.path.join(self.root, "prefix")
        self.log_path = os.path.join(self.root, "wine.log")
        self._log = open(self.log_path, "ab")
        self._start_xvfb()
        self.env = dict(os.environ)
        for name in list(self.env):
            if name.startswith(("LC_", "WINE")) or name in ("LANG", "LANGUAGE"):
                del self.env[name]
        self.env.update({
            "WINEPREFIX": self.prefix,
            "WINEARCH": "win64",
            "WINEDEBUG": "-all",
            "WINEDLLOVERRIDES": "mscoree,mshtml=",  # no Mono or Gecko installer dialogs
            "DISPLAY": self.display,
            "LANG": LOCALE,
            "LC_ALL": LOCALE,
            "HOME": self.root,
            "XDG_RUNTIME_DIR": self.root,
        })
        # The prefix's own server, started here so that its process id is ours to stop.
        self._server = subprocess.Popen([WINESERVER, "--foreground", "--persistent"],
                                        env=self.env, stdout=self._log, stderr=self._log)
        boot = subprocess.run([WINE, "wineboot", "--init"], env=self.env, stdout=self._log,
                              stderr=self._log, timeout=self.boot_timeout)
        if boot.returncode != 0:
            raise WineError(f"wineboot failed ({boot.returncode}); see {self.log_path}")
        # Without a window manager on the screen, Wine draws the captions and frames itself.
        self.run("reg", "add", r"HKCU\Software\Wine\X11 Driver", "/v", "Decorated", "/d", "N", "/f")
        self.windows_dir = os.path.join(self.prefix, "drive_c", "windows")
        if not os.path.isdir(self.windows_dir):
            raise WineError(f"no Windows directory in {self.prefix}")

    def _start_xvfb(self):
        read_fd, write_fd = os.pipe()
        self._xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
            pass_fds=(write_fd,), stdout=self._log, stderr=self._log)
        os.close(write_fd)
        number = b""
        deadline = time.monotonic() + 20
        with os.fdopen(read_fd, "rb") as pipe:
            while not number.endswith(b"\n") and time.monotonic() < deadline:
                chunk = pipe.read(1)
                if not chunk:
                    break
                number += chunk
        if not number.strip():
            raise WineError("Xvfb did not start")
        self.display = ":" + number.decode().strip()

    def close(self):
        self.stop_programs()
        if self._server is not None:
            # Ends every Wine process of this prefix, then the server itself.
            subprocess.run([WINESERVER, "--kill"], env=self.env, stdout=self._log,
                           stderr=self._log, timeout=30)
            _stop(self._server)
        if self._xvfb is not None:
            _stop(self._xvfb)
        if getattr(self, "_log", None):
            self._log.close()
        if self.root and not self.keep_dir:
            shutil.rmtree(self.root, ignore_errors=True)

    # ---- files of the prefix -------------------------------------------------------------
    def windows_file(self, name):
        return os.path.join(self.windows_dir, name)

    def write_windows_file(self, name, data):
        with open(self.windows_file(name), "wb") as f:
            f.write(data)

    def read_windows_file(self, name):
        """The bytes of a file of the Windows directory, or None when there is none."""
        try:
            with open(self.windows_file(name), "rb") as f:
                return f.read()
        except FileNotFoundError:
            return None

    def remove_windows_file(self, name):
        try:
            os.remove(self.windows_file(name))
        except FileNotFoundError:
            pass

    # ---- programs ------------------------------------------------------------------------
    def start(self, exe, *args):
        """Starts a Windows program; its Popen (its exit code is the program's)."""
        program = subprocess.Popen([WINE, exe, *args], env=self.env, stdout=self._log,
                                   stderr=self._log)
        self._programs.append(program)
        return program

    def stop_programs(self):
        """Ends every program that start() started and that still runs (by process id)."""
        for program in self._programs:
            if program.poll() is None:
                program.kill()
                program.wait()
        self._programs = [p for p in self._programs if p.poll() is None]

    def run(self, exe, *args, timeout=60, input=None):
        """Runs a Windows console program to its end; its CompletedProcess, output as bytes."""
        return subprocess.run([WINE, exe, *args], env=self.env, capture_output=True,
                              input=input, timeout=timeout)

    # ---- the screen ----------------------------------------------------------------------
    def _xdotool(self, *args, check=True):
        result = subprocess.run(["xdotool", *args], env=self.env, capture_output=True, text=True)
        if check and result.returncode != 0:
            raise WineError(f"xdotool {' '.join(args)}: {result.stderr.strip()}")
        return result.stdout

    def windows(self, name):
        """X windows whose title matches the regular expression `name`, visible ones."""
        out = self._xdotool("search", "--onlyvisible", "--name", name, check=False)
        return [int(w) for w in out.split()]

    def window_name(self, window):
        """The window's title, as X has it (UTF-8)."""
        return self._xdotool("getwindowname", str(window)).rstrip("\n")

    def wait_window(self, name, timeout=30, besides=()):
        """The first visible window named `name` that is not one of `besides`."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            found = [w for w in self.windows(name) if w not in besides]
            if found:
                return found[0]
            time.sleep(0.2)
        raise WineError(f"no window named {name!r} within {timeout} s")

    def wait_no_window(self, name, timeout=30, window=None):
        """Until no visible window is named `name` (or, given `window`, until that one is gone).
        Without a window manager Wine waits up to 2 s for X to take a closed window away."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            shown = self.windows(name)
            if (window not in shown) if window is not None else not shown:
                return
            time.sleep(0.2)
        raise WineError(f"the window {name!r} is still there after {timeout} s")

    def keys(self, window, *keys, delay_ms=60):
        """Presses keys (xdotool's names: Tab, shift+Tab, space, Return, Escape, alt+Down, a)
        with the input focus on `window`."""
        self._xdotool("windowfocus", "--sync", str(window), check=False)
        for key in keys:
            self._xdotool("key", "--delay", str(delay_ms), key)
            time.sleep(delay_ms / 1000)

    def type(self, window, text, delay_ms=60):
        self._xdotool("windowfocus", "--sync", str(window), check=False)
        self._xdotool("type", "--delay", str(delay_ms), text)

    def click(self, window, x, y):
        """A left click at x, y in the window's own pixels."""
        self._xdotool("mousemove", "--window", str(window), str(x), str(y))
        self._xdotool("click", "1")

    def screenshot(self, path, window="root"):
        subprocess.run(["import", "-window", str(window), path], env=self.env, check=True,
                       capture_output=True, timeout=30)
        return path


def _stop(process, grace=10):
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(grace)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
