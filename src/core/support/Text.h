// Text helpers: character counting, case folding, trimming and the
// Windows-1252 <-> UTF-8 conversions. All text inside the program is UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace conciliacao {

// Number of characters (code points) of a UTF-8 text; widths of log lines and
// padding are counted in characters, not bytes.
size_t Utf8Length(std::string_view text);
// The first `count` characters of a UTF-8 text.
std::string Utf8Left(std::string_view text, size_t count);

bool IsValidUtf8(std::string_view bytes);
// The bytes as UTF-8 text: well-formed UTF-8 sequences are kept, and every
// byte that is not part of one is read as Windows-1252, the code page of the
// files that mix the two. The result is always valid UTF-8.
std::string Utf8WithCp1252Fallback(std::string_view bytes);
// Appends the UTF-8 form of one code point.
void AppendUtf8(std::string& out, uint32_t code_point);
std::string Cp1252ToUtf8(std::string_view bytes);
// Characters with no Windows-1252 form become "?".
std::string Utf8ToCp1252(std::string_view text);

// ASCII-only case folding (a-z / A-Z); other bytes are left alone.
std::string UpperAscii(std::string_view text);
std::string LowerAscii(std::string_view text);
bool SameTextAscii(std::string_view a, std::string_view b);

// Removes characters with code 32 or below from both ends.
std::string Trim(std::string_view text);
std::string TrimLeft(std::string_view text);
std::string TrimRight(std::string_view text);

std::vector<std::string> Split(std::string_view text, char separator);
std::string ReplaceAll(std::string text, std::string_view from, std::string_view to);

}  // namespace conciliacao
