// Opens and saves the settings once, as the program does on OK, with one value changed: the
// process whose peak memory the settings benchmark measures. It prints its own peak (VmHWM):
// the ru_maxrss that its parent could read starts from the parent's own size at the exec.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "settings/settings.h"

int main() {
  ReadSettings();
  g_settings.baseFont.size = static_cast<int16_t>(g_settings.baseFont.size == 8 ? 9 : 8);
  if (!WriteSettings()) return 1;
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (!status) return 1;
  char line[256];
  long peakKiB = -1;
  while (std::fgets(line, sizeof line, status))
    if (std::strncmp(line, "VmHWM:", 6) == 0) peakKiB = std::strtol(line + 6, nullptr, 10);
  std::fclose(status);
  std::printf("%ld\n", peakKiB);
  return peakKiB > 0 ? 0 : 1;
}
