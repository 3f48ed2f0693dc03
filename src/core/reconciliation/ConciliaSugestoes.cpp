/*
 * Turns one-to-one suggestions into a list for review, then reconciles the chosen ones in a batch.
 * RevisaSugestoes asks SugereUmParaUm for suggestions and looks up each suggested entry's date,
 * amount and text in the ledger by its number. It then marks which suggestions cannot be
 * reconciled and which start ticked. ConciliaSugestoes runs each chosen suggestion through a
 * TConferencia pass, with FiltroDirecao narrowing the ledger to the line's direction and
 * RespostasDoLote answering the pass's questions. Both functions count statement ids first, so a
 * line sharing its FITID with another line is held back.
 */
#include "reconciliation/ConciliaSugestoes.h"

#include <algorithm>
#include <map>
#include <set>

#include "log/uClassesUtil.h"

namespace conciliacao {

namespace {

constexpr const char* kNumero = "Numero_do_Lancamento";

// How many statement lines carry each id: two lines with the same ID both get 2, and both are then
// held back.
std::map<std::string, int> ContaIds(const TOFXReader& reader) {
  std::map<std::string, int> n;
  for (int i = 0; i < reader.Count(); ++i) ++n[reader.Get(i).ID];
  return n;
}

// Empty when the field is missing or the value is null, so the caller can join texts without
// further checks.
std::string Texto(const TClientDataSet& ds, int linha, const TField* campo) {
  if (!campo) return {};
  const Variant v = ds.ValueAt(linha, campo->Index());
  return v.IsNull() ? std::string() : v.AsString();
}

// The operator confirmed the whole batch in the review: yes to the pass,
// no to reconciling entries whose total is not the line's.
class RespostasDoLote : public IRespondeMensagens {
 public:
  int Responde(const TPedidoMensagem& p) override {
    // Says no only to the amounts question and remembers that it came up, so the caller can tell a
    // pass stopped there from one that ran; every other question gets yes.
    if (p.Texto == kPerguntaValorDiferente) {
      valor_diferente_ = true;
      return mrNo;
    }
    return mrYes;
  }
  bool ValorDiferente() const { return valor_diferente_; }

 private:
  bool valor_diferente_ = false;
};

// The ledger shows the entries of one direction while a suggestion is
// reconciled, and everything again, unticked, however that ends.
class FiltroDirecao {
 public:
  FiltroDirecao(TClientDataSet& ds, TConferencia& conferencia, double valor_linha)
      : ds_(ds), conferencia_(conferencia), filtro_(ds.Filter()), filtrado_(ds.Filtered()) {
    // No date window is added, so a suggested entry is found whatever its date in the loaded
    // ledger; a line above zero shows kind E, otherwise S.
    ds_.SetFilter(std::string("Tipo_Movimento='") + (valor_linha > 0 ? "E" : "S") + "'");
    ds_.SetFiltered(true);
    // Unticks every row of the new view, so ticks left from earlier do not join this suggestion's
    // total or pass.
    conferencia_.MarcaSelecao(false);
  }
  // Cancels any edit in hand and clears the ticks, swallowing errors from that so the filter is
  // still put back; then the caller's filter text and filtered state return.
  ~FiltroDirecao() {
    try {
      if (ds_.State() != TDataSetState::dsBrowse) ds_.Cancel();
      conferencia_.MarcaSelecao(false);
    } catch (...) {
    }
    ds_.SetFiltered(false);
    ds_.SetFilter(filtro_);
    ds_.SetFiltered(filtrado_);
  }

