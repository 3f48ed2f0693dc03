/*
 * Exercises TOFXReader, which reads OFX bank statements into header fields, balances and a list of
 * TOFXItem transactions. It covers SGML and XML forms and several character sets, read through
 * Process on the file named by OFXFile, ProcessText on bytes in memory, and ProcessEach with
 * callbacks. Helpers build the inputs: Statement wraps transaction blocks in a full OFX 1.x
 * document whose ledger balance defaults to 500.00, SixLines writes one transaction, TwoAccounts
 * writes two accounts, EncodeUtf16 re-encodes text, and TempFile puts bytes on disk for Process.
 * Many cases check InitialBalance as FinalBalance minus the listed amounts, so each traces that
 * arithmetic. Conversion failures are expected as EConvertError naming the refused text, the line
 * counted from the start of the text, and the tag.
 */
#include "statement/OFXReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/Errors.h"
#include "support/ExtratoCnab.h"
#include "support/ExtratoSaldos.h"
#include "support/Regional.h"

using namespace conciliacao;

namespace {

// Adjacent string literals are joined at compile time, so the macro must expand to a string
// literal; the trailing slash lets fixture names be appended directly.
const std::string kFixtures = CONCILIACAO_SOURCE_DIR "/tests/core/statement/fixtures/";

// The usual OFX 1.x header block, which the reader skips.
const std::string kHeader =
    "OFXHEADER:100\nDATA:OFXSGML\nVERSION:102\nSECURITY:NONE\nENCODING:USASCII\n"
    "CHARSET:1252\nCOMPRESSION:NONE\nOLDFILEUID:NONE\nNEWFILEUID:NONE\n\n";

// A statement around the given transaction list (the lines between
// <BANKTRANLIST> and </BANKTRANLIST>).
std::string Statement(const std::string& transactions, const std::string& balance = "500.00") {
  // The header's nine lines plus its blank line put <OFX> on the eleventh line, and Statement's
  // own lines run to DTEND on the 23rd. Error messages count lines this way. The balance text goes
  // in unchanged, so a caller can pass a malformed amount to exercise BALAMT.
  return kHeader +
         "<OFX>\n<BANKMSGSRSV1>\n<STMTTRNRS>\n<STMTRS>\n<CURDEF>BRL\n"
         "<BANKACCTFROM>\n<BANKID>001\n<ACCTID>1234-5\n<ACCTTYPE>CHECKING\n</BANKACCTFROM>\n"
         "<BANKTRANLIST>\n<DTSTART>20110101\n<DTEND>20110131\n" +
         transactions +
         "</BANKTRANLIST>\n<LEDGERBAL>\n<BALAMT>" + balance +
         "\n<DTASOF>20110131\n</LEDGERBAL>\n</STMTRS>\n</STMTTRNRS>\n</BANKMSGSRSV1>\n</OFX>\n";
}

// Two statements of two accounts in one file: a fee of 12345-6 and a
// deposit of 99999-9, each with its ledger balance.
std::string TwoAccounts() {
  // Builds one STMTTRNRS block with no OFX header, one transaction and a ledger balance; the
  // callers use comma decimals and dot thousands. The fee account opens at 100 - (-12,50) = 112,5
  // and the deposit account at 2.500,00 - 1.000,00 = 1500.
  auto one = [](const std::string& account, const std::string& line, const std::string& balance) {
    return "<STMTTRNRS><STMTRS><CURDEF>BRL\n<BANKACCTFROM><BANKID>341\n<ACCTID>" + account +
           "\n<ACCTTYPE>CHECKING\n</BANKACCTFROM>\n<BANKTRANLIST>\n<DTSTART>20240301\n<DTEND>20240331\n" +
           line + "</BANKTRANLIST>\n<LEDGERBAL><BALAMT>" + balance +
           "\n<DTASOF>20240331\n</LEDGERBAL>\n</STMTRS></STMTTRNRS>\n";
  };
  return "<OFX>\n<BANKMSGSRSV1>\n" +
         one("12345-6",
             "<STMTTRN>\n<TRNTYPE>DEBIT\n<DTPOSTED>20240305\n<TRNAMT>-12,50\n<FITID>T1\n"
             "<MEMO>TARIFA\n</STMTTRN>\n",
             "100,00") +
         one("99999-9",
             "<STMTTRN>\n<TRNTYPE>CREDIT\n<DTPOSTED>20240306\n<TRNAMT>1.000,00\n<FITID>D1\n"
             "<MEMO>DEPOSITO\n</STMTTRN>\n",
             "2.500,00") +
         "</BANKMSGSRSV1>\n</OFX>\n";
}

// One transaction in the six-line layout.
std::string SixLines(const std::string& amount, const std::string& id = "1",
                     const std::string& memo = "MEMO", const std::string& date = "20110115") {
  // The id is written both as FITID and as CHECKNUM, so ID and Document match for these items; the
  // defaults give one ordinary transaction whose amount callers vary.
  return "<STMTTRN>\n<TRNTYPE>OTHER\n<DTPOSTED>" + date + "\n<TRNAMT>" + amount + "\n<FITID>" +
         id + "\n<CHECKNUM>" + id + "\n<MEMO>" + memo + "\n</STMTTRN>\n";
}

std::string EncodeUtf16(const std::u16string& text, bool little_endian) {
  // Starts with the byte-order mark of the chosen order, then writes each 16-bit unit as two
  // bytes: the unit 0x20AC becomes AC 20 little-endian and 20 AC big-endian. Units go out one by
  // one, so characters outside the basic plane must already be surrogate pairs.
  std::string out = little_endian ? "\xFF\xFE" : "\xFE\xFF";
  for (char16_t c : text) {
    char lo = static_cast<char>(c & 0xFF), hi = static_cast<char>(c >> 8);
    out += little_endian ? lo : hi;
    out += little_endian ? hi : lo;
  }
  return out;
}

// Writes the given bytes to a file in the system temporary folder and deletes it on destruction,
// so Process can read generated text. The name joins the run's random seed with a per-process
// counter, so instances made in one run get distinct paths.
class TempFile {
 public:
  explicit TempFile(const std::string& bytes) {
    path_ = std::filesystem::temp_directory_path() /
            ("ofxreader-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "-" + std::to_string(counter_++) + ".ofx");
    // Binary mode keeps CR characters and UTF-16 zero bytes unchanged. The temporary stream closes
    // at the end of the statement, so the file is complete before the constructor returns.
    std::ofstream(path_, std::ios::binary) << bytes;
  }
  // The implicit copy constructor shares the path, so the first copy destroyed removes the file
  // for all copies; the ProcessEach test holds instances through unique_ptr for this reason.
  ~TempFile() { std::filesystem::remove(path_); }
  std::string Path() const { return path_.string(); }

 private:
  // An inline static member needs no definition outside the class; it only grows, one step per
  // TempFile made.
  static inline int counter_ = 0;
  std::filesystem::path path_;
};

}  // namespace

// Reads a fixture through Process. FinalBalance 480 minus the amounts 100, 50 and -30 gives
// InitialBalance 360, and AvailableBalance holds the 500 the file writes after the ledger balance.
TEST(TOFXReader, ReadsHeaderTransactionsAndBalances) {
  TOFXReader reader;
  reader.OFXFile = kFixtures + "extrato-sgml-cp1252.ofx";
  ASSERT_TRUE(reader.Process());
  EXPECT_EQ(reader.BankID, "0341");
  EXPECT_EQ(reader.AccountID, "12345-6");  // trailing blank of the line dropped
  EXPECT_EQ(reader.AccountType, "CHECKING");
  EXPECT_EQ(reader.DtStart, EncodeDate(2024, 1, 1));
  EXPECT_EQ(reader.DtEnd, EncodeDate(2024, 1, 31));
  // The ledger balance closes the statement, though the available balance
  // comes after it in the file.
  EXPECT_TRUE(reader.HasBalance);
  EXPECT_DOUBLE_EQ(reader.FinalBalance, 480);
  EXPECT_DOUBLE_EQ(reader.InitialBalance, 360);
  // AvailableBalance is an optional; here it is set because the file has an AVAILBAL amount.
  EXPECT_EQ(reader.AvailableBalance, 500);

  // Items keep file order. MovType is the TRNTYPE text as written, ID comes from FITID, and
  // Document from CHECKNUM.
  ASSERT_EQ(reader.Count(), 3);
  const TOFXItem& first = reader.Get(0);
  EXPECT_EQ(first.MovType, "CREDIT");
  EXPECT_EQ(first.MovDate, EncodeDate(2024, 1, 5));
  EXPECT_DOUBLE_EQ(first.Value, 100);
  EXPECT_EQ(first.ID, "20240105001");
  EXPECT_EQ(first.Document, "001");
  EXPECT_EQ(first.Desc, "CRÉDITO SALÁRIO");
  EXPECT_DOUBLE_EQ(reader.Get(1).Value, 50);
  EXPECT_EQ(reader.Get(1).Desc, " TRANSFERÊNCIA RECEBIDA");  // leading blank kept
  EXPECT_DOUBLE_EQ(reader.Get(2).Value, -30);
  EXPECT_EQ(reader.Get(2).Desc, "TARIFA SERVIÇOS");
}

// Get checks the index against both ends of the list, and the message names the refused index, so
// -1, one past the end and a far index each give their own text.
TEST(TOFXReader, GetOutsideTheListRaisesIndexError) {
  TOFXReader reader;
  ASSERT_TRUE(reader.ProcessText(Statement(SixLines("1"))));
  // With one transaction, index 0 is the only valid index.
  EXPECT_NO_THROW(reader.Get(0));
  for (int index : {-1, 1, 7}) {
    SCOPED_TRACE(index);
    try {
      (void)reader.Get(index);
      ADD_FAILURE() << "no error";
    } catch (const EListError& e) {
      EXPECT_EQ(std::string(e.what()), "List index out of bounds (" + std::to_string(index) + ")");
    }
  }
}

// Each date text is tried twice on the same reader: as DTPOSTED of a transaction and as DTSTART
// and DTEND of a bare block. Posting dates and period dates therefore share one parser, which
// drops any time, fraction and zone after the date.
TEST(TOFXReader, DatesOfValues) {
  struct Case {
    const char* value;
    std::optional<TDateTime> expected;  // nullopt: conversion error
  } cases[] = {
      {"20110131100000[-03:EST]", EncodeDate(2011, 1, 31)},
      {"20110131", EncodeDate(2011, 1, 31)},
      {" 20110131", EncodeDate(2011, 1, 31)},  // not the year 201
      {"  20110131120000 ", EncodeDate(2011, 1, 31)},  // not the year 20
      {"\t20110131", EncodeDate(2011, 1, 31)},
      {"20110131000000.000[-08:PST]", EncodeDate(2011, 1, 31)},
      {"2011013", EncodeDate(2011, 1, 3)},  // a shorter value gives shorter pieces
      {"20110231", std::nullopt},
      {"20111301", std::nullopt},
      {"00000000", std::nullopt},
      {"ABCD0101", std::nullopt},
      // ISO 8601, as Sicoob and Itaú export in 2026: the day written,
      // whatever the time and the zone.
      {"2011-01-31", EncodeDate(2011, 1, 31)},
      {"2026-02-01T00:00:00Z", EncodeDate(2026, 2, 1)},
      {" 2026-02-01T23:59:59-03:00 ", EncodeDate(2026, 2, 1)},
      {"2026-02-01T10:30:00.123+0000", EncodeDate(2026, 2, 1)},
      {"2026-02-01T10:30-03", EncodeDate(2026, 2, 1)},
      {"2026-02-01T10:30:00[-03:EST]", EncodeDate(2026, 2, 1)},
      {"2026-02-01 10:30:00", EncodeDate(2026, 2, 1)},
      {"2026-02-30T00:00:00Z", std::nullopt},
      {"2026-13-01", std::nullopt},
      {"2026-00-10", std::nullopt},
      {"2026-02-01T", std::nullopt},
      {"2026-02-01T25h", std::nullopt},
      {"2026-02-01T10:30:00Q", std::nullopt},
      {"2026-02-01T10:30:00+3", std::nullopt},
      {"2026-02-01X", std::nullopt},
      {"2026-2-1", std::nullopt},
      {"data", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    TOFXReader reader;
    const std::string text = Statement(SixLines("1", "1", "M", c.value));
    // A block with only <OFX> and the period tags is enough for ProcessText to return true.
    const std::string period =
        std::string("<OFX>\n<DTSTART>") + c.value + "\n<DTEND>" + c.value + "\n</OFX>\n";
    if (c.expected) {
      ASSERT_TRUE(reader.ProcessText(text));
      EXPECT_EQ(reader.Get(0).MovDate, *c.expected);
      ASSERT_TRUE(reader.ProcessText(period));
      EXPECT_EQ(reader.DtStart, *c.expected);
      EXPECT_EQ(reader.DtEnd, *c.expected);
    } else {
      // An invalid date throws rather than returning false, for both kinds of date.
      EXPECT_THROW((void)reader.ProcessText(text), EConvertError);
      EXPECT_THROW((void)reader.ProcessText(period), EConvertError);
    }
  }
}

// Each amount is read both as TRNAMT and as BALAMT. With the default ledger balance of 500, the
// opening balance must be 500 minus the amount: 500 - (-1.99) = 501.99. Dot thousands with a comma
// decimal pass only in groups of three; a comma before a dot, uneven groups, a trailing separator,
// a currency sign, a trailing sign or inner blanks are refused. Exponents pass while the value
// stays in range: 922337203685477 is accepted, 922337203685478 is not.
TEST(TOFXReader, AmountsOfValues) {
  struct Case {
    const char* value;
    std::optional<double> expected;  // nullopt: conversion error
  } cases[] = {
      {"-1,99", -1.99},     {"-1.99", -1.99},        {"70", 70},
      {"-0", 0},            {"+5,5", 5.5},           {"  10.10 ", 10.10},
      {"\t-560,00", -560},  {"1.234,56", 1234.56},  {"1,234.56", std::nullopt},
      {"2.500,00", 2500},   {"-1.234.567,89", -1234567.89}, {"12.34,56", std::nullopt},
      {"1234.567,89", std::nullopt}, {"1.234,", std::nullopt}, {"1.234.56", std::nullopt},
      {"R$ 5,00", std::nullopt}, {"10-", std::nullopt}, {"1 000,00", std::nullopt},
      {"1e3", 1000},        {"922337203685477", 922337203685477.0},
      // Beyond what a currency value holds (about 9,2E14).
      {"1e308", std::nullopt},  {"1e19", std::nullopt},  {"-1E19", std::nullopt},
      {"1e999", std::nullopt},  {"99999999999999999999", std::nullopt},
      {"922337203685478", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    TOFXReader reader;
    const std::string text = Statement(SixLines(c.value));
    // With no transactions the amount lands in BALAMT, so FinalBalance must equal the parsed value
    // exactly.
    const std::string balance = Statement("", c.value);
    if (c.expected) {
      ASSERT_TRUE(reader.ProcessText(text));
      EXPECT_DOUBLE_EQ(reader.Get(0).Value, *c.expected);
      EXPECT_DOUBLE_EQ(reader.InitialBalance, 500 - *c.expected);
      ASSERT_TRUE(reader.ProcessText(balance));
      EXPECT_DOUBLE_EQ(reader.FinalBalance, *c.expected);
    } else {
      EXPECT_THROW((void)reader.ProcessText(text), EConvertError);
      EXPECT_THROW((void)reader.ProcessText(balance), EConvertError);
    }
  }
}

// Transaction blocks as banks write them; every field is found by its tag.
TEST(TOFXReader, TransactionFieldsAreReadByTag) {
  // The expected TOFXItem is built in member order MovType, MovDate, Value, ID, Document, Desc. A
  // MovDate of 0 marks a block with no DTPOSTED, and Document is empty when the block has no
  // CHECKNUM.
  struct Case {
    const char* name;
    const char* block;
    TOFXItem expected;
  } cases[] = {
      {"no CHECKNUM line",
       "<STMTTRN>\n<TRNTYPE>DEBIT\n<DTPOSTED>20110105\n<TRNAMT>-13.00\n<FITID>A1\n"
       "<MEMO>COMPRA\n</STMTTRN>\n",
       {"DEBIT", EncodeDate(2011, 1, 5), -13, "A1", "", "COMPRA"}},
      {"DTUSER where the amount usually is",
       "<STMTTRN>\n<TRNTYPE>DEBIT\n<DTPOSTED>20110105\n<DTUSER>20110104\n<TRNAMT>-20\n"
       "<FITID>A2\n<CHECKNUM>77\n<NAME>LOJA\n<MEMO>COMPRA LOJA\n</STMTTRN>\n",
       {"DEBIT", EncodeDate(2011, 1, 5), -20, "A2", "77", "COMPRA LOJA"}},
      {"blank line and PAYEEID inside",
       "<STMTTRN>\n<TRNTYPE>OTHER\n<DTPOSTED>20110105\n<TRNAMT>   -560,00\n\n<FITID>A3\n"
       "<CHECKNUM>3\n<PAYEEID>0\n<REFNUM>99\n<MEMO>PAGAMENTO\n</STMTTRN>\n",
       {"OTHER", EncodeDate(2011, 1, 5), -560, "A3", "3", "PAGAMENTO"}},
      {"NAME and no MEMO",
       "<STMTTRN>\n<TRNTYPE>DEBIT\n<DTPOSTED>20110105\n<TRNAMT>-5\n<FITID>A4\n"
       "<NAME>PADARIA\n</STMTTRN>\n",
       {"DEBIT", EncodeDate(2011, 1, 5), -5, "A4", "", "PADARIA"}},
      {"empty MEMO falls back to NAME",
       "<STMTTRN>\n<TRNTYPE>DEBIT\n<TRNAMT>-5\n<FITID>A5\n<MEMO></MEMO>\n<NAME>PADARIA</NAME>\n"
       "</STMTTRN>\n",
       {"DEBIT", 0, -5, "A5", "", "PADARIA"}},
      {"XML end tags, CDATA and entities",
       "<STMTTRN>\n<TRNTYPE>DEBIT</TRNTYPE>\n<DTPOSTED>20110105120000[-3:BRT]</DTPOSTED>\n"
       "<TRNAMT>-16,85</TRNAMT>\n<FITID>A6</FITID>\n<NAME><![CDATA[ IGNORADO ]]></NAME>\n"
       "<MEMO><![CDATA[A <B> & C   ]]></MEMO>\n</STMTTRN>\n",
       {"DEBIT", EncodeDate(2011, 1, 5), -16.85, "A6", "", "A <B> & C"}},
      {"entities and several tags on one line",
       "<STMTTRN><TRNTYPE>PAYMENT<DTPOSTED>20110105<TRNAMT>-1.5<FITID>A7"
       "<NAME>M&amp;S &lt;LTD&gt; &quot;X&quot; &apos;Y&apos; &copy;</STMTTRN>\n",
       {"PAYMENT", EncodeDate(2011, 1, 5), -1.5, "A7", "", "M&S <LTD> \"X\" 'Y' &copy;"}},
      {"lower-case tags",
       "<stmttrn>\n<trntype>credit\n<dtposted>20110105\n<trnamt>2\n<fitid>a8\n<memo>x\n"
       "</stmttrn>\n",
       {"credit", EncodeDate(2011, 1, 5), 2, "a8", "", "x"}},
      {"the first tag of a kind wins; extra tags after MEMO ignored",
       "<STMTTRN>\n<TRNTYPE>DEBIT\n<DTPOSTED>20110105\n<TRNAMT>-1\n<FITID>A9\n<MEMO>PRIMEIRO\n"
       "<MEMO>SEGUNDO\n<TRNAMT>-99\n<SRVRTID>1\n<ORIGCURRENCY>\n<CURRATE>1.0\n</ORIGCURRENCY>\n"
       "</STMTTRN>\n",
       {"DEBIT", EncodeDate(2011, 1, 5), -1, "A9", "", "PRIMEIRO"}},
      {"no end tag before the next transaction",
       "<STMTTRN>\n<TRNTYPE>DEBIT\n<TRNAMT>-1\n<FITID>B1\n<MEMO>SEM FIM\n",
       {"DEBIT", 0, -1, "B1", "", "SEM FIM"}},
      {"a literal < that starts no tag stays in the value",
       "<STMTTRN><TRNTYPE>DEBIT<TRNAMT>-1<FITID>B2<MEMO>1 < 2 <= 3 <BOLETO 4</STMTTRN>\n",
       {"DEBIT", 0, -1, "B2", "", "1 < 2 <= 3 <BOLETO 4"}},
  };
  // In these cases MEMO wins over NAME unless MEMO is empty. CDATA content is taken literally and
  // trimmed at its end, while only the five XML entities are decoded, so &copy; stays. A '<' that
  // starts no known tag stays in the text. Repeated tags keep their first value, so the later
  // TRNAMT of -99 changes nothing.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TOFXReader reader;
    // A plain transaction follows each case, so that a block that swallows
    // its neighbour shows up.
    ASSERT_TRUE(reader.ProcessText(Statement(std::string(c.block) + SixLines("7", "Z", "FIM"))));
    // A count of 2 shows the case's block neither absorbed the following transaction nor split in
    // two.
    ASSERT_EQ(reader.Count(), 2);
    const TOFXItem& item = reader.Get(0);
    EXPECT_EQ(item.MovType, c.expected.MovType);
    EXPECT_EQ(item.MovDate, c.expected.MovDate);
    EXPECT_DOUBLE_EQ(item.Value, c.expected.Value);
    EXPECT_EQ(item.ID, c.expected.ID);
    EXPECT_EQ(item.Document, c.expected.Document);
    EXPECT_EQ(item.Desc, c.expected.Desc);
    EXPECT_EQ(reader.Get(1).Desc, "FIM");
    // For the first case, 500 - (-13) - 7 = 506, so each block's amount enters the balance exactly
    // once.
    EXPECT_DOUBLE_EQ(reader.InitialBalance, 500 - c.expected.Value - 7);
  }
}

// An XML 2.x document with processing instructions and a credit-card account, all on one line.
// BankID stays empty because there is no BANKID tag. Opening balance: 108.21 - (-11.79 + 20) =
// 100.
TEST(TOFXReader, WholeBodyOnOneLine) {
  const std::string text =
      "<?xml version=\"1.0\"?><?OFX OFXHEADER=\"200\" VERSION=\"211\"?><OFX><SIGNONMSGSRSV1>"
      "<SONRS><STATUS><CODE>0</CODE></STATUS></SONRS></SIGNONMSGSRSV1><CREDITCARDMSGSRSV1>"
      "<CCSTMTTRNRS><CCSTMTRS><CURDEF>BRL</CURDEF><CCACCTFROM><ACCTID>9999</ACCTID>"
      "</CCACCTFROM><BANKTRANLIST><DTSTART>20240201</DTSTART><DTEND>20240229</DTEND>"
      "<STMTTRN><TRNTYPE>DEBIT</TRNTYPE><DTPOSTED>20240210</DTPOSTED><TRNAMT>-11.79</TRNAMT>"
      "<FITID>X1</FITID><NAME>CAFÉ</NAME></STMTTRN><STMTTRN><TRNTYPE>CREDIT</TRNTYPE>"
      "<DTPOSTED>20240211</DTPOSTED><TRNAMT>20</TRNAMT><FITID>X2</FITID><MEMO>PIX</MEMO>"
      "</STMTTRN></BANKTRANLIST><LEDGERBAL><BALAMT>108.21</BALAMT><DTASOF>20240229</DTASOF>"
      "</LEDGERBAL><AVAILBAL><BALAMT></BALAMT></AVAILBAL></CCSTMTRS></CCSTMTTRNRS>"
      "</CREDITCARDMSGSRSV1></OFX>";
  TOFXReader reader;
  ASSERT_TRUE(reader.ProcessText(text));
  EXPECT_EQ(reader.BankID, "");
  EXPECT_EQ(reader.AccountID, "9999");
  EXPECT_EQ(reader.DtStart, EncodeDate(2024, 2, 1));
  EXPECT_EQ(reader.DtEnd, EncodeDate(2024, 2, 29));
  // An empty BALAMT carries no balance; the ledger balance stands.
  EXPECT_DOUBLE_EQ(reader.FinalBalance, 108.21);
  EXPECT_DOUBLE_EQ(reader.InitialBalance, 100);
  ASSERT_EQ(reader.Count(), 2);
  EXPECT_EQ(reader.Get(0).Desc, "CAFÉ");
  EXPECT_EQ(reader.Get(0).MovDate, EncodeDate(2024, 2, 10));
  EXPECT_EQ(reader.Get(1).ID, "X2");
  EXPECT_EQ(reader.Get(1).Desc, "PIX");
}

// Every case must yield the same UTF-8 description. Single bytes outside ASCII are taken as
// Windows-1252, valid UTF-8 stays as it is even under a 1252 header or mixed with 1252 bytes in
// one value, and UTF-16 is recognised by its byte-order mark. InitialBalance 499 is 500 minus the
// single amount 1.
TEST(TOFXReader, CharacterSets) {
  const std::string cafe_utf8 = "CAF\xC3\x89 \xE2\x82\xAC";  // "CAFÉ €"
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"Windows-1252 bytes", Statement(SixLines("1", "1", "CAF\xC9 \x80"))},
      {"UTF-8 under a CHARSET:1252 header", Statement(SixLines("1", "1", cafe_utf8))},
      {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF" + Statement(SixLines("1", "1", cafe_utf8))},
      {"byte-order mark, then Windows-1252 bytes",
       "\xEF\xBB\xBF" + Statement(SixLines("1", "1", "CAF\xC9 \x80"))},
      {"byte-order mark, then UTF-8 and Windows-1252 in one value",
       "\xEF\xBB\xBF" + Statement(SixLines("1", "1", "CAF\xC3\x89 \x80"))},
      {"UTF-16 LE with a byte-order mark",
       EncodeUtf16(u"<OFX><STMTTRN><TRNAMT>1<MEMO>CAF\u00C9 \u20AC</STMTTRN><BALAMT>500.00</OFX>",
                   true)},
      {"UTF-16 BE with a byte-order mark",
       EncodeUtf16(u"<OFX><STMTTRN><TRNAMT>1<MEMO>CAF\u00C9 \u20AC</STMTTRN><BALAMT>500.00</OFX>",
                   false)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TOFXReader reader;
    ASSERT_TRUE(reader.ProcessText(c.bytes));
    ASSERT_EQ(reader.Count(), 1);
    EXPECT_EQ(reader.Get(0).Desc, cafe_utf8);
    EXPECT_DOUBLE_EQ(reader.InitialBalance, 499);
  }
}

TEST(TOFXReader, HeaderTagsWhereverTheyStand) {
  // A second statement later in the file overrides the account; the period
  // comes after the transactions; a tag before <OFX> is not read.
  const std::string text =
      "<BANKID>999\n<OFX>\n<BANKACCTFROM><BANKID>001<ACCTID>1-1<ACCTTYPE>SAVINGS</BANKACCTFROM>\n"
      "<BANKTRANLIST></BANKTRANLIST>\n<LEDGERBAL><BALAMT>10</LEDGERBAL>\n"
      "<BANKACCTFROM>\n<BANKID>001\n<ACCTID>2-2\n<ACCTTYPE>CHECKING\n</BANKACCTFROM>\n"
      "<BANKTRANLIST>\n" +
      SixLines("100") + SixLines("50") + SixLines("-30") +
      "<DTSTART>20110101\n<DTEND>20110131\n</BANKTRANLIST>\n"
      "<LEDGERBAL>\n<BALAMT>480\n</LEDGERBAL>\n<AVAILBAL>\n<BALAMT>500\n</AVAILBAL>\n</OFX>\n";
  // Later tags win: the second BANKACCTFROM sets the account, and the last LEDGERBAL gives 480.
  // The opening balance is 480 - (100 + 50 - 30) = 360, though the period tags stand after the
  // transactions.
  TOFXReader reader;
  ASSERT_TRUE(reader.ProcessText(text));
  EXPECT_EQ(reader.BankID, "001");
  EXPECT_EQ(reader.AccountID, "2-2");
  EXPECT_EQ(reader.AccountType, "CHECKING");
  EXPECT_EQ(reader.DtStart, EncodeDate(2011, 1, 1));
  EXPECT_EQ(reader.DtEnd, EncodeDate(2011, 1, 31));
  EXPECT_DOUBLE_EQ(reader.FinalBalance, 480);
  EXPECT_DOUBLE_EQ(reader.InitialBalance, 360);
  EXPECT_EQ(reader.Count(), 3);
}

// Checks what each outcome leaves. Text without <OFX>, or empty text, returns false with an empty
// list and InitialBalance equal to FinalBalance, and keeps the header fields. An unreadable path
// also returns false and empties the list, but keeps balances and header. A successful read
// replaces the list.
TEST(TOFXReader, ResultOfProcess) {
  TOFXReader reader;
  // OFX header and a statement without transactions.
  EXPECT_TRUE(reader.ProcessText(Statement("")));
  EXPECT_EQ(reader.Count(), 0);
  EXPECT_DOUBLE_EQ(reader.InitialBalance, 500);

  // No <OFX> tag: false, empty list, InitialBalance = FinalBalance; the
  // header read before stays.
  ASSERT_TRUE(reader.ProcessText(Statement(SixLines("1"))));
  // FinalBalance is set by hand so the false result can be seen copying it: InitialBalance becomes
  // 42 instead of keeping the earlier 499.
  reader.FinalBalance = 42;
  EXPECT_FALSE(reader.ProcessText(kHeader + "<STMTTRN>\n<TRNAMT>1\n</STMTTRN>\n"));
  EXPECT_EQ(reader.Count(), 0);
  EXPECT_DOUBLE_EQ(reader.InitialBalance, 42);
  EXPECT_EQ(reader.AccountID, "1234-5");
  EXPECT_FALSE(reader.ProcessText(""));

  // A file that does not exist: false, nothing else changes.
  ASSERT_TRUE(reader.ProcessText(Statement(SixLines("1"))));
  reader.OFXFile = kFixtures + "nao-existe.ofx";
  EXPECT_FALSE(reader.Process());
  EXPECT_EQ(reader.Count(), 0);
  // 499 is what the previous successful read left: 500 minus the amount 1.
  EXPECT_DOUBLE_EQ(reader.InitialBalance, 499);
  EXPECT_EQ(reader.BankID, "001");
  // A directory path exists but cannot be read as a statement, and also gives false.
  reader.OFXFile = kFixtures;  // a folder is no statement file
  EXPECT_FALSE(reader.Process());

  // Reading again replaces the list.
  TempFile file(Statement(SixLines("2") + SixLines("3")));
  reader.OFXFile = file.Path();
  ASSERT_TRUE(reader.Process());
  EXPECT_EQ(reader.Count(), 2);
  ASSERT_TRUE(reader.Process());
  EXPECT_EQ(reader.Count(), 2);
}

// The second block fails at its TRNAMT after TRNTYPE and FITID were read. The header's ten lines,
// Statement's thirteen up to DTEND, the first block's eight and three more put that TRNAMT on the
// 35th line. The first item and the partly filled second are kept; the second has no MEMO, which
// came after the error, and the third block is never reached.
TEST(TOFXReader, ConversionErrorKeepsWhatWasRead) {
  TOFXReader reader;
  const std::string text =
      Statement(SixLines("1", "A") + "<STMTTRN>\n<TRNTYPE>DEBIT\n<FITID>B\n<TRNAMT>1,234.56\n" +
                "<MEMO>X\n</STMTTRN>\n" + SixLines("3", "C"));
  try {
    (void)reader.ProcessText(text);
    FAIL() << "no error";
  } catch (const EConvertError& e) {
    EXPECT_EQ(std::string(e.what()), "Valor inválido \"1,234.56\" na linha 35 (TRNAMT)");
  }
  ASSERT_EQ(reader.Count(), 2);
  EXPECT_EQ(reader.Get(1).MovType, "DEBIT");
  EXPECT_EQ(reader.Get(1).ID, "B");
  EXPECT_EQ(reader.Get(1).Desc, "");

  // A new read starts a new list: only the failing block, filled up to its bad date, remains, so
  // Count is 1.
  EXPECT_THROW((void)reader.ProcessText(Statement(SixLines("1", "1", "M", "20110231"))),
               EConvertError);
  EXPECT_EQ(reader.Count(), 1);
}

// The operator finds the refused text in the file from the message alone.
// An empty posting date of a transaction is refused; an empty balance or
// period date is no value.
TEST(TOFXReader, ConversionErrorsNameTheTextTheLineAndTheTag) {
  struct Case {
    const char* name;
    std::string body;  // the lines after <OFX>, which is line 1
    const char* message;
  } cases[] = {
      {"thousands mark before a dot", "<STMTTRN>\n<TRNAMT> 1,234.56 \n</STMTTRN>\n",
       "Valor inválido \"1,234.56\" na linha 3 (TRNAMT)"},
      {"beyond a currency value", "<BANKTRANLIST>\n<STMTTRN>\n<trnamt>1e308\n",
       "Valor inválido \"1e308\" na linha 4 (TRNAMT)"},
      {"balance", "<LEDGERBAL><BALAMT>1e19</BALAMT>", "Valor inválido \"1e19\" na linha 2 (BALAMT)"},
      {"digits that do not convert", "<STMTTRN>\n<TRNAMT>1.2.3\n</STMTTRN>\n",
       "Valor inválido \"1.2.3\" na linha 3 (TRNAMT)"},
      {"empty posting date", "<STMTTRN>\r\n<DTPOSTED></DTPOSTED>\r\n<TRNAMT>1\r\n</STMTTRN>\r\n",
       "Data inválida \"\" na linha 3 (DTPOSTED)"},
      {"date that does not exist", "\n\n<DTEND>20110231235959[-3:BRT]\n",
       "Data inválida \"20110231235959[-3:BRT]\" na linha 4 (DTEND)"},
      {"Windows-1252 text", "<STMTTRN><TRNAMT>1,5\xA0\x80\n", "Valor inválido \"1,5\u00A0\u20AC\" na linha 2 (TRNAMT)"},
      {"long text cut", "<STMTTRN><TRNAMT>" + std::string(100, '9') + "X\n",
       "Valor inválido \"9999999999999999999999999999999999999999...\" na linha 2 (TRNAMT)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TOFXReader reader;
    try {
      (void)reader.ProcessText("<OFX>\n" + c.body + "\n</OFX>\n");
      ADD_FAILURE() << "no error";
    } catch (const EConvertError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }

  // An empty or blank DTSTART, DTEND or BALAMT is no value, so the dates set beforehand survive. A
  // missing DTPOSTED leaves MovDate at 0, whereas an empty DTPOSTED tag throws.
  TOFXReader reader;
  reader.DtStart = reader.DtEnd = EncodeDate(2011, 1, 1);
  ASSERT_TRUE(reader.ProcessText(
      "<OFX>\n<DTSTART>\n<DTEND> </DTEND>\n<BALAMT>\n<STMTTRN><TRNAMT>1</STMTTRN>\n</OFX>\n"));
  EXPECT_EQ(reader.DtStart, EncodeDate(2011, 1, 1));
  EXPECT_EQ(reader.DtEnd, EncodeDate(2011, 1, 1));
  EXPECT_EQ(reader.Get(0).MovDate, 0);  // no DTPOSTED tag at all: no date
}

// A transaction cut off by the end of the text is still listed with the amount it reached, yet the
// call throws and names the line of that block's STMTTRN tag.
TEST(TOFXReader, TransactionCutOffByTheEndOfTheFile) {
  const std::string text = kHeader + "<OFX>\n<BANKTRANLIST>\n" + SixLines("1") +
                           "<STMTTRN>\n<TRNTYPE>DEBIT\n<DTPOSTED>20110105\n<TRNAMT>-2";
  TOFXReader reader;
  try {
    (void)reader.ProcessText(text);
    FAIL() << "no error";
  } catch (const EConvertError& e) {
    // The header takes 10 lines; <OFX> is line 11 and the second block's tag line 21.
    EXPECT_NE(std::string(e.what()).find("linha 21"), std::string::npos) << e.what();
  }
  // The cut-off block is the second item, with its -2 amount.
  ASSERT_EQ(reader.Count(), 2);
  EXPECT_DOUBLE_EQ(reader.Get(1).Value, -2);

  // Line breaks of every kind count.
  try {
    (void)reader.ProcessText("<OFX>\r\n\r<STMTTRN>\r\n<TRNAMT>1");
    FAIL() << "no error";
  } catch (const EConvertError& e) {
    EXPECT_NE(std::string(e.what()).find("linha 3"), std::string::npos) << e.what();
  }
}

// The public samples of real banks' files, when the shared folder that holds
// them is present next to the repository.
TEST(TOFXReader, PublicSamples) {
  // The folder sits beside the source tree and is optional; without it the test is skipped rather
  // than failed.
  const std::filesystem::path folder = CONCILIACAO_SOURCE_DIR "/../shared/fixtures/ofx";
  if (!std::filesystem::is_directory(folder)) GTEST_SKIP() << "no sample folder";
  // The count and sum of the file's first account.
  struct Sample {
    const char* file;
    int count;
    double sum;
    // The number of statements the reader lists in Contas; it can exceed one while count and sum
    // cover only the first account.
    size_t accounts;
  } samples[] = {
      {"sgml-bb-latin1-crlf-tabs-two-stmtrs.ofx", 0, 0.00, 2},
      {"sgml-bb-utf8-in-cp1252-indented.ofx", 1, 239.55, 1},
      {"sgml-bradesco-decimal-comma-leading-blank.ofx", 3, 2007.55, 1},
      {"sgml-caixa-closing-tags-brt-crlf.ofx", 4, -301.52, 1},
      {"sgml-cmfr-tabs-dtuser-name-42tx.ofx", 42, -13491.59, 1},
      {"sgml-creditcard-name-no-memo-int-amounts.ofx", 4, 76.83, 1},
      {"sgml-dtuser-checknum-name-memo.ofx", 3, 250.00, 1},
      {"sgml-empty-tags-closed-oneline.ofx", 1, 12.34, 1},
      {"sgml-extra-tags-after-memo.ofx", 1, -666.66, 1},
      {"sgml-itau-48tx-utf8-in-cp1252-crlf.ofx", 48, -2313.06, 1},
      {"sgml-itau-crlf-est-suffix.ofx", 3, -644.44, 1},
      {"sgml-no-acctfrom-no-dtstart.ofx", 2, 487.50, 1},
      {"sgml-nubank-cc-blank-lines.ofx", 6, -1280.91, 1},
      {"sgml-oneline-body-name-only.ofx", 8, -1977.10, 1},
      {"sgml-oneline-creditcard-crlf-header.qfx", 5, 80.48, 1},
      {"sgml-santander-padded-amounts-payeeid-crlf.ofx", 24, -46.73, 1},
      {"sgml-two-stmttrnrs-checknum-name-crlf.ofx", 1, -80.32, 2},
      {"sgml-utf8-bom-crlf-tabs-name-memo.ofx", 3, 5000.23, 7},
      {"torture-gerencianet-bank-and-cc-mixed-layout.ofx", 18, 635.50, 2},
      {"xml-v200-cdata-crlf.ofx", 1, -16.85, 1},
      {"xml-v200-decimal-comma-no-memo.ofx", 2, -500.00, 1},
      {"xml-v200-three-stmttrnrs.ofx", 0, 0.00, 3},
      {"xml-v211-everything-on-one-line-cc.ofx", 1, -11.79, 1},
  };
  for (const auto& sample : samples) {
    SCOPED_TRACE(sample.file);
    TOFXReader reader;
    reader.OFXFile = (folder / sample.file).string();
    ASSERT_TRUE(reader.Process());
    ASSERT_EQ(reader.Count(), sample.count);
    double sum = 0;
    for (int i = 0; i < reader.Count(); ++i) {
      const TOFXItem& item = reader.Get(i);
      sum += item.Value;
      // Each text field is searched for leftover end tags, which would show a value read past its
      // own tag, and for the doubled-decoding byte pair.
      for (const std::string* text : {&item.MovType, &item.ID, &item.Document, &item.Desc}) {
        EXPECT_EQ(text->find("</"), std::string::npos) << *text;
        EXPECT_EQ(text->find("\xC3\x83"), std::string::npos) << *text;  // "Ã": UTF-8 read twice
      }
    }
    // Half a cent of tolerance absorbs the rounding of adding many doubles.
    EXPECT_NEAR(sum, sample.sum, 0.005);
    EXPECT_EQ(reader.Contas.size(), sample.accounts);
    // When the file has a ledger balance, the distance between closing and opening balance must be
    // exactly the listed amounts.
    if (reader.HasBalance) EXPECT_NEAR(reader.FinalBalance - reader.InitialBalance, sum, 1e-6);
  }

  // A sample with an empty posting date makes Process throw instead of returning false.
  TOFXReader reader;
  reader.OFXFile = (folder / "sgml-missing-dtposted-crlf.ofx").string();
  try {
    (void)reader.Process();
    ADD_FAILURE() << "no error";
  } catch (const EConvertError& e) {
    EXPECT_EQ(std::string(e.what()), "Data inválida \"\" na linha 42 (DTPOSTED)");
  }
}

namespace {

// What a reading leaves: the header members and the items, compared exactly.
struct Reading {
  std::string bank, account, type;
  TDateTime start = 0, end = 0;
  double initial = 0, final_balance = 0;
  std::vector<TOFXItem> items;

  // Copies only the header members; items stay empty so callers fill them from Get or from the
  // item callback.
  static Reading Of(const TOFXReader& reader) {
    return {reader.BankID, reader.AccountID, reader.AccountType, reader.DtStart, reader.DtEnd,
            reader.InitialBalance, reader.FinalBalance, {}};
  }
};

// Doubles are compared exactly, not within a tolerance, since both readings parse the same bytes
// and must produce identical values.
void ExpectSame(const Reading& a, const Reading& b) {
  EXPECT_EQ(a.bank, b.bank);
  EXPECT_EQ(a.account, b.account);
  EXPECT_EQ(a.type, b.type);
  EXPECT_EQ(a.start, b.start);
  EXPECT_EQ(a.end, b.end);
  EXPECT_EQ(a.initial, b.initial);
  EXPECT_EQ(a.final_balance, b.final_balance);
  ASSERT_EQ(a.items.size(), b.items.size());
  for (size_t i = 0; i < a.items.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(a.items[i].MovType, b.items[i].MovType);
    EXPECT_EQ(a.items[i].MovDate, b.items[i].MovDate);
    EXPECT_EQ(a.items[i].Value, b.items[i].Value);
    EXPECT_EQ(a.items[i].ID, b.items[i].ID);
    EXPECT_EQ(a.items[i].Document, b.items[i].Document);
    EXPECT_EQ(a.items[i].Desc, b.items[i].Desc);
  }
}

}  // namespace

// ProcessEach hands on, in order, exactly the items Process keeps; the
// header is complete when it is called; on an error or a file that is no
// statement nothing is handed on and the result is that of Process.
TEST(TOFXReader, ProcessEachHandsOnWhatProcessKeeps) {
  // The two fixtures, every sample in the shared folder except its .md notes, the generated texts
  // and a missing file, so true, false and thrown results are all covered.
  std::vector<std::string> files = {kFixtures + "extrato-sgml-cp1252.ofx",
                                    kFixtures + "extrato-formas-variadas.ofx"};
  const std::filesystem::path samples = CONCILIACAO_SOURCE_DIR "/../shared/fixtures/ofx";
  if (std::filesystem::is_directory(samples))
    for (const auto& entry : std::filesystem::directory_iterator(samples))
      if (entry.path().extension() != ".md") files.push_back(entry.path().string());
  // Held by pointer so that growing the vector never copies a TempFile, whose destructor would
  // delete the file; all of them live until the test ends.
  std::vector<std::unique_ptr<TempFile>> made;
  for (const std::string& text :
       {Statement(SixLines("-1,99") + SixLines("70", "2", "&lt;M&amp;M&gt;")),
        // Header tags after the transactions, a later BALAMT, NAME for MEMO.
        std::string("<OFX><STMTTRN><TRNAMT>1<NAME>N</STMTTRN><BANKID>9<BALAMT>3<BALAMT>4</OFX>"),
        EncodeUtf16(u"<OFX><STMTTRN><TRNAMT>2<MEMO>\u00C9</STMTTRN><BALAMT>1</OFX>", true),
        // Errors in a date, an amount and a transaction cut short, after
        // transactions already read; a file with no <OFX>.
        Statement(SixLines("1") + SixLines("2", "2", "M", "20110231")),
        Statement(SixLines("1") + SixLines("1,234.56")), std::string("<OFX><STMTTRN><TRNAMT>1"),
        // Several accounts, repeated FITIDs, a blank amount.
        TwoAccounts(), teste::ExtratoComSaldos(),
        // A balance line whose text comes after its amount, or only as NAME.
        Statement(SixLines("900", "S1", "SALDO ANTERIOR") + SixLines("-10", "T1", "TARIFA") +
                  "<STMTTRN><TRNAMT>890<NAME>SALDO DO DIA<FITID>S2</STMTTRN>\n" +
                  "<STMTTRN><TRNAMT>5<NAME>SALDO DO DIA<MEMO>&lt;PIX&gt;</STMTTRN>\n"),
        Statement(SixLines("-10", "X", "PARCELA 1/2") + SixLines("-10", "X", "PARCELA 2/2") +
                  SixLines("-10", "X", "PARCELA 1/2") + SixLines("   .  ", "Y")),
        // CNAB 240: two lots of two accounts, one with a repeated record
        // number; a lot cut short.
        teste::ArquivoCnab({{.lancamentos = {{"05032024", -100, "TARIFA"}, {"06032024", 0, "SALDO"}}},
                            {.conta = "000000000077", .dv = "X", .lancamentos = {{"07032024", 5, "X"}}}}),
        [] {
          // Overwrites five characters of the fourth record; per the comment above, this gives the
          // lot a repeated record number.
          auto rs = teste::RegistrosCnab({{.lancamentos = {{"05032024", -100, "A"}, {"05032024", -200, "B"}}}});
          rs[3].replace(8, 5, "00001");
          return teste::JuntaCnab(rs);
        }(),
        [] {
          auto rs = teste::RegistrosCnab({{.lancamentos = {{"05032024", -100, "A"}}}});
          // Removing the third record cuts the lot short.
          rs.erase(rs.begin() + 2);
          return teste::JuntaCnab(rs);
        }(),
        std::string("<STMTTRN><TRNAMT>1</STMTTRN>")}) {
    // Each text goes into its own file, so both readers read it through the same path.
    made.push_back(std::make_unique<TempFile>(text));
    files.push_back(made.back()->Path());
  }
  // A missing file must give false from both calls and trigger no callback.
  files.push_back(kFixtures + "nao-existe.ofx");

  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    TOFXReader kept;
    kept.OFXFile = file;
    // An empty optional means Process threw; its message is kept so ProcessEach can be compared on
    // both the outcome and the text.
    std::optional<bool> kept_result;
    std::string kept_error;
    try {
      kept_result = kept.Process();
    } catch (const std::exception& e) {
      kept_error = e.what();
    }
    Reading expected = Reading::Of(kept);
    // Items count only after a true result. After an error Process keeps what it read, but
    // ProcessEach hands nothing on, so nothing is expected.
    for (int i = 0; kept_result && *kept_result && i < kept.Count(); ++i)
      expected.items.push_back(kept.Get(i));

    TOFXReader each;
    each.OFXFile = file;
    Reading at_header, handed;
    int headers = 0;
    std::optional<bool> each_result;
    std::string each_error;
    try {
      // The header callback snapshots the reader's header fields; the item callback checks that
      // the header was announced exactly once before any item.
      each_result = each.ProcessEach(
          [&] {
            ++headers;
            at_header = Reading::Of(each);
          },
          [&](const TOFXItem& item) {
            EXPECT_EQ(headers, 1);
            handed.items.push_back(item);
          });
    } catch (const std::exception& e) {
      each_error = e.what();
    }
    // Comparing the optionals also checks that both calls threw or both returned.
    EXPECT_EQ(each_result, kept_result);
    EXPECT_EQ(each_error, kept_error);
    // ProcessEach hands items on without storing them, so the reader's list is empty afterwards.
    EXPECT_EQ(each.Count(), 0);
    if (kept_result && *kept_result) {
      EXPECT_EQ(headers, 1);
      // The header snapshot plus the handed items must equal what Process kept, balances included,
      // so balances must be final by the time the header callback runs.
      at_header.items = handed.items;
      ExpectSame(at_header, expected);
    } else {
      EXPECT_EQ(headers, 0);
      EXPECT_TRUE(handed.items.empty());
    }
  }
}

// An amount is the double nearest to its decimal text, exactly as the
// standard conversion gives it, for every number of digits and decimals.
TEST(TOFXReader, AmountsAreTheNearestDouble) {
  // Fixed texts come first: decimals that doubles cannot hold exactly, values at the currency
  // limit, and tiny fractions.
  std::vector<std::string> texts = {"0.1", "0.2", "0.3", "-0.07", "1.15", "2.675", "922337203685477",
                                    "922337203685.4775", "123456789012345", "0.000000000000001", "99999999999.9999"};
  // A fixed seed makes the random texts the same on every run; next is a 64-bit linear
  // congruential step that keeps the upper 31 bits.
  uint64_t state = 12345;
  auto next = [&state] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return state >> 33;
  };
  for (int i = 0; i < 3000; ++i) {
    // One to fifteen digits per amount.
    const int digits = 1 + static_cast<int>(next() % 15);
    // At most 14 whole digits: more may be beyond what a currency holds.
    const int decimals = std::max(static_cast<int>(next() % (digits + 1)), digits - 14);
    std::string text = next() % 2 ? "-" : "";
    for (int d = 0; d < digits; ++d) {
      // The separator goes before the digit at index digits - decimals. With 5 digits and 2
      // decimals it follows the third digit, as in 123,45. With 0 decimals there is no separator,
      // and when decimals equals digits it comes first, as in ,45.
      if (d == digits - decimals) text += next() % 2 ? "." : ",";
      text += static_cast<char>('0' + next() % 10);
    }
    texts.push_back(text);
  }
  std::string transactions;
  for (const std::string& text : texts) transactions += SixLines(text);
  TOFXReader reader;
  ASSERT_TRUE(reader.ProcessText(Statement(transactions)));
  ASSERT_EQ(reader.Count(), static_cast<int>(texts.size()));
  for (size_t i = 0; i < texts.size(); ++i) {
    std::string plain = texts[i];
    // The reference conversion accepts only a dot, so commas become dots before from_chars parses
    // the same digits.
    for (char& c : plain)
      if (c == ',') c = '.';
    double expected = 0;
    std::from_chars(plain.data(), plain.data() + plain.size(), expected);
    // Exact equality: the reader must land on the same double, not one a unit or two away.
    EXPECT_EQ(reader.Get(static_cast<int>(i)).Value, expected) << texts[i];
  }
}

// Balances as banks write them: the ledger balance closes the statement,
// the available balance never does, a placeholder dated 00000000 is no
// balance, and money adds up to the cent.
TEST(TOFXReader, BalancesAsBanksWriteThem) {
  // Each case puts one transaction of 239,55 before the given balance blocks, so the opening
  // balance is the ledger amount minus 239,55: 348,29 - 239,55 = 108,74. With no ledger balance
  // both balances stay 0 and HasBalance is false.
  struct Case {
    const char* name;
    std::string balances;  // what stands after </BANKTRANLIST>
    bool has;
    double final_balance, initial;
    // nullopt when no AVAILBAL amount was read.
    std::optional<double> available;
  } cases[] = {
      {"ledger to the cent", "<LEDGERBAL>\n<BALAMT>239,35\n<DTASOF>20240131\n</LEDGERBAL>\n", true, 239.35,
       -0.2, std::nullopt},
      {"ledger, then available",
       "<LEDGERBAL><BALAMT>348,29<DTASOF>20240131</LEDGERBAL>\n"
       "<AVAILBAL><BALAMT>2415,87<DTASOF>20240131</AVAILBAL>\n",
       true, 348.29, 108.74, 2415.87},
      {"available, then ledger",
       "<AVAILBAL><BALAMT>2415,87</AVAILBAL><LEDGERBAL><BALAMT>348,29</LEDGERBAL>\n", true, 348.29, 108.74,
       2415.87},
      {"available only", "<AVAILBAL><BALAMT>2415,87<DTASOF>20240131</AVAILBAL>\n", false, 0, 0, 2415.87},
      {"placeholder", "<LEDGERBAL>\n<BALAMT>0,00\n<DTASOF>00000000\n</LEDGERBAL>\n", false, 0, 0, std::nullopt},
      {"placeholder with a time", "<LEDGERBAL><BALAMT>0<DTASOF>00000000000000[-3:BRT]</LEDGERBAL>", false, 0,
       0, std::nullopt},
      {"negative", "<LEDGERBAL><BALAMT>-63,56<DTASOF>20240131</LEDGERBAL>", true, -63.56, -303.11,
       std::nullopt},
      {"none at all", "", false, 0, 0, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TOFXReader reader;
    ASSERT_TRUE(reader.ProcessText(kHeader + "<OFX>\n<STMTRS>\n<BANKTRANLIST>\n" + SixLines("239,55") +
                                   "</BANKTRANLIST>\n" + c.balances + "</STMTRS>\n</OFX>\n"));
    EXPECT_EQ(reader.HasBalance, c.has);
    // Exactly the number the text of cents gives, never -0.200000000000017.
    EXPECT_EQ(reader.FinalBalance, c.final_balance);
    EXPECT_EQ(reader.InitialBalance, c.initial);
    EXPECT_EQ(reader.AvailableBalance, c.available);
  }
}

// A value on the line after its tag, and a MEMO continued on the next
// line, are read whole; a tag on the next line still ends a value.
TEST(TOFXReader, ValuesOverSeveralLines) {
  TOFXReader reader;
  ASSERT_TRUE(reader.ProcessText(
      "<OFX>\n<BANKACCTFROM>\n<BANKID>\n104\n</BANKID>\n<ACCTID>\n   12345-6\n</ACCTID>\n<ACCTTYPE>CHECKING\n"
      "</BANKACCTFROM>\n<STMTTRN>\n<TRNTYPE>DEBIT\n<DTPOSTED>\n20240305\n<TRNAMT>\n-10,00\n<FITID>A1\n"
      "<MEMO>PAGAMENTO DE TRIBUTO\r\n   Guia 001120279606  \r\n</STMTTRN>\n"
      "<STMTTRN><TRNAMT>-1<MEMO> DOIS\n\n ESPACOS <FITID>\nB2\n</STMTTRN>\n</OFX>\n"));
  EXPECT_EQ(reader.BankID, "104");
  EXPECT_EQ(reader.AccountID, "12345-6");
  EXPECT_EQ(reader.AccountType, "CHECKING");
  ASSERT_EQ(reader.Count(), 2);
  EXPECT_EQ(reader.Get(0).MovDate, EncodeDate(2024, 3, 5));
  EXPECT_EQ(reader.Get(0).Value, -10);
  // Continuation lines are trimmed and joined with one blank, and the trailing blanks before the
  // CRLF are dropped.
  EXPECT_EQ(reader.Get(0).Desc, "PAGAMENTO DE TRIBUTO Guia 001120279606");
  EXPECT_EQ(reader.Get(1).Desc, " DOIS ESPACOS");  // the first line's leading blank kept
  // A tag after text on a line ends the MEMO, and the FITID value on the next line is still read.
  EXPECT_EQ(reader.Get(1).ID, "B2");
}

// An amount without a digit is a line of information with a warning; the
// other lines and the balance are read as usual.
TEST(TOFXReader, BlankAmountIsAnInformationLine) {
  // None of these has a digit: a dot among blanks, an empty text, blanks only, and a lone comma.
  for (const char* blank : {"            .  ", "", "   ", ","}) {
    SCOPED_TRACE(blank);
    TOFXReader reader;
    ASSERT_TRUE(reader.ProcessText(
        Statement(SixLines("-30") + SixLines(blank, "2", "SALDO DIA") + SixLines(blank, "3", "SALDO DIA"))));
    ASSERT_EQ(reader.Count(), 3);
    // Information lines read as 0 and stay out of the opening balance: 500 - (-30) = 530.
    EXPECT_EQ(reader.Get(1).Value, 0);
    EXPECT_TRUE(LinhaInformativa(reader.Get(1)));
    EXPECT_FALSE(LinhaInformativa(reader.Get(0)));
    EXPECT_EQ(reader.InitialBalance, 530);
    // Both blank amounts are gathered into one warning. Linhas holds their item indices counted
    // from 0, while the text numbers them from 1.
    ASSERT_EQ(reader.Avisos.size(), 1u);
    EXPECT_EQ(reader.Avisos[0].Tipo, TAvisoLeitura::TTipo::ValorEmBranco);
    EXPECT_EQ(reader.Avisos[0].Linhas, (std::vector<int>{1, 2}));
    EXPECT_EQ(reader.Avisos[0].Texto, "2 linhas com valor em branco (TRNAMT), lidas como informativas: 2, 3");
  }
}

// A bank's balance lines written as transactions (Itaú) carry the balance
// as their amount: they are information, and the opening balance comes from
// the movements alone. Every date of the file is in ISO 8601 form.
TEST(TOFXReader, BalanceLinesAndIsoDatesAsItauWritesThem) {
  // The opening balance 725000 is the closing 725025,56 minus the movements alone. The four
  // information lines stay out, one of them carrying 725075,56 as its amount.
  TOFXReader reader;
  ASSERT_TRUE(reader.ProcessText(teste::ExtratoComSaldos()));
  EXPECT_EQ(reader.DtStart, EncodeDate(2026, 2, 1));
  EXPECT_EQ(reader.DtEnd, EncodeDate(2026, 2, 3));
  ASSERT_TRUE(reader.HasBalance);
  EXPECT_EQ(reader.FinalBalance, 725025.56);
  EXPECT_EQ(reader.InitialBalance, 725000);
  ASSERT_EQ(reader.Count(), 7);
  const bool informativas[] = {true, false, false, true, false, true, true};
  const TDateTime dias[] = {EncodeDate(2026, 2, 1), EncodeDate(2026, 2, 2), EncodeDate(2026, 2, 2),
                            EncodeDate(2026, 2, 2), EncodeDate(2026, 2, 3), EncodeDate(2026, 2, 3),
                            EncodeDate(2026, 2, 3)};
  for (int i = 0; i < reader.Count(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(LinhaInformativa(reader.Get(i)), informativas[i]);
    EXPECT_EQ(reader.Get(i).MovDate, dias[i]);
  }
  // The data stays as the file wrote it.
  EXPECT_EQ(reader.Get(3).Value, 725075.56);
  EXPECT_EQ(reader.Get(3).MovType, "CREDIT");
  EXPECT_EQ(reader.Get(3).Desc, "SALDO TOTAL DISPONÍVEL DIA");
  EXPECT_TRUE(reader.Avisos.empty());
}

// LinhaDeSaldo accepts only a whole text that is a balance phrase, ignoring case, accents and runs
// of blanks, optionally followed by a well-formed date. Any other word before or after, a missing
// blank or a malformed date makes it a movement. LinhaInformativa(value, text) is true for such a
// text whatever the value, and otherwise only for a zero value, so -0,01 is not information.
TEST(LinhaDeSaldo, TheWholeTextIsABalanceLine) {
  const struct {
    const char* texto;
    bool saldo;
  } casos[] = {
      {"SALDO ANTERIOR", true},
      {"SALDO DO DIA", true},
      {"SALDO DIA", true},
      {"SALDO TOTAL DISPONÍVEL DIA", true},
      {"SALDO TOTAL DISPONIVEL DIA", true},
      {"saldo total disponível dia", true},
      {"SALDO FINAL", true},
      {"SALDO INICIAL", true},
      {"  Saldo   Anterior  ", true},
      {"SALDO\tFINAL", true},
      {"SALDO ANTERIOR 31/01/2026", true},
      {"SALDO DO DIA 02/02", true},
      {"SALDO FINAL 03.02.26", true},
      {"SALDO ANTERIOR EM 31-01-2026", true},
      // Movements that speak of a balance.
      {"TED SALDO ANTERIOR", false},
      {"RESGATE SALDO APLIC", false},
      {"SALDO APLIC AUT MAIS", false},
      {"SALDO ANTERIOR CORRIGIDO", false},
      {"SALDO FINAL 03/02/2026 TARIFA", false},
      {"SALDO FINAL 3/2/226", false},
      {"SALDO DO DIA 02/02/", false},
      {"SALDOANTERIOR", false},
      {"SALDO", false},
      {"ANTERIOR", false},
      {"", false},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.texto);
    EXPECT_EQ(LinhaDeSaldo(c.texto), c.saldo);
    EXPECT_EQ(LinhaInformativa(725075.56, c.texto), c.saldo);
  }
  EXPECT_TRUE(LinhaInformativa(0, "TARIFA"));
  EXPECT_FALSE(LinhaInformativa(-0.01, "TARIFA"));
}

// Different transactions sharing a FITID get FITID#2, #3 in file order; an
// exact repetition keeps the id; reading again gives the same ids.
TEST(TOFXReader, SharedFitidsBecomeDistinct) {
  // Items 1, 2 and 5 differ in memo but share X, so the second and third distinct ones get #2 and
  // #3. Item 3 repeats item 1 exactly and keeps X. FitidArquivo returns the FITID as written in
  // the file.
  const std::string text =
      Statement(SixLines("-10", "X", "PARCELA 1/3") + SixLines("-10", "X", "PARCELA 2/3") +
                SixLines("-10", "X", "PARCELA 1/3") + SixLines("-5", "Z") + SixLines("-10", "X", "PARCELA 3/3"));
  // Two fresh readers must give the same ids, so the suffixes depend only on file order.
  for (int pass = 0; pass < 2; ++pass) {
    TOFXReader reader;
    ASSERT_TRUE(reader.ProcessText(text));
    ASSERT_EQ(reader.Count(), 5);
    const char* ids[] = {"X", "X#2", "X", "Z", "X#3"};
    const char* written[] = {"X", "X", "X", "Z", "X"};
    for (int i = 0; i < 5; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(reader.Get(i).ID, ids[i]);
      EXPECT_EQ(reader.FitidArquivo(i), written[i]);
    }
  }
  // A FITID too long for the 20 characters the window keeps gives way to
  // the suffix.
  const std::string uuid = "3f2a9c4e-1b7d-4e8a-9c3b-5d6e7f8a9b0c";
  TOFXReader reader;
  ASSERT_TRUE(reader.ProcessText(Statement(SixLines("-10", uuid, "PARCELA 1/2") + SixLines("-10", uuid, "PARCELA 2/2"))));
  EXPECT_EQ(reader.Get(0).ID, uuid);
  // The suffixed id stays at 20 characters: the first 18 of the FITID plus "#2".
  EXPECT_EQ(reader.Get(1).ID, uuid.substr(0, 18) + "#2");
  EXPECT_EQ(reader.FitidArquivo(1), uuid);
}

// Each statement of a file is read apart: the first by default, or the one
// named; the list of accounts tells them all. Statements of one account
// merge.
TEST(TOFXReader, SeveralAccountsInOneFile) {
  // With no Conta the first statement is read: opening balance 100 - (-12,50) = 112,5.
  TOFXReader reader;
  ASSERT_TRUE(reader.ProcessText(TwoAccounts()));
  ASSERT_EQ(reader.Contas.size(), 2u);
  EXPECT_EQ(reader.Contas[0].BankID, "341");
  EXPECT_EQ(reader.Contas[0].AccountID, "12345-6");
  EXPECT_EQ(reader.Contas[0].Linhas, 1);
  EXPECT_EQ(reader.Contas[1].AccountID, "99999-9");
  EXPECT_EQ(reader.Contas[1].Linhas, 1);
  EXPECT_EQ(reader.AccountID, "12345-6");
  ASSERT_EQ(reader.Count(), 1);
  EXPECT_EQ(reader.Get(0).ID, "T1");
  EXPECT_EQ(reader.FinalBalance, 100);
  EXPECT_EQ(reader.InitialBalance, 112.5);

  // Conta selects the statement by account id: 2500 - 1000 = 1500.
  reader.Conta = "99999-9";
  ASSERT_TRUE(reader.ProcessText(TwoAccounts()));
  EXPECT_EQ(reader.AccountID, "99999-9");
  ASSERT_EQ(reader.Count(), 1);
  EXPECT_EQ(reader.Get(0).ID, "D1");
  EXPECT_EQ(reader.FinalBalance, 2500);
  EXPECT_EQ(reader.InitialBalance, 1500);

  // An unknown account still returns true, with no items, and Contas lists both accounts.
  reader.Conta = "5";
  ASSERT_TRUE(reader.ProcessText(TwoAccounts()));
  EXPECT_EQ(reader.Count(), 0);
  EXPECT_EQ(reader.Contas.size(), 2u);

  // The same account twice: one statement of both blocks.
  std::string twice = TwoAccounts();
  // Renaming the second account merges both blocks. The later ledger balance of 2500 closes the
  // statement, and 2500 - (-12,5 + 1000) = 1512,5 opens it.
  twice.replace(twice.find("99999-9"), 7, "12345-6");
  // Clearing Conta returns to the default first statement; the "5" left from before would select
  // nothing.
  reader.Conta.clear();
  ASSERT_TRUE(reader.ProcessText(twice));
  ASSERT_EQ(reader.Contas.size(), 1u);
  ASSERT_EQ(reader.Count(), 2);
  EXPECT_EQ(reader.FinalBalance, 2500);
  EXPECT_EQ(reader.InitialBalance, 1512.5);
}
