/*
 * Tests the regional support helpers. Dates are day counts from 1899-12-30, with the time as a
 * fraction. Numbers are read and written with a decimal comma, and Delphi-style display formats
 * are applied. Currency is held as a scaled integer with range checks. Text is converted between
 * Windows-1252 and UTF-8, and Variant converts and compares through these same rules. A failed
 * conversion raises EConvertError.
 */
#include <gtest/gtest.h>

#include <limits>

#include "support/Errors.h"
#include "support/Regional.h"
#include "support/Text.h"
#include "support/Variant.h"
#include "support/uBibliot.h"

using namespace conciliacao;

// Built while the program starts, before any test runs.
static const TDateTime kDataEstatica = EncodeDate(2011, 1, 1);

// N pads with zeros on the left, P with blanks on the left, S with blanks on the right, and C
// centres. M turns a comma amount into cents, so "12,5" gives "1250". Its sign goes before the
// zeros, as in "-0150". A width of zero or less, or text longer than the width, returns the text
// unchanged.
TEST(PreencheTexto, Kinds) {
  struct Case {
    const char* text;
    int width;
    char kind;
    const char* expected;
  } cases[] = {
      {"37", 4, 'N', "0037"},
      {"|", 5, 'P', "    |"},
      {"ab", 5, 'S', "ab   "},
      {"abcdef", 4, 'C', "abcdef"},
      {"abc", 0, 'N', "abc"},
      {"abc", -2, 'P', "abc"},
      {"abc", -2, 'S', "abc"},
      {"12,5", 10, 'M', "0000001250"},
      {"0,125", 1, 'M', "12"},
      {"0,135", 1, 'M', "14"},
      {"-1,5", 4, 'M', "-0150"},
      {"a", 2, 'C', "a "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + "/" + c.kind);
    EXPECT_EQ(PreencheTexto(c.text, c.width, c.kind), c.expected);
  }
  // Centring "abc" in 79 leaves 76 blanks, 38 on each side. For "ab", 77 blanks split as 38 left
  // and 39 right.
  EXPECT_EQ(PreencheTexto("abc", 79, 'C'), std::string(38, ' ') + "abc" + std::string(38, ' '));
  EXPECT_EQ(PreencheTexto("ab", 79, 'C'), std::string(38, ' ') + "ab" + std::string(39, ' '));
  // d = 3 -> 2 left, 1 right; d = 5 -> 2 and 3; d = 7 -> 4 and 3.
  EXPECT_EQ(PreencheTexto("x", 4, 'C'), "  x ");
  EXPECT_EQ(PreencheTexto("x", 6, 'C'), "  x   ");
  EXPECT_EQ(PreencheTexto("x", 8, 'C'), "    x   ");
  // Characters, not bytes, are counted.
  EXPECT_EQ(PreencheTexto("ção", 5, 'S'), "ção  ");
  // The dot thousands separator is not accepted by M.
  EXPECT_THROW(PreencheTexto("1.234,56", 10, 'M'), EConvertError);
}

// Each blank, slash and hyphen becomes one underscore, so "p/ " turns into two underscores.
TEST(TrocaSeparadores, RewritesBlanksSlashesHyphens) {
  EXPECT_EQ(TrocaSeparadores("Numero do Lancamento"), "Numero_do_Lancamento");
  EXPECT_EQ(TrocaSeparadores("CC Cheques p/ Caixa"), "CC_Cheques_p__Caixa");
  EXPECT_EQ(TrocaSeparadores("Cheque Pre-Datado"), "Cheque_Pre_Datado");
  EXPECT_EQ(TrocaSeparadores("Data"), "Data");
}

// Day 0 is 1899-12-30 and 2011-01-01 is day 40544. The static value shows encoding works during
// program start. DateTimeToStr leaves the time out at midnight. StrToDateTime takes only
// dd/mm/yyyy with an optional hh:mm, while ISO text goes through TryISOToDateTime.
TEST(Regional, DatesFollowTheDayCountScale) {
  EXPECT_EQ(EncodeDate(2011, 1, 1), 40544);
  EXPECT_EQ(kDataEstatica, 40544);
  EXPECT_EQ(EncodeDate(1899, 12, 30), 0);
  EXPECT_THROW(EncodeDate(2011, 2, 31), EConvertError);
  EXPECT_FALSE(TryEncodeDate(0, 1, 1));
  EXPECT_EQ(DateToStr(EncodeDate(2011, 1, 31)), "31/01/2011");
  EXPECT_EQ(DateTimeToStr(EncodeDate(2011, 1, 31)), "31/01/2011");
  EXPECT_EQ(DateTimeToStr(EncodeDate(2011, 1, 31) + EncodeTime(13, 5, 9)), "31/01/2011 13:05:09");
  EXPECT_EQ(StrToDateTime("31/01/2011"), EncodeDate(2011, 1, 31));
  EXPECT_EQ(StrToDateTime("31/01/2011 12:00"), EncodeDate(2011, 1, 31) + 0.5);
  EXPECT_THROW(StrToDateTime("31/02/2011"), EConvertError);
  EXPECT_THROW(StrToDateTime("2011-01-31"), EConvertError);
  EXPECT_EQ(FormatDateTime("ddmmyyyyhhmmss", EncodeDate(2026, 3, 4) + EncodeTime(5, 6, 7)),
            "04032026050607");
  EXPECT_EQ(*TryISOToDateTime("2011-01-31"), EncodeDate(2011, 1, 31));
  EXPECT_EQ(DateTimeToISO(EncodeDate(2011, 1, 31) + 0.5), "2011-01-31T12:00:00");
}

