// The application's regional settings and the value <-> text conversions that
// follow them.
//
// The program always speaks Portuguese (Brazil): decimal comma, thousands dot,
// dates dd/mm/yyyy and times hh:nn:ss, whatever the machine's locale is. The
// same rules are used by the client and the server, so values written as text
// on the wire read back identically on every machine.
//
// Dates are TDateTime values: a count of days since 30 December 1899, the
// fraction being the time of day (1 January 2011 is 40544).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace conciliacao {

struct RegionalSettings {
  char DecimalSeparator = ',';
  char ThousandSeparator = '.';
  char DateSeparator = '/';
  char TimeSeparator = ':';
};

// The process-wide settings (pt-BR). Read-only by design.
const RegionalSettings& Regional();

// ---- Dates ---------------------------------------------------------------
using TDateTime = double;

// Day count of a calendar date; nullopt when year, month or day is out of range.
std::optional<TDateTime> TryEncodeDate(int year, int month, int day);
// Same, raising EConvertError ("Invalid argument to date encode") on a bad date.
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int minute, int second, int msec = 0);
// A day and a time of day as one value. Before 1899-12-30 the day is
// negative and the time still counts away from zero (the day is the whole
// part, the time the fraction's size), so the time is taken off there.
TDateTime ComposeDateTime(TDateTime date, TDateTime time);
void DecodeDate(TDateTime value, int& year, int& month, int& day);
void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& msec);
TDateTime DateOf(TDateTime value);  // drops the time of day
TDateTime Now();

// dd/mm/yyyy
std::string DateToStr(TDateTime value);
// dd/mm/yyyy, followed by " hh:nn:ss" only when the time is not midnight.
std::string DateTimeToStr(TDateTime value);
// Reads dd/mm/yyyy with an optional " hh:nn[:ss]"; EConvertError when the
// text is not a valid date ("'%s' is not a valid date").
TDateTime StrToDateTime(const std::string& text);
std::optional<TDateTime> TryStrToDateTime(const std::string& text);
// ISO forms used by the data packets: "YYYY-MM-DD" and "YYYY-MM-DDTHH:MM:SS".
std::string DateToISO(TDateTime value);
std::string DateTimeToISO(TDateTime value);
std::optional<TDateTime> TryISOToDateTime(const std::string& text);

// Formats with the usual picture letters: d dd m mm yy yyyy h hh n nn s ss z
// zzz; "mm" right after an hour means minutes; text in quotes is copied.
std::string FormatDateTime(const std::string& format, TDateTime value);

// ---- Numbers -------------------------------------------------------------
// Text -> number with the regional decimal separator (no thousands marks):
// blanks around the number and a leading sign are allowed, nothing else.
// EConvertError "'%s' is not a valid floating point value" otherwise.
double StrToFloat(const std::string& text);
std::optional<double> TryStrToFloat(const std::string& text);
// EConvertError "'%s' is not a valid integer value".
int64_t StrToInt(const std::string& text);
std::optional<int64_t> TryStrToInt(const std::string& text);

// Shortest general form with at most 15 significant digits, the given decimal
// separator, and an exponent ("1E20", "1,5E-7") only where the plain form
// would need more digits than that.
std::string FormatGeneral(double value, char decimal_separator);
// FormatGeneral with the regional separator: 1234.5 -> "1234,5".
std::string FloatToStr(double value);

// Display formats such as ",0.00;-,0.00", ",0.00", "0", "Qtd:0": sections for
// positive;negative;zero, digit placeholders 0 and #, "," for thousands
// grouping, "." for the decimal point, quoted or plain literal text. Rounds
// half away from zero on the decimal digits; the section is chosen by the
// rounded value, so -0.001 in ",0.00;-,0.00" is "0,00". The output uses the
// regional separators.
std::string FormatFloat(const std::string& format, double value);

// Round half to even at `digits` decimals (used where the platform rounds the
// way the banker does, e.g. currency conversion).
double RoundHalfEven(double value);

// Currency: signed count of ten-thousandths, converted from floating point by
// rounding to nearest, ties to even, and compared exactly. It holds amounts
// up to 922.337.203.685.477,5807 either way; TryToCurrency gives nullopt and
// ToCurrency raises EConvertError for a value beyond that, an infinity or a
// NaN.
using Currency = int64_t;
std::optional<Currency> TryToCurrency(double value);
Currency ToCurrency(double value);
double FromCurrency(Currency value);

}  // namespace conciliacao
