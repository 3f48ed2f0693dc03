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
  std::string Planilha;  // in a workbook imported whole
};

// What one sheet of a workbook imported whole (`tudo`) gave.
struct TResumoTipo {
  std::string Tipo, Planilha;
  int64_t Novos = 0, Existentes = 0, Atualizados = 0, Recusados = 0;
  std::string Resumo() const;
};

struct TResultadoImportacao {
  std::optional<int64_t> Importacao;  // nullopt when nothing was stored
  std::string Tipo;
  int64_t Novos = 0, Existentes = 0, Atualizados = 0;
  std::vector<TAlteradoNoArquivo> AlteradosNoArquivo;
  std::vector<importacao::Recusa> Recusados;  // by sheet and line, the file's first
  std::vector<TResumoTipo> PorTipo;           // `tudo`: each sheet imported, in order
  // "N novos, M já existiam, A alterados, R recusados"
  std::string Resumo() const;
  // {"Importacao", "Tipo", "Novos", "Existentes", "Atualizados",
  //  "AlteradosNoArquivo": [{"Linha","Lancamento"}], "Recusados": [{"Linha","Coluna","Valor","Motivo"}]};
  // with `tudo`, "Planilha" in each refusal and alteration, and
  // "PorTipo": [{"Tipo","Planilha","Novos","Existentes","Atualizados","Recusados"}].
  std::string Json() const;
};

struct TPedidoImportacao {
  // contas, plano, ccusto, tipos, historicos, lancamentos; or tudo: every
  // sheet of an XLSX named as a kind, in one request.
  std::string Tipo;
  std::string Arquivo;   // the file's path: CSV or XLSX, told by its content
  std::string Planilha;  // the sheet of an XLSX; its first when empty
  importacao::OpcoesImportacao Opcoes;
  bool Simular = false;
  bool Parcial = false;
};

// The file read and checked, ready to be sent: what needs no server.
struct TPlanilhaConvertida {
  std::string Planilha;  // as the workbook names it
  importacao::Conversao Conversao;
};
struct TImportacaoPreparada {
  TPedidoImportacao Pedido;
  importacao::Conversao Conversao;  // one kind
  // tudo: the sheets, in the order their codes are named (historicos,
  // ccusto, plano, tipos, contas, lancamentos); and the sheets left out,
  // whose names are no kind.
  std::vector<TPlanilhaConvertida> Tudo;
  std::vector<std::string> Ignoradas;
  std::string Sha256;
};
// Raises importacao::ArquivoIlegivel and importacao::ImportacaoRecusada.
TImportacaoPreparada PreparaImportacao(const TPedidoImportacao& pedido);
// The same for the file's bytes already read (pedido.Arquivo names it).
TImportacaoPreparada PreparaImportacao(const TPedidoImportacao& pedido, const std::string& bytes);
// The whole file; raises importacao::ArquivoIlegivel when it cannot be read.
std::string LeArquivoImportacao(const std::string& arquivo);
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