// Before 1899-12-30 a day is negative and its time counts away from zero:
// a moment read there must be written back as it was read.
TEST(Regional, MomentsBeforeTheEpochKeepTheirDayAndTime) {
  // 1899-12-29T06:00 is day -1 plus a quarter day counted away from zero, which gives -1.25, not
  // -0.75. Each of these strings must survive a round trip unchanged.
  for (const char* iso : {"1899-12-29T10:30:00", "0801-01-31T10:30:00", "1899-12-30T18:00:00",
                          "1899-12-31T06:00:00", "0001-01-01T23:59:59"}) {
    SCOPED_TRACE(iso);
    const auto moment = TryISOToDateTime(iso);
    ASSERT_TRUE(moment);
    EXPECT_EQ(DateTimeToISO(*moment), iso);
  }
  EXPECT_EQ(*TryISOToDateTime("1899-12-29T06:00:00"), -1.25);
  EXPECT_EQ(StrToDateTime("29/12/1899 06:00"), -1.25);
  EXPECT_EQ(DateTimeToStr(StrToDateTime("31/01/0801 10:30")), "31/01/0801 10:30:00");
}

// StrToFloat trims blanks but refuses a dot, thousands separators and empty text. FloatToStr
// writes the shortest form, so 0.1+0.2 prints "0,3". FormatGeneral uses an exponent from 1E-6 on,
// but not at 0.00001.
TEST(Regional, NumbersUseTheDecimalComma) {
  EXPECT_EQ(StrToFloat("-10,50"), -10.5);
  EXPECT_EQ(StrToFloat("  3 "), 3);
  EXPECT_THROW(StrToFloat("1.234,56"), EConvertError);
  EXPECT_THROW(StrToFloat("10.5"), EConvertError);
  EXPECT_THROW(StrToFloat(""), EConvertError);
  EXPECT_EQ(FloatToStr(1234.5), "1234,5");
  EXPECT_EQ(FloatToStr(-1), "-1");
  EXPECT_EQ(FloatToStr(0.1 + 0.2), "0,3");
  EXPECT_EQ(FormatGeneral(1e20, '.'), "1E20");
  EXPECT_EQ(FormatGeneral(0.00001, '.'), "0.00001");
  EXPECT_EQ(FormatGeneral(0.000001, '.'), "1E-6");
  EXPECT_EQ(FormatGeneral(40544, '.'), "40544");
}

// A format has positive, negative and zero sections. The comma flag yields dot thousands and a
// comma decimal. Halves round away from zero, so 0.005 gives "0,01" and -0.125 gives "-0,13".
TEST(Regional, FormatFloatDisplayFormats) {
  struct Case {
    const char* format;
    double value;
    const char* expected;
  } cases[] = {
      {",0.00;-,0.00", 1234567.891, "1.234.567,89"},
      {",0.00;-,0.00", -1234.5, "-1.234,50"},
      {",0.00;-,0.00", 0, "0,00"},
      {",0.00;-,0.00", 0.005, "0,01"},
      {",0.00;-,0.00", 1.005, "1,01"},
      {",0.00;-,0.00", -0.125, "-0,13"},
      {",0.00", -10, "-10,00"},
      {"Qtd:0", 12, "Qtd:12"},
      {"0", 2.5, "3"},
      {"#,##0.##", 1000.5, "1.000,5"},
      // The section is chosen by the value as rounded for display: a sum
      // that is zero on paper is never "-0,00".
      {",0.00;-,0.00", -5.6e-17, "0,00"},
      {",0.00;-,0.00", -0.004, "0,00"},
      {",0.00;-,0.00", -0.005, "-0,01"},
      {"0.00;(0.00)", -0.001, "0,00"},
      {"0.00;-0.0", -0.04, "0,00"},  // rounded with the negative section's decimals
      {"0.00;-0.0", -0.05, "-0,1"},
      {"0.00;-0.00;zero", 0.001, "zero"},
      {"0.00;-0.00;zero", -0.001, "zero"},
      {"0.00;-0.00;zero", 0.005, "0,01"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.format) + " " + std::to_string(c.value));
    EXPECT_EQ(FormatFloat(c.format, c.value), c.expected);
  }
}

