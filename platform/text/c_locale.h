// Work that a thread does under a C locale of its own: it may then run while another thread
// calls setlocale (which must not run beside a thread that reads the process's locale), and
// its results are the same whatever locale the process sets.
#ifndef QELTCFG_PLATFORM_TEXT_C_LOCALE_H
#define QELTCFG_PLATFORM_TEXT_C_LOCALE_H

#include <locale.h>

namespace qelt::text {

// The calling thread reads the C locale while this lives; the locale it read before comes back
// after. Where no C locale can be made (no memory), the thread's locale stays as it was.
class CLocaleOnThisThread {
 public:
  CLocaleOnThisThread();
  ~CLocaleOnThisThread();
  CLocaleOnThisThread(const CLocaleOnThisThread&) = delete;
  CLocaleOnThisThread& operator=(const CLocaleOnThisThread&) = delete;

 private:
  locale_t c_;
  locale_t previous_;
};

}  // namespace qelt::text

#endif
