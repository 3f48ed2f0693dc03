// Which ledger entry is a statement line's: for every line not reconciled,
// the entry without a bank id of the line's direction whose amount matches
// the line's (by the same sign rule as the line colours, exactly), dated
// within a few days of it. Each entry is suggested for one line at most,
// best match first across the whole statement, so two lines of 12,90 and
// one entry of 12,90 give one suggestion, not two.
#pragma once

#include <string>
#include <vector>

#include "data/dataset/TClientDataSet.h"
#include "statement/OFXReader.h"

namespace conciliacao {

struct TOpcoesSugestao {
  int JanelaDias = 3;  // days either side of the line's date
};

struct TSugestao {
  int Linha = -1;                 // 0-based, in the file's order
  std::vector<int> Lancamentos;   // "Numero_do_Lancamento"
  std::string Confianca;          // "alta", "média", "baixa"
  std::string Motivo;             // "mesmo valor, 2 dias depois, documento igual"
};

// One-to-one suggestions, in line order. `ledger` holds the entries of the
// statement's account and period (its cursor is not moved).
std::vector<TSugestao> SugereUmParaUm(const TOFXReader& leitor, const TClientDataSet& ledger,
                                      const TOpcoesSugestao& opcoes = {});

}  // namespace conciliacao
