// A company's books read from its files into the rows of the product's
// tables: bank accounts, chart of accounts, cost centres, entry types,
// standard descriptions and ledger entries. Columns are found by their header
// (case, accents, blanks and punctuation ignored, with the names accounting
// systems use), or named by the operator; every row is checked and a row that
// is wrong is refused, saying its line, column and why. Nothing here talks to
// the server: the command line and the window both call it and send the rows.
#pragma once

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "importacao/Csv.h"

namespace conciliacao::importacao {

enum class TipoImportacao { Contas, Plano, CCusto, Tipos, Historicos, Lancamentos };

// "contas", "plano", "ccusto", "tipos", "historicos", "lancamentos".
std::optional<TipoImportacao> TipoPorNome(std::string_view nome);
const char* NomeDoTipo(TipoImportacao tipo);
// The table the rows go to ("COR_CONTA", ...).
const char* TabelaDoTipo(TipoImportacao tipo);

// Which way a column of D and C goes; a D/C column without it is refused,
// since a statement and the bank account's ledger read D the opposite way.
enum class SentidoDC { Banco, Contabil };

struct OpcoesImportacao {
  // "campo=Cabeçalho;campo=Cabeçalho": the column of each field where the
  // file's header names it otherwise (fields as in NomesDosCampos). An
  // empty header ("campo=") leaves the field without a column even when a
  // header would name it.
  std::string colunas;
  std::optional<SentidoDC> dc;
  // The bank account (its code) of every ledger row, when the file has no
  // column for it.
  std::string conta;
};

// The whole file cannot be imported as asked (a column missing, a mapping
// naming a column the file lacks, D/C without its sense). For the operator.
class ImportacaoRecusada : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  // Set when the file was read: its header, and the column each field had
  // found (field -> header) when the file was refused, so that the window
  // can offer the columns to choose from.
  std::vector<std::string> cabecalhoDoArquivo;
  std::map<std::string, std::string> colunas;
};

struct Recusa {
  int linha = 0;
  std::string coluna;  // as the file's header writes it
  std::string valor;
  std::string motivo;
  // The sheet of a workbook imported whole; empty for a single table.
  std::string planilha;
  // linha 17, coluna Data: "31/02/2026" não é uma data
  // planilha lancamentos, linha 17, coluna Data: "31/02/2026" não é uma data
  std::string Texto() const;
};

// One row of the file as it will be stored: column of the table -> value,
// text as text, dates as AAAA-MM-DD, amounts with a dot and two decimals.
struct Registro {
  int linha = 0;
  std::map<std::string, std::string> campos;
};

struct Conversao {
  TipoImportacao tipo{};
  std::vector<Registro> registros;
  std::vector<Recusa> recusas;
  // The file's header of each column of the table it fills, so that what
  // the server refuses is named as the operator's file names it.
  std::map<std::string, std::string> cabecalhos;
  // The header each field took (field as in NomesDosCampos -> header); a
  // field without a column is not here.
  std::map<std::string, std::string> colunas;
  // The file's header, in its order.
  std::vector<std::string> cabecalhoDoArquivo;
  // What converted of each refused row (the refusals say why), in order.
  std::vector<Registro> recusados;
};

// The fields a kind reads, by the names --colunas uses.
std::vector<std::string> NomesDosCampos(TipoImportacao tipo);
// The columns of the table a kind fills, in the order of its fields (the
// ledger's amount as Tipo_Movimento and Valor); those the import itself
// fills (Sistema_Gerador, Sequencia_Gerador) are left out.
std::vector<std::string> ColunasDoTipo(TipoImportacao tipo);

// Every row of the sheet checked and converted. Raises ImportacaoRecusada.
Conversao Converter(TipoImportacao tipo, const Planilha& planilha, const OpcoesImportacao& opcoes);

// ---- A workbook imported whole ----------------------------------------------
// Each sheet named as a kind (case and accents ignored), in the order their
// codes are named: historicos, ccusto, plano, tipos, contas, lancamentos.
struct PlanilhaConvertida {
  std::string planilha;  // as the workbook names it
  Conversao conversao;   // its refusals name the sheet
};
struct ConversaoTudo {
  std::vector<PlanilhaConvertida> planilhas;  // kinds without a sheet (or with an empty one) left out
  std::vector<std::string> ignoradas;         // sheets whose names are no kind
};
// `bytes` is the XLSX; `opcoes` are the ledger's (--conta, --dc, --colunas
// name its columns). Raises ArquivoIlegivel, and ImportacaoRecusada for a
// file that is not a workbook, one with no sheet of a kind or two of one.
ConversaoTudo ConverterTudo(std::string_view bytes, const OpcoesImportacao& opcoes);

// ---- Values as Brazilian files write them -----------------------------------
// "1.234,56", "-1.234,56", "1234.56", "(1.234,56)", "R$ 10,00": the amount
// in cents; nullopt when it is not an amount or has more than two decimals.
// A lone dot followed by three digits ("1.234") is a thousands dot.
std::optional<long long> LerCentavos(std::string_view texto);
// "DD/MM/AAAA" or "AAAA-MM-DD" of a day that exists: "AAAA-MM-DD".
std::optional<std::string> LerData(std::string_view texto);
// Lower case, without accents, blanks or punctuation: "Histórico" and
// "HISTORICO " and "Data do movimento" compare as "historico", "datadomovimento".
std::string NormalizarNome(std::string_view texto);

// The source key of a ledger row: Sistema_Gerador "IM", Lancamento_Gerador
// the file's own code of the entry or else a digest of the account, date,
// amount, document and text, Sequencia_Gerador the row's order among the
// rows of the file with the same key. Filled in by Converter.
inline constexpr const char* kSistemaImportacao = "IM";

}  // namespace conciliacao::importacao
