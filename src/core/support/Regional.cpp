/*
 * Converts dates and numbers to and from text using the separators of Regional(). A TDateTime
 * counts days from 1899-12-30, and its fraction is the time of day. Dates pass through civil-day
 * arithmetic shifted by kEpochOffset. Most parsers come in pairs: a Try form that returns nullopt
 * and a form that raises EConvertError. FormatFloat and FormatDateTime interpret pattern letters.
 * Currency holds an amount times 10000 as an integer.
 */
#include "support/Regional.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <vector>

#include "support/Errors.h"
#include "support/Text.h"

namespace conciliacao {

// A function-local static, built on the first call and shared afterwards.
const RegionalSettings& Regional() {
  static const RegionalSettings settings;
  return settings;
}

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
constexpr int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // January and February are counted as the last months of the year before, so a leap day falls at
  // the end of the shifted year.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Day of the year counted from March 1: m=3, d=1 gives 0, and m=1, d=1 gives 306.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // The final subtraction makes 1970-01-01 day 0.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The inverse of DaysFromCivil: splits a day count into year, month and day, with the same
// March-based year.
void CivilFromDays(int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t yy = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yy + (m <= 2));
}

// constexpr so that dates built by other static initialisers are right.
constexpr int64_t kEpochOffset = DaysFromCivil(1899, 12, 30);

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// m must already lie in 1..12; TryEncodeDate checks the month before calling this.
int DaysInMonth(int y, int m) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : days[m - 1];
}

std::string Two(int v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d", v);
  return buf;
}

std::string Pad(int v, int width) {
  std::string s = std::to_string(v);
  while (static_cast<int>(s.size()) < width) s.insert(s.begin(), '0');
  return s;
}

}  // namespace

// Impossible dates give nullopt instead of rolling over: (2011, 2, 31) fails because February 2011
// has 28 days. Years must lie in 1..9999.
std::optional<TDateTime> TryEncodeDate(int year, int month, int day) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > DaysInMonth(year, month))
    return std::nullopt;
  return static_cast<TDateTime>(DaysFromCivil(year, month, day) - kEpochOffset);
}

TDateTime EncodeDate(int year, int month, int day) {
  auto d = TryEncodeDate(year, month, day);
  if (!d) throw EConvertError("Invalid argument to date encode");
  return *d;
}

TDateTime EncodeTime(int hour, int minute, int second, int msec) {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 ||
      msec < 0 || msec > 999)
    throw EConvertError("Invalid argument to time encode");
  // The time as a fraction of a day: 12:00 gives 0.5, and 06:00 gives 0.25.
  return (hour * 3600000.0 + minute * 60000.0 + second * 1000.0 + msec) / 86400000.0;
}

// Before day 0 the time is subtracted, so the fraction still reads as the time: day -1 at 06:00
// gives -1.25.
TDateTime ComposeDateTime(TDateTime date, TDateTime time) { return date < 0 ? date - time : date + time; }

void DecodeDate(TDateTime value, int& year, int& month, int& day) {
  // Truncation toward zero keeps -1.25 on day -1, matching ComposeDateTime.
  CivilFromDays(static_cast<int64_t>(std::trunc(value)) + kEpochOffset, year, month, day);
}

void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& msec) {
  double frac = std::fabs(value - std::trunc(value));
  // The time is rounded to whole milliseconds and capped at 23:59:59.999, so a fraction just below
  // a full day never shows as 24:00.
  int64_t ms = std::llround(frac * 86400000.0);
  if (ms >= 86400000) ms = 86399999;
  hour = static_cast<int>(ms / 3600000);
  minute = static_cast<int>(ms / 60000 % 60);
  second = static_cast<int>(ms / 1000 % 60);
  msec = static_cast<int>(ms % 1000);
}

TDateTime DateOf(TDateTime value) { return std::trunc(value); }

