// What a statement file holds that can mislead the reconciliation, told to
// the operator on every load and never changed: banks write the same FITID
// for two transactions (reconciling one would colour the other), lines
// without FITID (balance lines written as transactions), FITIDs that only
// differ after the 20 characters a line's id keeps, and lines dated outside
// the statement's period; and what the reader noticed: amounts left blank,
// CNAB lot sums that differ from the lines, a closing balance that the
// opening balance and the lines do not give; and a bank's balance line
// whose amount is not the balance the lines before it give. Lines of
// information (amount zero, balance lines) are left out of the FITID
// warnings: they are never reconciled.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "statement/OFXReader.h"

namespace conciliacao {

enum class TTipoAviso {
  FitidRepetido, SemFitid, FitidCortado, ForaDoPeriodo, LinhaDeSaldo, ValorEmBranco, SomaDoLote, Saldo
};

struct TAvisoExtrato {
  TTipoAviso Tipo;
  std::vector<int> Linhas;  // 0-based, in the file's order
  // "2 linhas com o mesmo FITID de outra transação: 3 (240305000003), 7 (...)"
  std::string Texto;
};

// How many characters of a FITID a statement line keeps.
inline constexpr size_t kTamanhoIdLinha = 20;

// The warnings of `reader`, one per kind that occurs, in the order above.
//
// A balance line (LinhaDeSaldo) of an amount other than zero, in a
// statement with balances, must carry the running balance where it stands:
// the opening balance plus the movements before it in the file; in a file
// listed newest first (its first line dated after its last), the closing
// balance less the movements before it. One that does not is named with
// both amounts.
std::vector<TAvisoExtrato> AvisosDoExtrato(const TOFXReader& reader);

// The same warnings gathered line by line, for a caller that does not keep
// the lines (the command line's reading, TOFXReader::ProcessEach): it
// costs a few words and the id of each line, not the line.
class TAvisosEmCurso {
 public:
  // `reader` holds the statement's header (period and balances).
  explicit TAvisosEmCurso(const TOFXReader& reader);
  // Each line, in file order, with its FITID as the file writes it.
  void Linha(const TOFXItem& item, std::string_view fitid_arquivo);
  // Once every line was given; `reader` adds what it noticed (Avisos).
  std::vector<TAvisoExtrato> Avisos(const TOFXReader& reader) const;

 private:
  struct Movimento {
    int32_t Linha;
    uint32_t Inicio;          // its id in ids_, up to the next one's
    uint64_t Fitid, Corte, Id;  // hashes: FITID as written, id cut to 20 characters, id
  };
  struct Saldo {
    int Linha;
    int64_t Valor, Adiante, Atras;  // cents: the line's, and the balance counted either way
  };
  TDateTime inicio_, fim_;
  bool tem_saldo_;
  int64_t inicial_, final_;
  int64_t movimentos_ = 0;  // cents, the movements so far
  int linhas_ = 0;
  TDateTime primeira_data_ = 0, ultima_data_ = 0;
  std::vector<Movimento> movimentos_com_id_;
  std::string ids_;
  std::vector<int> sem_id_;
  std::vector<std::pair<int, TDateTime>> fora_;
  std::vector<Saldo> saldos_;
};

// Writes each warning as one "Atenção" line of the log.
void RegistraAvisos(const std::vector<TAvisoExtrato>& avisos);

}  // namespace conciliacao
