// The settings record and QELT.INI, the file that QELT takes its fonts and button language from.
#ifndef QELTCFG_SETTINGS_SETTINGS_H
#define QELTCFG_SETTINGS_SETTINGS_H

#include "platform/windows.h"

#define FACE_BUFFER_SIZE 128

#define SETTINGS_FILE "QELT.INI"
#define SETTINGS_SECTION "QELT"

// A face and its point size; a size of 0 stands for none.
typedef struct tagFontSpec {
  char face[FACE_BUFFER_SIZE];
  int16_t size;
} FontSpec;

typedef struct tagConfigSettings {
  WORD autoSelect;   // nonzero: the Japanese font is selected automatically
  FontSpec baseFont; // "BaseFont": the base ANSI font
  FontSpec newFont;  // "NewFont": the specified Japanese font, absent while automatic
  WORD buttonLang;   // IDC_LANG_AUTO, IDC_LANG_JAPANESE or IDC_LANG_ENGLISH
} ConfigSettings;

extern ConfigSettings g_settings;

// Fills g_settings from QELT.INI, with a default for every missing value.
void ReadSettings(void);
// Writes g_settings to QELT.INI and flushes it. FALSE when the file could not be written;
// GetLastError then tells why.
BOOL WriteSettings(void);
// Cuts a face-and-size text at its first comma; returns the size after it (0 when none).
int16_t SplitFontSpec(LPSTR face);
// The decimal value at the start of a text, as SplitFontSpec reads a size: blanks skipped, an
// optional sign, digits up to the first other byte, the low 16 bits taken as signed.
int16_t DecimalValue(LPCSTR text);

#endif
