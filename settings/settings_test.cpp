/*
 * Checks reading and saving against files in a temporary Windows directory, and SplitFontSpec on
 * its own. A typical test writes QELT.INI, reads it into g_settings, changes fields there, saves,
 * and compares the file byte for byte. g_settings is a global that outlives a test; ReadSettings
 * sets all its fields, so calling it first wipes what an earlier test left.
 */
#include "settings/settings.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "dialog/resource.h"
#include "tests/support/temp_windir.h"

namespace {

using qelt::testing::TempWindir;

std::string SettingsFile(std::string_view body) { return "[QELT]\r\n" + std::string(body); }

// The default is the text "Helv,8", which runs through the same split as a value from the file.
// The automatic choices are saved as deletions, which add nothing, so a single key results.
TEST(ReadSettings, NoFileGivesTheDefaultsAndWritesOnlyBaseFont) {
  TempWindir windir;
  ReadSettings();
  EXPECT_STREQ(g_settings.baseFont.face, "Helv");
  EXPECT_EQ(g_settings.baseFont.size, 8);
  EXPECT_STREQ(g_settings.newFont.face, "");
  EXPECT_EQ(g_settings.newFont.size, 0);
  EXPECT_EQ(g_settings.autoSelect, 1);
  EXPECT_EQ(g_settings.buttonLang, IDC_LANG_AUTO);

  EXPECT_TRUE(WriteSettings());
  EXPECT_EQ(windir.Read("QELT.INI"), "[QELT]\r\nBaseFont=Helv,8\r\n");
}

struct FontValueCase {
  const char* value;
  const char* face;
  int size;
};

// For ",12" neither the default font nor automatic selection steps in, although the face ends up
// empty: ReadSettings tests the text before the cut. 70000 gives 4464, and 40000 gives -25536
// because bit 15 is the sign.
TEST(ReadSettings, SplitsEachFontValueAtItsFirstComma) {
  const FontValueCase cases[] = {
      {"Helv", "Helv", 0},
      {"Helv, 10pt", "Helv", 10},
      {"Helv, 10pt,12", "Helv", 10},
      {",12", "", 12},
      {"Helv,", "Helv", 0},
      {"Helv,-3", "Helv", -3},
      {"Helv,70000", "Helv", 70000 - 65536},  // only the low 16 bits count
      {"Helv,40000", "Helv", 40000 - 65536},
      {"Helv,+9", "Helv", 9},
      {"Helv,x9", "Helv", 0},
  };
  for (const auto& c : cases) {
    TempWindir windir;
    windir.Write("QELT.INI", SettingsFile("BaseFont=" + std::string(c.value) + "\r\nNewFont=" +
                                          c.value + "\r\n"));
    ReadSettings();
    EXPECT_STREQ(g_settings.baseFont.face, c.face) << c.value;
    EXPECT_EQ(g_settings.baseFont.size, c.size) << c.value;
    EXPECT_STREQ(g_settings.newFont.face, c.face) << c.value;
    EXPECT_EQ(g_settings.newFont.size, c.size) << c.value;
    EXPECT_EQ(g_settings.autoSelect, 0) << c.value;
  }
}

// The text "," is not empty, and that decides; only the cut leaves the face empty. An empty face
// therefore does not imply automatic selection.
TEST(ReadSettings, NewFontOfOnlyACommaTurnsAutomaticSelectionOff) {
  TempWindir windir;
  windir.Write("QELT.INI", SettingsFile("NewFont=,\r\n"));
  ReadSettings();
  EXPECT_EQ(g_settings.autoSelect, 0);
  EXPECT_STREQ(g_settings.newFont.face, "");
  EXPECT_EQ(g_settings.newFont.size, 0);
}

// The read gets a buffer of 128 bytes and needs one for the terminator. Of the 200 letters 127
// arrive, and SplitFontSpec meets no comma.
TEST(ReadSettings, CutsALongFaceTo127Bytes) {
  TempWindir windir;
  windir.Write("QELT.INI", SettingsFile("BaseFont=" + std::string(200, 'F') + ",10\r\n"));
  ReadSettings();
  EXPECT_EQ(std::strlen(g_settings.baseFont.face), 127u);
  EXPECT_EQ(g_settings.baseFont.size, 0) << "the comma was cut off with the rest";
}

struct LanguageCase {
  const char* value;  // nullptr: no key
  WORD buttonLang;
  const char* written;  // nullptr: the key is deleted
};

// The comparison ignores case, and a value that is neither empty nor Japanese counts as English.
// Saving thus normalises the file: "JAPANESE" becomes "Japanese", and "Korean" becomes "English".
TEST(Settings, ButtonLanguageReadAndWrittenBack) {
  const LanguageCase cases[] = {
      {nullptr, IDC_LANG_AUTO, nullptr},
      {"", IDC_LANG_AUTO, nullptr},
      {"Japanese", IDC_LANG_JAPANESE, "Japanese"},
      {"JAPANESE", IDC_LANG_JAPANESE, "Japanese"},
      {"English", IDC_LANG_ENGLISH, "English"},
      {"Korean", IDC_LANG_ENGLISH, "English"},
  };
  for (const auto& c : cases) {
    TempWindir windir;
    // Without this line the save would add BaseFont=Helv,8 and the file would not match.
    std::string body = "BaseFont=Arial,10\r\n";
    if (c.value != nullptr) body += "ButtonLang=" + std::string(c.value) + "\r\n";
    windir.Write("QELT.INI", SettingsFile(body));
    ReadSettings();
    std::string label = c.value ? c.value : "(none)";
    EXPECT_EQ(g_settings.buttonLang, c.buttonLang) << label;
    EXPECT_TRUE(WriteSettings()) << label;
    std::string expected = "BaseFont=Arial,10\r\n";
    if (c.written != nullptr) expected += "ButtonLang=" + std::string(c.written) + "\r\n";
    EXPECT_EQ(windir.Read("QELT.INI"), SettingsFile(expected)) << label;
  }
}

TEST(WriteSettings, AutomaticSelectionDeletesNewFont) {
  TempWindir windir;
  windir.Write("QELT.INI", SettingsFile("BaseFont=Arial,10\r\nNewFont=Mincho,12\r\n"));
  ReadSettings();
  ASSERT_EQ(g_settings.autoSelect, 0);
  g_settings.autoSelect = 1;
  EXPECT_TRUE(WriteSettings());
  EXPECT_EQ(windir.Read("QELT.INI"), SettingsFile("BaseFont=Arial,10\r\n"));
}

TEST(WriteSettings, SpecifiedFontIsWrittenWhileAutomaticSelectionIsOff) {
  TempWindir windir;
  ReadSettings();
  // With no file the read sets autoSelect to 1, and the save would then delete NewFont instead of
  // writing it.
  g_settings.autoSelect = 0;
  std::strcpy(g_settings.newFont.face, "\x82\x6c\x82\x72 Mincho");  // "ＭＳ Mincho"
  g_settings.newFont.size = 12;
  g_settings.buttonLang = IDC_LANG_JAPANESE;
  EXPECT_TRUE(WriteSettings());
  EXPECT_EQ(windir.Read("QELT.INI"),
            "[QELT]\r\nBaseFont=Helv,8\r\nNewFont=\x82\x6c\x82\x72 Mincho,12\r\n"
            "ButtonLang=Japanese\r\n");
}

// 40000 - 65536 = -25536; DecimalValue reads that text back to the same 16 bits.
TEST(WriteSettings, ASizeWithBit15SetIsWrittenNegative) {
  TempWindir windir;
  ReadSettings();
  g_settings.baseFont.size = static_cast<int16_t>(40000);
  EXPECT_TRUE(WriteSettings());
  EXPECT_EQ(windir.Read("QELT.INI"), "[QELT]\r\nBaseFont=Helv,-25536\r\n");
}

// Section and file are found whatever their case, [Other] keeps its key of the same name, the new
// size replaces the old in place, and ButtonLang goes with its whole line. Line ends stay LF.
TEST(WriteSettings, KeepsEverythingElseOfTheFile) {
  TempWindir windir;
  const std::string before =
      "; QELT settings\n[Other]\nBaseFont=untouched\n\n[qelt]\nExtra = kept \nBaseFont=Old,9\n"
      "ButtonLang=English\n\n[Tail]\nx=1";
  windir.Write("qelt.ini", before);
  ReadSettings();
  EXPECT_STREQ(g_settings.baseFont.face, "Old");
  g_settings.baseFont.size = 11;
  g_settings.buttonLang = IDC_LANG_AUTO;
  EXPECT_TRUE(WriteSettings());
  EXPECT_FALSE(windir.Exists("QELT.INI")) << "the existing lower-case file is the one written";
  EXPECT_EQ(windir.Read("qelt.ini"),
            "; QELT settings\n[Other]\nBaseFont=untouched\n\n[qelt]\nExtra = kept \n"
            "BaseFont=Old,11\n\n[Tail]\nx=1");
}

TEST(WriteSettings, ReportsAFailureWhenTheDirectoryIsMissing) {
  TempWindir windir;
  setenv("WINDIR", (windir.path() / "missing").c_str(), 1);
  // Drops what the cache may hold, so that the calls below go by the changed WINDIR.
  qelt::profile::ResetProfileCacheForTesting();
  ReadSettings();
  EXPECT_STREQ(g_settings.baseFont.face, "Helv");
  EXPECT_FALSE(WriteSettings());
  EXPECT_FALSE(std::filesystem::exists(windir.path() / "missing"));
}

// A write refused on its own (a value that the file cannot hold) fails the save with that
// write's reason, even though the flush after it succeeds.
TEST(WriteSettings, AFailedWriteIsTheSavesFailureWithItsReason) {
  TempWindir windir;
  ReadSettings();
  std::strcpy(g_settings.baseFont.face, "Bad\nFace");
  g_settings.buttonLang = IDC_LANG_ENGLISH;
  EXPECT_FALSE(WriteSettings());
  // WriteSettings clears the last error before the flush and afterwards restores the reason of the
  // first failed write.
  EXPECT_EQ(GetLastError(), (DWORD)EINVAL);
  EXPECT_EQ(windir.Read("QELT.INI"), "[QELT]\r\nButtonLang=English\r\n")
      << "the other keys are still written";
}

struct SplitCase {
  const char* text;
  const char* face;
  int size;
};

// In "--3" the second sign ends the number before any digit, giving 0. 65536 has only zeros in its
// low 16 bits; 32768 is bit 15 alone, hence -32768.
TEST(SplitFontSpec, CutsAtTheFirstCommaAndReadsTheSize) {
  const SplitCase cases[] = {
      {"Helv", "Helv", 0},          {"Helv,8", "Helv", 8},     {"Helv, \t\n12", "Helv", 12},
      {"Helv,-", "Helv", 0},        {"Helv,--3", "Helv", 0},   {"Helv,65536", "Helv", 0},
      {"Helv,32768", "Helv", -32768}, {"\x83\x5C,7", "\x83\x5C", 7},  // trail byte '\'
  };
  for (const auto& c : cases) {
    // SplitFontSpec writes a terminator over the comma, so it needs a writable copy, not the
    // literal.
    char buffer[FACE_BUFFER_SIZE];
    std::strcpy(buffer, c.text);
    EXPECT_EQ(SplitFontSpec(buffer), c.size) << c.text;
    EXPECT_STREQ(buffer, c.face) << c.text;
  }
}

}  // namespace
