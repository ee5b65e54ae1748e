"""qeltcfg.exe under Wine, end to end as a user works it: keys to its window, QELT.INI read and
written through Windows' own profile functions in the prefix's Windows directory.

    python3 tests/wine/qeltcfg_wine_test.py build-windows/qeltcfg.exe [ARTIFACT_DIR [-k NAME...]]

One Wine session (Xvfb, prefix, wineserver) serves every case: Wine's first start in a new prefix
takes most of the run. Screenshots of the dialog are left in ARTIFACT_DIR (default: a folder
wine-artifacts beside the program) for people to look at; nothing compares their pixels.

Wine rewrites a profile file as a whole, dropping blank lines and the blanks around '=', so the
files here are in that form already: every byte that OK must keep can then be compared.
"""

import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from winetest import WineSession, exit_unless_runnable  # noqa: E402

EXE = None
ARTIFACTS = None
CAPTION = "QELT"  # the window's title begins so; the rest is Japanese

# Other sections before and after [QELT], and a key of its own that OK must keep.
BEFORE = b"; QELT settings\r\n[Other]\r\nBaseFont=untouched\r\n"
AFTER = b"[Tail]\r\nx=1\r\n"


def settings_file(*lines):
    return BEFORE + b"[QELT]\r\n" + b"".join(line + b"\r\n" for line in lines) + AFTER


