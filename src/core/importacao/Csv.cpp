// The parser is written here rather than taken from libcsv: the separator has
// to be found by a quote-aware look at the header before parsing, every row
// needs the file line it starts on for the messages, and the text is decoded
// as a whole first; what is left of parsing is the short loop below.
#include "importacao/Csv.h"

#include "support/Text.h"

namespace conciliacao::importacao {

namespace {

// The separator of the header line: the one of ';' and ',' seen more often
// outside quotes; ';' when neither is (a file of one column) or on a tie,
// since a Brazilian header holds no decimal commas.
char AcharSeparador(std::string_view texto) {
  int pontoEVirgula = 0, virgula = 0;
  bool entreAspas = false;
  for (char c : texto) {
    if (c == '"') {
      entreAspas = !entreAspas;
    } else if (!entreAspas) {
      if (c == '\n' || c == '\r') break;
      if (c == ';') ++pontoEVirgula;
      if (c == ',') ++virgula;
    }
  }
  return virgula > pontoEVirgula ? ',' : ';';
}

bool Vazia(const std::vector<std::string>& campos) {
  for (const std::string& c : campos)
    if (!Trim(c).empty()) return false;
  return true;
}

}  // namespace

Planilha LerCsv(std::string_view bytes) {
  Planilha planilha;
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  std::string texto;
  if (IsValidUtf8(bytes)) {
    texto.assign(bytes);
  } else {
    texto = Cp1252ToUtf8(bytes);
    planilha.windows1252 = true;
  }
  const char sep = planilha.separador = AcharSeparador(texto);

  std::vector<LinhaPlanilha> linhas;
  LinhaPlanilha atual;
  std::string campo;
  int linha = 1;
  atual.linha = 1;
  bool temAlgo = false;  // the current row has a character (so it is a row)
  const size_t n = texto.size();
  size_t i = 0;
  auto fimDeLinha = [&](size_t& p) {
    // CRLF, LF or a lone CR; p is left after it.
    if (texto[p] == '\r' && p + 1 < n && texto[p + 1] == '\n') ++p;
    ++p;
    ++linha;
  };
  auto fecharLinha = [&]() {
    atual.campos.push_back(std::move(campo));
    campo.clear();
    if (temAlgo) linhas.push_back(std::move(atual));
    atual = LinhaPlanilha{};
    atual.linha = linha;
    temAlgo = false;
  };
  while (i < n) {
    char c = texto[i];
    if (c == '"' && campo.empty()) {
      // A quoted field: up to the quote that is not doubled.
      const int inicio = linha;
      temAlgo = true;
      ++i;
      bool fechado = false;
      while (i < n) {
        if (texto[i] == '"') {
          if (i + 1 < n && texto[i + 1] == '"') {
            campo += '"';
            i += 2;
            continue;
          }
          ++i;
          fechado = true;
          break;
        }
        if (texto[i] == '\r' || texto[i] == '\n') {
          const size_t antes = i;
          fimDeLinha(i);
          campo.append(texto, antes, i - antes);
          continue;
        }
        campo += texto[i++];
      }
      if (!fechado)
        throw ArquivoIlegivel("linha " + std::to_string(inicio) +
                              ": um campo abre aspas que não se fecham até o fim do arquivo");
      continue;
    }
    if (c == sep) {
      temAlgo = true;
      atual.campos.push_back(std::move(campo));
      campo.clear();
      ++i;
    } else if (c == '\r' || c == '\n') {
      fimDeLinha(i);
      fecharLinha();
    } else {
      temAlgo = true;
      campo += c;
      ++i;
    }
  }
  if (temAlgo || !campo.empty()) fecharLinha();

  size_t primeira = 0;
  while (primeira < linhas.size() && Vazia(linhas[primeira].campos)) ++primeira;
  if (primeira == linhas.size()) throw ArquivoIlegivel("o arquivo não tem linhas");
  planilha.cabecalho = std::move(linhas[primeira].campos);
  for (std::string& c : planilha.cabecalho) c = Trim(c);
  for (size_t k = primeira + 1; k < linhas.size(); ++k) {
    if (!Vazia(linhas[k].campos)) planilha.linhas.push_back(std::move(linhas[k]));
  }
  return planilha;
}

}  // namespace conciliacao::importacao
