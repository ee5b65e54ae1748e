// Runs a batch of profile calls and prints what each returned, the same on both platforms.
//
// Input, one call a line (texts as in batch.h; FILE is "d:NAME", a full path in the run's own
// directory, '/' standing for the platform's separator, or "w:NAME", the bare name, which lies
// in the Windows directory):
//   case N                          printed back, to keep the two records in step
//   put FILE BYTES                  writes the file (not a profile call)
//   mkdir FILE                      makes a directory of that name (not a profile call)
//   get FILE SECTION KEY DEFAULT SIZE    GetPrivateProfileString
//   getp SECTION KEY DEFAULT SIZE        GetProfileString
//   set FILE SECTION KEY VALUE           WritePrivateProfileString
//   flush FILE                           WritePrivateProfileString(NULL, NULL, NULL, FILE)
//   geti FILE SECTION KEY DEFAULT        GetPrivateProfileInt (DEFAULT in decimal)
//   getpi SECTION KEY DEFAULT            GetProfileInt
//   setp SECTION KEY VALUE               WriteProfileString
// Output, one line a call: "case N", or the call's result in decimal, and for a string read a
// space and the buffer's written bytes in hex ("-" for none).
#ifndef QELTCFG_TESTS_WINE_COMPARE_PROFILE_CALLS_H
#define QELTCFG_TESTS_WINE_COMPARE_PROFILE_CALLS_H

#include <functional>
#include <istream>
#include <ostream>
#include <string>

namespace qelt::compare {

struct ProfilePlaces {
  std::string runDirectory;      // where "d:" files lie, in the platform's own path form
  std::string windowsDirectory;  // where "w:" files lie
  char separator = '/';
};

// `atCase` runs at each "case" line, before the case's first call.
void RunProfileBatch(std::istream& in, std::ostream& out, const ProfilePlaces& places,
                     const std::function<void()>& atCase = {});

}  // namespace qelt::compare

#endif
