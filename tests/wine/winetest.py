"""The one Wine session of the tests: its own X screen, Wine prefix and wineserver.

    from winetest import WineSession
    with WineSession() as wine:            # Xvfb, a new WINEPREFIX, a wineserver
        wine.write_windows_file("QELT.INI", b"[QELT]\\r\\nBaseFont=Helv,20\\r\\n")
        program = wine.start(exe)          # wine exe, on the session's screen
        window = wine.wait_window("QELT")
        wine.keys(window, "Tab", "space")  # real key presses (XTEST) to that window
        wine.screenshot("dialog.png")
        assert program.wait(30) == 0
        wine.run(helper_exe, "arg")        # a batch program: its CompletedProcess
        more = wine.copies(2)              # sessions of their own on copies of this prefix

A program of another language runs inside a session from the command line, with the
session's environment (WINEPREFIX, DISPLAY, the locale; QELTCFG_WINE_SESSION names the
session's directory, where it may keep files):

    winetest.py [--fonts FONTS.CONF] -- PROGRAM ARGS...

Everything runs in the Japanese locale (ja_JP.UTF-8), so Wine's ANSI code page is 932 and the
program's texts are Shift-JIS. The session starts Xvfb (on a display that Xvfb picks itself,
-displayfd) and the prefix's wineserver, and stops both by their process ids; the prefix lives
in a directory of its own (mkdtemp) that is removed at the end. Nothing of the user's own Wine
(~/.wine) is touched.

Where the machine lacks what a session needs, the command line exits with SKIPPED (77, which
CTest reports as skipped), and under CI (CI=true), where every test must run, with 1.
"""

import argparse
import contextlib
import ctypes
import locale
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

# The 64-bit loader itself: Debian's `wine` is a script that looks for a 32-bit Wine first.
WINE = shutil.which("wine64") or "/usr/lib/wine/wine64"
WINESERVER = shutil.which("wineserver64") or "/usr/lib/wine/wineserver64"
LOCALE = "ja_JP.UTF-8"
SKIPPED = 77  # CTest's SKIP_RETURN_CODE of the Wine tests


class WineError(RuntimeError):
    pass


def under_ci():
    """As tests/support/skip_unless_ci.h has it: CI set to anything but "", "false" or "0"."""
    return os.environ.get("CI", "") not in ("", "false", "0")


def _locale_available():
    saved = locale.setlocale(locale.LC_CTYPE)
    try:
        locale.setlocale(locale.LC_CTYPE, LOCALE)
        return True
    except locale.Error:
        return False
    finally:
        locale.setlocale(locale.LC_CTYPE, saved)


def missing_requirements(screenshots=False):
    """What this machine lacks for a Wine session, or an empty list."""
    missing = []
    for program, package in ((WINE, "wine64"), (WINESERVER, "wine64")):
        if not os.access(program, os.X_OK):
            missing.append(f"{program} (Debian package {package})")
    tools = [("Xvfb", "xvfb"), ("xdotool", "xdotool")] + ([("import", "imagemagick")] if screenshots else [])
    for tool, package in tools:
        if shutil.which(tool) is None:
            missing.append(f"{tool} (Debian package {package})")
    if not _locale_available():
        missing.append(f"the locale {LOCALE} (locales: uncomment it in /etc/locale.gen, run locale-gen)")
    return missing


def exit_unless_runnable(what, screenshots=False):
    """For a runner of Wine tests: returns when a session can start here; otherwise says what
    is missing and exits, as skipped, or as failed under CI. A runner that is asked to end
    (SIGTERM) ends its sessions first."""
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(128 + signal.SIGTERM))
    missing = missing_requirements(screenshots)
    if not missing:
        return
    verdict = "FAILED (under CI every Wine test runs)" if under_ci() else "skipped"
    print(f"{what}: {verdict}: this machine lacks " + "; ".join(missing), file=sys.stderr)
    sys.exit(1 if under_ci() else SKIPPED)


