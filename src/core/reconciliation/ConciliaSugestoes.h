// Reconciling suggested matches in a batch, for the review window and the
// command line alike: each chosen suggestion goes through the same pass as
// the reconcile dialog (same updates, same log lines, refused updates put
// back), its line's id written into its entries.
#pragma once

#include <string>
#include <vector>

#include "data/controllers/uBaseController.h"
#include "data/dataset/TClientDataSet.h"
#include "reconciliation/Controladores.h"
#include "reconciliation/ConfereLancamentos.h"
#include "reconciliation/Sugestoes.h"
#include "statement/OFXReader.h"

namespace conciliacao {

// One entry of a suggestion as the review shows it.
struct TLancamentoSugerido {
  int Numero = 0;
  TDateTime Data = 0;
  double Valor = 0;
  std::string Descricao;
};

// A suggestion with what the operator needs to judge it.
struct TRevisaoSugestao {
  TSugestao Sugestao;
  std::string IdLinha;
  TDateTime DataLinha = 0;
  double ValorLinha = 0;
  std::string DescricaoLinha;
  std::vector<TLancamentoSugerido> Lancamentos;
  // Why it cannot be reconciled as it stands (empty when it can): a line
  // whose FITID another line shares, or a search that stopped at its bound.
  std::string Impedimento;
  // Ticked when the review opens: high confidence and nothing in the way.
  bool Marcada = false;
};

// The suggestions of the statement against `lancamentos`, described for review,
// in line order. The ledger's cursor is not moved.
std::vector<TRevisaoSugestao> RevisaSugestoes(const TOFXReader& reader, const TClientDataSet& lancamentos,
                                              const TOpcoesSugestao& opcoes = {});

// Text for the reason a line cannot take its suggestion: its FITID is
// another line's too, so reconciling it would colour both.
inline constexpr const char* kImpedimentoFitid = "FITID repetido em outra linha do extrato";

struct TResultadoSugestao {
  int Linha = -1;
  TResultadoPasse Passe;
  // Why nothing was done for this line (empty when the pass ran).
  std::string Recusa;
};

struct TResultadoSugestoes {
  std::vector<TResultadoSugestao> Linhas;
  int LinhasConciliadas = 0;     // lines with at least one entry stored
  int LancamentosConciliados = 0;
  bool Falhas() const;           // anything refused, ignored or not done
};

// Reconciles each of `escolhidas` with its line: the ledger is filtered to
// the line's direction for the pass and left unfiltered and unticked
// however this ends. A suggestion whose line's FITID another line shares,
// one without entries, or whose entries are no longer all there without a
// bank id is not done (its Recusa says why). The amounts question is
// answered no: a suggestion's entries add up to its line, and one that no
// longer does has changed under the operator. Progress counts suggestions;
// a summary line goes to the log at the end.
TResultadoSugestoes ConciliaSugestoes(const TOFXReader& reader, TClientDataSet& lancamentos,
                                      TCOR_MOVCONTController& controlador,
                                      const std::vector<TSugestao>& escolhidas,
                                      const TProgresso& progresso = nullptr);

}  // namespace conciliacao