TDateTime Now() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  // Local time to the second; milliseconds are 0.
  return EncodeDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday) +
         EncodeTime(tm.tm_hour, tm.tm_min, tm.tm_sec);
}

std::string DateToStr(TDateTime value) { return FormatDateTime("dd/mm/yyyy", value); }

std::string DateTimeToStr(TDateTime value) {
  int h, n, s, ms;
  DecodeTime(value, h, n, s, ms);
  // A value at exactly midnight is shown as a date alone.
  if (h == 0 && n == 0 && s == 0 && ms == 0) return DateToStr(value);
  return FormatDateTime("dd/mm/yyyy hh:nn:ss", value);
}

// Reads day, month and year in that order, split by the regional date separator, then an optional
// time h:n or h:n:s after blanks. Each number takes at most 5 digits, and the year is kept as
// written: a 2-digit "26" is year 26.
std::optional<TDateTime> TryStrToDateTime(const std::string& raw) {
  std::string text = Trim(raw);
  int parts[6] = {0, 0, 0, 0, 0, 0};
  int count = 0;
  size_t i = 0;
  auto read_number = [&](int& out) {
    size_t start = i;
    int v = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - start < 5) {
      v = v * 10 + (text[i] - '0');
      ++i;
    }
    out = v;
    return i > start;
  };
  // Date part: d/m/yyyy
  for (; count < 3; ++count) {
    if (!read_number(parts[count])) return std::nullopt;
    if (count < 2) {
      if (i >= text.size() || text[i] != Regional().DateSeparator) return std::nullopt;
      ++i;
    }
  }
  TDateTime result = 0;
  auto date = TryEncodeDate(parts[2], parts[1], parts[0]);
  if (!date) return std::nullopt;
  result = *date;
  if (i == text.size()) return result;
  // Only blanks may follow the date, so "01/02/2026T10:00" fails.
  if (text[i] != ' ') return std::nullopt;
  while (i < text.size() && text[i] == ' ') ++i;
  int h = 0, n = 0, s = 0;
  if (!read_number(h)) return std::nullopt;
  if (i >= text.size() || text[i] != Regional().TimeSeparator) return std::nullopt;
  ++i;
  if (!read_number(n)) return std::nullopt;
  if (i < text.size() && text[i] == Regional().TimeSeparator) {
    ++i;
    if (!read_number(s)) return std::nullopt;
  }
  // Trailing text, or an hour, minute or second out of range, gives nullopt.
  if (i != text.size() || h > 23 || n > 59 || s > 59) return std::nullopt;
  return ComposeDateTime(result, EncodeTime(h, n, s));
}

TDateTime StrToDateTime(const std::string& text) {
  auto v = TryStrToDateTime(text);
  if (!v) throw EConvertError("'" + text + "' is not a valid date");
  return *v;
}

std::string DateToISO(TDateTime value) { return FormatDateTime("yyyy-mm-dd", value); }

std::string DateTimeToISO(TDateTime value) {
  return FormatDateTime("yyyy-mm-dd", value) + "T" + FormatDateTime("hh:nn:ss", value);
}

// A text of 10 characters is a date alone. A text of 19 or more with 'T' or a blank at index 10
// adds hh:nn:ss. Anything after index 18, such as fractions or a zone, is ignored:
// "2026-02-01T10:30:00Z" gives 10:30:00 on that day. Other lengths fail.
std::optional<TDateTime> TryISOToDateTime(const std::string& text) {
  int y = 0, m = 0, d = 0, h = 0, n = 0, s = 0;
  char tail = 0;
  if (text.size() == 10) {
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &tail) != 3) return std::nullopt;
    return TryEncodeDate(y, m, d);
  }
  if (text.size() >= 19 && (text[10] == 'T' || text[10] == ' ')) {
    if (std::sscanf(text.substr(0, 10).c_str(), "%4d-%2d-%2d", &y, &m, &d) != 3 ||
        std::sscanf(text.substr(11, 8).c_str(), "%2d:%2d:%2d", &h, &n, &s) != 3)
      return std::nullopt;
    auto date = TryEncodeDate(y, m, d);
    if (!date || h > 23 || n > 59 || s > 59 || h < 0 || n < 0 || s < 0) return std::nullopt;
    return ComposeDateTime(*date, EncodeTime(h, n, s));
  }
  return std::nullopt;
}

