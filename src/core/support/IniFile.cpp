/*
 * Holds an INI file as a list of UTF-8 lines loaded once by the constructor. ReadString scans
 * those lines for the section and key, and WriteString changes or inserts one line and then
 * rewrites the whole file through Save. When the save fails, the lines in memory go back to what
 * they were. The two IP helpers convert between the dialog's fixed 15-character masked layout and
 * a plain dotted address.
 */
#include "support/IniFile.h"

#include <fstream>
#include <sstream>

#include "support/Text.h"

namespace conciliacao {

namespace {

// A section line is trimmed text that starts with '[' and holds a ']'; text after the ']' is
// ignored and the name is trimmed: "[ Banco ] x" gives "Banco".
bool IsSectionLine(const std::string& line, std::string* name) {
  std::string t = Trim(line);
  if (t.size() < 2 || t.front() != '[') return false;
  size_t close = t.find(']');
  if (close == std::string::npos) return false;
  if (name) *name = Trim(t.substr(1, close - 1));
  return true;
}

// Splits "key = value" into its trimmed parts; false for lines without "=".
bool SplitKeyValue(const std::string& line, std::string& key, std::string& value) {
  // Splits at the first '=', so a value may itself hold '='; a line whose key is blank counts as
  // no entry.
  size_t eq = line.find('=');
  if (eq == std::string::npos) return false;
  key = Trim(line.substr(0, eq));
  value = Trim(line.substr(eq + 1));
  return !key.empty();
}

}  // namespace

TIniFile::TIniFile(std::string file_name) : file_name_(std::move(file_name)) {
  // A missing or unreadable file leaves lines_ empty, and a later WriteString then creates the
  // file.
  std::ifstream in(file_name_, std::ios::binary);
  if (!in) return;
  std::stringstream buffer;
  buffer << in.rdbuf();
  std::string bytes = buffer.str();
  // A UTF-8 byte-order mark is dropped and the rest is taken as UTF-8; without a mark, bytes that
  // are not valid UTF-8 are converted from Windows-1252.
  if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    bytes.erase(0, 3);
  } else if (!IsValidUtf8(bytes)) {
    bytes = Cp1252ToUtf8(bytes);
  }
  std::string line;
  for (char c : bytes) {
    if (c == '\n') {
      // Both CRLF and LF endings read alike; a last line without a break is kept unless it is
      // empty.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines_.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines_.push_back(line);
}

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& default_value) const {
  // Every header of the wanted section switches matching on again, so keys under a repeated
  // section are found too; the first matching key wins.
  bool inside = false;
  for (const auto& line : lines_) {
    std::string name;
    if (IsSectionLine(line, &name)) {
      inside = SameTextAscii(name, section);
      continue;
    }
    std::string k, v;
    if (inside && SplitKeyValue(line, k, v) && SameTextAscii(k, key)) {
      // Quotes are removed only when both ends hold the same quote character: "'abc'" gives abc,
      // "'abc\"" stays as it is.
      if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
      return Utf8Left(v, kMaxValueLength);
    }
  }
  return default_value;
}

void TIniFile::WriteString(const std::string& section, const std::string& key,
                           const std::string& value) {
  const std::string entry = key + "=" + value;
  // last_in_section ends on the section's last non-blank line, so a new key goes right after the
  // existing entries and before any blank lines.
  int section_at = -1, last_in_section = -1;
  bool inside = false;
  for (size_t i = 0; i < lines_.size(); ++i) {
    std::string name;
    if (IsSectionLine(lines_[i], &name)) {
      // The search stops at the next section after the first match, so only the first occurrence
      // of the section is changed.
      if (inside) break;
      inside = SameTextAscii(name, section);
      if (inside) section_at = last_in_section = static_cast<int>(i);
      continue;
    }
    if (!inside) continue;
    std::string k, v;
    if (SplitKeyValue(lines_[i], k, v) && SameTextAscii(k, key)) {
      // Keeps the old line so that a failed save leaves the lines in memory as they were before
      // the call.
      auto previous = lines_[i];
      lines_[i] = entry;
      try {
        Save();
      } catch (...) {
        lines_[i] = previous;
        throw;
      }
      return;
    }
    if (!Trim(lines_[i]).empty()) last_in_section = static_cast<int>(i);
  }
  auto previous = lines_;
  if (section_at < 0) {
    // A blank line separates a new section from a non-blank last line.
    if (!lines_.empty() && !Trim(lines_.back()).empty()) lines_.emplace_back();
    lines_.push_back("[" + section + "]");
    lines_.push_back(entry);
  } else {
    lines_.insert(lines_.begin() + last_in_section + 1, entry);
  }
  try {
    Save();
  } catch (...) {
    lines_ = previous;
    throw;
  }
}

void TIniFile::Save() const {
  std::string text;
  // Each line is converted to Windows-1252 and ended with CRLF, and the whole text is built before
  // the file is opened and truncated.
  for (const auto& line : lines_) text += Utf8ToCp1252(line) + "\r\n";
  std::ofstream out(file_name_, std::ios::binary | std::ios::trunc);
  if (out) out << text;
  if (!out || !out.flush()) throw EIniFileException("Unable to write to " + file_name_);
}

// Takes the three characters at positions 1, 5, 9 and 13 and trims each: "192.168.1  .10 " gives
// "192", "168", "1", "10". A string too short yields empty pieces.
std::string RemoveMascaraIP(const std::string& t) {
  auto piece = [&](size_t from) {  // 1-based start, three characters
    if (t.size() < from) return std::string();
    return Trim(t.substr(from - 1, 3));
  };
  return piece(1) + "." + piece(5) + "." + piece(9) + "." + piece(13);
}

std::string AplicaMascaraIP(const std::string& plain) {
  if (plain.empty()) return plain;
  std::string s;
  size_t group_start = 0;
  size_t width = 3;
  for (size_t i = 0; i < plain.size(); ++i) {
    if (plain[i] != '.') continue;
    s += plain.substr(group_start, i - group_start);
    while (s.size() < width) s += ' ';
    s += '.';
    width += 4;
    group_start = i + 1;
  }
  s += plain.substr(group_start);
  while (s.size() < 15) s += ' ';
  return s;
}

}  // namespace conciliacao
