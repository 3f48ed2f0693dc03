// What the OFX and the CNAB 240 readers share once a file is scanned: the
// statements found in it (one per STMTRS block or CNAB lot), the choice of
// the account to read among them, the header that the chosen ones give, the
// ids made distinct, and money in whole cents.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "statement/OFXReader.h"

namespace conciliacao::leitura {

// One statement block of a file.
struct TDeclaracao {
  std::optional<std::string> BankID, AccountID, AccountType;
  std::optional<TDateTime> DtStart, DtEnd;
  std::optional<int64_t> SaldoInicial;  // cents; given by the file (CNAB)
  std::optional<int64_t> SaldoFinal;    // cents; the closing (ledger) balance
  std::optional<int64_t> Disponivel;    // cents; the available balance (OFX)
  int64_t Soma = 0;                     // cents; sum of the lines' amounts
  int Linhas = 0;
};

// Groups the statements by bank and account (in order of first appearance),
// fills reader.Contas, and returns for each statement whether it is read:
// those of reader.Conta, or of the first account when Conta is empty. None
// when no account is Conta.
std::vector<char> EscolheDeclaracoes(const std::vector<TDeclaracao>& declaracoes, TOFXReader& reader);

// Sets the reader's header from the chosen statements, in file order: texts
// and DtEnd from the last that gives them, DtStart from the first. OFX
// (`saldo_inicial_dado` false): the closing balance is the last chosen
// one's, the opening balance that less the sum of the lines. CNAB: the
// opening balance is the first chosen one's, the closing the last's.
// Returns the sum of the chosen lines in cents.
int64_t AplicaCabecalho(const std::vector<TDeclaracao>& declaracoes, const std::vector<char>& escolhidas,
                        TOFXReader& reader, bool saldo_inicial_dado);

// Whole cents of an amount (rounded to the nearest, halves away from zero).
int64_t Centavos(double value);
double DeCentavos(int64_t cents);
// "1.234,56", "-0,20": the form amounts take in warnings.
std::string TextoCentavos(int64_t cents);

// Gives each line an id of its own: a line whose id an earlier, different
// transaction already has gets id#2, id#3... Lines are given in file order; the same lines give the same ids.
//
// Ids seldom repeat, so the ids are first noted (Anota, in any order) and
// Prepara finds the few that occur more than once; Aplica then looks only
// at those lines, and a statement of any size costs one hash a line. Without
// Prepara every line is looked at.
class TIdsDistintos {
 public:
  static uint64_t Hash(std::string_view id);
  void Reserva(size_t ids) { anotados_.reserve(ids); }
  void Anota(uint64_t hash_do_id) { anotados_.push_back(hash_do_id); }
  void Prepara();
  // True when the id was changed; `original` then receives it as written.
  bool Aplica(TOFXItem& item, std::string* original = nullptr);

 private:
  std::vector<uint64_t> anotados_;
  bool preparado_ = false;
  std::unordered_set<uint64_t> repetidos_;  // hashes of the ids noted more than once
  // The transactions (as hashes) of each repeated id, in file order.
  std::unordered_map<std::string, std::vector<uint64_t>> transacoes_;
};

// "1 linha ...: 3, 7, ..." as the statement's other warnings are written:
// positions from 1, at most three of them.
std::string TextoDeLinhas(const std::vector<int>& linhas, const std::string& o_que);

}  // namespace conciliacao::leitura