// Pattern letters are read ignoring case, and a run of one letter picks the width. An "m" right
// after an hour means minutes. Quoted text is copied as is, and '/' and ':' become the regional
// separators. "dd/mm/yyyy hh:nn" of 1 Feb 2026 at 10:30 gives "01/02/2026 10:30" with '/' as date
// separator.
std::string FormatDateTime(const std::string& format, TDateTime value) {
  int y, mo, d, h, n, s, ms;
  DecodeDate(value, y, mo, d);
  DecodeTime(value, h, n, s, ms);
  std::string out;
  bool after_hour = false;
  size_t i = 0;
  auto run = [&](char c) {
    size_t k = 0;
    while (i + k < format.size() && (format[i + k] | 0x20) == c) ++k;
    return k;
  };
  while (i < format.size()) {
    char c = format[i];
    char lc = static_cast<char>(c | 0x20);
    if (c == '"' || c == '\'') {
      // A quote without its closing quote copies the rest of the pattern.
      size_t end = format.find(c, i + 1);
      if (end == std::string::npos) end = format.size();
      out += format.substr(i + 1, end - i - 1);
      i = end + 1;
      continue;
    }
    size_t k = 0;
    switch (lc) {
      case 'd':
        k = run('d');
        out += k >= 2 ? Two(d) : std::to_string(d);
        break;
      case 'm':
        k = run('m');
        if (after_hour) {
          out += k >= 2 ? Two(n) : std::to_string(n);
        } else {
          out += k >= 2 ? Two(mo) : std::to_string(mo);
        }
        after_hour = false;
        break;
      case 'y':
        k = run('y');
        // Three or more y give four digits; fewer give the last two: 2026 gives "26".
        out += k >= 3 ? Pad(y, 4) : Two(y % 100);
        break;
      case 'h':
        k = run('h');
        out += k >= 2 ? Two(h) : std::to_string(h);
        after_hour = true;
        break;
      case 'n':
        k = run('n');
        out += k >= 2 ? Two(n) : std::to_string(n);
        break;
      case 's':
        k = run('s');
        out += k >= 2 ? Two(s) : std::to_string(s);
        break;
      case 'z':
        k = run('z');
        out += k >= 3 ? Pad(ms, 3) : std::to_string(ms);
        break;
      default:
        if (c == '/') {
          out += Regional().DateSeparator;
        } else if (c == ':') {
          out += Regional().TimeSeparator;
        } else {
          out += c;
        }
        k = 1;
    }
    i += k;
  }
  return out;
}

// ---- Numbers ---------------------------------------------------------------

std::optional<double> TryStrToFloat(const std::string& raw) {
  // Accepts an optional sign, digits with at most one regional decimal separator and an optional
  // exponent. There are no thousands separators: with ',' as decimal separator, "1.234,56" stops
  // at '.' and fails.
  std::string text = Trim(raw);
  if (text.empty()) return std::nullopt;
  std::string normal;
  normal.reserve(text.size());
  size_t i = 0;
  if (text[i] == '+' || text[i] == '-') normal += text[i++];
  bool digits = false, point = false;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c >= '0' && c <= '9') {
      normal += c;
      digits = true;
    } else if (c == Regional().DecimalSeparator && !point) {
      normal += '.';
      point = true;
    } else {
      break;
    }
  }
  // A sign or a separator without any digit is no number.
  if (!digits) return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    normal += 'e';
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) normal += text[i++];
    bool exp_digits = false;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      normal += text[i++];
      exp_digits = true;
    }
    // An 'e' must be followed by digits: "1e" fails.
    if (!exp_digits) return std::nullopt;
  }
  if (i != text.size()) return std::nullopt;
  const char* begin = normal.c_str();
  // from_chars takes no leading '+', so it is skipped here; a '-' stays.
  if (*begin == '+') ++begin;
  double value = 0;
  auto res = std::from_chars(begin, normal.c_str() + normal.size(), value);
  // A value beyond the double range, such as "1e999", gives nullopt through result_out_of_range.
  if (res.ec != std::errc() || res.ptr != normal.c_str() + normal.size()) return std::nullopt;
  return value;
}

