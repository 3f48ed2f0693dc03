/*
 * Format puts its single argument in place of the first %s or %d only; later markers stay as
 * written: Format("Linha %d de %s", "7") gives "Linha 7 de %s".
 */
#include "support/Errors.h"

namespace conciliacao {

std::string Format(const std::string& pattern, const std::string& arg) {
  std::string out;
  bool used = false;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (!used && pattern[i] == '%' && i + 1 < pattern.size() &&
        (pattern[i + 1] == 's' || pattern[i + 1] == 'd')) {
      out += arg;
      used = true;
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

}  // namespace conciliacao
