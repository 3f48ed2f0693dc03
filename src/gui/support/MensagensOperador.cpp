/*
 * Turns known low-level error texts into Portuguese messages for the operator. A fixed list of
 * whole-text patterns is tried in order; the first that matches gives the message, with its
 * captured groups put in, and any other text passes through unchanged.
 */
#include "support/MensagensOperador.h"

#include <regex>
#include <vector>

namespace conciliacao::gui {

namespace {

struct Traducao {
  std::regex Padrao;
  std::string Texto;  // may refer to the pattern's groups as $1, $2
};

// The list is compiled once, on the first call, and kept for the program's life. [\s\S] stands for
// any character, newlines included, since ECMAScript's dot stops at a line break.
const std::vector<Traducao>& Traducoes() {
  auto r = [](const char* padrao) { return std::regex(padrao, std::regex::ECMAScript); };
  static const std::vector<Traducao> lista = {
      // The lookup tables are closed while there is no connection.
      {r(R"(^Dataset \S+ is closed$)"), kSemConexao},
      {r(R"(^Connection cannot be nil\b[\s\S]*$)"), kSemConexao},
      {r(R"(^Cannot perform this operation on a closed dataset$)"), kSemConexao},
      {r(R"(^Invalid argument to date encode$)"),
       "Data inválida (dia, mês ou ano fora do calendário): confira as datas do arquivo e "
       "carregue-o de novo"},
      {r(R"(^Invalid argument to time encode$)"),
       "Hora inválida: confira as horas do arquivo e carregue-o de novo"},
      {r(R"(^Unable to write to ([\s\S]+)$)"),
       "Não foi possível gravar o arquivo $1: confira se a pasta existe e permite gravação"},
      {r(R"(^'([\s\S]*)' is not a valid date$)"),
       "'$1' não é uma data válida: use o formato dd/mm/aaaa"},
      {r(R"(^'([\s\S]*)' is not a valid floating point value$)"),
       "'$1' não é um número válido: confira o arquivo ou o valor informado (decimais com "
       "vírgula)"},
      {r(R"(^'([\s\S]*)' is not a valid integer value$)"), "'$1' não é um número inteiro válido: confira o arquivo ou o valor informado"},
      {r(R"(^'([\s\S]*)' is not a valid boolean value$)"),
       "'$1' não é um valor lógico válido (Verdadeiro ou Falso)"},
      {r(R"(^(Invalid data packet|Invalid JSON text|Missing data provider or data packet)[\s\S]*$)"),
       "O servidor respondeu em formato inesperado: confira se o servidor é da mesma versão do "
       "programa"},
      {r(R"(^Field '?([^' ]+)'? not found[\s\S]*$)"),
       "O campo $1 não existe nos dados recebidos: confira se o servidor é da mesma versão do "
       "programa"},
      {r(R"x(^Cannot create file "([^"]*)"[\s\S]*$)x"),
       "Não foi possível criar o arquivo \"$1\": confira se a pasta existe e permite gravação"},
  };
  return lista;
}

}  // namespace

std::string MensagemOperador(const std::string& mensagem) {
  for (const Traducao& t : Traducoes()) {
    std::smatch m;
    // regex_match needs the pattern to cover the whole text, and the first match in list order
    // wins. Example: "Field 'VALOR' not found" captures VALOR, and format puts it in place of $1,
    // giving "O campo VALOR não existe nos dados recebidos: ...".
    if (std::regex_match(mensagem, m, t.Padrao)) return m.format(t.Texto);
  }
  return mensagem;
}

}  // namespace conciliacao::gui
