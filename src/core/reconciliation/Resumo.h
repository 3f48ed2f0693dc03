// The SHA-256 digest of a file's bytes, as the history and the month's close
// record which file an operation took.
#pragma once

#include <string>
#include <string_view>

namespace conciliacao {

// Lower-case hexadecimal, 64 characters.
std::string Sha256Hex(std::string_view bytes);

}  // namespace conciliacao
