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
//   - Header tags (BANKID, ACCTID, ACCTTYPE, DTSTART, DTEND) may stand
//     before or after the transactions; a later tag wins.
//   - The closing balance is the BALAMT of LEDGERBAL; the available balance
//     (AVAILBAL, which counts limits and blocked funds) is kept apart in
//     AvailableBalance and never taken as the closing balance. A BALAMT
//     outside both aggregates counts as the ledger balance. A balance dated
//     all zeros (<DTASOF>00000000, some banks' placeholder) is no balance.
//   - Several statements in one file (several STMTRS or CCSTMTRS blocks)
//     are read apart: Contas lists them, and only the statement of the
//     account named in Conta (the first when Conta is empty) is read into
//     the header and the list. Statements of the same bank and account
//     merge, in file order.
//   - A transaction is the block from a <STMTTRN> tag up to its end tag, the
//     next <STMTTRN> or the end of the transaction list. Its fields are read
//     by tag from anywhere in the block; the first occurrence of a tag sets
//     its field. Desc is the MEMO, or the NAME when there is no MEMO.
//   - A value runs up to the next tag: a value on the line after its tag
//     (<ACCTID> and the number below it) is read, and the lines of a value
//     continued over several lines (a MEMO) are joined with one blank.
//   - A FITID that an earlier, different transaction of the statement
//     already has (banks repeat them: instalments of one purchase) becomes
//     FITID#2, FITID#3, ... in file order, so that every line has its own
//     id and reading the file again gives the same ids (a FITID too long
//     for the 20 characters the window keeps of an id gives way to the
//     suffix: its first 18 characters + "#2"). A transaction that
//     repeats an earlier one in every field keeps its id.
//     FitidArquivo(i) gives the FITID as written.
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
//     EConvertError. The ISO 8601 form (2026-02-01, 2026-02-01T00:00:00Z,
//     ...T10:30:00.5-03:00, ...+0000) gives the day written too, whatever
//     its zone; a malformed time or zone after it raises EConvertError.
//   - Amounts (BALAMT, TRNAMT): "." or "," alone is the decimal separator,
//     a leading sign is allowed. With both, the Brazilian form whose comma
//     comes last and whose dots mark thousands (2.500,00, 1.234.567,89)
//     reads as written; any other mix (1,234.56, 1.23,45) and an amount
//     beyond what a Currency holds (1e19) raise EConvertError.
//   - Balances are worked out in whole cents. The opening balance leaves out
//     the bank's balance lines (LinhaDeSaldo): they carry a balance, not a
//     movement.
//   - An empty BALAMT, DTSTART or DTEND is no value: the field is left as it
//     was. An empty DTPOSTED raises EConvertError. A TRNAMT without any
//     digit (blank, or "   .  ") makes an information line of amount 0 and
//     a warning (Avisos); an empty TRNAMT tag raises EConvertError.
//   - The error names the refused text as written, its line and its tag:
//     Valor inválido "1.234,56" na linha 18 (TRNAMT), or
//     Data inválida "20110231" na linha 12 (DTPOSTED).
//
// CNAB 240 statements (FEBRABAN, service 04 "Conciliação Bancária", form 40,
// segment E) are recognised by their content and read into the same header
// and lines: see ExtratoCnab240.h for the fields and the form of their ids.
//
// Not thread-safe; one reader per file and thread.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// True when a line's text is a bank's balance line, written as a
// transaction by some banks (Itaú: "SALDO ANTERIOR", "SALDO TOTAL
// DISPONÍVEL DIA", "SALDO FINAL", with the balance as its amount). The
// whole text must be one of SALDO ANTERIOR, SALDO DO DIA, SALDO DIA, SALDO
// TOTAL DISPONIVEL DIA, SALDO FINAL or SALDO INICIAL, maybe followed by a
// date (31/01, 31/01/26, 31/01/2026, also with "." or "-", maybe after
// "EM"); accents, case and repeated blanks do not count. A text that only
// holds such words ("TED SALDO ANTERIOR", "RESGATE SALDO APLIC", "SALDO
// ANTERIOR CORRIGIDO") is a movement.
bool LinhaDeSaldo(std::string_view desc);

// A line of amount zero (an amount left blank, a balance line of zero) or
// a balance line of any amount tells something and moves nothing: it is
// shown as information, never reconciled nor booked, and stays out of the
// sums, the balance check, the suggestions and the month's proof.
inline bool LinhaInformativa(double value, std::string_view desc) { return value == 0 || LinhaDeSaldo(desc); }
inline bool LinhaInformativa(const TOFXItem& item) { return LinhaInformativa(item.Value, item.Desc); }

// One account's statement in a file.
struct TContaExtrato {
  std::string BankID;
  std::string AccountID;
  std::string AccountType;
  int Linhas = 0;  // its transactions
};

// Something the reader noticed in a file it read: told to the operator,
// never changes what was read. Linhas are 0-based positions in the list.
struct TAvisoLeitura {
  enum class TTipo { ValorEmBranco, SomaDoLote, Saldo };
  TTipo Tipo;
  std::vector<int> Linhas;
  std::string Texto;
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
  // The balances, in whole cents. Without a balance in the file (no ledger
  // balance, or a placeholder dated 00000000) HasBalance is false and both
  // are 0: a statement without a balance shows none.
  double InitialBalance = 0;  // OFX: FinalBalance minus the sum of the movements read
  double FinalBalance = 0;    // OFX: the ledger balance (LEDGERBAL)
  bool HasBalance = false;
  std::optional<double> AvailableBalance;  // AVAILBAL, for information only

  // "OFX" or "CNAB 240", once a file was read.
  std::string Formato;
  // Every account's statement in the file, in file order (one for most
  // files); filled by every Process that returns true.
  std::vector<TContaExtrato> Contas;
  // The account to read when the file holds several (an AccountID as
  // Contas gives it); empty: the first. When no statement of the file has
  // it, Process returns true with an empty list and Contas filled.
  std::string Conta;
  // Why a file that was recognised is no statement ("Arquivo de retorno de
  // cobrança: não é um extrato"), when Process returned false for it.
  std::string Recusa;
  // What the reader noticed in the statement read (Process only).
  std::vector<TAvisoLeitura> Avisos;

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
  // `lidos`, when given, sees the file's bytes as they were read, before
  // they are taken apart (to record which file it was).
  [[nodiscard]] bool Process(const std::function<void(std::string_view)>& lidos = nullptr);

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
  // During each call of `each`: the FITID as the file writes it of the
  // item handed on, when its ID had to be made distinct; empty otherwise
  // (FitidArquivo for a reader that keeps no items).
  std::string FitidOriginalEntregue;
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

  // The FITID of the transaction at a 0-based index as the file writes it:
  // its ID, unless the ID had to be made distinct (FITID#2...).
  std::string FitidArquivo(int iIndex) const;

 private:
  // A deque never moves its elements, so items lent by Get during a long
  // read stay valid and growing the list never copies it.
  std::deque<TOFXItem> FListItems;
  // The FITIDs as written of the items whose ID was made distinct, by
  // index, in order.
  std::vector<std::pair<int, std::string>> FFitidsArquivo;
};

}  // namespace conciliacao
