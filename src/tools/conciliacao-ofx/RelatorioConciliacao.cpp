/*
 * Runs the reconciliation tool against a server: it reads an OFX statement, opens a server
 * session, loads the statement account's ledger entries for the period, may change them, and then
 * prints a report as text or JSON. RunOnServer drives the whole run. It checks HOST:PORT, reads
 * the file before any network call, and configures and opens the connection. It then builds the
 * global ServerMethods, loads the support tables and the entries, and hands off to the month's
 * closing, the history, the reconcile or undo passes, the suggestions batch or line generation.
 * SessaoServidor owns the log, connection and controllers for the run and resets the globals it
 * set when it is destroyed. Every failure ends as an exit status, most of them through
 * SaidaDoErro.
 */
#include "RelatorioConciliacao.h"

#include "GeraPelaLinha.h"
#include "StatementJson.h"

#include <array>
#include <iostream>
#include <map>
#include <memory>
#include <optional>

#include "data/controllers/uBaseController.h"
#include "data/proxy/DBXConnection.h"
#include "data/proxy/uBaseProxy.h"
#include "log/LogSinks.h"
#include "data/model/JsonObjectWriter.h"
#include "log/uClassesUtil.h"
#include "reconciliation/AvisosExtrato.h"
#include "reconciliation/CarregaExtrato.h"
#include "reconciliation/ConciliaSugestoes.h"
#include "reconciliation/ConfereLancamentos.h"
#include "reconciliation/Controladores.h"
#include "reconciliation/EstadoConciliacao.h"
#include "reconciliation/Fechamento.h"
#include "report/ProvaPdf.h"
#include "reconciliation/Historico.h"
#include "reconciliation/Sugestoes.h"
#include "statement/OFXReader.h"
#include "support/Errors.h"
#include "support/Regional.h"
#include "support/SecretFile.h"
#include "support/Text.h"
#include "support/uBibliot.h"

namespace conciliacao {

namespace {

// Exit statuses 0 to 2 are set here; the statuses from 3 up come from the header, so the two lists
// must not overlap.
constexpr int kSaidaLido = 0;
constexpr int kSaidaInvalido = 1;
constexpr int kSaidaConversao = 2;

// Writes the bytes as they are, never as a printf format, so a '%' in a description is printed
// literally; it does not flush.
void Print(FILE* f, const std::string& text) { std::fwrite(text.data(), 1, text.size(), f); }

// Amounts use thousand grouping and two decimals, and the section after ';' is the negative
// format, so -1234.5 comes out with a leading minus and two decimals in the regional separators.
std::string Dinheiro(double value) { return FormatFloat(",0.00;-,0.00", value); }

// Cuts the text with Utf8Left and pads it back with PreencheTexto, so a 50-character description
// in a 41-wide column still keeps the next column aligned.
std::string Coluna(const std::string& text, int width) {
  return PreencheTexto(Utf8Left(text, width), width, 'S');
}

// The log's lines go to stderr while the tool runs; the global log and
// proxy point at this session's and are let go whatever happens.
class SessaoServidor {
 public:
  // sink_ is declared before log_, so it is built first and outlives the log that writes to it.
  SessaoServidor() : sink_(std::cerr), log_(std::make_unique<TLog>(sink_)) { Log = log_.get(); }
  ~SessaoServidor() {
    // ServerMethods is built on this connection's DBXConnection, so it must be released before the
    // connection closes.
    ServerMethods.reset();
    connection_.Close();
    // Log is cleared only if it still points at this session's log, so a log installed by someone
    // else is left alone.
    if (Log == log_.get()) Log = nullptr;
  }
  TSQLConnection& Connection() { return connection_; }
  TControladores& Controladores() { return controladores_; }