double StrToFloat(const std::string& text) {
  auto v = TryStrToFloat(text);
  if (!v) throw EConvertError("'" + text + "' is not a valid floating point value");
  return *v;
}

std::optional<int64_t> TryStrToInt(const std::string& raw) {
  std::string text = Trim(raw);
  if (text.empty()) return std::nullopt;
  const char* begin = text.c_str();
  // Only a '+' is skipped; decimals, blanks inside and values beyond int64 fail.
  if (*begin == '+') ++begin;
  int64_t value = 0;
  auto res = std::from_chars(begin, text.c_str() + text.size(), value);
  if (res.ec != std::errc() || res.ptr != text.c_str() + text.size()) return std::nullopt;
  return value;
}

int64_t StrToInt(const std::string& text) {
  auto v = TryStrToInt(text);
  if (!v) throw EConvertError("'" + text + "' is not a valid integer value");
  return *v;
}

namespace {

// Decimal digits of |value| with `significant` significant digits:
// value = 0.DIGITS x 10^exponent. Zero gives "" and exponent 0.
void DecimalDigits(double value, int significant, std::string& digits, int& exponent) {
  digits.clear();
  exponent = 0;
  value = std::fabs(value);
  if (value == 0 || !std::isfinite(value)) return;
  char buf[64];
  // Scientific form with `significant` digits: 1234.5 gives "1.23450000000000e+03", digits "12345"
  // and exponent 4.
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific,
                           significant - 1);
  std::string s(buf, res.ptr);
  size_t e = s.find('e');
  int exp10 = std::stoi(s.substr(e + 1));
  for (size_t i = 0; i < e; ++i)
    if (s[i] >= '0' && s[i] <= '9') digits += s[i];
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  exponent = exp10 + 1;
}

}  // namespace

std::string FormatGeneral(double value, char decimal_separator) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
  std::string digits;
  int exponent;
  DecimalDigits(value, 15, digits, exponent);
  if (digits.empty()) return "0";
  std::string out = value < 0 ? "-" : "";
  const int exp10 = exponent - 1;  // scientific exponent
  // Scientific notation from 10^15 up and below 10^-5: 1e15 gives "1E15", while 0.00001234 still
  // gives "0" + separator + "00001234".
  if (exp10 >= 15 || exp10 < -5) {
    out += digits[0];
    if (digits.size() > 1) {
      out += decimal_separator;
      out += digits.substr(1);
    }
    out += 'E';
    out += std::to_string(exp10);
    return out;
  }
  // Three layouts: 0.5 (exponent 0) gives "0", the separator and "5"; 1200 (digits "12", exponent
  // 4) gives "1200"; 12.5 gives "12", the separator and "5".
  if (exponent <= 0) {
    out += '0';
    out += decimal_separator;
    out += std::string(-exponent, '0');
    out += digits;
  } else if (static_cast<int>(digits.size()) <= exponent) {
    out += digits;
    out += std::string(exponent - digits.size(), '0');
  } else {
    out += digits.substr(0, exponent);
    out += decimal_separator;
    out += digits.substr(exponent);
  }
  return out;
}

std::string FloatToStr(double value) { return FormatGeneral(value, Regional().DecimalSeparator); }