// Currency is the value times 10000, so -1.5 becomes -15000. The limit is 922337203685477, the
// largest whole value that still fits in a 64-bit integer after scaling. One more, infinity or NaN
// is refused. The message writes the value in general format.
TEST(Regional, CurrencyHoldsWhatItCanAndRefusesTheRest) {
  EXPECT_EQ(ToCurrency(-1.5), -15000);
  EXPECT_EQ(ToCurrency(12.34), 123400);
  EXPECT_TRUE(TryToCurrency(922337203685477.0));
  EXPECT_TRUE(TryToCurrency(-922337203685477.0));
  for (double value : {922337203685478.0, -922337203685478.0, 1e19, -1e308,
                       std::numeric_limits<double>::infinity(),
                       std::numeric_limits<double>::quiet_NaN()}) {
    SCOPED_TRACE(value);
    EXPECT_FALSE(TryToCurrency(value));
    EXPECT_THROW(ToCurrency(value), EConvertError);
  }
  try {
    ToCurrency(1e19);
    ADD_FAILURE() << "no error";
  } catch (const EConvertError& e) {
    EXPECT_EQ(std::string(e.what()), "Valor fora da faixa de moeda: 1E19");
  }
}

// The fallback keeps each well-formed UTF-8 sequence and maps every other byte through
// Windows-1252. In "\xc3\xa7\xe7" the pair is kept and only the last byte is mapped. The result is
// always valid UTF-8. Length and Left count characters, so "Atenção" has 7.
TEST(Text, EncodingsAndLengths) {
  EXPECT_EQ(Cp1252ToUtf8("Servi\xe7o \x80"), "Serviço €");
  EXPECT_EQ(Utf8ToCp1252("Serviço €"), "Servi\xe7o \x80");
  EXPECT_TRUE(IsValidUtf8("Serviço"));
  EXPECT_FALSE(IsValidUtf8("Servi\xe7o"));
  // Well-formed UTF-8 is kept; every other byte is read as Windows-1252.
  struct Case {
    const char* bytes;
    const char* text;
  } cases[] = {
      {"Servi\xc3\xa7o \xe2\x82\xac", "Serviço €"},
      {"Servi\xe7o \x80", "Serviço €"},
      {"\xc3\xa7\xe7", "çç"},
      {"fim \xc3", "fim Ã"},                        // sequence cut off by the end
      {"\xc0\xaf", "À¯"},                           // overlong form of "/"
      {"\xed\xa0\x80", "í\u00a0€"},                 // a surrogate is no character
      {"\xf4\x90\x80\x80", "ô\u0090€€"},             // beyond U+10FFFF
      {"\x81\x9d", "\u0081\u009d"},                  // no character in the code page
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    const std::string text = Utf8WithCp1252Fallback(c.bytes);
    EXPECT_EQ(text, c.text);
    EXPECT_TRUE(IsValidUtf8(text));
  }
  EXPECT_EQ(Utf8Length("Atenção"), 7u);
  EXPECT_EQ(Utf8Left("Atenção", 5), "Atenç");
}

// AsString uses the regional number and date formats. Numbers compare by value, so 2 equals 2.0.
// An empty Variant is not an empty string, and the text "2" is not the number 2. Text converts to
// a date by the dd/mm/yyyy rule.
TEST(Variant, RegionalTextAndComparison) {
  EXPECT_EQ(Variant("abc").AsString(), "abc");
  EXPECT_EQ(Variant(-1).AsString(), "-1");
  EXPECT_EQ(Variant(1234.5).AsString(), "1234,5");
  EXPECT_EQ(Variant::FromDate(EncodeDate(2011, 1, 31)).AsString(), "31/01/2011");
  EXPECT_EQ(Variant().AsString(), "");
  EXPECT_EQ(Variant(2), Variant(2.0));
  EXPECT_NE(Variant(), Variant(""));
  EXPECT_NE(Variant("2"), Variant(2));
  EXPECT_EQ(Variant("31/01/2011").AsDateTime(), EncodeDate(2011, 1, 31));
  EXPECT_THROW(Variant("x").AsFloat(), EConvertError);
}

// The executable's version has exactly four dot-separated parts, and the application folder ends
// with a slash.
TEST(Version, FourNumbers) {
  auto parts = Split(VersaoExecutavel(), '.');
  EXPECT_EQ(parts.size(), 4u);
  EXPECT_EQ(DiretorioAplicacao().back(), '/');
}
