// Reading of account statements in the FEBRABAN CNAB 240 layout (service 04
// "Conciliação Bancária", form 40 "Extrato de Conta Corrente", detail
// segment E) into the reader's header and lines.
//
// The file: records of 240 characters, one per line (CR LF or LF),
// Windows-1252 text, positions counted from 1; amounts with 2 implied
// decimals, dates DDMMAAAA. It is recognised by its content, whatever its
// name: a first record of 240 characters of type 0 (the file header).
//
// What is read:
//   - BankID: the bank code (1-3). AccountID: the account (59-70) without
//     leading zeros, "-" and its check digit (71): "000000012345" and "6"
//     give "12345-6"; Itaú (341) leaves 71 blank and writes the digit at
//     72. AccountType: "CHECKING".
//   - DtStart and InitialBalance: the lot header's balance date and balance
//     (143-169, D negative); DtEnd and FinalBalance: the lot trailer's.
//   - Each segment E: MovDate the posting date (143-150), Value the amount
//     (151-168) negative when 169 is D, MovType "CREDIT" or "DEBIT", Desc
//     the history text (177-201) and Document the document number
//     (202-240), without blanks around them.
//   - ID: AAAAMMDD-LLLL-NNNNN, the posting date, the lot number (4-7) and
//     the record number in the lot (9-13): "20240305-0001-00003". Reading
//     the same file again gives the same ids; within a file they are unique
//     (a record number repeated in a lot by the bank's mistake gets #2 as
//     repeated FITIDs do). Reconciliation keeps this id on the entries.
//   - Several lots of the same account merge in file order; lots of other
//     accounts are other statements (TOFXReader::Contas, Conta).
//
// Refused, Process returning false with TOFXReader::Recusa:
//   - a collection return file (service 01, or segments T/U):
//     "Arquivo de retorno de cobrança: não é um extrato";
//   - a lot of any other service or form.
// Errors (EConvertError), nothing read:
//   - a record that is not 240 characters long, a record type out of place,
//     a segment other than E, a date or an amount that does not convert:
//     the message names the line;
//   - a lot whose trailer counts other records than it has, a lot or a file
//     without its trailer: the message names the lot.
// Warnings (TOFXReader::Avisos): a lot trailer's sum of debits or credits
// that differs from the lines read; an opening balance plus the lines (the
// bank's balance lines, LinhaDeSaldo, left out) that does not give the
// closing balance.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "statement/OFXReader.h"

namespace conciliacao::cnab240 {

// True when the bytes begin with a CNAB 240 file header.
bool PareceCnab240(std::string_view bytes);

// Reads the statement: into `items` (Process), or through `header` and
// `each` (ProcessEach), with the same results and errors as TOFXReader.
// `originais` receives, with `items`, the ids as written of the lines whose
// id was made distinct.
bool Le(std::string_view bytes, TOFXReader& reader, std::deque<TOFXItem>* items,
        std::vector<std::pair<int, std::string>>* originais, const std::function<void()>* header,
        const TOFXReader::ItemVisitor* each);

}  // namespace conciliacao::cnab240
