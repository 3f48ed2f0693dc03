#include "RelatorioConciliacao.h"

#include "GeraPelaLinha.h"

#include <array>
#include <iostream>
#include <map>
#include <memory>
#include <optional>

#include "data/controllers/uBaseController.h"
#include "data/proxy/DBXConnection.h"
#include "data/proxy/uBaseProxy.h"
#include "log/LogSinks.h"
#include "log/uClassesUtil.h"
#include "reconciliation/AvisosExtrato.h"
#include "reconciliation/CarregaExtrato.h"
#include "reconciliation/ConfereLancamentos.h"
#include "reconciliation/Controladores.h"
#include "reconciliation/EstadoConciliacao.h"
#include "reconciliation/Sugestoes.h"
#include "statement/OFXReader.h"
#include "support/Errors.h"
#include "support/Regional.h"
#include "support/SecretFile.h"
#include "support/Text.h"
#include "support/uBibliot.h"

namespace conciliacao {

namespace {

constexpr int kSaidaLido = 0;
constexpr int kSaidaInvalido = 1;
constexpr int kSaidaConversao = 2;

void Print(FILE* f, const std::string& text) { std::fwrite(text.data(), 1, text.size(), f); }

std::string Dinheiro(double value) { return FormatFloat(",0.00;-,0.00", value); }

std::string Coluna(const std::string& text, int width) {
  return PreencheTexto(Utf8Left(text, width), width, 'S');
}

// The log's lines go to stderr while the tool runs; the global log and
// proxy point at this session's and are let go whatever happens.
class SessaoServidor {
 public:
  SessaoServidor() : sink_(std::cerr), log_(std::make_unique<TLog>(sink_)) { Log = log_.get(); }
  ~SessaoServidor() {
    ServerMethods.reset();
    connection_.Close();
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

bool SplitServidor(const std::string& servidor, std::string& host, int& port) {
  const size_t colon = servidor.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  host = servidor.substr(0, colon);
  auto p = TryStrToInt(servidor.substr(colon + 1));
  if (!p || *p < 1 || *p > 65535) return false;
  port = static_cast<int>(*p);
  return true;
}

void ImprimeRelatorio(const TExtrato& extrato, const TClientDataSet& ledger, FILE* out,
                      bool com_sugestoes) {
  const TOFXReader& reader = *extrato.Leitor;
  std::vector<std::string> sugestao(reader.Count());
  if (com_sugestoes) {
    for (const TSugestao& s : SugereUmParaUm(reader, ledger)) {
      std::string numeros;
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
                 std::to_string(ledger.RecordCount()) + "\n");
  Print(out, "Saldo inicial: " + Dinheiro(reader.InitialBalance) +
                 "   Saldo final: " + Dinheiro(reader.FinalBalance) + "\n\n");
  Print(out, Coluna("Data", 11) + PreencheTexto("Valor", 14, 'P') + "  " +
                 Coluna("Identificação", 21) + Coluna("Descrição", 41) + "Situação\n");

  std::array<int, 3> contagem{};
  std::array<double, 3> soma{};
  for (int i = 0; i < reader.Count(); ++i) {
    const TOFXItem& item = reader.Get(i);
    const TEstadoLinha estado = EstadoDaLinha(ledger, item.ID, item.Value);
    const int k = static_cast<int>(estado);
    ++contagem[k];
    soma[k] += item.Value;
    Print(out, Coluna(DateToStr(item.MovDate), 11) +
                   PreencheTexto(Dinheiro(item.Value), 14, 'P') + "  " + Coluna(item.ID, 21) +
                   Coluna(item.Desc, 41) + TextoDoEstado(estado) + sugestao[i] + "\n");
  }

  Print(out, "\nResumo\n");
  double total = 0;
  for (int k = 0; k < 3; ++k) {
    total += soma[k];
    Print(out, "  " + Coluna(TextoDoEstado(static_cast<TEstadoLinha>(k)), 22) +
                   PreencheTexto(std::to_string(contagem[k]), 5, 'P') + " linha(s)  " +
                   PreencheTexto(Dinheiro(soma[k]), 16, 'P') + "\n");
  }
  Print(out, "  " + Coluna("Total", 22) + PreencheTexto(std::to_string(reader.Count()), 5, 'P') +
                 " linha(s)  " + PreencheTexto(Dinheiro(total), 16, 'P') + "\n");
  std::fflush(out);
}

// Answers for the operator where nobody can be asked: yes to the question
// that opens a pass, and to the amounts question only with --mesmo-assim.
class RespostasDaLinhaDeComando : public IRespondeMensagens {
 public:
  explicit RespostasDaLinhaDeComando(bool mesmo_assim) : mesmo_assim_(mesmo_assim) {}
  int Responde(const TPedidoMensagem& p) override {
    if (p.Texto == kPerguntaValorDiferente) {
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
int MarcaLancamentos(TClientDataSet& ledger, const std::vector<int>& numeros) {
  for (int n : numeros) {
    if (!ledger.Locate("Numero_do_Lancamento", Variant(n))) return n;
    ledger.Edit();
    ledger.FieldByName("Selecao").SetValue(Variant(true));
    ledger.Post();
  }
  return 0;
}

// Reconciles (or undoes) the listed entries through the same passes as the
// window. Returns the exit status; the ledger is left unfiltered and
// unticked.
int AlteraLancamentos(const TOpcoesServidor& o, const TExtrato& extrato, TControladores& c,
                      FILE* out, FILE* err) {
  TClientDataSet& ledger = *c.Lancamentos->Tabela();
  const bool conciliar = o.Operacao == TOperacaoServidor::Conciliar;
  const TOFXItem* linha = nullptr;
  if (conciliar) {
    for (int i = 0; i < extrato.Leitor->Count() && !linha; ++i)
      if (extrato.Leitor->Get(i).ID == o.LinhaID) linha = &extrato.Leitor->Get(i);
    if (!linha) {
      Print(err, "A linha " + o.LinhaID + " não está no extrato\n");
      return kSaidaRecusado;
    }
  }
  std::optional<TFiltroConferencia> filtro;
  if (linha) filtro.emplace(ledger, linha->Value, linha->MovDate);
  TConferencia conferencia(ledger, *c.Lancamentos);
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
        c.MarcaSelecao(false);
      } catch (...) {
      }
    }
  } desmarca{conferencia};

  if (const int fora = MarcaLancamentos(ledger, o.Lancamentos)) {
    if (linha)
      Print(err, "O lançamento " + Numero(fora) + " não é candidato da linha " + o.LinhaID +
                     " (mesmo tipo e mesma data da linha, na conta do extrato)\n");
    else
      Print(err, "O lançamento " + Numero(fora) +
                     " não está entre os lançamentos da conta e do período do extrato\n");
    return kSaidaRecusado;
  }
  conferencia.RecontaSelecao();
  RespostasDaLinhaDeComando respostas(o.MesmoAssim);
  const TResultadoPasse r =
      conciliar ? conferencia.Conciliar(respostas) : conferencia.Desfazer(respostas);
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
    Print(err, conciliar ? "O lançamento " + Numero(n) + " já está conciliado; não foi alterado\n"
                         : "O lançamento " + Numero(n) + " não está conciliado; não foi alterado\n");
    status = kSaidaRecusado;
  }
  for (int n : r.Recusados) {
    Print(err, "O servidor recusou a atualização do lançamento " + Numero(n) + "\n");
    status = kSaidaRecusado;
  }
  return status;
}

// Reconciles every suggestion of high confidence (and medium ones when
// asked) through the same pass as --conciliar, line by line.
int ConciliaSugestoes(const TOpcoesServidor& o, const TExtrato& extrato, TControladores& c,
                      FILE* out, FILE* err) {
  const TOFXReader& leitor = *extrato.Leitor;
  int status = kSaidaLido;
  int feitas = 0;
  std::map<std::string, int> linhas_por_id;
  for (int i = 0; i < leitor.Count(); ++i) ++linhas_por_id[leitor.Get(i).ID];
  for (const TSugestao& s : SugereUmParaUm(leitor, *c.Lancamentos->Tabela())) {
    if (s.Confianca != "alta" && !(o.ConfiancaMedia && s.Confianca == "média")) continue;
    const std::string& id = leitor.Get(s.Linha).ID;
    if (linhas_por_id[id] != 1) {
      // Reconciling one of them would colour the others as reconciled too.
      Print(err, "A linha " + std::to_string(s.Linha + 1) + " tem um FITID que outra linha também tem; não foi conciliada\n");
      status = kSaidaRecusado;
      continue;
    }
    TOpcoesServidor linha = o;
    linha.Operacao = TOperacaoServidor::Conciliar;
    linha.LinhaID = id;
    linha.Lancamentos = s.Lancamentos;
    linha.MesmoAssim = false;
    const int r = AlteraLancamentos(linha, extrato, c, out, err);
    if (r != kSaidaLido) status = r;
    ++feitas;
  }
  if (feitas == 0) Print(out, "Nenhuma sugestão a conciliar\n\n");
  return status;
}

}  // namespace

std::optional<std::vector<int>> LeListaLancamentos(const std::string& texto) {
  std::vector<int> numeros;
  size_t inicio = 0;
  while (inicio <= texto.size()) {
    size_t fim = texto.find(',', inicio);
    if (fim == std::string::npos) fim = texto.size();
    auto n = TryStrToInt(Trim(texto.substr(inicio, fim - inicio)));
    if (!n || *n <= 0 || *n > 2147483647) return std::nullopt;
    numeros.push_back(static_cast<int>(*n));
    inicio = fim + 1;
  }
  return numeros;
}

int ExecutaNoServidor(const TOpcoesServidor& opcoes, FILE* out, FILE* err) {
  std::string host;
  int port = 0;
  if (!SplitServidor(opcoes.Servidor, host, port)) {
    Print(err, "Servidor inválido: '" + opcoes.Servidor + "' (use HOST:PORTA)\n");
    return kSaidaUso;
  }

  // The file is read before the server is asked anything, so a bad file is
  // told apart from a server that cannot be reached.
  TExtrato extrato;
  try {
    extrato = LeExtrato(opcoes.Arquivo);
  } catch (const EConvertError& e) {
    Print(err, std::string(e.what()) + "\n");
    return kSaidaConversao;
  } catch (const std::exception& e) {
    Print(err, std::string(e.what()) + "\n");
    return kSaidaUso;
  }
  if (extrato.Resultado != TResultadoCarga::Carregado) {
    Print(err, extrato.Mensagem + "\n");
    return kSaidaInvalido;
  }

  SessaoServidor sessao;
  TSQLConnection& connection = sessao.Connection();
  connection.Params().SetValues("hostname", host);
  connection.Params().SetValues("port", std::to_string(port));
  connection.Security.Https = opcoes.Https || !opcoes.CaArquivo.empty();
  connection.Security.CaFile = opcoes.CaArquivo;
  if (!opcoes.TokenArquivo.empty()) {
    try {
      connection.Security.Token = ReadSecretFile(opcoes.TokenArquivo);
    } catch (const ESecretFile& e) {
      Print(err, std::string(e.what()) + "\n");
      return kSaidaUso;
    }
  }
  try {
    connection.Open();
  } catch (const EConnectionError& e) {
    Print(err, std::string(e.what()) + "\n");
    return kSaidaServidorInacessivel;
  }

  try {
    ServerMethods = std::make_unique<TServerMethods1Client>(connection.DBXConnection());
    TControladores& c = sessao.Controladores();
    CarregaTabelasApoio(c, nullptr);
    TClientDataSet& ledger = *c.Lancamentos->Tabela();
    CarregaLancamentos(extrato, *c.Contas->Tabela(), ledger);
    if (extrato.Resultado == TResultadoCarga::ContaNaoLocalizada) {
      Print(err, ReplaceAll(extrato.Mensagem, "\r\n", "\n") + "\n");
      return kSaidaContaNaoLocalizada;
    }
    RegistraAvisos(AvisosDoExtrato(*extrato.Leitor));
    int status = kSaidaLido;
    if (opcoes.Operacao == TOperacaoServidor::Conciliar ||
        opcoes.Operacao == TOperacaoServidor::Desfazer)
      status = AlteraLancamentos(opcoes, extrato, c, out, err);
    if (opcoes.Operacao == TOperacaoServidor::ConciliarSugestoes)
      status = ConciliaSugestoes(opcoes, extrato, c, out, err);
    if (opcoes.Operacao == TOperacaoServidor::Gerar) {
      const int saida = GeraPelaLinha(opcoes, extrato, c, out, err);
      if (saida != kSaidaLido) return saida;
    }
    ImprimeRelatorio(extrato, ledger, out, opcoes.Sugestoes);
    return status;
  } catch (const EConvertError& e) {
    Print(err, std::string(e.what()) + "\n");
    return kSaidaConversao;
  } catch (const std::exception& e) {
    Print(err, std::string(e.what()) + "\n");
    return kSaidaUso;
  }
}

}  // namespace conciliacao
