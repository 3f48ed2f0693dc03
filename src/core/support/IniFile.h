// Reading and writing a connection INI file the way Windows profile files
// work, so a file written by hand or by older tools reads the same:
//   - section and key names match without regard to letter case;
//   - blanks around "=" and around the value are ignored;
//   - a value wrapped in matching quotes ('...' or "...") is unquoted;
//   - values are read up to 2047 characters;
//   - the file is kept in Windows-1252 on disk; text in the program is UTF-8.
// Writing keeps every other line of the file as it was, and creates the file
// when it does not exist.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace conciliacao {

class EIniFileException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TIniFile {
 public:
  // Reads the file when it exists; a missing file reads as empty.
  explicit TIniFile(std::string file_name);

  const std::string& FileName() const { return file_name_; }
  std::string ReadString(const std::string& section, const std::string& key,
                         const std::string& default_value) const;
  // Writes the value and saves the file at once. Raises EIniFileException
  // "Unable to write to <file>" when the file cannot be written.
  void WriteString(const std::string& section, const std::string& key, const std::string& value);

  static constexpr size_t kMaxValueLength = 2047;

 private:
  void Save() const;
  std::string file_name_;
  std::vector<std::string> lines_;  // UTF-8, without line breaks
};

// The masked IP field of the connection dialog works on a 15-character layout
// "999.999.999.999" where each group is three positions wide.
//
// "192.168.1  .10 " -> "192.168.1.10"; the blank mask "   .   .   .   " -> "...".
std::string RemoveMascaraIP(const std::string& masked);
// "1.2.3.4" -> "1  .2  .3  .4  "; empty stays empty.
std::string AplicaMascaraIP(const std::string& plain);

}  // namespace conciliacao