class QeltcfgUnderWine(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        started = time.monotonic()
        cls.wine = WineSession().__enter__()
        cls.boot_seconds = time.monotonic() - started
        os.makedirs(ARTIFACTS, exist_ok=True)

    @classmethod
    def tearDownClass(cls):
        cls.wine.close()

    def setUp(self):
        self.wine.remove_windows_file("QELT.INI")

    def tearDown(self):
        # A case that failed half-way leaves nothing running for the next one.
        self.wine.stop_programs()
        self.wine.wait_no_window(CAPTION)

    # ---- helpers -------------------------------------------------------------------------
    def open_dialog(self, shot=None):
        before = self.wine.windows(CAPTION)
        program = self.wine.start(EXE)
        window = self.wine.wait_window(CAPTION, besides=before)
        time.sleep(0.5)  # the dialog's first paint
        if shot:
            self.wine.screenshot(os.path.join(ARTIFACTS, shot))
        return program, window

    def assert_ends(self, program, timeout=20):
        self.assertEqual(program.wait(timeout), 0, "exit code")
        self.wine.wait_no_window(CAPTION)

    def ini(self):
        return self.wine.read_windows_file("QELT.INI")

    @staticmethod
    def qelt_key(data, key):
        """The line of `key` in [QELT] (b"" when there is none)."""
        section = data[data.index(b"[QELT]"):]
        return next((l for l in section.split(b"\r\n") if l.startswith(key + b"=")), b"")

    # ---- cases ---------------------------------------------------------------------------
    def test_opens_with_the_files_values_and_ok_writes_them_back_unchanged(self):
        before = settings_file(b"BaseFont=Helv,20", b"ButtonLang=English")
        self.wine.write_windows_file("QELT.INI", before)
        program, window = self.open_dialog(shot="opened.png")
        # OK at once: what the dialog showed is what it saves, so the file keeps every byte.
        self.wine.keys(window, "Return")
        self.assert_ends(program)
        self.assertEqual(self.ini(), before)

    def test_keys_edit_the_specified_font_and_ok_writes_only_qelt(self):
        before = settings_file(b"BaseFont=Helv,20", b"ButtonLang=English")
        self.wine.write_windows_file("QELT.INI", before)
        program, window = self.open_dialog()
        # Space: automatic selection off, the specified row shown. Tab: its face list; Home
        # picks its first face. Tab: its size field; 300, and leaving it makes 127.
        self.wine.keys(window, "space", "Tab", "Home", "Tab", "3", "0", "0", "Tab")
        # Back to the field, whose 127 loses its last digit: 12 (without the clamp on leaving,
        # 300 would have become 30). Enter confirms without leaving the field.
        self.wine.keys(window, "shift+Tab", "End", "BackSpace")
        self.wine.screenshot(os.path.join(ARTIFACTS, "edited.png"))
        self.wine.keys(window, "Return")
        self.assert_ends(program)

        after = self.ini()
        line = self.qelt_key(after, b"NewFont")
        face, _, size = line[len(b"NewFont="):].partition(b",")
        self.assertEqual(size, b"12", after)
        # Wine adds the key at the end of its section; nothing else changes.
        self.assertEqual(after, settings_file(b"BaseFont=Helv,20", b"ButtonLang=English", line))
        # The first Japanese face, in Shift-JIS: double-byte characters that code page 932
        # reads back (the IPA fonts, when installed, are named so).
        self.assertTrue(any(b >= 0x80 for b in face), face)
        self.assertEqual(face.decode("cp932").encode("cp932"), face)

    def test_the_base_face_by_its_first_letter_and_a_small_size_clamped(self):
        self.wine.write_windows_file("QELT.INI", settings_file(b"BaseFont=Helv,20"))
        program, window = self.open_dialog()
        # Tab: the base face list; n picks the first face that begins with it. Tab: the size
        # field; 2, and leaving it makes 4; then back to it and one more digit: 45.
        self.wine.keys(window, "Tab", "n", "Tab", "2", "Tab", "shift+Tab", "End", "5", "Return")
        self.assert_ends(program)
        after = self.ini()
        line = self.qelt_key(after, b"BaseFont")
        face, _, size = line[len(b"BaseFont="):].partition(b",")
        self.assertTrue(face[:1] in (b"N", b"n"), line)
        self.assertEqual(size, b"45", line)
        self.assertEqual(after, settings_file(line))

    def test_an_unknown_specified_face_leaves_the_question_mark_last(self):
        # ZZZ, which no screen face equals, joins the list; End then still reaches "?".
        self.wine.write_windows_file("QELT.INI", settings_file(b"NewFont=ZZZ,12"))
        program, window = self.open_dialog()
        self.wine.keys(window, "Tab", "End", "Return")
        self.assert_ends(program)
        # Wine adds BaseFont at the end of its section.
        self.assertEqual(self.ini(), settings_file(b"NewFont=?,12", b"BaseFont=Helv,8"))

    def test_a_failed_save_is_reported_and_the_dialog_stays_open(self):
        # A directory where the file should be: Windows cannot write it.
        os.mkdir(self.wine.windows_file("QELT.INI"))
        try:
            program, window = self.open_dialog()
            self.wine.keys(window, "Return")
            self.wine.wait_window(CAPTION, timeout=10, besides=[window])
            boxes = self.wine.windows(CAPTION)
            self.wine.screenshot(os.path.join(ARTIFACTS, "save-failed.png"))
            self.assertEqual(len(boxes), 2, "the dialog and the message box")
            self.assertIsNone(program.poll(), "the dialog stays open")
            box = next(w for w in boxes if w != window)
            self.wine.keys(box, "Return")  # its OK button
            self.wine.wait_no_window(CAPTION, timeout=10, window=box)
            self.assertEqual(self.wine.windows(CAPTION), [window])
            self.wine.keys(window, "Escape")
            self.assert_ends(program)
        finally:
            os.rmdir(self.wine.windows_file("QELT.INI"))

    def test_cancel_writes_nothing(self):
        before = settings_file(b"BaseFont=Helv,20", b"ButtonLang=English")
        self.wine.write_windows_file("QELT.INI", before)
        program, window = self.open_dialog()
        self.wine.keys(window, "space", "Tab", "End", "Escape")
        self.assert_ends(program)
        self.assertEqual(self.ini(), before)

        # No file at all: Cancel makes none.
        self.wine.remove_windows_file("QELT.INI")
        program, window = self.open_dialog()
        self.wine.keys(window, "Tab", "End", "Escape")
        self.assert_ends(program)
        self.assertIsNone(self.ini())

    def test_no_file_and_ok_writes_the_defaults(self):
        program, window = self.open_dialog()
        self.wine.keys(window, "Return")
        self.assert_ends(program)
        self.assertEqual(self.ini(), b"[QELT]\r\nBaseFont=Helv,8\r\n")

    def test_a_second_copy_ends_at_once_and_shows_nothing(self):
        program, window = self.open_dialog()
        second = self.wine.start(EXE)
        self.assertEqual(second.wait(15), 0)
        self.assertEqual(len(self.wine.windows(CAPTION)), 1, "one dialog only")
        self.wine.keys(window, "Escape")
        self.assert_ends(program)
        # Once the first has ended, the next copy opens its dialog again.
        program, window = self.open_dialog()
        self.wine.keys(window, "Escape")
        self.assert_ends(program)
        self.assertIsNone(self.ini())

    def test_the_read_mes_command_and_a_locale_that_shows_question_marks(self):
        """The ZIP's read-me's command as it stands, through Debian's wine: the dialog in
        Japanese, and OK writes QELT.INI in the prefix's Windows directory. In another locale,
        as the read-me says, every Japanese text shows as '?'."""
        readme = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "program",
                              "win32", "README.txt")
        with open(readme, encoding="utf-8") as f:
            command = next(l.strip() for l in f if l.strip().startswith("LANG=") and " wine " in l)
        assignment, *argv = command.split()
        self.assertEqual(argv, ["wine", "qeltcfg.exe"], command)
        cases = ((assignment.split("=", 1)[1], "QELT 環境設定 ﾕｰﾃｨﾘﾃｨ"), ("C.UTF-8", "QELT ???? ???????"))
        for lang, caption in cases:
            with self.subTest(lang=lang):
                env = {k: v for k, v in self.wine.env.items() if k != "LC_ALL"}
                env["LANG"] = lang
                before = self.wine.windows(CAPTION)
                program = subprocess.Popen(argv, cwd=os.path.dirname(EXE), env=env,
                                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                try:
                    window = self.wine.wait_window(CAPTION, besides=before)
                    time.sleep(0.5)
                    self.assertEqual(self.wine.window_name(window), caption)
                    self.wine.keys(window, "Return")
                    self.assertEqual(program.wait(20), 0)
                finally:
                    if program.poll() is None:
                        program.kill()
                        program.wait()
                self.wine.wait_no_window(CAPTION)
                self.assertEqual(self.ini(), b"[QELT]\r\nBaseFont=Helv,8\r\n")
                self.wine.remove_windows_file("QELT.INI")


def main():
    global EXE, ARTIFACTS
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    exit_unless_runnable("qeltcfg.exe under Wine", screenshots=True)
    EXE = os.path.abspath(sys.argv[1])
    ARTIFACTS = os.path.abspath(sys.argv[2]) if len(sys.argv) > 2 else os.path.join(
        os.path.dirname(EXE), "wine-artifacts")
    started = time.monotonic()
    result = unittest.main(argv=[sys.argv[0], "-v", *sys.argv[3:]], exit=False).result
    print(f"Wine session start: {QeltcfgUnderWine.boot_seconds:.1f} s; "
          f"all: {time.monotonic() - started:.1f} s; screenshots in {ARTIFACTS}")
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
