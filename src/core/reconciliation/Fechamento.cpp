/*
 * Builds the month's reconciliation proof for a statement's account from one server call, renders
 * it as JSON or text, and sends close or reopen requests. CalculaFechamento sends the statement's
 * line ids and the end day to GetFechamento. It gets back the book balance, the outstanding
 * entries, the ids already reconciled and any close in force, and works out the rest here in whole
 * cents. ProvaJson, ProvaTexto and SituacaoDoFechamento only read the result. FechaMes sends the
 * figures and the money-moving lines back for the server to check.
 */
#include "reconciliation/Fechamento.h"

#include <cmath>
#include <set>

#include <nlohmann/json.hpp>
#include "reconciliation/Resumo.h"

#include "data/proxy/DBXConnection.h"
#include "data/proxy/uBaseProxy.h"
#include "reconciliation/Historico.h"
#include "support/Errors.h"

namespace conciliacao {

namespace {

// Rounds to the nearest cent with halves away from zero: 0.125 gives 13 and -0.125 gives -13.
// Holding amounts as integers keeps the sums below from drifting.
int64_t Centavos(double valor) { return std::llround(valor * 100.0); }
double EmReais(int64_t centavos) { return static_cast<double>(centavos) / 100.0; }

// Only the first ten characters are read, so a timestamp with a time part is cut to its day. An
// empty or malformed text raises EConvertError quoting the text as received.
TDateTime DiaISO(const std::string& texto) {
  const auto dia = TryISOToDateTime(texto.substr(0, 10));
  if (!dia) throw EConvertError("Fechamento: data inválida do servidor: " + texto);
  return *dia;
}

}  // namespace

std::string Reais(int64_t centavos) { return FormatFloat(",0.00;-,0.00", EmReais(centavos)); }

TProvaFechamento CalculaFechamento(const TExtrato& extrato) {
  // Both the reader and the account's system code are needed. A statement whose account was not
  // matched in the system has an empty code.
  if (!extrato.Reader || extrato.CodigoConta.empty()) {
    throw EInvalidOperation("Fechamento: carregue um extrato de conta do sistema");
  }
  return CalculaFechamento(*extrato.Reader, extrato.CodigoConta, extrato.Inicio, extrato.Fim, extrato.Arquivo,
                           extrato.Resumo);
}

TProvaFechamento CalculaFechamento(const TOFXReader& reader, const std::string& codigo_conta, TDateTime inicio,
                                   TDateTime fim, const std::string& arquivo, const std::string& resumo) {
  if (codigo_conta.empty()) throw EInvalidOperation("Fechamento: carregue um extrato de conta do sistema");
  TProvaFechamento p;
  p.Conta = reader.AccountID;
  p.CodigoConta = codigo_conta;
  p.Banco = reader.BankID;
  p.Inicio = inicio;
  p.Fim = fim;
  p.Arquivo = arquivo;
  p.Resumo = resumo;
  p.TemSaldo = reader.HasBalance;
  p.SaldoExtrato = Centavos(reader.FinalBalance);

  nlohmann::json ids = nlohmann::json::array();
  for (int i = 0; i < reader.Count(); ++i) ids.push_back(reader.Get(i).ID);
  // The server gets the account code, the end day and the ids. The ids go as a compact JSON array,
  // with invalid UTF-8 replaced rather than raising.
  const std::string resposta = Proxy().GetFechamento(codigo_conta, DateToISO(DateOf(fim)),
                                                     ids.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  // Parsing without exceptions gives a discarded value on bad text. That value fails is_object, so
  // bad text gets the same error as an answer missing a key.
  const nlohmann::json r = nlohmann::json::parse(resposta, nullptr, false);
  if (!r.is_object() || !r.contains("SaldoSistema") || !r["PendentesSistema"].is_array() ||
      !r["LinhasConciliadas"].is_array()) {
    throw EConvertError("Fechamento: resposta do servidor fora do esperado");
  }
  // A SaldoSistema that is not a number makes get<double> raise the library's type error.
  p.SaldoSistema = Centavos(r["SaldoSistema"].get<double>());
  if (const auto empresa = r.find("Empresa"); empresa != r.end() && empresa->is_string()) p.Empresa = *empresa;
  for (const nlohmann::json& item : r["PendentesSistema"]) {
    TPendenteSistema pendente;
    // Missing keys fall back to empty text or zero, except Data: an absent date arrives as "" and
    // DiaISO raises.
    pendente.Lancamento = item.value("Lancamento", "");
    pendente.Data = DiaISO(item.value("Data", ""));
    pendente.Centavos = Centavos(item.value("Valor", 0.0));
    pendente.Descricao = item.value("Descricao", "");
    p.SomaPendentesSistema += pendente.Centavos;
    p.PendentesSistema.push_back(std::move(pendente));
  }
  // The ids the server reports as carried by some entry; items that are not strings are ignored. A
  // statement line whose id is in this set is not outstanding.
  std::set<std::string> conciliadas;
  for (const nlohmann::json& id : r["LinhasConciliadas"])
    if (id.is_string()) conciliadas.insert(id.get<std::string>());
  for (int i = 0; i < reader.Count(); ++i) {
    const TOFXItem& linha = reader.Get(i);
    // A line of information (a balance line) moves nothing: no entry is
    // missing for it.
    if (LinhaInformativa(linha)) continue;
    // Every money-moving line goes into Linhas, reconciled or not, because FechaMes sends them all
    // to the server.
    p.Linhas.emplace_back(linha.ID, Centavos(linha.Value));
    if (conciliadas.count(linha.ID)) continue;
    TPendenteExtrato pendente{linha.ID, linha.MovDate, Centavos(linha.Value), linha.Desc};
    p.SomaPendentesExtrato += pendente.Centavos;
    p.PendentesExtrato.push_back(std::move(pendente));
  }
  // Worked in cents. Example: statement 10.000,00, system 9.500,00, system outstanding 200,00,
  // statement outstanding 700,00 gives 10000 - (9500 - 200 + 700) = 0.
  p.Diferenca = p.SaldoExtrato - (p.SaldoSistema - p.SomaPendentesSistema + p.SomaPendentesExtrato);
  // The close in force, if any. Its missing fields default as above, and a close without a Fim
  // raises through DiaISO.
  if (r.contains("Fechamento") && r["Fechamento"].is_object()) {
    const nlohmann::json& f = r["Fechamento"];
    p.Fechamento = TFechamentoRegistrado{DiaISO(f.value("Fim", "")), f.value("Operador", ""),
                                         f.value("Momento", ""), Centavos(f.value("Diferenca", 0.0))};
  }
  return p;
}

std::string ProvaJson(const TProvaFechamento& p) {
  nlohmann::ordered_json j;
  j["Conta"] = p.Conta;
  j["Banco"] = p.Banco;
  j["Inicio"] = DateToISO(DateOf(p.Inicio));
  j["Fim"] = DateToISO(DateOf(p.Fim));
  // Without a statement balance, SaldoExtrato and Diferenca come out as JSON null rather than a 0
  // that would read as a real figure.
  j["SaldoExtrato"] = p.TemSaldo ? nlohmann::ordered_json(EmReais(p.SaldoExtrato)) : nlohmann::ordered_json();
  j["SaldoSistema"] = EmReais(p.SaldoSistema);
  // Both lists read the same: the entry's number or the line's id, then
  // date, amount and text.
  auto lista = [](const auto& pendentes, const char* chave, auto identificacao) {
    // Generic over both pending types, which share Data, Centavos and Descricao. Only the key and
    // the identifying member differ between the two lists.
    nlohmann::ordered_json itens = nlohmann::ordered_json::array();
    for (const auto& pendente : pendentes) {
      nlohmann::ordered_json item;
      item[chave] = identificacao(pendente);
      item["Data"] = DateToISO(DateOf(pendente.Data));
      item["Valor"] = EmReais(pendente.Centavos);
      item["Descricao"] = pendente.Descricao;
      itens.push_back(std::move(item));
    }
    return itens;
  };
  j["PendentesSistema"] =
      lista(p.PendentesSistema, "Lancamento", [](const TPendenteSistema& s) { return s.Lancamento; });
  j["SomaPendentesSistema"] = EmReais(p.SomaPendentesSistema);
  j["PendentesExtrato"] = lista(p.PendentesExtrato, "ID", [](const TPendenteExtrato& e) { return e.ID; });
  j["SomaPendentesExtrato"] = EmReais(p.SomaPendentesExtrato);
  j["Diferenca"] = p.TemSaldo ? nlohmann::ordered_json(EmReais(p.Diferenca)) : nlohmann::ordered_json();
  if (p.Fechamento) {
    j["Fechamento"] = {{"Operador", p.Fechamento->Operador},
                       {"Momento", p.Fechamento->Momento},
                       {"Diferenca", EmReais(p.Fechamento->Diferenca)}};
  } else {
    j["Fechamento"] = nullptr;
  }
  // ordered_json keeps insertion order, so the keys come out in the order written above, indented
  // by two spaces.
  return j.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string SituacaoDoFechamento(const TProvaFechamento& p) {
  // Here Momento goes through MomentoLegivel, while ProvaTexto prints it as the server sent it.
  if (!p.Fechamento) return "não fechado";
  return "Fechado até " + DateToStr(p.Fechamento->Fim) + " por " + p.Fechamento->Operador + " em " +
         MomentoLegivel(p.Fechamento->Momento);
}

std::string ProvaTexto(const TProvaFechamento& p) {
  // Right-aligns the amounts. The label is padded to 44 columns, with one space when it is 44 or
  // longer, and the amount is padded to 14. Example: "Saldo do sistema" (16 characters) gets 28
  // spaces, and "1.234,56" (8 characters) gets 6 more.
  auto linha = [](const std::string& rotulo, int64_t valor) {
    std::string r = rotulo;
    const std::string v = Reais(valor);
    r += std::string(r.size() < 44 ? 44 - r.size() : 1, ' ');
    return r + std::string(v.size() < 14 ? 14 - v.size() : 0, ' ') + v + "\n";
  };
  std::string t = "Conciliação bancária: banco " + p.Banco + ", conta " + p.Conta + " (" + p.CodigoConta +
                  "), de " + DateToStr(p.Inicio) + " a " + DateToStr(p.Fim) + "\n\n";
  // The balance line and the difference are printed only when the statement has a balance;
  // otherwise one line says so and no difference is shown.
  if (p.TemSaldo)
    t += linha("Saldo do extrato", p.SaldoExtrato);
  else
    t += "Saldo do extrato: o extrato não traz saldo\n";
  t += linha("Saldo do sistema", p.SaldoSistema);
  t += linha("(-) Lançamentos pendentes no sistema", p.SomaPendentesSistema);
  t += linha("(+) Linhas do extrato sem lançamento", p.SomaPendentesExtrato);
  if (p.TemSaldo) t += linha("Diferença", p.Diferenca);
  t += "\nLançamentos pendentes no sistema (" + std::to_string(p.PendentesSistema.size()) + ")\n";
  for (const TPendenteSistema& s : p.PendentesSistema)
    t += "  " + DateToStr(s.Data) + "  " + s.Lancamento + "  " + Reais(s.Centavos) + "  " + s.Descricao + "\n";
  t += "\nLinhas do extrato sem lançamento (" + std::to_string(p.PendentesExtrato.size()) + ")\n";
  for (const TPendenteExtrato& e : p.PendentesExtrato)
    t += "  " + DateToStr(e.Data) + "  " + e.ID + "  " + Reais(e.Centavos) + "  " + e.Descricao + "\n";
  t += "\n";
  if (p.Fechamento) {
    t += "Fechado até " + DateToStr(p.Fechamento->Fim) + " por " + p.Fechamento->Operador + " em " +
         p.Fechamento->Momento + "\n";
  } else {
    t += "Situação: não fechado\n";
  }
  return t;
}

void FechaMes(const TProvaFechamento& p, bool mesmo_assim) {
  // Checked before anything is sent: without a statement balance the difference means nothing.
  if (!p.TemSaldo) throw EInvalidOperation("O extrato não traz saldo: o mês não pode ser fechado por ele");
  // The amounts go back to the server in reais, converted from cents, with the file's name, its
  // digest and the operator's choice to close despite a difference.
  nlohmann::json valores = {{"SaldoExtrato", EmReais(p.SaldoExtrato)},
                            {"SaldoSistema", EmReais(p.SaldoSistema)},
                            {"SomaPendentesSistema", EmReais(p.SomaPendentesSistema)},
                            {"SomaPendentesExtrato", EmReais(p.SomaPendentesExtrato)},
                            {"Diferenca", EmReais(p.Diferenca)},
                            {"Arquivo", p.Arquivo},
                            {"Resumo", p.Resumo},
                            {"MesmoAssim", mesmo_assim}};
  nlohmann::json linhas = nlohmann::json::array();
  for (const auto& [id, centavos] : p.Linhas) linhas.push_back({{"ID", id}, {"Valor", EmReais(centavos)}});
  valores["Linhas"] = std::move(linhas);
  Proxy().Fechar(p.CodigoConta, DateToISO(DateOf(p.Fim)),
                 valores.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

// The reason travels as given; refusals and errors come from the proxy.
void ReabreMes(const std::string& codigo_conta, const std::string& motivo) { Proxy().Reabrir(codigo_conta, motivo); }

}  // namespace conciliacao
