#include "RelatorioConciliacao.h"

#include <array>
#include <iostream>
#include <memory>

#include "data/controllers/uBaseController.h"
#include "data/proxy/DBXConnection.h"
#include "data/proxy/uBaseProxy.h"
#include "log/LogSinks.h"
#include "log/uClassesUtil.h"
#include "reconciliation/CarregaExtrato.h"
#include "reconciliation/EstadoConciliacao.h"
#include "statement/OFXReader.h"
#include "support/Errors.h"
#include "support/Regional.h"
#include "support/Text.h"
#include "support/uBibliot.h"

namespace conciliacao {

namespace {

constexpr int kSaidaLido = 0;
constexpr int kSaidaInvalido = 1;
constexpr int kSaidaConversao = 2;
constexpr int kSaidaErro = 5;

void Print(FILE* f, const std::string& text) { std::fwrite(text.data(), 1, text.size(), f); }

std::string Dinheiro(double value) { return FormatFloat(",0.00;-,0.00", value); }

std::string Coluna(const std::string& text, int width) {
  return PreencheTexto(Utf8Left(text, width), width, 'S');
}

// The log's loading lines go to stderr while the report runs, and the global
// log and proxy are released whatever happens.
class SessaoRelatorio {
 public:
  SessaoRelatorio() : sink_(std::cerr) { Log = new TLog(sink_); }
  ~SessaoRelatorio() {
    ServerMethods.reset();
    connection_.Close();
    delete Log;
    Log = nullptr;
  }
  TSQLConnection& Connection() { return connection_; }

 private:
  StreamLogSink sink_;
  TSQLConnection connection_;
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

}  // namespace

int RelatorioConciliacao(const std::string& servidor, const std::string& arquivo, FILE* out,
                         FILE* err) {
  std::string host;
  int port = 0;
  if (!SplitServidor(servidor, host, port)) {
    Print(err, "Servidor inválido: '" + servidor + "' (use HOST:PORTA)\n");
    return kSaidaErro;
  }

  TOFXReader reader;
  reader.OFXFile = arquivo;
  try {
    if (!reader.Process()) {
      Print(err, "Arquivo Inválido\n");
      return kSaidaInvalido;
    }
  } catch (const EConvertError& e) {
    Print(err, std::string(e.what()) + "\n");
    return kSaidaConversao;
  }
  if (reader.Count() == 0) {
    Print(err, "Arquivo sem registros\n");
    return kSaidaInvalido;
  }

  SessaoRelatorio sessao;
  TSQLConnection& connection = sessao.Connection();
  connection.Params().SetValues("hostname", host);
  connection.Params().SetValues("port", std::to_string(port));
  try {
    connection.Open();
  } catch (const EConnectionError& e) {
    Print(err, std::string(e.what()) + "\n");
    return kSaidaServidorInacessivel;
  }

  try {
    ServerMethods = std::make_unique<TServerMethods1Client>(connection.DBXConnection());
    TCOR_CONTAController contas(true);
    contas.ListarTodos(true);
    TClientDataSet& dsContas = *contas.Tabela();
    if (!LocalizaConta(dsContas, reader.BankID, reader.AccountID)) {
      Print(err, ReplaceAll(MensagemContaNaoLocalizada(reader.BankID, reader.AccountID), "\r\n",
                            "\n") +
                     "\n");
      return kSaidaContaNaoLocalizada;
    }
    const std::string codigo = dsContas.FieldByName("Codigo_da_Conta").AsString();

    TCOR_MOVCONTController lancamentos(true);
    lancamentos.CarregaEstruturaTabela();
    TClientDataSet& ledger = *lancamentos.Tabela();
    CarregaDados(ledger, ConsultaLancamentos(codigo, reader.DtStart, reader.DtEnd), false);

    Print(out, "Extrato: banco " + reader.BankID + ", conta " + reader.AccountID + " (" +
                   reader.AccountType + "), de " + DateToStr(reader.DtStart) + " a " +
                   DateToStr(reader.DtEnd) + "\n");
    Print(out, "Conta no sistema: " + codigo + "; lançamentos no período: " +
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
                     Coluna(item.Desc, 41) + TextoDoEstado(estado) + "\n");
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
    return kSaidaLido;
  } catch (const EConvertError& e) {
    Print(err, std::string(e.what()) + "\n");
    return kSaidaConversao;
  } catch (const std::exception& e) {
    Print(err, std::string(e.what()) + "\n");
    return kSaidaErro;
  }
}

}  // namespace conciliacao
