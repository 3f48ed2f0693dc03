#include "reconciliation/ConfereLancamentos.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "data/proxy/DBXConnection.h"
#include "log/uClassesUtil.h"
#include "support/Text.h"

namespace conciliacao {

namespace {

constexpr const char* kSelecao = "Selecao";
constexpr const char* kNumero = "Numero_do_Lancamento";
constexpr const char* kCodigo = "Codigo_Transacao_Banco";
constexpr const char* kChequeData = "Data_Cheque_Descontado";

std::string Aspas(const std::string& texto) {
  std::string r = "'";
  for (char c : texto) {
    if (c == '\'') r += '\'';
    r += c;
  }
  return r + "'";
}

Currency Magnitude(Currency c) { return c < 0 ? -c : c; }

// Controls held back for a pass over every row, and let go whatever happens.
class ControlesSuspensos {
 public:
  explicit ControlesSuspensos(TClientDataSet& ds) : ds_(ds) { ds_.DisableControls(); }
  ~ControlesSuspensos() { ds_.EnableControls(); }

 private:
  TClientDataSet& ds_;
};

int LimitaDias(int dias) { return std::clamp(dias, 0, kDiasConferenciaMaximo); }

// The entries of the loaded ledger that carry line `id`, whatever the view
// shows: the line's group may hold entries outside the dialog's days.
std::vector<std::string> LancamentosDaLinha(TClientDataSet& ds, const std::string& id) {
  struct FiltroDeVolta {
    TClientDataSet& ds;
    const bool filtrado = ds.Filtered();
    ~FiltroDeVolta() {
      if (filtrado) ds.SetFiltered(true);
    }
  } volta{ds};
  if (volta.filtrado) ds.SetFiltered(false);
  const int codigo = ds.FieldByName(kCodigo).Index();
  const int numero = ds.FieldByName(kNumero).Index();
  std::vector<std::string> numeros;
  for (int i = 0; i < ds.RecordCount(); ++i) {
    const Variant v = ds.ValueAt(i, codigo);
    // As the server keeps the number (text), not as read here (a number):
    // "0041" stays "0041".
    if (!v.IsNull() && v.AsString() == id) numeros.push_back(ds.ValueAt(i, numero).AsString());
  }
  return numeros;
}

}  // namespace

std::string FiltroConferencia(double valor_linha, TDateTime data_linha, int dias) {
  const std::string tipo = "Tipo_Movimento=" + Aspas(valor_linha > 0 ? "E" : "S");
  if (dias <= 0) return tipo + " and Data = " + Aspas(DateToStr(data_linha));
  return tipo + " and Data >= " + Aspas(DateToStr(data_linha - dias)) + " and Data <= " +
         Aspas(DateToStr(data_linha + dias));
}

TFiltroConferencia::TFiltroConferencia(TClientDataSet& lancamentos, double valor_linha,
                                       TDateTime data_linha, int dias)
    : lancamentos_(lancamentos), valor_linha_(valor_linha), data_linha_(data_linha),
      dias_(LimitaDias(dias)) {
  lancamentos_.SetFilter(FiltroConferencia(valor_linha_, data_linha_, dias_));
  lancamentos_.SetFiltered(true);
}

void TFiltroConferencia::SetDias(int dias) {
  dias_ = LimitaDias(dias);
  lancamentos_.SetFilter(FiltroConferencia(valor_linha_, data_linha_, dias_));
}

bool TFiltroConferencia::AlargaAteTerLancamentos() {
  if (!lancamentos_.IsEmpty()) return true;
  const int lembrados = dias_;
  for (int d = dias_ + 1; d <= kDiasConferenciaMaximo; ++d) {
    SetDias(d);
    if (!lancamentos_.IsEmpty()) return true;
  }
  SetDias(lembrados);
  return false;
}

TFiltroConferencia::~TFiltroConferencia() {
  if (lancamentos_.State() != TDataSetState::dsBrowse && lancamentos_.Active()) {
    try {
      lancamentos_.Post();
    } catch (...) {
      lancamentos_.Cancel();
    }
  }
  lancamentos_.SetFiltered(false);
}

int LeDiasConferencia(const TIniFile& ini) {
  const auto dias = TryStrToInt(Trim(ini.ReadString(kSecaoConferencia, "dias", "0")));
  if (!dias || *dias < 0) return 0;
  return static_cast<int>(std::min<int64_t>(*dias, kDiasConferenciaMaximo));
}

void GuardaDiasConferencia(TIniFile& ini, int dias) {
  const std::string texto = std::to_string(LimitaDias(dias));
  if (ini.ReadString(kSecaoConferencia, "dias", "") == texto) return;
  ini.WriteString(kSecaoConferencia, "dias", texto);
}

TConferencia::TConferencia(TClientDataSet& lancamentos, TCOR_MOVCONTController& controlador)
    : lancamentos_(lancamentos), controlador_(controlador) {}

TCorSelecao TConferencia::CorSelecao() const {
  if (FValorSelecao == 0) return TCorSelecao::Nenhuma;
  return Magnitude(FValorSelecao) == FValor ? TCorSelecao::Igual : TCorSelecao::Diferente;
}

bool TConferencia::ValorDaLinha(double valor_lancamento) const {
  return Magnitude(ToCurrency(valor_lancamento)) == FValor;
}

void TConferencia::RecontaSelecao() {
  TClientDataSet& ds = lancamentos_;
  FValorSelecao = 0;
  FHaSelecao = false;
  if (!ds.Active()) return;
  const TField& selecao = ds.FieldByName(kSelecao);
  const TField& valor = ds.FieldByName("Valor");
  // The row being edited counts with the values in hand (a tick just given
  // is not posted yet); the others as stored.
  const int em_edicao = ds.State() != TDataSetState::dsBrowse ? ds.RecNo() - 1 : -1;
  const int linhas = ds.RecordCount();
  for (int i = 0; i < linhas; ++i) {
    const Variant marcado = i == em_edicao ? selecao.Value() : ds.ValueAt(i, selecao.Index());
    if (marcado.IsNull() || !marcado.AsBoolean()) continue;
    const Variant v = i == em_edicao ? valor.Value() : ds.ValueAt(i, valor.Index());
    const double quantia = v.IsNull() ? 0.0 : v.AsFloat();
    // The running total in ten-thousandths, each step rounded to the
    // nearest (ties to even), as the currency arithmetic does.
    FValorSelecao = static_cast<Currency>(
        std::nearbyint(quantia * 10000.0 + static_cast<double>(FValorSelecao)));
    FHaSelecao = true;
  }
}

template <typename Escolhe>
int TConferencia::Marca(bool marcar, Escolhe escolhe) {
  TClientDataSet& ds = lancamentos_;
  int marcadas = 0;
  if (ds.Active()) {
    ControlesSuspensos suspensos(ds);
    const TClientDataSet::TBookmark onde = ds.IsEmpty() ? 0 : ds.GetBookmark();
    for (ds.First(); !ds.Eof(); ds.Next()) {
      if (!escolhe()) continue;
      ds.Edit();
      ds.FieldByName(kSelecao).SetValue(Variant(marcar));
      ds.Post();
      ++marcadas;
    }
    if (onde && ds.BookmarkValid(onde)) ds.GotoBookmark(onde);
  }
  RecontaSelecao();
  return marcadas;
}

void TConferencia::MarcaSelecao(bool marcar) {
  Marca(marcar, [] { return true; });
}

int TConferencia::MarcaLancamentos(const std::vector<int>& numeros) {
  if (numeros.empty()) {
    RecontaSelecao();
    return 0;
  }
  return Marca(true, [&] {
    const int n = static_cast<int>(lancamentos_.FieldByName(kNumero).AsInteger());
    return std::find(numeros.begin(), numeros.end(), n) != numeros.end();
  });
}

std::vector<int> TConferencia::Marcados() {
  TClientDataSet& ds = lancamentos_;
  std::vector<int> numeros;
  if (!ds.Active()) return numeros;
  if (ds.State() != TDataSetState::dsBrowse) ds.Post();
  const int selecao = ds.FieldByName(kSelecao).Index();
  const int numero = ds.FieldByName(kNumero).Index();
  for (int i = 0; i < ds.RecordCount(); ++i) {
    const Variant v = ds.ValueAt(i, selecao);
    if (!v.IsNull() && v.AsBoolean()) numeros.push_back(static_cast<int>(ds.ValueAt(i, numero).AsInteger()));
  }
  return numeros;
}

void TConferencia::TrocaDias(TFiltroConferencia& filtro, int dias) {
  const std::vector<int> marcados = Marcados();
  // Unticked while the old list is in view: rows that leave it keep no tick.
  if (!marcados.empty()) Marca(false, [] { return true; });
  filtro.SetDias(dias);
  MarcaLancamentos(marcados);
}

bool TConferencia::RegraCheque() const {
  const std::string operacao = lancamentos_.FieldByName("Tipo_de_Operacao").AsString();
  if (operacao == "05") return true;
  if (operacao != "08") return false;
  const std::string tipo = lancamentos_.FieldByName("Tipo_do_Lancamento").AsString();
  return tipo == "M" || tipo == "N";
}

template <typename Altera>
TResultadoPasse TConferencia::Passe(bool conciliar, Altera altera) {
  TClientDataSet& ds = lancamentos_;
  TResultadoPasse r;
  r.Confirmado = true;
  if (ds.State() != TDataSetState::dsBrowse) ds.Post();
  try {
    ControlesSuspensos suspensos(ds);
    // What the line has as the operator saw it, growing with each entry this
    // pass stores: the server refuses the reconcile when another workstation
    // gave the line an entry meanwhile.
    std::optional<std::vector<std::string>> da_linha;
    if (conciliar && !FItemID.empty()) da_linha = LancamentosDaLinha(ds, FItemID);
    for (ds.First(); !ds.Eof(); ds.Next()) {
      if (!ds.FieldByName(kSelecao).AsBoolean()) continue;
      const int numero = static_cast<int>(ds.FieldByName(kNumero).AsInteger());
      const std::string codigo = ds.FieldByName(kCodigo).AsString();
      const bool tem_codigo = !codigo.empty();
      if (tem_codigo == conciliar) {
        r.Ignorados.push_back(numero);
        // Without it the operator only hears that nothing changed, and must
        // hunt for the line that already took the entry.
        if (conciliar)
          LogAtencao("Lançamento " + std::to_string(numero) + " já está conciliado com " + codigo);
        continue;
      }
      // What the operator saw: the server writes only while the entry still
      // holds it, and writes nothing but the columns this pass changes, so a
      // stale screen cannot undo another workstation's work.
      TCondicaoEscrita condicao;
      condicao.Operacao = conciliar ? "conciliar" : "desfazer";
      condicao.Esperado = {{kCodigo, Variant(codigo)}, {"Valor", ds.FieldByName("Valor").Value()}};
      condicao.Campos = {kCodigo};
      if (RegraCheque()) condicao.Campos.push_back(kChequeData);
      condicao.Linha = conciliar ? FItemID : codigo;
      condicao.Arquivo = controlador_.ArquivoExtrato;
      condicao.LancamentosDaLinha = da_linha;
      ds.Edit();
      try {
        altera();
        if (controlador_.Atualizar(condicao)) {
          ds.Post();
          r.Alterados.push_back(numero);
          if (da_linha) da_linha->push_back(ds.FieldByName(kNumero).AsString());
          LogSimples("Registro " + std::to_string(numero) + " atualizado");
        } else {
          // The server kept the entry as it was: so does the screen, or the
          // line would show as reconciled with nothing stored.
          ds.Cancel();
          r.Recusados.push_back(numero);
          LogErro("Registro " + std::to_string(numero) + " não foi atualizado");
        }
      } catch (const EEscritaRecusada& recusa) {
        // Another workstation or program changed the entry: it stays as the
        // server has it, and the pass goes on with the others.
        ds.Cancel();
        r.Recusados.push_back(numero);
        r.Desatualizados.push_back(recusa.what());
        LogErro("Registro " + std::to_string(numero) + " não foi atualizado");
        LogErro(recusa.what());
      } catch (...) {
        if (ds.State() != TDataSetState::dsBrowse) ds.Cancel();
        throw;
      }
    }
  } catch (...) {
    if (r.Alterados.empty()) LogSimples("Nenhum registro foi alterado");
    throw;
  }
  if (r.Alterados.empty()) LogSimples("Nenhum registro foi alterado");
  return r;
}

TResultadoPasse TConferencia::Conciliar(IRespondeMensagens& operador) {
  if (!ConfirmaGeral(operador, kPerguntaConciliar)) return {};
  RecontaSelecao();
  // Enter, Enter must not reconcile entries that do not add up to the line:
  // going on anyway takes a deliberate "Sim".
  if (Magnitude(FValorSelecao) != FValor &&
      !ConfirmaPadraoNao(operador, kPerguntaValorDiferente))
    return {};
  return Passe(true, [this] {
    lancamentos_.FieldByName(kCodigo).SetValue(Variant(FItemID));
    if (RegraCheque()) lancamentos_.FieldByName(kChequeData).SetValue(Variant::FromDate(FData));
  });
}

TResultadoPasse TConferencia::Desfazer(IRespondeMensagens& operador) {
  if (!ConfirmaGeral(operador, kPerguntaDesfazer)) return {};
  return Passe(false, [this] {
    lancamentos_.FieldByName(kCodigo).SetValue(Variant(std::string()));
    if (RegraCheque()) lancamentos_.FieldByName(kChequeData).Clear();
  });
}

}  // namespace conciliacao
