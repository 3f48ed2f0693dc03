/*
 * Checks and merges the saved layouts of an import. Pares splits a "campo=Cabeçalho;..." mapping
 * into trimmed pairs and raises ImportacaoRecusada on a piece without '='. ValidaColunas and
 * SobrepoeColunas both work on those pairs, comparing fields after NormalizarNome. The D/C sense
 * is kept as text through TextoDC and read back through DCDoTexto.
 */
#include "importacao/Layout.h"

#include <set>
#include <utility>
#include <vector>

#include "support/Text.h"

namespace conciliacao::importacao {

namespace {

// The pairs of a mapping, blank ones left out; the field as written.
std::vector<std::pair<std::string, std::string>> Pares(const std::string& colunas) {
  std::vector<std::pair<std::string, std::string>> pares;
  // Empty pieces, as a trailing or doubled ';' leaves, are skipped rather than refused.
  for (const std::string& par : Split(colunas, ';')) {
    if (Trim(par).empty()) continue;
    // Only the first '=' splits the piece, so "a=b=c" gives field "a" and header "b=c". Both sides
    // are trimmed, and "campo=" gives an empty header.
    const size_t igual = par.find('=');
    if (igual == std::string::npos)
      throw ImportacaoRecusada("--colunas: \"" + Trim(par) + "\" não tem a forma campo=Cabeçalho");
    pares.emplace_back(Trim(par.substr(0, igual)), Trim(par.substr(igual + 1)));
  }
  return pares;
}

}  // namespace

void ValidaNomeLayout(const std::string& nome) {
  // The checks run in this order, so a name of only blanks is called empty rather than padded, and
  // UTF-8 is checked before Utf8Length counts its characters.
  if (Trim(nome).empty()) throw ImportacaoRecusada("o nome do layout está vazio");
  if (!IsValidUtf8(nome)) throw ImportacaoRecusada("o nome do layout não é texto UTF-8");
  // Bytes are scanned one by one; every byte of a multibyte UTF-8 character is 0x80 or above, so
  // those characters pass.
  for (unsigned char c : nome)
    if (c < 0x20 || c == 0x7f)
      throw ImportacaoRecusada("o nome do layout tem um caractere de controle (tabulação, quebra de linha...)");
  if (Utf8Length(nome) > kTamanhoNomeLayout)
    throw ImportacaoRecusada("o nome do layout tem " + std::to_string(Utf8Length(nome)) + " caracteres; o máximo é " +
                             std::to_string(kTamanhoNomeLayout));
  if (Trim(nome) != nome) throw ImportacaoRecusada("o nome do layout começa ou termina com espaço");
}

void ValidaColunas(TipoImportacao tipo, const std::string& colunas) {
  const std::vector<std::string> campos = NomesDosCampos(tipo);
  std::set<std::string> vistos;
  // Each field is compared after NormalizarNome, so "Data" and "data" name the same field. An
  // unknown field lists every field of the kind in the message.
  for (const auto& [campo, cabecalho] : Pares(colunas)) {
    const std::string nome = NormalizarNome(campo);
    bool conhecido = false;
    for (const std::string& c : campos) conhecido = conhecido || c == nome;
    if (!conhecido) {
      std::string lista;
      for (const std::string& c : campos) lista += (lista.empty() ? "" : ", ") + c;
      throw ImportacaoRecusada(std::string("--colunas: ") + NomeDoTipo(tipo) + " não tem o campo \"" + campo +
                               "\" (campos: " + lista + ")");
    }
    // Unlike the mapping a single import takes, a saved mapping may not leave a field's header
    // empty.
    if (cabecalho.empty()) throw ImportacaoRecusada("--colunas: falta o cabeçalho do campo \"" + campo + "\"");
    // Duplicates are caught after normalising, so "Data=X;data=Y" is refused.
    if (!vistos.insert(nome).second) throw ImportacaoRecusada("--colunas: o campo \"" + campo + "\" aparece duas vezes");
  }
}

std::string SobrepoeColunas(const std::string& doLayout, const std::string& dadas) {
  // The layout's order and spelling of fields are kept. Each given field replaces every pair whose
  // field normalises the same, and a field the layout lacks is added at the end as written:
  // "data=Dia" with "Valor=Total" gives "data=Dia;Valor=Total".
  auto pares = Pares(doLayout);
  for (const auto& [campo, cabecalho] : Pares(dadas)) {
    bool trocado = false;
    for (auto& [c, cab] : pares) {
      if (NormalizarNome(c) != NormalizarNome(campo)) continue;
      cab = cabecalho;
      trocado = true;
    }
    if (!trocado) pares.emplace_back(campo, cabecalho);
  }
  std::string texto;
  for (const auto& [campo, cabecalho] : pares) texto += (texto.empty() ? "" : ";") + campo + "=" + cabecalho;
  return texto;
}

std::string TextoDC(const std::optional<SentidoDC>& dc) {
  if (!dc) return "";
  return *dc == SentidoDC::Banco ? "banco" : "contabil";
}

std::optional<SentidoDC> DCDoTexto(const std::string& texto) {
  // Any other text, "" included, gives nullopt, so TextoDC and DCDoTexto round-trip each of the
  // three values.
  if (texto == "banco") return SentidoDC::Banco;
  if (texto == "contabil" || texto == "contábil") return SentidoDC::Contabil;
  return std::nullopt;
}

}  // namespace conciliacao::importacao