 private:
  StreamLogSink sink_;
  std::unique_ptr<TLog> log_;
  TSQLConnection connection_;
  TControladores controladores_;
};

// Splits at the last colon, so "srv:211" gives host "srv" and port 211. An IPv6-style "::1:211"
// gives host "::1". The split fails with no colon, with an empty host, or with a port that is not
// an integer in 1..65535; host may already be set when the port fails.
bool SplitServidor(const std::string& servidor, std::string& host, int& port) {
  const size_t colon = servidor.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  host = servidor.substr(0, colon);
  auto p = TryStrToInt(servidor.substr(colon + 1));
  if (!p || *p < 1 || *p > 65535) return false;
  port = static_cast<int>(*p);
  return true;
}

void ImprimeRelatorio(const TExtrato& extrato, const TClientDataSet& lancamentos, FILE* out,
                      bool com_sugestoes) {
  const TOFXReader& reader = *extrato.Reader;
  // Holds one text per statement line, indexed by the suggestion's Linha; each entry stays empty
  // unless suggestions were asked for.
  std::vector<std::string> sugestao(reader.Count());
  if (com_sugestoes) {
    for (const TSugestao& s : SugereUmParaUm(reader, lancamentos)) {
      std::string numeros;
      // Joins the entry numbers with commas, so {12, 15} becomes "12,15"; a suggestion with no
      // entries prints its reason instead.
      for (int n : s.Lancamentos) numeros += (numeros.empty() ? "" : ",") + std::to_string(n);
      sugestao[s.Linha] = s.Lancamentos.empty()
                              ? "  sem sugestão (" + s.Motivo + ")"
                              : "  sugestão: " + numeros + " (" + s.Confianca + ": " + s.Motivo + ")";
    }
  }
  Print(out, "Extrato: banco " + reader.BankID + ", conta " + reader.AccountID + " (" +
                 reader.AccountType + "), de " + DateToStr(reader.DtStart) + " a " +
                 DateToStr(reader.DtEnd) + "\n");
  Print(out, "Conta no sistema: " + extrato.CodigoConta + "; lançamentos no período: " +
                 std::to_string(lancamentos.RecordCount()) + "\n");
  if (reader.HasBalance)
    Print(out, "Saldo inicial: " + Dinheiro(reader.InitialBalance) +
                   "   Saldo final: " + Dinheiro(reader.FinalBalance) + "\n\n");
  else
    Print(out, "Saldo: o extrato não traz saldo\n\n");
  Print(out, Coluna("Data", 11) + PreencheTexto("Valor", 14, 'P') + "  " +
                 Coluna("Identificação", 21) + Coluna("Descrição", 41) + "Situação\n");

  // contagem and soma are indexed by TEstadoLinha cast to int, so the enum's values must run from
  // 0 to kEstados-1.
  constexpr int kEstados = 4;
  std::array<int, kEstados> contagem{};
  std::array<double, kEstados> soma{};
  for (int i = 0; i < reader.Count(); ++i) {
    const TOFXItem& item = reader.Get(i);
    const TEstadoLinha estado = EstadoDaLinhaDoExtrato(lancamentos, item.ID, item.Value, item.Desc);
    const int k = static_cast<int>(estado);
    ++contagem[k];
    // A balance line's amount is no movement: it stays out of the sums.
    if (estado != TEstadoLinha::Informativo) soma[k] += item.Value;
    // Informational lines never show a suggestion, even when one was computed for them.
    Print(out, Coluna(DateToStr(item.MovDate), 11) +
                   PreencheTexto(Dinheiro(item.Value), 14, 'P') + "  " + Coluna(item.ID, 21) +
                   Coluna(item.Desc, 41) + TextoDoEstado(estado) +
                   (estado == TEstadoLinha::Informativo ? std::string() : sugestao[i]) + "\n");
  }

  Print(out, "\nResumo\n");
  double total = 0;
  // Because informational amounts were never added at step 134, their soma is 0. The grand total
  // therefore equals the sum of movements only, while the line count below still includes every
  // statement line.
  for (int k = 0; k < kEstados; ++k) {
    // Lines of information show only when the statement has them.
    if (static_cast<TEstadoLinha>(k) == TEstadoLinha::Informativo && contagem[k] == 0) continue;
    total += soma[k];
    Print(out, "  " + Coluna(TextoDoEstado(static_cast<TEstadoLinha>(k)), 22) +
                   PreencheTexto(std::to_string(contagem[k]), 5, 'P') + " linha(s)  " +
                   PreencheTexto(Dinheiro(soma[k]), 16, 'P') + "\n");
  }
  Print(out, "  " + Coluna("Total", 22) + PreencheTexto(std::to_string(reader.Count()), 5, 'P') +
                 " linha(s)  " + PreencheTexto(Dinheiro(total), 16, 'P') + "\n");
  std::fflush(out);
}

// These names become the JSON "Tipo" of each warning. Saldo is written in lowercase, and a value
// outside the switch yields an empty string.
const char* NomeDoAviso(TTipoAviso tipo) {
  switch (tipo) {
    case TTipoAviso::FitidRepetido: return "FitidRepetido";
    case TTipoAviso::SemFitid: return "SemFitid";
    case TTipoAviso::FitidCortado: return "FitidCortado";
    case TTipoAviso::ForaDoPeriodo: return "ForaDoPeriodo";
    case TTipoAviso::LinhaDeSaldo: return "LinhaDeSaldo";
    case TTipoAviso::ValorEmBranco: return "ValorEmBranco";
    case TTipoAviso::SomaDoLote: return "SomaDoLote";
    case TTipoAviso::Saldo: return "saldo";
  }
  return "";
}

// The same report as a JSON object, for other programs: the statement's
// header, every line with its state and suggestion (null when none), and
// the file's warnings with their 1-based line numbers.
void ImprimeRelatorioJson(const TExtrato& extrato, const TClientDataSet& lancamentos,
                          const std::vector<TAvisoExtrato>& avisos, FILE* out) {
  const TOFXReader& reader = *extrato.Reader;
  // Holds pointers into sugestoes, which is const and lives until the function returns, so they
  // stay valid. Suggestions are always computed here, unlike in the text report.
  std::vector<const TSugestao*> sugestao(reader.Count(), nullptr);
  const std::vector<TSugestao> sugestoes = SugereUmParaUm(reader, lancamentos);
  for (const TSugestao& s : sugestoes) sugestao[s.Linha] = &s;

  std::string j = "{";
  AppendJsonMember(j, "Extrato");
  j += '{';
  AppendJsonHeader(j, reader,
                   {"Banco", "Conta", "TipoConta", "Inicio", "Fim", "SaldoInicial", "SaldoFinal"});
  AppendJsonMember(j, "ContaNoSistema");
  AppendJsonString(j, extrato.CodigoConta);
  AppendJsonMember(j, "LancamentosNoPeriodo");
  j += std::to_string(lancamentos.RecordCount());
  j += '}';

  AppendJsonMember(j, "Linhas");
  j += '[';
  for (int i = 0; i < reader.Count(); ++i) {
    const TOFXItem& item = reader.Get(i);
    if (i > 0) j += ',';
    j += '{';
    AppendJsonMember(j, "ID");
    AppendJsonString(j, item.ID);
    AppendJsonMember(j, "Data");
    AppendJsonDate(j, item.MovDate);
    AppendJsonMember(j, "Valor");
    AppendJsonReal(j, item.Value);
    AppendJsonMember(j, "Descricao");
    AppendJsonString(j, item.Desc);
    const TEstadoLinha estado = EstadoDaLinhaDoExtrato(lancamentos, item.ID, item.Value, item.Desc);
    AppendJsonMember(j, "Situacao");
    AppendJsonString(j, TextoDoEstado(estado));
    AppendJsonMember(j, "Sugestao");
    // Gives null for an informational line or a line with no suggestion. A suggestion with no
    // entries still becomes an object, with an empty "Lancamentos" array and its reason.
    if (const TSugestao* s = estado == TEstadoLinha::Informativo ? nullptr : sugestao[i]) {
      j += '{';
      AppendJsonMember(j, "Lancamentos");
      j += '[';
      for (size_t k = 0; k < s->Lancamentos.size(); ++k) {
        if (k > 0) j += ',';
        // Entry numbers are written as JSON strings, not JSON numbers.
        AppendJsonString(j, std::to_string(s->Lancamentos[k]));
      }
      j += ']';
      AppendJsonMember(j, "Confianca");
      AppendJsonString(j, s->Confianca);
      AppendJsonMember(j, "Motivo");
      AppendJsonString(j, s->Motivo);
      j += '}';
    } else {
      j += "null";
    }
    j += '}';
  }
  j += ']';

  AppendJsonMember(j, "Avisos");
  j += '[';
  for (size_t a = 0; a < avisos.size(); ++a) {
    if (a > 0) j += ',';
    j += '{';
    AppendJsonMember(j, "Tipo");
    AppendJsonString(j, NomeDoAviso(avisos[a].Tipo));
    AppendJsonMember(j, "Linhas");
    j += '[';
    for (size_t k = 0; k < avisos[a].Linhas.size(); ++k) {
      if (k > 0) j += ',';
      j += std::to_string(avisos[a].Linhas[k] + 1);
    }
    j += ']';
    AppendJsonMember(j, "Texto");
    AppendJsonString(j, avisos[a].Texto);
    j += '}';
  }
  // Closes the "Avisos" array and the root object; the trailing newline ends the single JSON line.
  j += "]}\n";
  Print(out, j);
  std::fflush(out);
}

// Answers for the operator where nobody can be asked: yes to the question
// that opens a pass, and to the amounts question only with --mesmo-assim.
class RespostasDaLinhaDeComando : public IRespondeMensagens {
 public:
  explicit RespostasDaLinhaDeComando(bool mesmo_assim) : mesmo_assim_(mesmo_assim) {}
  // Matches the question by its exact text. Any other question, such as the one that opens a pass,
  // is answered yes.
  int Responde(const TPedidoMensagem& p) override {
    if (p.Texto == kPerguntaValorDiferente) {
      // Records the refusal so the caller can tell "the value differs and the operator did not
      // force it" apart from other results of the pass.
      valor_recusado_ = !mesmo_assim_;
      return mesmo_assim_ ? mrYes : mrNo;
    }
    return mrYes;
  }
  bool ValorRecusado() const { return valor_recusado_; }

