// Which ledger entry is a statement line's: for every line not reconciled,
// the entry without a bank id of the line's direction whose amount matches
// the line's (by the same sign rule as the line colours, exactly), dated
// within a few days of it. Each entry is suggested for one line at most,
// best match first across the whole statement, so two lines of 12,90 and
// one entry of 12,90 give one suggestion, not two. A line without an entry
// of its amount may get a group: two to four entries of its direction within
// the window whose amounts add up to it exactly (a bounded search; a line
// where the bound was hit gets a suggestion without entries saying so).
#pragma once

#include <string>
#include <vector>

#include "data/dataset/TClientDataSet.h"
#include "statement/OFXReader.h"

namespace conciliacao {

struct TOpcoesSugestao {
  int JanelaDias = 3;  // days either side of the line's date
  long PassosGrupo = 200000;  // steps the group search may take for one line
};

struct TSugestao {
  int Linha = -1;                 // 0-based, in the file's order
  std::vector<int> Lancamentos;   // "Numero_do_Lancamento"; empty: the group search hit its bound
  std::string Confianca;          // "alta", "média", "baixa"
  std::string Motivo;             // "mesmo valor, 2 dias depois, documento igual"
};

// One-to-one suggestions, in line order. `lancamentos` holds the entries of the
// statement's account and period (its cursor is not moved).
std::vector<TSugestao> SugereUmParaUm(const TOFXReader& reader, const TClientDataSet& lancamentos,
                                      const TOpcoesSugestao& opcoes = {});

// The entries suggested for one line (`linha` 0-based, in the file's order),
// worked out over the whole ledger as SugereUmParaUm does, so an entry
// another line matches better is not offered here. Empty when the line gets
// none (reconciled, informative, no match, or outside the statement).
std::vector<int> SugeridosDaLinha(const TOFXReader& reader, const TClientDataSet& lancamentos, int linha);

}  // namespace conciliacao
