/*
 * Padding, name cleaning, the executable's folder read from /proc/self/exe, the build-time
 * version, and a lookup of a folder by name that tries the exact name before scanning.
 */
#include "support/uBibliot.h"

#include <dirent.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>

#include "support/Regional.h"
#include "support/Text.h"

#ifndef CONCILIACAO_VERSION
#define CONCILIACAO_VERSION "0.0.0.0"
#endif

namespace conciliacao {

std::string PreencheTexto(const std::string& text, int width, char kind) {
  // Width is counted in characters, but padding is added as single bytes: "Ação", 4 characters in
  // 6 bytes, padded to 6 with 'S' gets two blanks.
  const int n = static_cast<int>(Utf8Length(text));
  const int missing = width - n;
  switch (kind) {
    case 'C': {
      if (missing <= 0) return text;
      // Half of the room, rounded half to even: 1 -> 0, 3 -> 2, 5 -> 2, 7 -> 4.
      const int left = static_cast<int>(std::nearbyint(missing / 2.0));
      return std::string(left, ' ') + text + std::string(missing - left, ' ');
    }
    case 'N':
      return missing > 0 ? std::string(missing, '0') + text : text;
    case 'P':
      return missing > 0 ? std::string(missing, ' ') + text : text;
    case 'S':
      return missing > 0 ? text + std::string(missing, ' ') : text;
    case 'M': {
      const double amount = StrToFloat(text);
      const long long cents = std::llrint(amount * 100.0);
      char pattern[32];
      // For width 4 the pattern is "%4.4lld". The precision sets the least number of digits,
      // zero-filled, and a sign goes in front, so "-0,07" gives "-0007", five characters.
      std::snprintf(pattern, sizeof pattern, "%%%d.%dlld", width, width);
      char buf[64];
      std::snprintf(buf, sizeof buf, pattern, cents);
      return buf;
    }
    default:
      return text;
  }
}

std::string TrocaSeparadores(const std::string& text) {
  std::string out = text;
  for (char& c : out)
    if (c == ' ' || c == '/' || c == '-') c = '_';
  return out;
}

std::string DiretorioAplicacao() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // When the link cannot be read, the working folder is used instead.
  std::string folder = ec ? std::filesystem::current_path().string() : exe.parent_path().string();
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

std::string VersaoExecutavel() { return CONCILIACAO_VERSION; }

std::string FindPathIgnoringCase(const std::string& folder, const std::string& name) {
  std::string base = folder;
  if (!base.empty() && base.back() != '/') base += '/';
  std::error_code ec;
  if (std::filesystem::is_directory(base + name, ec)) return base + name + "/";
  // An empty folder scans the working folder. An error leaves the loop empty, and the result is
  // "".
  for (const auto& entry : std::filesystem::directory_iterator(base.empty() ? "." : base, ec)) {
    if (entry.is_directory(ec) && SameTextAscii(entry.path().filename().string(), name))
      return entry.path().string() + "/";
  }
  return {};
}

}  // namespace conciliacao