namespace {

// One ';'-separated part of a FormatFloat pattern, parsed by ParseSection.
struct Section {
  std::string prefix, suffix;
  int int_zeros = 0;   // '0' placeholders before the point
  int frac_zeros = 0;  // '0' placeholders after the point (counted from the left)
  int frac_total = 0;  // all placeholders after the point
  bool thousands = false;
  bool has_digits = false;
};

// Splits at ';' outside quotes: "0.00;(0.00);zero" gives three sections, and the quotes stay in
// the text for ParseSection.
std::vector<std::string> SplitSections(const std::string& format) {
  std::vector<std::string> out(1);
  char quote = 0;
  for (char c : format) {
    if (quote) {
      if (c == quote) quote = 0;
      out.back() += c;
    } else if (c == '"' || c == '\'') {
      quote = c;
      out.back() += c;
    } else if (c == ';') {
      out.emplace_back();
    } else {
      out.back() += c;
    }
  }
  return out;
}

// The prefix is the literal text before the first placeholder, and the suffix is the text after
// the last one. Literals between placeholders are dropped. A '.' or ',' anywhere marks the point
// or thousands grouping. Only '0' placeholders after the point and before its first '#' count as
// frac_zeros: "0.0#" gives 1 of 2, and "0.#0" gives 0 of 2.
Section ParseSection(const std::string& text) {
  Section s;
  bool point = false, seen_digit = false;
  bool frac_zero_run = true;
  std::string literal;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '"' || c == '\'') {
      size_t end = text.find(c, i + 1);
      if (end == std::string::npos) end = text.size();
      literal += text.substr(i + 1, end - i - 1);
      i = end;
      continue;
    }
    if (c == '0' || c == '#') {
      if (!seen_digit) {
        s.prefix = literal;
        literal.clear();
      }
      seen_digit = true;
      if (point) {
        ++s.frac_total;
        if (c == '0' && frac_zero_run) s.frac_zeros = s.frac_total;
        if (c == '#') frac_zero_run = false;
      } else if (c == '0') {
        ++s.int_zeros;
      }
      literal.clear();
    } else if (c == '.') {
      point = true;
    } else if (c == ',') {
      s.thousands = true;
    } else {
      literal += c;
    }
  }
  if (!seen_digit) {
    s.prefix = literal;
  } else {
    s.suffix = literal;
  }
  s.has_digits = seen_digit;
  return s;
}

// Rounds |value| to `decimals` places, half away from zero on its 15-digit
// decimal form; returns integer and fraction digit strings.
void RoundDecimal(double value, int decimals, std::string& int_part, std::string& frac_part) {
  std::string digits;
  int exponent;
  DecimalDigits(value, 15, digits, exponent);
  // Place digits into a fixed buffer: integer digits then fraction digits.
  int int_len = exponent > 0 ? exponent : 0;
  std::string all;
  if (exponent > 0) {
    all = digits;
    if (static_cast<int>(all.size()) < exponent) all += std::string(exponent - all.size(), '0');
  } else {
    // A value below 1 gets leading zeros: 0.005 gives "005", and with 2 places the '5' rounds "00"
    // up to "01".
    all = std::string(-exponent, '0') + digits;
  }
  // all = int_len integer digits followed by fraction digits.
  int keep = int_len + decimals;
  bool round_up = static_cast<int>(all.size()) > keep && keep >= 0 && all[keep] >= '5';
  if (keep < 0) {
    all.clear();
    round_up = false;
    keep = 0;
  }
  if (static_cast<int>(all.size()) > keep) all.resize(keep);
  if (static_cast<int>(all.size()) < keep) all += std::string(keep - all.size(), '0');
  if (round_up) {
    int i = keep - 1;
    while (i >= 0 && all[i] == '9') all[i--] = '0';
    if (i >= 0) {
      ++all[i];
    } else {
      // A carry past every digit adds one: 9.995 with 2 places becomes "1000", giving "10" and
      // "00".
      all.insert(all.begin(), '1');
      ++int_len;
    }
  }
  int_part = all.substr(0, int_len);
  frac_part = all.substr(int_len);
}

}  // namespace

