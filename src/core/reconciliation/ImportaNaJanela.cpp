/*
 * Holds the operator's choices for an import in the window (kind, file, sheet, account, D/C way
 * and a column per field) and turns them into a TPedidoImportacao. Prepara reads the file once,
 * prepares it through PreparaImportacao and keeps the result, the file's header and the columns
 * used, or an error worded for the window. Changing the kind, file or sheet clears the column
 * choices, so Prepara has to run again after any setter. Previa and the counts read only the last
 * preparation. Simula and Importa send it through EnviaImportacao and keep the server's refusals
 * of rows the file accepted, which the next Previa shows.
 */
#include "reconciliation/ImportaNaJanela.h"

#include <algorithm>
#include <regex>
#include <set>

#include "importacao/Csv.h"
#include "importacao/Xlsx.h"
#include "reconciliation/Fechamento.h"

namespace conciliacao {

using importacao::TipoImportacao;

namespace {

// The reader's messages name the command line's options; the window has
// its own controls for them.
std::string ParaJanela(std::string texto) {
  // This specific hint has to be replaced before the generic "com --colunas" one below; otherwise
  // that one would rewrite part of it, this pattern would no longer match, and the parenthesis
  // would be left in the text.
  texto = std::regex_replace(texto, std::regex(R"( \(diga qual é com --colunas "[^"]*"\))"),
                             ": escolha-a em Colunas");
  texto = std::regex_replace(texto, std::regex("ou --conta CODIGO"), "ou informe a Conta");
  texto = std::regex_replace(texto, std::regex("com --colunas"), "em Colunas");
  texto = std::regex_replace(texto, std::regex("^--colunas: "), "");
  // Dropping a leading "--colunas: " can leave a lowercase start, so an ASCII a-z first byte is
  // raised to uppercase; any other first byte, such as the start of an accented letter, is left as
  // it is.
  if (!texto.empty() && texto[0] >= 'a' && texto[0] <= 'z') texto[0] = static_cast<char>(texto[0] - 'a' + 'A');
  return texto;
}

// A converted value as the operator writes it: "2024-03-01" as 01/03/2024,
// "-1250.00" as -1.250,00 (the sign as it is stored: money in negative).
std::string ComoOperadorLe(const std::string& coluna, const std::string& valor) {
  // Only a ten-character value with dashes at positions 4 and 7 is reordered, so "2024-03-01"
  // gives "01/03/2024"; any other date text is returned unchanged.
  if (coluna == "Data" && valor.size() == 10 && valor[4] == '-' && valor[7] == '-')
    return valor.substr(8, 2) + "/" + valor.substr(5, 2) + "/" + valor.substr(0, 4);
  if (coluna == "Valor") {
    // A value that LerCentavos cannot read is shown as it is stored.
    if (auto centavos = importacao::LerCentavos(valor)) return Reais(*centavos);
  }
  return valor;
}

// Only exactly 1 takes the singular, so 0 reads "0 linhas lidas".
std::string Plural(int n, const char* um, const char* varios) {
  return std::to_string(n) + " " + (n == 1 ? um : varios);
}

}  // namespace

// The list is built once, on the first call, and the returned reference stays valid for the whole
// program.
const std::vector<TTipoNaJanela>& TiposNaJanela() {
  static const std::vector<TTipoNaJanela> tipos = {
      {TipoImportacao::Contas, "Contas bancárias"},        {TipoImportacao::Plano, "Plano de contas"},
      {TipoImportacao::CCusto, "Centros de custo"},        {TipoImportacao::Tipos, "Tipos de lançamento"},
      {TipoImportacao::Historicos, "Históricos"},          {TipoImportacao::Lancamentos, "Lançamentos"},
  };
  return tipos;
}

// The names whose label depends on the kind are settled before the table lookup; a field missing
// from the table is returned under its own name.
std::string RotuloDoCampo(TipoImportacao tipo, const std::string& campo) {
  // The same name means different things in a few kinds.
  if (campo == "tipo") return tipo == TipoImportacao::Lancamentos ? "Entrada/Saída (E/S)" : "Tipo de conta";
  if (campo == "codigo" && tipo == TipoImportacao::Lancamentos) return "Código externo";
  if (campo == "numero") return "Número da conta";
  if (campo == "conta") return "Conta bancária";
  static const std::map<std::string, std::string> rotulos = {
      {"codigo", "Código"},         {"banco", "Banco"},
      {"nomebanco", "Nome do banco"}, {"descricao", "Descrição"},
      {"plano", "Plano de contas"},  {"contabil", "Conta contábil"},
      {"tipocusto", "Tipo de custo"}, {"historico", "Histórico"},
      {"operacao", "Operação bancária"}, {"texto", "Texto"},
      {"debito", "Conta a débito"},  {"credito", "Conta a crédito"},
      {"data", "Data"},              {"valor", "Valor"},
      {"entrada", "Entrada"},        {"saida", "Saída"},
      {"dc", "D/C"},                 {"codhistorico", "Código do histórico"},
      {"documento", "Documento"},    {"ccusto", "Centro de custo"},
      {"tipolancamento", "Tipo de lançamento"},
  };
  auto it = rotulos.find(campo);
  return it == rotulos.end() ? campo : it->second;
}

// Setting the same kind again keeps the choices made.
void TImportacaoNaJanela::SetTipo(TipoImportacao tipo) {
  if (tipo != tipo_) escolhas_.clear();
  tipo_ = tipo;
}

// A new file also forgets the sheet, since a sheet name belongs to the old workbook; the same path
// keeps both.
void TImportacaoNaJanela::SetArquivo(const std::string& arquivo) {
  if (arquivo != arquivo_) {
    escolhas_.clear();
    planilha_.clear();
  }
  arquivo_ = arquivo;
}

void TImportacaoNaJanela::SetPlanilha(const std::string& planilha) {
  if (planilha != planilha_) escolhas_.clear();
  planilha_ = planilha;
}

// An empty header is stored too, and it reaches the request as "campo=", meaning no column for
// that field.
void TImportacaoNaJanela::EscolheColuna(const std::string& campo, const std::string& cabecalho) {
  escolhas_[campo] = cabecalho;
}

TPedidoImportacao TImportacaoNaJanela::Pedido(bool com_conta) const {
  TPedidoImportacao pedido;
  pedido.Tipo = importacao::NomeDoTipo(tipo_);
  pedido.Arquivo = arquivo_;
  pedido.Planilha = planilha_;
  // Builds "campo=cabecalho" pairs joined by ";" in the map's sorted order; for example,
  // {data:"Dt", valor:"Vl"} gives "data=Dt;valor=Vl".
  for (const auto& [campo, cabecalho] : escolhas_)
    pedido.Opcoes.colunas += (pedido.Opcoes.colunas.empty() ? "" : ";") + campo + "=" + cabecalho;
  // The D/C way and the typed account apply only to ledger rows; com_conta false leaves the
  // account out.
  if (tipo_ == TipoImportacao::Lancamentos) {
    pedido.Opcoes.dc = sentido_;
    if (com_conta) pedido.Opcoes.conta = conta_;
  }
  return pedido;
}

// Each call first drops the last preparation, error, server refusals and sheet list, so a failed
// call never leaves an older preparation to send.
bool TImportacaoNaJanela::Prepara() {
  preparada_.reset();
  erro_.clear();
  recusadas_servidor_.clear();
  planilhas_.clear();
  if (arquivo_.empty()) {
    // Nothing wrong yet: the dialog has just opened.
    cabecalho_.clear();
    colunas_.clear();
    return false;
  }
  try {
    // Read once for the sheets and every preparation below.
    const std::string bytes = LeArquivoImportacao(arquivo_);
    // A workbook's sheets are offered even when the one chosen cannot be
    // imported.
    try {
      // Sheet names are listed only for a ZIP file; a failure while listing them leaves the list
      // empty instead of failing the preparation.
      if (importacao::EhZip(bytes)) planilhas_ = importacao::NomesDasPlanilhas(bytes);
    } catch (const std::exception&) {
      planilhas_.clear();
    }
    // A sheet that is not among those listed is forgotten, so the first sheet is read; this also
    // applies to any sheet name kept for a CSV file.
    if (std::find(planilhas_.begin(), planilhas_.end(), planilha_) == planilhas_.end()) planilha_.clear();
    try {
      // The first try uses the typed account. When that try is refused, the account is not empty
      // and the refusal reports a "conta" column (the file has its own account column), the file
      // is prepared again without the account. Any other refusal is rethrown to the outer handler.
      preparada_ = PreparaImportacao(Pedido(true), bytes);
    } catch (const importacao::ImportacaoRecusada& e) {
      // The account typed in is for files without an account column.
      if (conta_.empty() || !e.colunas.count("conta")) throw;
      preparada_ = PreparaImportacao(Pedido(false), bytes);
    }
    // Campos, ColunaDe, TemColunaDC and UsaConta read these two fields.
    cabecalho_ = preparada_->Conversao.cabecalhoDoArquivo;
    colunas_ = preparada_->Conversao.colunas;
    return true;
  } catch (const importacao::ImportacaoRecusada& e) {
    // A refused file still keeps the header and columns found, so the operator can correct a
    // choice.
    cabecalho_ = e.cabecalhoDoArquivo;
    colunas_ = e.colunas;
    // A ledger file with a D/C column and no way chosen gets its own message naming that column,
    // in place of the reader's text.
    if (tipo_ == TipoImportacao::Lancamentos && colunas_.count("dc") && !sentido_)
      erro_ = "A coluna " + colunas_.at("dc") +
              " diz D ou C: escolha o sentido (no extrato do banco D é saída; no razão da conta bancária, "
              "D é entrada)";
    else
      erro_ = ParaJanela(e.what());
  } catch (const importacao::ArquivoIlegivel& e) {
    // With no sheets listed, the chosen sheet is dropped; a workbook whose sheets were listed
    // keeps the choice offered.
    if (planilhas_.empty()) planilha_.clear();  // the file was not read
    cabecalho_.clear();
    colunas_.clear();
    erro_ = "O arquivo não pôde ser lido: " + std::string(e.what());
  }
  return false;
}

std::vector<std::string> TImportacaoNaJanela::Campos() const { return importacao::NomesDosCampos(tipo_); }

std::string TImportacaoNaJanela::ColunaDe(const std::string& campo) const {
  auto it = colunas_.find(campo);
  return it == colunas_.end() ? std::string() : it->second;
}

bool TImportacaoNaJanela::TemColunaDC() const {
  return tipo_ == TipoImportacao::Lancamentos && colunas_.count("dc");
}

bool TImportacaoNaJanela::UsaConta() const {
  return tipo_ == TipoImportacao::Lancamentos && !colunas_.count("conta");
}

// The four fixed labels win. Then, for each field, every table column filled from that field's
// header takes the field's label, and the first label set for a column is kept.
std::vector<TColunaPrevia> TImportacaoNaJanela::ColunasPrevia() const {
  // Each table column under the label of the field that fills it.
  std::map<std::string, std::string> rotulo = {{"Tipo_Movimento", "E/S"}, {"Valor", "Valor"},
                                               {"Codigo_da_Conta", "Conta bancária"},
                                               {"Lancamento_Gerador", "Código de origem"}};
  const importacao::Conversao* c = preparada_ ? &preparada_->Conversao : nullptr;
  if (c) {
    for (const auto& [campo, cabecalho] : c->colunas)
      for (const auto& [coluna, cab] : c->cabecalhos)
        if (cab == cabecalho && !rotulo.count(coluna)) rotulo[coluna] = RotuloDoCampo(tipo_, campo);
  }
  std::vector<TColunaPrevia> colunas;
  // Columns follow ColunasDoTipo's order. A column is shown when a good record has a non-empty
  // value for it or the file has a header for it; without a preparation, no column is shown.
  for (const std::string& coluna : importacao::ColunasDoTipo(tipo_)) {
    // Only what the file fills (or the import fills for it).
    const bool usada = c && std::any_of(c->registros.begin(), c->registros.end(), [&](const importacao::Registro& r) {
                         auto it = r.campos.find(coluna);
                         return it != r.campos.end() && !it->second.empty();
                       });
    const bool doArquivo = c && c->cabecalhos.count(coluna);
    if (!usada && !doArquivo) continue;
    auto it = rotulo.find(coluna);
    colunas.push_back({coluna, it == rotulo.end() ? coluna : it->second});
  }
  return colunas;
}

std::vector<TLinhaPrevia> TImportacaoNaJanela::Previa(std::size_t maximo) const {
  std::vector<TLinhaPrevia> linhas;
  if (!preparada_) return linhas;
  const importacao::Conversao& c = preparada_->Conversao;
  const std::vector<TColunaPrevia> colunas = ColunasPrevia();
  // Walks good and refused records together and takes the refused one first when its line is
  // lower, so two lists in line order come out in one line order; on equal lines the good row goes
  // first. The walk stops at maximo rows.
  auto boa = c.registros.begin();
  auto ruim = c.recusados.begin();
  while (linhas.size() < maximo && (boa != c.registros.end() || ruim != c.recusados.end())) {
    const bool recusada = boa == c.registros.end() || (ruim != c.recusados.end() && ruim->linha < boa->linha);
    const importacao::Registro& r = recusada ? *ruim++ : *boa++;
    TLinhaPrevia linha;
    linha.Linha = r.linha;
    for (const TColunaPrevia& col : colunas) {
      auto it = r.campos.find(col.Coluna);
      linha.Valores.push_back(it == r.campos.end() ? std::string() : ComoOperadorLe(col.Coluna, it->second));
    }
    if (!recusada) {
      // A good row carries the server's reason from the last Envia, if it has one.
      if (auto it = recusadas_servidor_.find(r.linha); it != recusadas_servidor_.end()) linha.Motivo = it->second;
    } else {
      // A row can have several refusals. Each one fills the blank cell whose file header is the
      // refused column with the file's text and adds a reason joined by "; ". For example, column
      // "Dt", value "31/02" and reason "inválida" give Dt: "31/02" inválida.
      for (const importacao::Recusa& x : c.recusas) {
        if (x.linha != r.linha) continue;
        // The refused value as the file writes it, under its column.
        for (size_t i = 0; i < colunas.size(); ++i) {
          auto cab = c.cabecalhos.find(colunas[i].Coluna);
          if (cab != c.cabecalhos.end() && cab->second == x.coluna && linha.Valores[i].empty())
            linha.Valores[i] = x.valor;
        }
        std::string motivo = x.coluna.empty() ? x.motivo : x.coluna + ": \"" + x.valor + "\" " + x.motivo;
        linha.Motivo += (linha.Motivo.empty() ? "" : "; ") + motivo;
      }
    }
    linhas.push_back(std::move(linha));
  }
  return linhas;
}

int TImportacaoNaJanela::Lidas() const { return Boas() + Recusadas(); }
int TImportacaoNaJanela::Boas() const {
  return preparada_ ? static_cast<int>(preparada_->Conversao.registros.size()) : 0;
}
int TImportacaoNaJanela::Recusadas() const {
  return preparada_ ? static_cast<int>(preparada_->Conversao.recusados.size()) : 0;
}

std::string TImportacaoNaJanela::Contagens() const {
  return Plural(Lidas(), "linha lida", "linhas lidas") + ", " + Plural(Boas(), "boa", "boas") + ", " +
         Plural(Recusadas(), "recusada", "recusadas");
}

// Sends a copy with the two flags set, so the kept preparation stays unchanged. A preparation is
// required; Simula and Importa check for one first.
TResultadoImportacao TImportacaoNaJanela::Envia(bool simular, bool parcial) {
  TImportacaoPreparada envio = *preparada_;
  envio.Pedido.Simular = simular;
  envio.Pedido.Parcial = parcial;
  TResultadoImportacao resultado = EnviaImportacao(envio);
  // The new reasons replace the old ones only after EnviaImportacao returns. Only refusals on
  // lines the file accepted are kept, and several on one line are joined by "; ".
  recusadas_servidor_.clear();
  std::set<int> boas;
  for (const importacao::Registro& r : preparada_->Conversao.registros) boas.insert(r.linha);
  for (const importacao::Recusa& x : resultado.Recusados) {
    if (!boas.count(x.linha)) continue;  // the file's own refusals are shown already
    std::string& motivo = recusadas_servidor_[x.linha];
    motivo += (motivo.empty() ? "" : "; ") + (x.coluna.empty() ? x.motivo : x.coluna + ": \"" + x.valor + "\" " + x.motivo);
  }
  return resultado;
}

TResultadoImportacao TImportacaoNaJanela::Simula() {
  if (!preparada_) throw importacao::ImportacaoRecusada(erro_.empty() ? "Escolha o arquivo a importar" : erro_);
  // A simulation is never partial.
  return Envia(true, false);
}

std::optional<TResultadoImportacao> TImportacaoNaJanela::Importa(IRespondeMensagens& operador) {
  if (!preparada_) {
    AvisaErro(operador, erro_.empty() ? "Escolha o arquivo a importar" : erro_);
    return std::nullopt;
  }
  bool parcial = false;
  // With refused rows and none good, nothing is sent. Otherwise the operator must confirm: 1
  // refused and 11 good asks "1 linha do arquivo foi recusada.\r\nImportar só as 11 linhas boas
  // ?", and only yes sends with parcial set.
  if (Recusadas() > 0) {
    if (Boas() == 0) {
      AvisaErro(operador, "Nenhuma linha do arquivo pode ser importada: todas foram recusadas");
      return std::nullopt;
    }
    if (!ConfirmaPadraoNao(operador, Plural(Recusadas(), "linha do arquivo foi recusada", "linhas do arquivo foram recusadas") +
                                         ".\r\nImportar só as " + Plural(Boas(), "linha boa", "linhas boas") + " ?"))
      return std::nullopt;
    parcial = true;
  }
  return Envia(false, parcial);
}

bool TImportacaoNaJanela::TocouConta(const TResultadoImportacao& resultado, const std::string& conta) const {
  // An import that stored nothing, or that added, updated and altered no row, touches no ledger.
  if (!preparada_ || tipo_ != TipoImportacao::Lancamentos || conta.empty() || !resultado.Importacao) return false;
  if (resultado.Novos + resultado.Atualizados + static_cast<int64_t>(resultado.AlteradosNoArquivo.size()) == 0)
    return false;
  const auto& registros = preparada_->Conversao.registros;
  // Only good rows are checked; a match on Codigo_da_Conta means the account's ledger changed.
  return std::any_of(registros.begin(), registros.end(), [&](const importacao::Registro& r) {
    auto it = r.campos.find("Codigo_da_Conta");
    return it != r.campos.end() && it->second == conta;
  });
}

}  // namespace conciliacao
