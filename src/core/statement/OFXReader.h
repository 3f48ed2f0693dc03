// Reader of bank statement files in OFX form.
//
// TOFXReader turns one OFX file into a statement header (bank, account,
// account type, period, opening and closing balance) and the ordered list of
// its transactions (TOFXItem). It knows nothing of the user interface or the
// server; statement loading creates a reader, sets OFXFile, calls Process and
// copies what it finds.
//
// What is read:
//   - Everything before the first <OFX> tag (the key:value header block of
//     OFX 1.x, the XML declaration of OFX 2) is ignored.
//   - Tags are matched by name, ignoring ASCII case, wherever they stand:
//     one per line, several on one line, or the whole body on one line.
//   - A value is the text after its tag up to the next tag or the end of the
//     line; trailing blanks are dropped, leading blanks are kept. An end tag
//     on the value's line is not part of the value, a CDATA wrapper is
//     removed and the entities &amp; &lt; &gt; &quot; &apos; are decoded, so
//     the SGML form of OFX 1.x and the XML form of OFX 2 read alike.
//   - Header tags (BANKID, ACCTID, ACCTTYPE, BALAMT, DTSTART, DTEND) may stand
//     before or after the transactions; a later tag wins. With a ledger and
//     an available balance, FinalBalance is the later BALAMT of the file.
//   - A transaction is the block from a <STMTTRN> tag up to its end tag, the
//     next <STMTTRN> or the end of the transaction list. Its fields are read
//     by tag from anywhere in the block; the first occurrence of a tag sets
//     its field. Desc is the MEMO, or the NAME when there is no MEMO.
//   - Text is valid UTF-8 inside the program. A byte-order mark decides the
//     file's encoding (UTF-8, UTF-16 LE/BE); bytes after a UTF-8 mark that
//     are not valid UTF-8 are read as Windows-1252. Without a mark a file
//     that is valid UTF-8 is UTF-8 (banks often write UTF-8 under a
//     CHARSET:1252 header) and any other file is Windows-1252.
//
// Conversions (blanks around a date or an amount are ignored):
//   - Dates (DTSTART, DTEND, DTPOSTED): year from characters 1-4, month 5-6,
//     day 7-8; anything after character 8 (time, zone) is ignored. A piece
//     that is not a number counts as 0; a date that does not exist raises
//     EConvertError.
//   - Amounts (BALAMT, TRNAMT): every "." and "," is taken as the decimal
//     separator, a leading sign is allowed. A thousands mark (1.234,56) and
//     an amount beyond what a Currency holds (1e19) raise EConvertError.
//   - An empty BALAMT, DTSTART or DTEND is no value: the field is left as it
//     was. An empty TRNAMT or DTPOSTED raises EConvertError.
//   - The error names the refused text as written, its line and its tag:
//     Valor inválido "1.234,56" na linha 18 (TRNAMT), or
//     Data inválida "20110231" na linha 12 (DTPOSTED).
//
// Not thread-safe; one reader per file and thread.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>

#include "support/Regional.h"

namespace conciliacao {

// One statement line. A plain value: it is also used on its own, as the
// carrier of one line, by code that never reads a file.
struct TOFXItem {
  std::string MovType;     // TRNTYPE ("DEBIT", "CREDIT", ...)
  TDateTime MovDate = 0;   // DTPOSTED, whole days; 0 when the file gives none
  double Value = 0;        // TRNAMT with the file's sign: credits > 0, debits < 0
  std::string ID;          // FITID, the bank's id of the transaction
  std::string Document;    // CHECKNUM
  std::string Desc;        // MEMO, or NAME when the transaction has no MEMO
};

// The header fields are plain public members: Process fills them, callers
// read them (and may set them, e.g. to reuse a reader in tests).
class TOFXReader {
 public:
  TOFXReader() = default;
  TOFXReader(const TOFXReader&) = delete;
  TOFXReader& operator=(const TOFXReader&) = delete;

  std::string OFXFile;  // path of the file that Process reads

  std::string BankID;       // BANKID
  std::string AccountID;    // ACCTID
  std::string AccountType;  // ACCTTYPE
  TDateTime DtEnd = 0;      // DTEND, end of the statement period
  TDateTime DtStart = 0;    // DTSTART, start of the statement period
  double InitialBalance = 0;  // FinalBalance minus the sum of the amounts read
  double FinalBalance = 0;    // the last BALAMT of the file

  // Reads OFXFile. Empties the transaction list first; header members that
  // the file does not set keep their earlier values.
  //
  // Returns false when no regular file named OFXFile exists (nothing else
  // changes, InitialBalance included) and when the file holds no <OFX> tag
  // (the list stays empty and InitialBalance becomes FinalBalance). Returns
  // true when an <OFX> tag was found, with or without transactions.
  //
  // Throws EConvertError for a date or amount that cannot be converted (see
  // Conversions above) and for a transaction cut off by the end of the file
  // (its message names the line of the <STMTTRN> tag); items and fields read
  // before the error stay.
  // Throws std::runtime_error when the file exists but cannot be read.
  [[nodiscard]] bool Process();

  // Reads a statement from the bytes of a file already in memory, exactly as
  // Process reads the file (same results, same errors).
  [[nodiscard]] bool ProcessText(std::string_view bytes);

  // Reads OFXFile as Process does, for a caller that only passes the
  // transactions on: they are not kept, so a statement of any size costs
  // its file's bytes and one item. `header` is called once the header
  // members hold what Process would leave in them, then `each` with every
  // transaction in file order (the item is lent for that call only).
  // Returns and throws as Process; when Process would return false or throw,
  // neither function is called. Count() is 0 afterwards.
  using ItemVisitor = std::function<void(const TOFXItem&)>;
  [[nodiscard]] bool ProcessEach(const std::function<void()>& header, const ItemVisitor& each);
  // The same for the bytes of a file already in memory, as ProcessText.
  [[nodiscard]] bool ProcessTextEach(std::string_view bytes, const std::function<void()>& header,
                                     const ItemVisitor& each);

  // Number of transactions read by the last Process.
  int Count() const { return static_cast<int>(FListItems.size()); }

  // The transaction at a 0-based index, lent by the reader: valid until the
  // next Process or the reader's destruction. Throws EListError
  // "List index out of bounds (i)" outside 0 .. Count() - 1.
  TOFXItem& Get(int iIndex);
  const TOFXItem& Get(int iIndex) const;

 private:
  // A deque never moves its elements, so items lent by Get during a long
  // read stay valid and growing the list never copies it.
  std::deque<TOFXItem> FListItems;
};

}  // namespace conciliacao