class WineSession:
    def __init__(self, keep_dir=False, boot_timeout=120, copy_of=None, fonts_conf=None):
        """A new prefix booted here, or, given `copy_of` (the prefix of a session whose server is
        stopped), a copy of that one. `fonts_conf` is the only fontconfig that Wine sees."""
        self.boot_timeout = boot_timeout
        self.keep_dir = keep_dir
        self.copy_of = copy_of
        self.fonts_conf = fonts_conf
        self._xvfb = None
        self._window_states = None
        self._server = None
        self._programs = []
        self._log = None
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
            raise WineError("cannot start Wine, missing: " + "; ".join(missing))
        self.root = tempfile.mkdtemp(prefix="qeltcfg-wine-")
        self.prefix = os.path.join(self.root, "prefix")
        self.log_path = os.path.join(self.root, "wine.log")
        self._log = open(self.log_path, "ab")
        self._start_xvfb()
        self._start_window_states()
        self.env = self._environment()
        if self.copy_of:
            subprocess.run(["cp", "-a", self.copy_of, self.prefix], check=True)
            # The copied prefix names the first server's directory; its own server writes anew.
            with contextlib.suppress(FileNotFoundError):
                os.remove(os.path.join(self.prefix, "wineserver"))
        else:
            os.mkdir(self.prefix)
        self._start_server()
        if not self.copy_of:
            self._boot()
        self.windows_dir = os.path.join(self.prefix, "drive_c", "windows")
        if not os.path.isdir(self.windows_dir):
            raise WineError(f"no Windows directory in {self.prefix}")

    def _environment(self):
        env = {name: value for name, value in os.environ.items()
               if not name.startswith(("LC_", "WINE", "FONTCONFIG_")) and name not in ("LANG", "LANGUAGE")}
        env.update({
            "WINEPREFIX": self.prefix,
            "WINEARCH": "win64",
            "WINEDEBUG": "-all",
            "WINEDLLOVERRIDES": "mscoree,mshtml=",  # no Mono or Gecko installer dialogs
            "DISPLAY": self.display,
            "LANG": LOCALE,
            "LC_ALL": LOCALE,
            "HOME": self.root,
            "XDG_RUNTIME_DIR": self.root,
            "QELTCFG_WINE_SESSION": self.root,
            "QELTCFG_WINE": WINE,
        })
        if self.fonts_conf:
            env["FONTCONFIG_FILE"] = self.fonts_conf
        return env

    def _boot(self):
        boot = subprocess.run([WINE, "wineboot", "--init"], env=self.env, stdout=self._log,
                              stderr=self._log, timeout=self.boot_timeout)
        if boot.returncode != 0:
            raise WineError(f"wineboot failed ({boot.returncode}); see {self.log_path}")
        # Without a window manager on the screen, Wine draws the captions and frames itself.
        self.run("reg", "add", r"HKCU\Software\Wine\X11 Driver", "/v", "Decorated", "/d", "N", "/f")

    def _start_server(self):
        # The prefix's own server, started here so that its process id is ours to stop; Wine
        # would start one of its own unless this one's socket is there first. The socket lies
        # in a directory named for the prefix's device and inode.
        self._server = subprocess.Popen([WINESERVER, "--foreground", "--persistent"],
                                        env=self.env, stdout=self._log, stderr=self._log)
        deadline = time.monotonic() + 20
        while not any(os.path.exists(s) for s in self._server_sockets()):
            if self._server.poll() is not None:
                raise WineError(f"wineserver did not start; see {self.log_path}")
            if time.monotonic() > deadline:  # a Wine that keeps its socket elsewhere
                self._log.write(b"winetest: no server socket seen; going on after 20 s\n")
                break
            time.sleep(0.01)

    def _server_sockets(self):
        """Where the server's socket lies: in a directory named for the prefix's device and
        inode, under /tmp/.wine-UID, or (Debian's Wine) under the directory of /tmp that the
        prefix's file "wineserver" names."""
        st = os.stat(self.prefix)
        server = f"server-{st.st_dev:x}-{st.st_ino:x}"
        places = [f"/tmp/.wine-{os.getuid()}"]
        try:
            with open(os.path.join(self.prefix, "wineserver")) as f:
                places.append(os.path.join("/tmp", f.read().strip()))
        except OSError:
            pass
        return [os.path.join(place, server, "socket") for place in places]

    def _stop_server(self):
        if self._server is None:
            return
        # Ends every Wine process of this prefix and saves its registry, then the server.
        subprocess.run([WINESERVER, "--kill"], env=self.env, stdout=self._log, stderr=self._log,
                       timeout=30)
        _stop(self._server)
        self._server = None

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
            raise WineError(f"Xvfb did not start; see {self.log_path}")
        self.display = ":" + number.decode().strip()

    def _start_window_states(self):
        self._window_states = subprocess.Popen(
            [sys.executable, os.path.abspath(__file__), "--window-states", self.display],
            stdout=subprocess.PIPE, stderr=self._log, text=True)
        if self._window_states.stdout.readline().strip() != "ready":
            raise WineError(f"the window states of {self.display} are not kept; see {self.log_path}")

    def copies(self, count):
        """`count` more sessions, each with a screen and server of its own on a copy of this
        prefix: much quicker than booting each. Their caller closes them."""
        self.stop_programs()
        self._stop_server()  # the registry is saved, and nothing writes the prefix
        sessions = [WineSession(keep_dir=self.keep_dir, copy_of=self.prefix,
                                fonts_conf=self.fonts_conf) for _ in range(count)]
        try:
            errors = _each(sessions, WineSession._start)
            if errors:
                raise errors[0]
            return sessions
        except BaseException:
            close_all(sessions)
            raise
        finally:
            self._start_server()

    def close(self):
        self.stop_programs()
        self._stop_server()
        if self._window_states is not None:
            _stop(self._window_states)
            self._window_states.stdout.close()
            self._window_states = None
        if self._xvfb is not None:
            _stop(self._xvfb)
            self._xvfb = None
        if self._log:
            self._log.close()
            self._log = None
        if self.root and not self.keep_dir:
            shutil.rmtree(self.root, ignore_errors=True)

    def log_tail(self, lines=20):
        """The last lines of Wine's messages in this session (the log goes with the session)."""
        self._log.flush()
        with open(self.log_path, "rb") as f:
            text = b"\n".join(f.read().splitlines()[-lines:]).decode("utf-8", "replace")
        # Shown on a terminal: no control character of the log acts there.
        return "".join(c if c in "\n\t" or (c.isprintable() and c != "\x7f") else f"\\x{ord(c):02X}"
                       for c in text)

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
    def start(self, exe, *args, **popen):
        """Starts a Windows program; its Popen (its exit code is the program's)."""
        popen.setdefault("stdout", self._log)
        popen.setdefault("stderr", self._log)
        program = subprocess.Popen([WINE, exe, *args], env=self.env, **popen)
        self._programs.append(program)
        return program

    def stop_programs(self):
        """Ends every program that start() started and that still runs (by process id)."""
        for program in self._programs:
            if program.poll() is None:
                program.kill()
                program.wait()
        self._programs = []

    def run(self, exe, *args, timeout=60, input=None):
        """Runs a Windows console program to its end; its CompletedProcess, output as bytes."""
        return subprocess.run([WINE, exe, *args], env=self.env, capture_output=True,
                              input=input, timeout=timeout)

    # ---- the screen ----------------------------------------------------------------------
    def xdotool(self, *args, check=True):
        result = subprocess.run(["xdotool", *args], env=self.env, capture_output=True, text=True)
        if check and result.returncode != 0:
            raise WineError(f"xdotool {' '.join(args)}: {result.stderr.strip()}")
        return result.stdout

    def windows(self, name):
        """X windows whose title matches the regular expression `name`, visible ones."""
        out = self.xdotool("search", "--onlyvisible", "--name", name, check=False)
        return [int(w) for w in out.split()]

    def window_name(self, window):
        """The window's title, as X has it (UTF-8)."""
        return self.xdotool("getwindowname", str(window)).rstrip("\n")

    def wait_window(self, name, timeout=30, besides=()):
        """The first visible window named `name` that is not one of `besides`."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            found = [w for w in self.windows(name) if w not in besides]
            if found:
                return found[0]
            time.sleep(0.05)
        raise WineError(f"no window named {name!r} within {timeout} s")

    def wait_no_window(self, name, timeout=30, window=None):
        """Until no visible window is named `name` (or, given `window`, until that one is gone)."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            shown = self.windows(name)
            if (window not in shown) if window is not None else not shown:
                return
            time.sleep(0.05)
        raise WineError(f"the window {name!r} is still there after {timeout} s")

    def keys(self, window, *keys, delay_ms=60):
        """Presses keys (xdotool's names: Tab, shift+Tab, space, Return, Escape, alt+Down, a)
        with the input focus on `window`."""
        self.xdotool("windowfocus", "--sync", str(window), check=False)
        for key in keys:
            self.xdotool("key", "--delay", str(delay_ms), key)
            time.sleep(delay_ms / 1000)

    def type(self, window, text, delay_ms=60):
        self.xdotool("windowfocus", "--sync", str(window), check=False)
        self.xdotool("type", "--delay", str(delay_ms), text)

    def click(self, window, x, y):
        """A left click at x, y in the window's own pixels."""
        self.xdotool("mousemove", "--window", str(window), str(x), str(y))
        self.xdotool("click", "1")

    def screenshot(self, path, window="root"):
        subprocess.run(["import", "-window", str(window), path], env=self.env, check=True,
                       capture_output=True, timeout=30)
        return path


