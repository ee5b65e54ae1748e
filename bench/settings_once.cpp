// Opens and saves the settings once, as the program does on OK, with one value changed: the
// process whose peak memory the settings benchmark measures.
#include "settings/settings.h"

int main() {
  ReadSettings();
  g_settings.baseFont.size = static_cast<int16_t>(g_settings.baseFont.size == 8 ? 9 : 8);
  return WriteSettings() ? 0 : 1;
}