// Sections are positive;negative;zero. A negative section replaces the minus sign; '-' is added
// only when there is no negative section.
std::string FormatFloat(const std::string& format, double value) {
  auto sections = SplitSections(format);
  auto present = [&](size_t i) { return sections.size() > i && !sections[i].empty(); };
  // The section follows the value as shown, not as held: a sum that should
  // be zero and is -5.6E-17 in floating point shows as zero, never as "-0,00".
  std::string chosen = sections[0];
  bool add_minus = false;
  double magnitude = std::fabs(value);
  if (value < 0 && present(1)) chosen = sections[1];
  const Section shown = ParseSection(chosen);
  // A value that rounds to nothing at the decimals shown is treated as zero, with the positive or
  // zero section and no minus: -0.001 with "0.00" shows as 0,00.
  if (value != 0 && std::isfinite(value) && shown.has_digits) {
    std::string ip, fp;
    RoundDecimal(magnitude, shown.frac_total, ip, fp);
    if ((ip + fp).find_first_not_of('0') == std::string::npos) {
      value = 0;
      magnitude = 0;
      chosen = sections[0];
    }
  }
  if (value < 0 && !present(1)) add_minus = true;
  if (value == 0 && present(2)) chosen = sections[2];
  Section s = ParseSection(chosen);
  if (!s.has_digits) return s.prefix;
  std::string ip, fp;
  RoundDecimal(magnitude, s.frac_total, ip, fp);
  while (!ip.empty() && ip[0] == '0') ip.erase(ip.begin());
  while (static_cast<int>(ip.size()) < s.int_zeros) ip.insert(ip.begin(), '0');
  while (static_cast<int>(fp.size()) > s.frac_zeros && !fp.empty() && fp.back() == '0') fp.pop_back();
  bool all_zero = ip.find_first_not_of('0') == std::string::npos &&
                  fp.find_first_not_of('0') == std::string::npos;
  if (s.thousands && ip.size() > 3) {
    std::string grouped;
    int n = static_cast<int>(ip.size());
    for (int i = 0; i < n; ++i) {
      grouped += ip[i];
      int left = n - i - 1;
      // A separator goes before each group of three digits counted from the right: "1234567" gives
      // 1.234.567 when '.' is the thousands separator.
      if (left > 0 && left % 3 == 0) grouped += Regional().ThousandSeparator;
    }
    ip = grouped;
  }
  std::string out = s.prefix;
  if (add_minus && !all_zero) out = "-" + out;
  out += ip;
  if (!fp.empty()) {
    out += Regional().DecimalSeparator;
    out += fp;
  }
  out += s.suffix;
  return out;
}

// Under the default rounding mode, halves go to the even neighbour: 2.5 gives 2, and 3.5 gives 4.
double RoundHalfEven(double value) { return std::nearbyint(value); }

std::optional<Currency> TryToCurrency(double value) {
  // 2^63 and -2^63 are exact doubles; a NaN fails both comparisons.
  constexpr double kLimit = 9223372036854775808.0;
  // Scales by 10000 and rounds half to even under the default mode: 1.23456 gives 12346. The range
  // is [-2^63, 2^63), so 1e19 fails.
  const double scaled = std::nearbyint(value * 10000.0);
  if (!(scaled >= -kLimit && scaled < kLimit)) return std::nullopt;
  return static_cast<Currency>(scaled);
}

Currency ToCurrency(double value) {
  const auto currency = TryToCurrency(value);
  // The message shows the refused value through FloatToStr, in the regional form.
  if (!currency) throw EConvertError("Valor fora da faixa de moeda: " + FloatToStr(value));
  return *currency;
}

// The inverse scaling: 12346 gives 1.2346.
double FromCurrency(Currency value) { return static_cast<double>(value) / 10000.0; }

}  // namespace conciliacao