def _each(sessions, method):
    """The method run on every session at once, each on a thread; the exceptions they raised."""
    errors = []

    def call(session):
        try:
            method(session)
        except BaseException as e:  # noqa: B036 (handed to the caller)
            errors.append(e)

    threads = [threading.Thread(target=call, args=(s,)) for s in sessions]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return errors


def close_all(sessions):
    """Closes the sessions side by side: each takes a second or two to stop its programs."""
    _each(sessions, WineSession.close)


def _stop(process, grace=10):
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(grace)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def keep_window_states(display):
    """The one duty of a window manager that Wine waits for, on a screen that has none: a
    top-level window that is mapped is in the normal state, one unmapped is withdrawn (ICCCM's
    WM_STATE). Without it, Wine waits 2 s for the state at every window it hides. Runs until it
    is stopped (or its screen ends); prints "ready" once it listens."""
    x = ctypes.CDLL("libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XDefaultRootWindow.restype = ctypes.c_ulong
    x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
    x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
    x.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong,
                                  ctypes.c_int, ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
    x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    # A window may be gone before its state is set: no error ends this program.
    error_handler = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda d, e: 0)
    x.XSetErrorHandler(error_handler)

    class MapOrUnmap(ctypes.Structure):  # XMapEvent and XUnmapEvent, which begin alike
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("event", ctypes.c_ulong),
                    ("window", ctypes.c_ulong), ("flag", ctypes.c_int)]

    unmap_notify, map_notify, substructure_notify_mask = 18, 19, 1 << 19
    connection = x.XOpenDisplay(display.encode())
    if not connection:
        sys.exit(f"cannot open the display {display}")
    root = x.XDefaultRootWindow(connection)
    wm_state = x.XInternAtom(connection, b"WM_STATE", 0)
    x.XSelectInput(connection, root, substructure_notify_mask)
    x.XSync(connection, 0)
    print("ready", flush=True)
    event = (ctypes.c_long * 24)()  # an XEvent
    while True:
        x.XNextEvent(connection, event)
        e = MapOrUnmap.from_buffer(event)
        if e.send_event or e.type not in (map_notify, unmap_notify):
            continue
        if e.type == map_notify and e.flag:  # override-redirect: no window manager's business
            continue
        state = (ctypes.c_long * 2)(1 if e.type == map_notify else 0, 0)
        x.XChangeProperty(connection, e.window, wm_state, wm_state, 32, 0, state, 2)
        x.XSync(connection, 0)


def main():
    parser = argparse.ArgumentParser(description="Runs a program inside a Wine session of its own.")
    parser.add_argument("--fonts", help="the fonts.conf that Wine sees (FONTCONFIG_FILE)")
    parser.add_argument("program", nargs=argparse.REMAINDER, help="-- PROGRAM ARGS...")
    parser.add_argument("--window-states", metavar="DISPLAY", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.window_states:
        return keep_window_states(args.window_states)
    command = args.program[1:] if args.program[:1] == ["--"] else args.program
    if not command:
        parser.error("no program to run")
    exit_unless_runnable(os.path.basename(command[0]))
    try:
        with WineSession(fonts_conf=args.fonts) as wine:
            print(f"Wine session on {wine.display}, prefix {wine.prefix}", flush=True)
            return subprocess.run(command, env=wine.env).returncode
    except WineError as e:
        sys.exit(f"{os.path.basename(command[0])}: FAILED: the Wine session did not start: {e}")


if __name__ == "__main__":
    sys.exit(main())
