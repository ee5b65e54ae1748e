#include "settings/settings.h"

#include "dialog/resource.h"
#include "settings/buffers.h"

ConfigSettings g_settings;

static const char kBaseFontKey[] = "BaseFont";
static const char kNewFontKey[] = "NewFont";
static const char kButtonLangKey[] = "ButtonLang";
static const char kJapanese[] = "Japanese";
static const char kEnglish[] = "English";

static BOOL IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

int16_t DecimalValue(LPCSTR text) {
  // Accumulated in 32 bits, wrapping as the 16-bit original did; only the low 16 bits count.
  DWORD value = 0;
  BOOL negative = FALSE;
  while (IsBlank(*text)) text++;
  if (*text == '+' || *text == '-') {
    negative = *text == '-';
    text++;
  }
  while (*text >= '0' && *text <= '9') {
    value = value * 10 + (DWORD)(*text - '0');
    text++;
  }
  if (negative) value = 0u - value;
  return (int16_t)(WORD)value;
}

int16_t SplitFontSpec(LPSTR face) {
  // A comma is never a Shift-JIS trail byte (those start at 0x40), so a plain scan is safe.
  for (LPSTR p = face; *p != '\0'; p++) {
    if (*p == ',') {
      *p = '\0';
      return DecimalValue(p + 1);
    }
  }
  return 0;
}

static void ReadFontSpec(LPCSTR key, FontSpec* font) {
  GetPrivateProfileString(SETTINGS_SECTION, key, "", font->face, sizeof font->face,
                          SETTINGS_FILE);
  font->size = 0;
}

void ReadSettings(void) {
  ReadFontSpec(kBaseFontKey, &g_settings.baseFont);
  if (g_settings.baseFont.face[0] == '\0')
    wsprintf(g_settings.baseFont.face, "%s,%d", (LPCSTR) "Helv", 8);
  if (g_settings.baseFont.face[0] != '\0')
    g_settings.baseFont.size = SplitFontSpec(g_settings.baseFont.face);

  ReadFontSpec(kNewFontKey, &g_settings.newFont);
  if (g_settings.newFont.face[0] != '\0') {
    g_settings.newFont.size = SplitFontSpec(g_settings.newFont.face);
    g_settings.autoSelect = 0;
  } else {
    g_settings.autoSelect = 1;
  }

  GetPrivateProfileString(SETTINGS_SECTION, kButtonLangKey, "", g_workBuffer,
                          sizeof g_workBuffer, SETTINGS_FILE);
  if (g_workBuffer[0] == '\0')
    g_settings.buttonLang = IDC_LANG_AUTO;
  else if (lstrcmpi(g_workBuffer, kJapanese) == 0)
    g_settings.buttonLang = IDC_LANG_JAPANESE;
  else
    g_settings.buttonLang = IDC_LANG_ENGLISH;
}

static BOOL WriteFontSpec(LPCSTR key, const FontSpec* font) {
  wsprintf(g_workBuffer, "%s,%d", (LPCSTR)font->face, font->size);
  return WritePrivateProfileString(SETTINGS_SECTION, key, g_workBuffer, SETTINGS_FILE);
}

// The reason of the first write that failed, kept for the report: later calls may change the
// last error.
static DWORD g_firstWriteError;

static void NoteWrite(BOOL written) {
  if (!written && g_firstWriteError == 0) g_firstWriteError = GetLastError();
}

BOOL WriteSettings(void) {
  // Every step runs even after a failure. Where writes are cached, the cache then holds the
  // whole record and the flush decides what the file becomes; where each write goes to the
  // file at once (Win32), each reports its own failure.
  g_firstWriteError = 0;
  NoteWrite(WriteFontSpec(kBaseFontKey, &g_settings.baseFont));

  if (g_settings.autoSelect != 0)
    NoteWrite(WritePrivateProfileString(SETTINGS_SECTION, kNewFontKey, NULL, SETTINGS_FILE));
  else
    NoteWrite(WriteFontSpec(kNewFontKey, &g_settings.newFont));

  if (g_settings.buttonLang == IDC_LANG_AUTO)
    NoteWrite(WritePrivateProfileString(SETTINGS_SECTION, kButtonLangKey, NULL, SETTINGS_FILE));
  else if (g_settings.buttonLang == IDC_LANG_JAPANESE)
    NoteWrite(WritePrivateProfileString(SETTINGS_SECTION, kButtonLangKey, kJapanese, SETTINGS_FILE));
  else
    NoteWrite(WritePrivateProfileString(SETTINGS_SECTION, kButtonLangKey, kEnglish, SETTINGS_FILE));

  // The flush returns FALSE whatever happens; a failed save shows in the last error. A write
  // that failed before it is the save's failure, with its own reason.
  SetLastError(0);
  WritePrivateProfileString(NULL, NULL, NULL, SETTINGS_FILE);
  if (g_firstWriteError != 0) {
    SetLastError(g_firstWriteError);
    return FALSE;
  }
  return GetLastError() == 0;
}
