/*
 * Runs the import-related operations of the tool against a server given as HOST:PORTA: importing a
 * file, listing imports, undoing one, posting an opening balance and listing saved layouts.
 * RunImportOperation claims the arguments through EhDestas and parses them with LeOpcoes. It
 * checks everything local (address, layout name, number, amount, date, token file) before
 * connecting. It then opens the connection and the global ServerMethods client, which a scope
 * guard tears down on every exit. Each operation prints text or JSON, and each exception type maps
 * to an exit code.
 */
#include "ImportaLivros.h"

#include <iostream>
#include <memory>

#include <nlohmann/json.hpp>

#include "RelatorioConciliacao.h"
#include "data/proxy/DBXConnection.h"
#include "data/proxy/uBaseProxy.h"
#include "importacao/Importacao.h"
#include "log/LogSinks.h"
#include "log/uClassesUtil.h"
#include "reconciliation/ImportaLivros.h"
#include "reconciliation/LayoutsImportacao.h"
#include "importacao/Layout.h"
#include "support/Regional.h"
#include "support/SecretFile.h"
#include "support/uBibliot.h"

namespace conciliacao {

namespace {

void Print(FILE* f, const std::string& text) { std::fwrite(text.data(), 1, text.size(), f); }

// Stays Nenhuma until an operation option is read; LeOpcoes refuses a second one.
enum class Operacao { Nenhuma, Importar, Importacoes, Desfazer, SaldoInicial, Layouts };

struct Opcoes {
  std::string Servidor;
  Operacao Op = Operacao::Nenhuma;
  TPedidoImportacao Pedido;
  std::string Numero;                     // --desfazer-importacao
  std::string Valor, Data;                // --saldo-inicial, --data
  std::optional<std::string> Layout, SalvarLayout;  // --layout, --salvar-layout
  bool Json = false;
  std::string TokenArquivo, CaArquivo;
  bool Https = false, Inseguro = false;
  std::optional<int> RespostaMaximaMB, TempoLimite;
};

// Claims the command line only when it starts with --servidor and some argument (a value included)
// is one of the operation names; LeOpcoes then decides whether the rest is usable.
bool EhDestas(const std::vector<std::string>& a) {
  if (a.empty() || a[0] != "--servidor") return false;
  for (const std::string& s : a)
    if (s == "--importar" || s == "--importacoes" || s == "--desfazer-importacao" || s == "--saldo-inicial" ||
        s == "--layouts")
      return true;
  return false;
}

// nullopt with the reason in `erro` when the options are not usable.
std::optional<Opcoes> LeOpcoes(const std::vector<std::string>& a, std::string& erro) {
  Opcoes o;
  // Without a value after --servidor there is no server to use.
  if (a.size() < 2) return std::nullopt;
  o.Servidor = a[1];
  bool conta = false;
  for (size_t i = 2; i < a.size(); ++i) {
    const std::string& op = a[i];
    // valor advances i past the value it returns, so the loop skips it. At the end of the list it
    // returns nullptr without advancing.
    auto valor = [&]() -> const std::string* { return i + 1 < a.size() ? &a[++i] : nullptr; };
    auto operacao = [&](Operacao x) {
      if (o.Op != Operacao::Nenhuma) return false;
      o.Op = x;
      return true;
    };
    if (op == "--importar") {
      const std::string* tipo = valor();
      // --importar takes two values, the type and then the file; a missing file refuses the whole
      // line.
      const std::string* arquivo = tipo ? valor() : nullptr;
      if (!arquivo || !operacao(Operacao::Importar)) return std::nullopt;
      o.Pedido.Tipo = *tipo;
      o.Pedido.Arquivo = *arquivo;
    } else if (op == "--layouts") {
      if (!operacao(Operacao::Layouts)) return std::nullopt;
    } else if ((op == "--layout" && !o.Layout) || (op == "--salvar-layout" && !o.SalvarLayout)) {
      const std::string* n = valor();
      if (!n) return std::nullopt;
      (op == "--layout" ? o.Layout : o.SalvarLayout) = *n;
    } else if (op == "--importacoes") {
      if (!operacao(Operacao::Importacoes)) return std::nullopt;
    } else if (op == "--desfazer-importacao") {
      const std::string* n = valor();
      if (!n || !operacao(Operacao::Desfazer)) return std::nullopt;
      o.Numero = *n;
    } else if (op == "--saldo-inicial") {
      const std::string* v = valor();
      if (!v || !operacao(Operacao::SaldoInicial)) return std::nullopt;
      o.Valor = *v;
    } else if (op == "--data" && o.Data.empty()) {
      const std::string* d = valor();
      if (!d) return std::nullopt;
      o.Data = *d;
    } else if (op == "--conta" && !conta) {
      const std::string* c = valor();
      if (!c || c->empty()) return std::nullopt;
      o.Pedido.Opcoes.conta = *c;
      conta = true;
    } else if (op == "--planilha" && o.Pedido.Planilha.empty()) {
      const std::string* c = valor();
      if (!c || c->empty()) return std::nullopt;
      o.Pedido.Planilha = *c;
    } else if (op == "--colunas") {
      const std::string* c = valor();
      if (!c) return std::nullopt;
      o.Pedido.Opcoes.colunas = *c;
    } else if (op == "--dc") {
      const std::string* d = valor();
      // Both spellings of contabil are accepted; anything but banco maps to Contabil.
      if (!d || (*d != "banco" && *d != "contabil" && *d != "contábil")) return std::nullopt;
      o.Pedido.Opcoes.dc = *d == "banco" ? importacao::SentidoDC::Banco : importacao::SentidoDC::Contabil;
    } else if (op == "--simular") {
      o.Pedido.Simular = true;
    } else if (op == "--parcial") {
      o.Pedido.Parcial = true;
    } else if (op == "--json") {
      o.Json = true;
    } else if (op == "--token-arquivo" || op == "--ca-arquivo") {
      const std::string* f = valor();
      if (!f) return std::nullopt;
      (op == "--token-arquivo" ? o.TokenArquivo : o.CaArquivo) = *f;
    } else if (op == "--https") {
      o.Https = true;
    } else if (op == "--inseguro") {
      o.Inseguro = true;
    } else if (op == "--resposta-maxima" || op == "--tempo-limite") {
      const std::string* n = valor();
      const bool mb = op == "--resposta-maxima";
      const auto v = n ? TryStrToInt(*n) : std::nullopt;
      // --resposta-maxima must be 1 to 65536 (megabytes), --tempo-limite 1 to 3600 (seconds).
      if (!v || *v < 1 || *v > (mb ? 65536 : 3600)) return std::nullopt;
      (mb ? o.RespostaMaximaMB : o.TempoLimite) = static_cast<int>(*v);
    } else {
      return std::nullopt;
    }
  }
  // Options that only one operation takes.
  const bool importar = o.Op == Operacao::Importar, saldo = o.Op == Operacao::SaldoInicial;
  // These options shape an import only, so any of them with another operation refuses the line.
  if (!importar && (o.Pedido.Simular || o.Pedido.Parcial || o.Pedido.Opcoes.dc || !o.Pedido.Opcoes.colunas.empty() ||
                    !o.Pedido.Planilha.empty()))
    return std::nullopt;
  if (conta && !importar && !saldo) return std::nullopt;
  if (!importar && (o.Layout || o.SalvarLayout)) return std::nullopt;
  // --data is required with --saldo-inicial and refused without it. For example, --saldo-inicial
  // with no --data gives true != false and a refusal. --saldo-inicial also needs --conta.
  if (saldo != !o.Data.empty() || (saldo && !conta)) return std::nullopt;
  if (o.Json && (o.Op == Operacao::Desfazer || saldo)) return std::nullopt;
  return o;
}

std::string Linha(const importacao::Recusa& r) { return r.Texto() + "\n"; }

// Ignored sheet names go to err as warnings, so out holds only the result (JSON with --json).
int Importa(const Opcoes& o, const TImportacaoPreparada& preparada, FILE* out, FILE* err) {
  for (const std::string& nome : preparada.Ignoradas)
    Print(err, "Aviso: planilha " + nome +
                   " ignorada: o nome não é um tipo (historicos, ccusto, plano, tipos, contas, lancamentos)\n");
  const TResultadoImportacao r = EnviaImportacao(preparada);
  if (o.Json) {
    Print(out, r.Json() + "\n");
  } else {
    for (const TResumoTipo& t : r.PorTipo) Print(out, "planilha " + t.Planilha + ": " + t.Resumo() + "\n");
    Print(out, (r.PorTipo.empty() ? "" : "total: ") + r.Resumo() + "\n");
    for (const importacao::Recusa& x : r.Recusados) Print(out, Linha(x));
    for (const TAlteradoNoArquivo& a : r.AlteradosNoArquivo)
      Print(out, (a.Planilha.empty() ? "" : "planilha " + a.Planilha + ", ") + "linha " + std::to_string(a.Linha) +
                     ": Alterado no arquivo (o lançamento " + a.Lancamento + " ficou como estava)\n");
    // Tested in order: a stored import number, then a simulation, then refused rows, else nothing
    // new.
    if (r.Importacao)
      Print(out, "Importação " + std::to_string(*r.Importacao) + " gravada\n");
    else if (o.Pedido.Simular)
      Print(out, "Simulação: nada foi gravado\n");
    else if (!r.Recusados.empty())
      Print(out, "Nada foi gravado: corrija as linhas recusadas, ou use --parcial para gravar as outras\n");
    else
      Print(out, "Nada novo a gravar\n");
  }
  // Any refused row makes the exit kSaidaRecusado, even when --parcial stored the others.
  return r.Recusados.empty() ? 0 : kSaidaRecusado;
}

int Layouts(const Opcoes& o, FILE* out) {
  if (o.Json) {
    Print(out, LayoutsImportacaoJson() + "\n");
    return 0;
  }
  const auto layouts = LayoutsImportacao();
  if (layouts.empty()) Print(out, "Nenhum layout de importação\n");
  for (const TLayoutImportacao& l : layouts) {
    std::string momento = l.Momento;
    // A timestamp of at least 16 characters laid out as AAAA-MM-DD?HH:MM is rearranged to
    // DD/MM/AAAA HH:MM; a shorter one is printed as it came.
    if (momento.size() >= 16)
      momento = momento.substr(8, 2) + "/" + momento.substr(5, 2) + "/" + momento.substr(0, 4) + " " + momento.substr(11, 5);
    Print(out, l.Nome + "  " + l.Tipo + "  --colunas \"" + l.Colunas + "\"" + (l.DC.empty() ? "" : "  --dc " + l.DC) +
                   "  (" + l.Operador + ", " + momento + ")\n");
  }
  return 0;
}

// With --json the server's list passes through unparsed. Otherwise a field that is not a string
// prints empty and a count that is not a number prints "0". Any non-empty Desfeita marks the
// import as undone.
int Importacoes(const Opcoes& o, FILE* out) {
  const std::string lista = Proxy().GetImportacoes();
  if (o.Json) {
    Print(out, lista + "\n");
    return 0;
  }
  const nlohmann::json j = nlohmann::json::parse(lista);
  if (j.empty()) Print(out, "Nenhuma importação\n");
  for (const nlohmann::json& i : j) {
    auto texto = [&](const char* k) { return i[k].is_string() ? i[k].get<std::string>() : std::string(); };
    auto numero = [&](const char* k) { return i[k].is_number() ? std::to_string(i[k].get<int64_t>()) : "0"; };
    std::string momento = texto("Momento");
    if (momento.size() >= 16)
      momento = momento.substr(8, 2) + "/" + momento.substr(5, 2) + "/" + momento.substr(0, 4) + " " + momento.substr(11, 5);
    Print(out, numero("Importacao") + "  " + momento + "  " + texto("Operador") + "  " + texto("Tipo") + "  " +
                   texto("Arquivo") + "  " + numero("Novos") + " novos, " + numero("Existentes") + " já existiam, " +
                   numero("Atualizados") + " alterados, " + numero("Recusados") + " recusados" +
                   (texto("Desfeita").empty() ? "" : "  (desfeita)") + "\n");
  }
  return 0;
}

}  // namespace

std::optional<int> RunImportOperation(const std::vector<std::string>& args, FILE* out, FILE* err) {
  if (!EhDestas(args)) return std::nullopt;
  std::string erro;
  const auto o = LeOpcoes(args, erro);
  if (!o) {
    Print(err, erro.empty() ? "Uso incorreto das opções de importação; veja conciliacao-ofx --help\n" : erro + "\n");
    return kSaidaUso;
  }
  // The port follows the last colon. For example, "localhost:8080" gives host "localhost" and port
  // 8080; a colon at position 0 leaves no host and is refused.
  const size_t colon = o->Servidor.rfind(':');
  const auto port = colon == std::string::npos ? std::nullopt : TryStrToInt(o->Servidor.substr(colon + 1));
  if (colon == std::string::npos || colon == 0 || !port || *port < 1 || *port > 65535) {
    Print(err, "Servidor inválido: '" + o->Servidor + "' (use HOST:PORTA)\n");
    return kSaidaUso;
  }
  // What does not need the server is checked before it is asked anything.
  try {
    // The new layout's name is checked before any connection, so a bad name costs no server round
    // trip.
    if (o->SalvarLayout) importacao::ValidaNomeLayout(*o->SalvarLayout);
  } catch (const importacao::ImportacaoRecusada& e) {
    Print(err, "--salvar-layout: " + std::string(e.what()) + "\n");
    return kSaidaUso;
  }
  std::optional<int64_t> numero;
  std::optional<long long> centavos;
  std::optional<std::string> dia;
  if (o->Op == Operacao::Desfazer) {
    numero = TryStrToInt(o->Numero);
    // The upper bound keeps the number within int32_t for the cast in the undo call.
    if (!numero || *numero < 1 || *numero > 2147483647) {
      Print(err, "Número de importação inválido: '" + o->Numero + "'\n");
      return kSaidaUso;
    }
  }
  if (o->Op == Operacao::SaldoInicial) {
    // The amount is read into cents and the date checked here, so a bad value never reaches the
    // server.
    centavos = importacao::LerCentavos(o->Valor);
    dia = importacao::LerData(o->Data);
    if (!centavos || !dia) {
      Print(err, !centavos ? "Valor inválido: '" + o->Valor + "'\n" : "Data inválida: '" + o->Data + "' (use DD/MM/AAAA)\n");
      return kSaidaUso;
    }
  }

  // Log points at this run's log while the guard lives. The guard's destructor resets
  // ServerMethods, closes the connection and clears Log only if it still points here. Being
  // declared after connection and log, it runs before either is destroyed.
  StreamLogSink sink(std::cerr);
  auto log = std::make_unique<TLog>(sink);
  Log = log.get();
  TSQLConnection connection;
  struct Fim {
    TSQLConnection& c;
    TLog* l;
    ~Fim() {
      ServerMethods.reset();
      c.Close();
      if (Log == l) Log = nullptr;
    }
  } fim{connection, log.get()};
  connection.Params().SetValues("hostname", o->Servidor.substr(0, colon));
  connection.Params().SetValues("port", std::to_string(*port));
  // A CA file alone also turns HTTPS on.
  connection.Security.Https = o->Https || !o->CaArquivo.empty();
  connection.Security.CaFile = o->CaArquivo;
  connection.Security.Insecure = o->Inseguro;
  if (o->RespostaMaximaMB) connection.Timeouts.MaxAnswerBytes = static_cast<uint64_t>(*o->RespostaMaximaMB) << 20;
  if (o->TempoLimite) connection.Timeouts.AnswerSeconds = *o->TempoLimite;
  try {
    // A token file that cannot be read is a usage error, reported before any connection.
    if (!o->TokenArquivo.empty()) connection.Security.Token = ReadSecretFile(o->TokenArquivo);
  } catch (const ESecretFile& e) {
    Print(err, std::string(e.what()) + "\n");
    return kSaidaUso;
  }
  try {
    // A file that cannot be read or imported is told before the server is
    // reached, as with a statement.
    // A saved layout is on the server, so the file waits for it.
    std::optional<TImportacaoPreparada> preparada;
    // Without --layout the file is read and checked before the server is reached.
    if (o->Op == Operacao::Importar && !o->Layout) preparada = PreparaImportacao(o->Pedido);
    connection.Open();
    ServerMethods = std::make_unique<TServerMethods1Client>(connection.DBXConnection());
    // A saved layout is applied to a copy of the request from the server's list, and only then is
    // the file prepared.
    if (o->Op == Operacao::Importar && o->Layout) {
      TPedidoImportacao pedido = o->Pedido;
      AplicaLayout(pedido, *o->Layout, LayoutsImportacao());
      preparada = PreparaImportacao(pedido);
    }
    // The mapping is saved once the file showed it right, whatever the
    // server then says of the rows.
    if (o->Op == Operacao::Importar && o->SalvarLayout) {
      // The mapping saved is the one of the prepared request, layout included. With --json the
      // notice goes to err so out stays pure JSON.
      const bool substituido = SalvaLayout(*o->SalvarLayout, preparada->Pedido);
      Print(o->Json ? err : out, "Layout \"" + *o->SalvarLayout + "\" " + (substituido ? "substituído" : "guardado") +
                                     " no servidor\n");
    }
    switch (o->Op) {
      case Operacao::Importar: return Importa(*o, *preparada, out, err);
      case Operacao::Layouts: return Layouts(*o, out);
      case Operacao::Importacoes: return Importacoes(*o, out);
      case Operacao::Desfazer: {
        // A reply without Removidos reports 0 entries removed.
        const nlohmann::json r = nlohmann::json::parse(Proxy().DesfazerImportacao(static_cast<int32_t>(*numero)));
        Print(out, "Importação " + std::to_string(*numero) + " desfeita: " +
                       std::to_string(r.value("Removidos", 0)) + " lançamentos removidos\n");
        return 0;
      }
      case Operacao::SaldoInicial: {
        const std::string n = LancaSaldoInicial(o->Pedido.Opcoes.conta, *dia, *centavos);
        Print(out, "Saldo inicial da conta " + o->Pedido.Opcoes.conta + " em " + o->Data + " lançado: lançamento " + n + "\n");
        return 0;
      }
      case Operacao::Nenhuma: break;
    }
    // No operation chosen ends as a usage error.
    return kSaidaUso;
  } catch (const importacao::ArquivoIlegivel& e) {
    Print(err, std::string(e.what()) + "\n");
    return kSaidaUso;
  } catch (const importacao::ImportacaoRecusada& e) {
    Print(err, std::string(e.what()) + "\n");
    return kSaidaUso;
  } catch (const EConnectionError& e) {
    Print(err, std::string(e.what()) + "\n");
    return kSaidaServidorInacessivel;
  } catch (const EServerError& e) {
    Print(err, std::string(e.what()) + "\n");
    return kSaidaRecusado;
  } catch (const std::exception& e) {
    Print(err, std::string(e.what()) + "\n");
    return kSaidaUso;
  }
}

}  // namespace conciliacao