 private:
  bool mesmo_assim_;
  bool valor_recusado_ = false;
};

std::string Numero(int n) { return std::to_string(n); }

// Ticks the listed entries in the ledger's current view; the first one not
// there, or 0 when all are.
int MarcaLancamentos(TClientDataSet& lancamentos, const std::vector<int>& numeros) {
  // Locate searches only the dataset's current view, so when a filter is active an entry outside
  // it counts as missing. Entries ticked before the missing one stay ticked until the caller
  // unticks them.
  for (int n : numeros) {
    if (!lancamentos.Locate("Numero_do_Lancamento", Variant(n))) return n;
    lancamentos.Edit();
    lancamentos.FieldByName("Selecao").SetValue(Variant(true));
    lancamentos.Post();
  }
  return 0;
}

// Reconciles (or undoes) the listed entries through the same passes as the
// window. Returns the exit status; the ledger is left unfiltered and
// unticked.
int AlteraLancamentos(const TServerOptions& o, const TExtrato& extrato, TControladores& c,
                      FILE* out, FILE* err) {
  TClientDataSet& lancamentos = *c.Lancamentos->Tabela();
  const bool conciliar = o.Operacao == TServerOperation::Conciliar;
  const TOFXItem* linha = nullptr;
  if (conciliar) {
    // Takes the first statement line whose ID matches; if IDs repeat, later lines with the same ID
    // are never chosen.
    for (int i = 0; i < extrato.Reader->Count() && !linha; ++i)
      if (extrato.Reader->Get(i).ID == o.LinhaID) linha = &extrato.Reader->Get(i);
    if (!linha) {
      Print(err, "A linha " + o.LinhaID + " não está no extrato\n");
      return kSaidaRecusado;
    }
    if (LinhaInformativa(*linha)) {
      // An informational line with value 0 is reported as "valor zero"; any other informational
      // line is reported as a balance line.
      Print(err, "A linha " + o.LinhaID + " é informativa (" +
                     (linha->Value == 0 ? "valor zero" : "linha de saldo") + "): não se concilia\n");
      return kSaidaRecusado;
    }
  }
  std::optional<TFiltroConferencia> filtro;
  // The filter narrows the ledger to candidates by the line's value, its date and o.Dias, so
  // MarcaLancamentos rejects non-candidates. Undo has no line and searches the whole period.
  // Because filtro is declared first, it is destroyed after desmarca and conferencia.
  if (linha) filtro.emplace(lancamentos, linha->Value, linha->MovDate, o.Dias);
  TConferencia conferencia(lancamentos, *c.Lancamentos);
  if (linha) {
    conferencia.SetValor(ToCurrency(linha->Value));
    conferencia.SetItemID(linha->ID);
    conferencia.SetData(linha->MovDate);
  }
  // Whatever happens, no tick stays behind.
  struct Desmarca {
    TConferencia& c;
    ~Desmarca() {
      try {
        // Exceptions are swallowed because this runs in a destructor, possibly during unwinding,
        // where a throw would terminate the program.
        c.MarcaSelecao(false);
      } catch (...) {
      }
    }
  } desmarca{conferencia};

  if (const int fora = MarcaLancamentos(lancamentos, o.Lancamentos)) {
    if (linha)
      Print(err, "O lançamento " + Numero(fora) + " não é candidato da linha " + o.LinhaID +
                     (o.Dias > 0 ? " (mesmo tipo, até " + Numero(o.Dias) + (o.Dias == 1 ? " dia" : " dias") +
                                     " da data da linha"
                                 : std::string(" (mesmo tipo e mesma data da linha")) +
                     ", na conta do extrato)\n");
    else
      Print(err, "O lançamento " + Numero(fora) +
                     " não está entre os lançamentos da conta e do período do extrato\n");
    return kSaidaRecusado;
  }
  // Recounts after the ticks so the pass sees the selection's total, which is compared with the
  // line's value.
  conferencia.RecontaSelecao();
  RespostasDaLinhaDeComando respostas(o.MesmoAssim);
  const TResultadoPasse r =
      conciliar ? conferencia.Conciliar(respostas) : conferencia.Desfazer(respostas);
  // The refused-value question stops the pass before any change, so only the reason is printed and
  // the exit status is 6.
  if (respostas.ValorRecusado()) {
    Print(err, "O valor da seleção (" + FormatFloat(",0.00;-,0.00", FromCurrency(conferencia.ValorSelecao())) +
                   ") é diferente do valor da linha (" +
                   FormatFloat(",0.00", FromCurrency(conferencia.Valor())) +
                   "); nada foi alterado. Use --mesmo-assim para conciliar assim mesmo\n");
    return kSaidaRecusado;
  }
  for (int n : r.Alterados)
    Print(out, conciliar ? "Lançamento " + Numero(n) + " conciliado com a linha " + o.LinhaID + "\n"
                         : "Lançamento " + Numero(n) + ": conciliação desfeita\n");
  if (!r.Alterados.empty()) Print(out, "\n");
  int status = kSaidaLido;
  for (int n : r.Ignorados) {
    // The pass has already said which line holds an entry it refused.
    if (!conciliar) Print(err, "O lançamento " + Numero(n) + " não está conciliado; não foi alterado\n");
    status = kSaidaRecusado;
  }
  for (const std::string& mensagem : r.Desatualizados) {
    Print(err, mensagem + "\n");
    status = kSaidaRecusado;
  }
  // An entry refused as changed since it was read has been told above.
  for (size_t i = r.Desatualizados.size(); i < r.Recusados.size(); ++i) {
    Print(err, "O servidor recusou a atualização do lançamento " + Numero(r.Recusados[i]) + "\n");
    status = kSaidaRecusado;
  }
  return status;
}

// Reconciles every suggestion of high confidence (and medium ones when
// asked) through the same batch as the window's review.
int ConciliaSugestoes(const TServerOptions& o, const TExtrato& extrato, TControladores& c,
                      FILE* out, FILE* err) {
  const TOFXReader& reader = *extrato.Reader;
  std::vector<TSugestao> escolhidas;
  // Keeps only suggestions with at least one entry whose confidence is "alta", or also "média"
  // when --confianca media was given.
  for (const TSugestao& s : SugereUmParaUm(reader, *c.Lancamentos->Tabela()))
    if (!s.Lancamentos.empty() &&
        (s.Confianca == "alta" || (o.ConfiancaMedia && s.Confianca == "média")))
      escolhidas.push_back(s);
  if (escolhidas.empty()) {
    Print(out, "Nenhuma sugestão a conciliar\n\n");
    return kSaidaLido;
  }
  const TResultadoSugestoes r =
      conciliacao::ConciliaSugestoes(reader, *c.Lancamentos->Tabela(), *c.Lancamentos, escolhidas);
  int status = kSaidaLido;
  bool algum = false;
  for (const TResultadoSugestao& linha : r.Linhas) {
    const std::string& id = reader.Get(linha.Linha).ID;
    for (int n : linha.Passe.Alterados) {
      Print(out, "Lançamento " + Numero(n) + " conciliado com a linha " + id + "\n");
      algum = true;
    }
    if (!linha.Recusa.empty()) {
      Print(err, "A linha " + std::to_string(linha.Linha + 1) + " (" + id + ") não foi conciliada: " +
                     linha.Recusa + "\n");
      status = kSaidaRecusado;
    }
    // The pass has already said which line holds each entry it refused.
    if (!linha.Passe.Ignorados.empty()) status = kSaidaRecusado;
    for (const std::string& mensagem : linha.Passe.Desatualizados) {
      Print(err, mensagem + "\n");
      status = kSaidaRecusado;
    }
    for (size_t i = linha.Passe.Desatualizados.size(); i < linha.Passe.Recusados.size(); ++i) {
      Print(err, "O servidor recusou a atualização do lançamento " + Numero(linha.Passe.Recusados[i]) + "\n");
      status = kSaidaRecusado;
    }
  }
  if (algum) Print(out, "\n");
  return status;
}

// --fechamento, --fechar and --reabrir: the month's proof of the
// statement's account, its close and its reopening.
int FechamentoDoMes(const TServerOptions& o, const TExtrato& extrato, FILE* out, FILE* err) {
  try {
    // Reopening happens before the proof is computed, so the proof printed afterwards reflects the
    // reopened month.
    if (o.Operacao == TServerOperation::Reabrir) {
      ReabreMes(extrato.CodigoConta, o.Motivo);
      Print(out, "Fechamento da conta " + extrato.CodigoConta + " reaberto\n\n");
    }
    TProvaFechamento prova = CalculaFechamento(extrato);
    if (o.Operacao == TServerOperation::Fechar) {
      // Closing needs the statement's balance. A nonzero difference also refuses to close unless
      // --mesmo-assim is given.
      if (!prova.TemSaldo) {
        Print(err, "O extrato não traz saldo: o mês não pode ser fechado por ele\n");
        return kSaidaRecusado;
      }
      if (prova.Diferenca != 0 && !o.MesmoAssim) {
        Print(err, "Diferença de " + Reais(prova.Diferenca) +
                       " não explicada: o mês não foi fechado. Use --mesmo-assim para fechar assim mesmo\n");
        return kSaidaRecusado;
      }
      FechaMes(prova, o.MesmoAssim);
      // The proof is recomputed after FechaMes, so the printed end date and figures are those of
      // the closed month.
      prova = CalculaFechamento(extrato);
      // With --json the status messages go to err, so stdout carries only the proof's JSON.
      Print(o.Json ? err : out, "Mês fechado até " + DateToStr(prova.Fim) + "\n\n");
    }
    Print(out, o.Json ? ProvaJson(prova) + "\n" : ProvaTexto(prova));
    if (!o.Pdf.empty()) {
      try {
        EscreveProvaPdf(prova, o.Pdf);
      } catch (const std::runtime_error& e) {
        Print(err, "PDF não gravado: " + std::string(e.what()) + "\n");
        // A PDF failure ends with the usage status even though the proof has already been printed.
        return kSaidaUso;
      }
      Print(o.Json ? err : out, "PDF gravado em " + o.Pdf + "\n");
    }
    return kSaidaLido;
  } catch (const EEscritaRecusada& e) {
    Print(err, std::string(e.what()) + "\n");
    return kSaidaRecusado;
  } catch (const EServerError& e) {
    Print(err, std::string(e.what()) + "\n");
    return kSaidaRecusado;
  }
}

void ImprimeHistorico(const std::vector<TAlteracao>& historico, bool json, FILE* out) {
  if (json) {
    Print(out, HistoricoJson(historico) + "\n");
    return;
  }
  if (historico.empty()) {
    Print(out, "Nenhuma alteração registrada nos lançamentos da conta e do período do extrato\n");
    return;
  }
  for (const TAlteracao& a : historico) {
    // An empty operator shows as "?", and an absent before or after value shows as "(vazio)"
    // rather than as empty quotes.
    std::string quem = a.Operador.empty() ? "?" : a.Operador;
    if (!a.Estacao.empty()) quem += " (estação " + a.Estacao + ")";
    Print(out, MomentoLegivel(a.Momento) + "  " + quem + "  " + a.Operacao + "  lançamento " + a.Lancamento +
                   "  " + a.Campo + ": " + (a.Antes ? "\"" + *a.Antes + "\"" : "(vazio)") + " -> " +
                   (a.Depois ? "\"" + *a.Depois + "\"" : "(vazio)") +
                   (a.Linha.empty() ? std::string() : "  linha " + a.Linha) + "\n");
  }
}

// Tells the error that stopped the run and answers the exit status: a
// value that could not be converted, a server that failed midway (as one
// that cannot be reached), or else a misuse.
int SaidaDoErro(const std::exception& e, FILE* err) {
  Print(err, std::string(e.what()) + "\n");
  // A conversion error is checked first and a connection error second; any other exception counts
  // as misuse.
  if (dynamic_cast<const EConvertError*>(&e)) return kSaidaConversao;
  if (dynamic_cast<const EConnectionError*>(&e)) return kSaidaServidorInacessivel;
  return kSaidaUso;
}

}  // namespace

std::optional<std::vector<int>> LeListaLancamentos(const std::string& texto) {
  std::vector<int> numeros;
  size_t inicio = 0;
  // Using <= processes the last piece after the final comma. Once fim reaches the end, inicio
  // becomes size+1 and the loop stops. For example, " 12 , 15" is trimmed to {12, 15}, and
  // "12,,15" hands an empty middle piece to TryStrToInt.
  while (inicio <= texto.size()) {
    size_t fim = texto.find(',', inicio);
    if (fim == std::string::npos) fim = texto.size();
    auto n = TryStrToInt(Trim(texto.substr(inicio, fim - inicio)));
    // Numbers above 2147483647 are rejected before the narrowing cast, so the cast cannot
    // overflow; zero and negative numbers are rejected too.
    if (!n || *n <= 0 || *n > 2147483647) return std::nullopt;
    numeros.push_back(static_cast<int>(*n));
    inicio = fim + 1;
  }
  return numeros;
}

int RunOnServer(const TServerOptions& opcoes, FILE* out, FILE* err) {
  std::string host;
  int port = 0;
  // A malformed server address is a usage error, found before any file or network access.
  if (!SplitServidor(opcoes.Servidor, host, port)) {
    Print(err, "Servidor inválido: '" + opcoes.Servidor + "' (use HOST:PORTA)\n");
    return kSaidaUso;
  }

  // The file is read before the server is asked anything, so a bad file is
  // told apart from a server that cannot be reached.
  TExtrato extrato;
  try {
    extrato = LeExtrato(opcoes.Arquivo, opcoes.Conta);
  } catch (const std::exception& e) {
    return SaidaDoErro(e, err);
  }
  // A file with several accounts is a usage error because --conta can resolve it; any other load
  // failure is status 1.
  if (extrato.Resultado == TResultadoCarga::VariasContas) {
    // The message's CRLF line ends are turned into plain newlines for the terminal.
    Print(err, ReplaceAll(extrato.Mensagem, "\r\n", "\n") + "\nUse --conta CONTA para escolher uma delas\n");
    return kSaidaUso;
  }
  if (extrato.Resultado != TResultadoCarga::Carregado) {
    Print(err, extrato.Mensagem + "\n");
    return kSaidaInvalido;
  }

  // The session is created only after the file loads, so a bad file never opens a connection or
  // replaces the global log.
  SessaoServidor sessao;
  TSQLConnection& connection = sessao.Connection();
  connection.Params().SetValues("hostname", host);
  connection.Params().SetValues("port", std::to_string(port));
  // Giving a CA file turns on HTTPS even without --https.
  connection.Security.Https = opcoes.Https || !opcoes.CaArquivo.empty();
  connection.Security.CaFile = opcoes.CaArquivo;
  connection.Security.Insecure = opcoes.Inseguro;
  // The megabyte count is widened to 64 bits before the shift, so 16 becomes 16 << 20 = 16777216
  // bytes without int overflow.
  if (opcoes.RespostaMaximaMB) connection.Timeouts.MaxAnswerBytes = static_cast<uint64_t>(*opcoes.RespostaMaximaMB) << 20;
  if (opcoes.TempoLimite) connection.Timeouts.AnswerSeconds = *opcoes.TempoLimite;
  if (!opcoes.TokenArquivo.empty()) {
    try {
      connection.Security.Token = ReadSecretFile(opcoes.TokenArquivo);
    } catch (const ESecretFile& e) {
      Print(err, std::string(e.what()) + "\n");
      return kSaidaUso;
    }
  }
  try {
    // Only a connection error here maps to status 4; errors after opening go through SaidaDoErro.
    connection.Open();
  } catch (const EConnectionError& e) {
    Print(err, std::string(e.what()) + "\n");
    return kSaidaServidorInacessivel;
  }

  try {
    // Global server calls go through ServerMethods; the session's destructor resets it before the
    // connection closes.
    ServerMethods = std::make_unique<TServerMethods1Client>(connection.DBXConnection());
    TControladores& c = sessao.Controladores();
    CarregaTabelasApoio(c, nullptr);
    TClientDataSet& lancamentos = *c.Lancamentos->Tabela();
    // Besides loading the entries, this can set extrato.Resultado to ContaNaoLocalizada, which is
    // checked right after.
    CarregaLancamentos(extrato, *c.Contas->Tabela(), lancamentos);
    if (extrato.Resultado == TResultadoCarga::ContaNaoLocalizada) {
      Print(err, ReplaceAll(extrato.Mensagem, "\r\n", "\n") + "\n");
      return kSaidaContaNaoLocalizada;
    }
    c.Lancamentos->ArquivoExtrato = extrato.Arquivo;
    // Closing operations print their proof instead of the reconciliation report and return from
    // here.
    if (opcoes.Operacao == TServerOperation::Fechamento || opcoes.Operacao == TServerOperation::Fechar ||
        opcoes.Operacao == TServerOperation::Reabrir)
      return FechamentoDoMes(opcoes, extrato, out, err);
    if (opcoes.Operacao == TServerOperation::Historico) {
      ImprimeHistorico(CarregaHistorico(extrato.CodigoConta, extrato.Inicio, extrato.Fim), opcoes.Json, out);
      return kSaidaLido;
    }
    // The warnings are computed once, logged, and reused in the JSON report.
    const std::vector<TAvisoExtrato> avisos = AvisosDoExtrato(*extrato.Reader);
    RegistraAvisos(avisos);
    // With --json only the report goes to the standard output, so that it
    // stays one JSON object; what an operation changed goes with the log.
    FILE* mudancas = opcoes.Json ? err : out;
    int status = kSaidaLido;
    // Only one operation runs. A refused reconcile, undo or suggestions batch still prints the
    // report, with its status kept; a failed generation returns at once with no report.
    if (opcoes.Operacao == TServerOperation::Conciliar ||
        opcoes.Operacao == TServerOperation::Desfazer)
      status = AlteraLancamentos(opcoes, extrato, c, mudancas, err);
    if (opcoes.Operacao == TServerOperation::ConciliarSugestoes)
      status = ConciliaSugestoes(opcoes, extrato, c, mudancas, err);
    if (opcoes.Operacao == TServerOperation::Gerar) {
      const int saida = GeraPelaLinha(opcoes, extrato, c, mudancas, err);
      if (saida != kSaidaLido) return saida;
    }
    if (opcoes.Json)
      ImprimeRelatorioJson(extrato, lancamentos, avisos, out);
    else
      ImprimeRelatorio(extrato, lancamentos, out, opcoes.Sugestoes);
    return status;
  } catch (const std::exception& e) {
    return SaidaDoErro(e, err);
  }
}

}  // namespace conciliacao