 private:
  TClientDataSet& ds_;
  TConferencia& conferencia_;
  std::string filtro_;
  bool filtrado_;
};

}  // namespace

// True as soon as any line was refused before its pass, or its pass had entries refused by the
// server or ignored.
bool TResultadoSugestoes::Falhas() const {
  for (const TResultadoSugestao& r : Linhas)
    if (!r.Recusa.empty() || !r.Passe.Recusados.empty() || !r.Passe.Ignorados.empty()) return true;
  return false;
}

std::vector<TRevisaoSugestao> RevisaSugestoes(const TOFXReader& reader, const TClientDataSet& lancamentos,
                                              const TOpcoesSugestao& opcoes) {
  std::vector<TRevisaoSugestao> revisao;
  const std::vector<TSugestao> sugestoes = SugereUmParaUm(reader, lancamentos, opcoes);
  if (sugestoes.empty()) return revisao;
  const std::map<std::string, int> ids = ContaIds(reader);

  // Where each entry is in the ledger, by its number.
  std::map<int, int> linha_do_numero;
  const TField* numero = lancamentos.FindField(kNumero);
  const TField* data = lancamentos.FindField("Data");
  const TField* valor = lancamentos.FindField("Valor");
  const TField* historico = lancamentos.FindField("Descricao_do_Historico");
  const TField* descricao = lancamentos.FindField("Descricao_do_Lancamento");
  std::set<int> procurados;
  for (const TSugestao& s : sugestoes) procurados.insert(s.Lancamentos.begin(), s.Lancamentos.end());
  if (numero)
    for (int i = 0; i < lancamentos.RecordCount(); ++i) {
      const Variant n = lancamentos.ValueAt(i, numero->Index());
      // Only numbers that some suggestion names are indexed; if two rows share a number, emplace
      // keeps the first.
      if (!n.IsNull() && procurados.count(static_cast<int>(n.AsInteger())))
        linha_do_numero.emplace(static_cast<int>(n.AsInteger()), i);
    }

  for (const TSugestao& s : sugestoes) {
    const TOFXItem& item = reader.Get(s.Linha);
    TRevisaoSugestao r;
    r.Sugestao = s;
    r.IdLinha = item.ID;
    r.DataLinha = item.MovDate;
    r.ValorLinha = item.Value;
    r.DescricaoLinha = item.Desc;
    for (int n : s.Lancamentos) {
      TLancamentoSugerido l;
      l.Numero = n;
      const auto onde = linha_do_numero.find(n);
      if (onde != linha_do_numero.end()) {
        const int i = onde->second;
        const Variant d = data ? lancamentos.ValueAt(i, data->Index()) : Variant();
        const Variant v = valor ? lancamentos.ValueAt(i, valor->Index()) : Variant();
        l.Data = d.IsNull() ? 0 : d.AsDateTime();
        l.Valor = v.IsNull() ? 0 : v.AsFloat();
        const std::string h = Texto(lancamentos, i, historico), t = Texto(lancamentos, i, descricao);
        // Joins both texts with " - " when both are present, else keeps whichever is not empty:
        // "PAG" and "Luz" give "PAG - Luz".
        l.Descricao = h.empty() ? t : t.empty() ? h : h + " - " + t;
      }
      r.Lancamentos.push_back(l);
    }
    if (s.Lancamentos.empty())
      r.Impedimento = s.Motivo;
    else if (ids.at(item.ID) > 1)
      r.Impedimento = kImpedimentoFitid;
    // An empty suggestion shows its Motivo before a shared FITID is checked; a suggestion starts
    // ticked only with no impediment and Confianca exactly "alta".
    r.Marcada = r.Impedimento.empty() && s.Confianca == "alta";
    revisao.push_back(std::move(r));
  }
  return revisao;
}

TResultadoSugestoes ConciliaSugestoes(const TOFXReader& reader, TClientDataSet& lancamentos,
                                      TCOR_MOVCONTController& controlador,
                                      const std::vector<TSugestao>& escolhidas,
                                      const TProgresso& progresso) {
  TResultadoSugestoes resultado;
  const std::map<std::string, int> ids = ContaIds(reader);
  const int total = static_cast<int>(escolhidas.size());
  if (progresso) progresso(0, total);
  int feitas = 0;
  for (const TSugestao& s : escolhidas) {
    TResultadoSugestao r;
    r.Linha = s.Linha;
    // The checks run in this order, so each line gets the first reason that applies; ids.at cannot
    // miss here because Linha was checked against Count first.
    if (s.Linha < 0 || s.Linha >= reader.Count()) {
      r.Recusa = "linha fora do extrato";
    } else if (s.Lancamentos.empty()) {
      r.Recusa = "sugestão sem lançamentos";
    } else if (ids.at(reader.Get(s.Linha).ID) > 1) {
      r.Recusa = kImpedimentoFitid;
    } else {
      const TOFXItem& item = reader.Get(s.Linha);
      TConferencia conferencia(lancamentos, controlador);
      conferencia.SetValor(ToCurrency(item.Value));
      conferencia.SetItemID(item.ID);
      conferencia.SetData(item.MovDate);
      // Built after conferencia, so it is destroyed first and unticks through conferencia while
      // that still exists.
      FiltroDirecao filtro(lancamentos, conferencia, item.Value);
      const int achados = conferencia.MarcaLancamentos(s.Lancamentos);
      // Three entries suggested but two found refuses the line before any pass; the filter's
      // destructor then clears the two ticks.
      if (achados != static_cast<int>(s.Lancamentos.size())) {
        r.Recusa = "lançamento sugerido não está mais entre os lançamentos da conta e do período";
      } else {
        RespostasDoLote respostas;
        r.Passe = conferencia.Conciliar(respostas);
        // Conciliar returned an empty result without a pass, so nothing was stored for this line.
        if (respostas.ValorDiferente())
          r.Recusa = "a soma dos lançamentos não é mais o valor da linha";
      }
    }
    if (!r.Recusa.empty())
      LogAtencao("Linha " + std::to_string(s.Linha + 1) + " não conciliada: " + r.Recusa);
    // A line counts once as soon as any entry was stored, even if others were refused: 2 of 3
    // stored adds 1 line and 2 entries.
    if (!r.Passe.Alterados.empty()) {
      ++resultado.LinhasConciliadas;
      resultado.LancamentosConciliados += static_cast<int>(r.Passe.Alterados.size());
    }
    resultado.Linhas.push_back(std::move(r));
    // Progress moves after every suggestion, refused or not, so it always reaches total.
    if (progresso) progresso(++feitas, total);
  }
  const std::string resumo = "Sugestões conciliadas: " + std::to_string(resultado.LinhasConciliadas) +
                             " de " + std::to_string(total) + " linha(s), " +
                             std::to_string(resultado.LancamentosConciliados) + " lançamento(s)";
  // The summary goes out as a warning when any line or entry failed, otherwise as success.
  if (resultado.Falhas())
    LogAtencao(resumo);
  else
    LogOk(resumo);
  return resultado;
}

}  // namespace conciliacao
