/*
 * Rounds the start up and the end down to 2 MiB boundaries and asks for large pages with
 * MADV_HUGEPAGE only when whole pages lie between; the result of madvise is not checked.
 */
#include "support/LargePages.h"

#include <sys/mman.h>

#include <cstdint>

namespace conciliacao {

void AdviseLargePages(const void* begin, size_t size) {
  constexpr uintptr_t kLargePage = uintptr_t{2} << 20;
  const auto start = reinterpret_cast<uintptr_t>(begin);
  const uintptr_t first = (start + kLargePage - 1) & ~(kLargePage - 1);
  const uintptr_t last = (start + size) & ~(kLargePage - 1);
  if (first < last) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace conciliacao
