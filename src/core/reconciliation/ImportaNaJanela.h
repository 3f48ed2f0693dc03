// The import of a company's books as the window offers it: the operator
// picks the kind, the file, the bank account and the way of a D/C column,
// and the column of each field (the one found by its header chosen at
// first); the file is read and checked again at every choice, and its first
// rows are shown as they will be stored, each refused row with why. Then the
// server is asked, simulating or storing. The window only shows what this
// says and passes on what the operator chose; the reading and the sending
// are ImportaLivros' own (PreparaImportacao, EnviaImportacao).
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "importacao/Importacao.h"
#include "reconciliation/ImportaLivros.h"
#include "support/TiposMensagem.h"

namespace conciliacao {

// The six kinds, in the order the window lists them, with their labels
// ("Contas bancárias", ..., "Lançamentos").
struct TTipoNaJanela {
  importacao::TipoImportacao Tipo;
  const char* Rotulo;
};
const std::vector<TTipoNaJanela>& TiposNaJanela();

// "Data", "Histórico", "Plano de contas": a field (NomesDosCampos) as the
// operator reads it.
std::string RotuloDoCampo(importacao::TipoImportacao tipo, const std::string& campo);

// The rows shown before importing: the first of the file.
inline constexpr std::size_t kLinhasPrevia = 200;

struct TColunaPrevia {
  std::string Coluna;  // of the table ("Descricao_do_Historico")
  std::string Rotulo;  // "Histórico"
};

// A row of the file as it will be stored (values in the order of the
// columns); a refused row has what converted of it, the file's own text
// where a value was refused, and why. After the server was asked, a row it
// refused (a code it does not know) is refused too, with its reason.
struct TLinhaPrevia {
  int Linha = 0;
  std::vector<std::string> Valores;
  std::string Motivo;  // empty for a good row
  bool Recusada() const { return !Motivo.empty(); }
};

inline constexpr const char* kSemColuna = "(nenhuma)";

class TImportacaoNaJanela {
 public:
  // Another kind or another file forgets the columns chosen for the last.
  void SetTipo(importacao::TipoImportacao tipo);
  importacao::TipoImportacao Tipo() const { return tipo_; }
  void SetArquivo(const std::string& arquivo);
  const std::string& Arquivo() const { return arquivo_; }
  // The sheet of a workbook to read ("" its first); another sheet forgets
  // the columns chosen, as another file does.
  void SetPlanilha(const std::string& planilha);
  const std::string& Planilha() const { return planilha_; }
  // The sheets of the file when it is a workbook (empty for a CSV file), as
  // the last Prepara found them.
  const std::vector<std::string>& Planilhas() const { return planilhas_; }
  // The bank account of every ledger row when the file has no column for it.
  void SetConta(const std::string& conta) { conta_ = conta; }
  void SetSentido(std::optional<importacao::SentidoDC> sentido) { sentido_ = sentido; }
  // The operator's column for `campo`: one of the file's headers, or "" for
  // none (the field is then not read even when a header names it).
  void EscolheColuna(const std::string& campo, const std::string& cabecalho);

  // Reads the file and checks every row again with the choices made. False
  // when it cannot be read or imported as chosen; Erro() says why, for the
  // operator, and what was read of the file's header stays offered. False
  // with no error while no file is chosen.
  bool Prepara();
  bool Preparada() const { return preparada_.has_value(); }
  const std::string& Erro() const { return erro_; }

  // The fields of the kind and, for each, the header it reads ("" none).
  std::vector<std::string> Campos() const;
  const std::vector<std::string>& CabecalhoDoArquivo() const { return cabecalho_; }
  std::string ColunaDe(const std::string& campo) const;
  // A ledger file with a column of D and C: its way has to be said.
  bool TemColunaDC() const;
  // A ledger file without a bank account column: the account is asked.
  bool UsaConta() const;

  std::vector<TColunaPrevia> ColunasPrevia() const;
  std::vector<TLinhaPrevia> Previa(std::size_t maximo = kLinhasPrevia) const;
  int Lidas() const;
  int Boas() const;
  int Recusadas() const;
  // "12 linhas lidas, 11 boas, 1 recusada"
  std::string Contagens() const;

  // The server says what it would do; nothing is stored. Raises what the
  // proxy raises.
  TResultadoImportacao Simula();
  // Stores the rows. With rows refused by the file, asks whether to import
  // only the good ones (the default answer is no); nullopt when the
  // operator said no or there is no good row (said through `operador`).
  std::optional<TResultadoImportacao> Importa(IRespondeMensagens& operador);
  // Whether the last preparation has ledger rows of `conta` that an import
  // stored or changed: the ledger of that account on screen is stale.
  bool TocouConta(const TResultadoImportacao& resultado, const std::string& conta) const;

 private:
  TPedidoImportacao Pedido(bool com_conta) const;
  TResultadoImportacao Envia(bool simular, bool parcial);

  importacao::TipoImportacao tipo_ = importacao::TipoImportacao::Lancamentos;
  std::string arquivo_;
  std::string planilha_;
  std::vector<std::string> planilhas_;
  std::string conta_;
  std::optional<importacao::SentidoDC> sentido_;
  std::map<std::string, std::string> escolhas_;  // field -> header, "" none
  std::optional<TImportacaoPreparada> preparada_;
  std::vector<std::string> cabecalho_;
  std::map<std::string, std::string> colunas_;  // field -> header used
  std::string erro_;
  // Why the server refused good rows of the file, by line, as it last said.
  std::map<int, std::string> recusadas_servidor_;
};

}  // namespace conciliacao
