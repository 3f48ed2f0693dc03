/*
 * Reads the server's record of changes for an account and date range into TAlteracao values,
 * narrows them to one statement line, and formats them for the operator and the command line.
 * CarregaHistorico is the only function that reaches the server. HistoricoDaLinha, MomentoLegivel
 * and HistoricoJson only work on its result and share no state.
 */
#include "reconciliation/Historico.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "data/proxy/DBXConnection.h"
#include "data/proxy/uBaseProxy.h"
#include "support/Errors.h"

namespace conciliacao {

namespace {

// A missing key and a non-string value both give an empty string, so a number or null sent by the
// server reads as empty instead of raising.
std::string Texto(const nlohmann::json& objeto, const char* nome) {
  auto v = objeto.find(nome);
  return v != objeto.end() && v->is_string() ? v->get<std::string>() : std::string();
}

// Unlike Texto, this keeps "absent" apart from "empty": a missing, null or non-string value
// becomes nullopt, so Antes and Depois can show that a field had no value.
std::optional<std::string> TextoOuNulo(const nlohmann::json& objeto, const char* nome) {
  auto v = objeto.find(nome);
  if (v == objeto.end() || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

}  // namespace

std::vector<TAlteracao> CarregaHistorico(const std::string& conta, TDateTime inicio, TDateTime fim) {
  const std::string resposta = Proxy().GetHistorico(conta, DateToISO(DateOf(inicio)), DateToISO(DateOf(fim)));
  // Exceptions are off, so malformed text parses to a discarded value that is not an array; bad
  // JSON and a non-list answer raise the same EConvertError.
  const nlohmann::json lista = nlohmann::json::parse(resposta, nullptr, false);
  if (!lista.is_array()) throw EConvertError("Histórico: resposta do servidor não é uma lista");
  std::vector<TAlteracao> historico;
  for (const nlohmann::json& item : lista) {
    // One element that is not an object rejects the whole answer, and nothing partial is returned.
    if (!item.is_object()) throw EConvertError("Histórico: resposta do servidor não é uma lista de alterações");
    TAlteracao a;
    a.Momento = Texto(item, "Momento");
    a.Operador = Texto(item, "Operador");
    a.Estacao = Texto(item, "Estacao");
    a.Operacao = Texto(item, "Operacao");
    a.Lancamento = Texto(item, "Lancamento");
    a.Campo = Texto(item, "Campo");
    a.Antes = TextoOuNulo(item, "Antes");
    a.Depois = TextoOuNulo(item, "Depois");
    a.Linha = Texto(item, "Linha");
    a.Arquivo = Texto(item, "Arquivo");
    historico.push_back(std::move(a));
  }
  return historico;
}

std::vector<TAlteracao> HistoricoDaLinha(const std::vector<TAlteracao>& historico, const std::string& linha,
                                         const std::vector<std::string>& lancamentos) {
  std::vector<TAlteracao> daLinha;
  for (const TAlteracao& a : historico) {
    const bool doLancamento = std::find(lancamentos.begin(), lancamentos.end(), a.Lancamento) != lancamentos.end();
    // A change is kept when it names the line or touches one of the listed entries. An empty linha
    // matches by entry only, so changes that carry no line id are not all swept in.
    if ((!linha.empty() && a.Linha == linha) || doLancamento) daLinha.push_back(a);
  }
  return daLinha;
}

std::string MomentoLegivel(const std::string& momento) {
  // Fields are taken by position from "AAAA-MM-DDTHH:MM:SS…": day at 8, month at 5, year at 0,
  // time at 11. Any offset after character 19 is dropped, and a string shorter than 19 is returned
  // unchanged.
  if (momento.size() < 19) return momento;
  return momento.substr(8, 2) + "/" + momento.substr(5, 2) + "/" + momento.substr(0, 4) + " " +
         momento.substr(11, 8);
}

std::string HistoricoJson(const std::vector<TAlteracao>& historico) {
  // ordered_json keeps insertion order, so each object prints its fields in the order written
  // below, not sorted.
  nlohmann::ordered_json lista = nlohmann::ordered_json::array();
  auto valor = [](const std::optional<std::string>& v) {
    return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json();
  };
  for (const TAlteracao& a : historico) {
    nlohmann::ordered_json item;
    item["Momento"] = a.Momento;
    item["Operador"] = a.Operador;
    item["Estacao"] = a.Estacao;
    item["Operacao"] = a.Operacao;
    item["Lancamento"] = a.Lancamento;
    item["Campo"] = a.Campo;
    item["Antes"] = valor(a.Antes);
    item["Depois"] = valor(a.Depois);
    // An empty line id prints as null, like a missing Antes or Depois; Arquivo is not written out.
    item["Linha"] = a.Linha.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(a.Linha);
    lista.push_back(std::move(item));
  }
  // Indents by two spaces; the replace handler substitutes invalid UTF-8 in server text rather
  // than throwing while dumping.
  return lista.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace conciliacao
