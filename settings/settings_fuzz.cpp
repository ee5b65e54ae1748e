// Fuzz target: any bytes as QELT.INI, and as a face-and-size text.
// Properties: SplitFontSpec agrees with a plain reading of the text; reading never fails and
// gives a record within its limits; writing that record and reading it back gives it again.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "dialog/resource.h"
#include "platform/profile/profile.h"
#include "settings/settings.h"
#include "tests/support/fuzz_windir.h"

namespace {

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "property failed: %s\n", what);
    std::abort();
  }
}

// The size after the comma, read the long way: blanks, one sign, digits, kept modulo 2^16.
int16_t ReferenceSize(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && std::strchr(" \t\n\v\f\r", text[i]) != nullptr && text[i] != '\0') i++;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::uint64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; i++)
    value = (value * 10 + static_cast<unsigned>(text[i] - '0')) & 0xFFFF;
  if (negative) value = (0x10000 - value) & 0xFFFF;
  return static_cast<int16_t>(static_cast<std::uint16_t>(value));
}

void CheckSplit(const std::uint8_t* data, std::size_t size) {
  char face[FACE_BUFFER_SIZE];
  std::size_t n = size < sizeof face - 1 ? size : sizeof face - 1;
  std::memcpy(face, data, n);
  face[n] = '\0';
  const std::string before(face);
  const int16_t result = SplitFontSpec(face);
  const std::size_t comma = before.find(',');
  if (comma == std::string::npos) {
    Check(before == face && result == 0, "no comma: the whole text is the face, size 0");
  } else {
    Check(before.substr(0, comma) == face, "the face is everything before the first comma");
    Check(result == ReferenceSize(before.substr(comma + 1)), "the size is the number after it");
  }
}

const std::filesystem::path& Windir() {
  return qelt::testing::FuzzWindir("qeltcfg-settings-fuzz-");
}

bool SameFont(const FontSpec& a, const FontSpec& b) {
  return std::strcmp(a.face, b.face) == 0 && a.size == b.size;
}

// A face and its size written as "face,size" come back whole when the value fits the read.
bool FitsTheRead(const FontSpec& font) {
  char text[32];
  int digits = std::snprintf(text, sizeof text, ",%d", font.size);
  return std::strlen(font.face) + static_cast<std::size_t>(digits) < FACE_BUFFER_SIZE;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CheckSplit(data, size);

  const std::filesystem::path file = Windir() / "QELT.INI";
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  qelt::profile::ResetProfileCacheForTesting();

  ReadSettings();
  const ConfigSettings read = g_settings;
  Check(std::strlen(read.baseFont.face) < FACE_BUFFER_SIZE, "face within its buffer");
  Check(std::strlen(read.newFont.face) < FACE_BUFFER_SIZE, "face within its buffer");
  Check(read.autoSelect == 0 || read.autoSelect == 1, "autoSelect is a flag");
  Check(read.autoSelect == 0 || (read.newFont.face[0] == '\0' && read.newFont.size == 0),
        "automatic selection leaves the specified font empty");
  Check(read.buttonLang == IDC_LANG_AUTO || read.buttonLang == IDC_LANG_JAPANESE ||
            read.buttonLang == IDC_LANG_ENGLISH,
        "buttonLang is a button's identifier");

  // A file in UTF-16 is not written, for 8-bit lines would corrupt it.
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) {
    Check(WriteSettings() == FALSE, "a file in UTF-16 is not written");
    return 0;
  }
  Check(WriteSettings() != FALSE, "writing to a writable directory succeeds");
  qelt::profile::ResetProfileCacheForTesting();
  ReadSettings();
  Check(g_settings.autoSelect == read.autoSelect, "autoSelect read back");
  Check(g_settings.buttonLang == read.buttonLang, "buttonLang read back");
  if (FitsTheRead(read.baseFont)) Check(SameFont(g_settings.baseFont, read.baseFont), "BaseFont read back");
  if (read.autoSelect == 0 && FitsTheRead(read.newFont))
    Check(SameFont(g_settings.newFont, read.newFont), "NewFont read back");
  return 0;
}
