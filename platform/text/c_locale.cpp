/*
 * Makes a C locale, installs it for the calling thread, and reinstates the previous one before
 * freeing it.
 */
#include "platform/text/c_locale.h"

namespace qelt::text {

CLocaleOnThisThread::CLocaleOnThisThread()
    : c_(::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0))),
      previous_(c_ ? ::uselocale(c_) : static_cast<locale_t>(0)) {}

CLocaleOnThisThread::~CLocaleOnThisThread() {
  if (!c_) return;
  ::uselocale(previous_);
  ::freelocale(c_);
}

}  // namespace qelt::text
