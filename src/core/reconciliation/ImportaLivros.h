// Importing a company's books through the server: the file read and checked
// on the workstation (importacao/), its rows sent in one request, the
// server's answer merged with what the file itself refused. The command line
// and the window call the same routine.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "importacao/Importacao.h"

namespace conciliacao {

struct TAlteradoNoArquivo {
  int Linha = 0;
  std::string Lancamento;
};

struct TResultadoImportacao {
  std::optional<int64_t> Importacao;  // nullopt when nothing was stored
  std::string Tipo;
  int64_t Novos = 0, Existentes = 0, Atualizados = 0;
  std::vector<TAlteradoNoArquivo> AlteradosNoArquivo;
  std::vector<importacao::Recusa> Recusados;  // by line, the file's first
  // "N novos, M já existiam, A alterados, R recusados"
  std::string Resumo() const;
  // {"Importacao", "Tipo", "Novos", "Existentes", "Atualizados",
  //  "AlteradosNoArquivo": [{"Linha","Lancamento"}], "Recusados": [{"Linha","Coluna","Valor","Motivo"}]}
  std::string Json() const;
};

struct TPedidoImportacao {
  std::string Tipo;     // contas, plano, ccusto, tipos, historicos, lancamentos
  std::string Arquivo;  // the file's path
  importacao::OpcoesImportacao Opcoes;
  bool Simular = false;
  bool Parcial = false;
};

// The file read and checked, ready to be sent: what needs no server.
struct TImportacaoPreparada {
  TPedidoImportacao Pedido;
  importacao::Conversao Conversao;
  std::string Sha256;
};
// Raises importacao::ArquivoIlegivel and importacao::ImportacaoRecusada.
TImportacaoPreparada PreparaImportacao(const TPedidoImportacao& pedido);
// Sends the rows to the server (Proxy()) and merges its answer.
TResultadoImportacao EnviaImportacao(const TImportacaoPreparada& preparada);

// Both: reads the file, checks its rows and has the server store them.
// Raises importacao::ArquivoIlegivel (a file that cannot be read) and
// importacao::ImportacaoRecusada (a file that cannot be imported as asked)
// before the server is asked anything; the server's refusals as the proxy
// raises them. When the file refuses a row and Parcial is not set, the
// server is asked to simulate, so the answer lists every refused row.
TResultadoImportacao ImportaArquivo(const TPedidoImportacao& pedido);

// The opening balance of `conta` (`valor` in cents, money in the bank
// positive) on day `data` ("AAAA-MM-DD"); answers the entry's number.
std::string LancaSaldoInicial(const std::string& conta, const std::string& data, int64_t centavos);

}  // namespace conciliacao
