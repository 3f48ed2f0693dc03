/*
 * Brings a spreadsheet of registers or ledger entries into the server, and books an opening
 * balance. Data goes through three steps. LeArquivoImportacao reads the raw bytes.
 * PreparaImportacao converts them locally into rows, headers and local refusals. EnviaImportacao
 * sends everything in one Proxy call and rebuilds a TResultadoImportacao from the JSON answer,
 * merging local refusals with the server's. ImportaArquivo chains the three, and PreparaImportacao
 * can also be called alone to get the conversion without sending it.
 */
#include "reconciliation/ImportaLivros.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include <nlohmann/json.hpp>
#include "importacao/Xlsx.h"
#include "reconciliation/Resumo.h"

#include "data/proxy/uBaseProxy.h"

namespace conciliacao {

namespace {

using nlohmann::json;
using ordered = nlohmann::ordered_json;


// Gives a decimal with a dot and two places: -5 gives "-0.05" and 12345 gives "123.45". The
// magnitude is negated in unsigned arithmetic, so the most negative int64_t does not overflow.
std::string CentavosTexto(int64_t c) {
  const bool negativo = c < 0;
  const uint64_t a = negativo ? 0 - static_cast<uint64_t>(c) : static_cast<uint64_t>(c);
  std::string fracao = std::to_string(a % 100);
  if (fracao.size() < 2) fracao = "0" + fracao;
  return (negativo ? "-" : "") + std::to_string(a / 100) + "." + fracao;
}

}  // namespace

std::string TResumoTipo::Resumo() const {
  return std::to_string(Novos) + " novos, " + std::to_string(Existentes) + " já existiam, " +
         std::to_string(Atualizados) + " alterados, " + std::to_string(Recusados) + " recusados";
}

// Unlike TResumoTipo::Resumo, "alterados" adds the rows the server reported as changed in the file
// to Atualizados, and "recusados" counts local and server refusals together.
std::string TResultadoImportacao::Resumo() const {
  return std::to_string(Novos) + " novos, " + std::to_string(Existentes) + " já existiam, " +
         std::to_string(Atualizados + static_cast<int64_t>(AlteradosNoArquivo.size())) + " alterados, " +
         std::to_string(Recusados.size()) + " recusados";
}

std::string TResultadoImportacao::Json() const {
  ordered j;
  // Prints null when the server's answer carried no integer import number.
  j["Importacao"] = Importacao ? ordered(*Importacao) : ordered(nullptr);
  j["Tipo"] = Tipo;
  j["Novos"] = Novos;
  j["Existentes"] = Existentes;
  j["Atualizados"] = Atualizados;
  j["AlteradosNoArquivo"] = ordered::array();
  for (const TAlteradoNoArquivo& a : AlteradosNoArquivo) {
    ordered x;
    // An empty sheet name leaves the key out instead of writing an empty string; the same holds
    // for Recusados below.
    if (!a.Planilha.empty()) x["Planilha"] = a.Planilha;
    x["Linha"] = a.Linha;
    x["Lancamento"] = a.Lancamento;
    j["AlteradosNoArquivo"].push_back(std::move(x));
  }
  j["Recusados"] = ordered::array();
  for (const importacao::Recusa& r : Recusados) {
    ordered x;
    if (!r.planilha.empty()) x["Planilha"] = r.planilha;
    x["Linha"] = r.linha;
    x["Coluna"] = r.coluna;
    x["Valor"] = r.valor;
    x["Motivo"] = r.motivo;
    j["Recusados"].push_back(std::move(x));
  }
  // Only a "tudo" import writes the per-kind breakdown; EnviaImportacao fills PorTipo for no other
  // kind.
  if (Tipo == "tudo") {
    j["PorTipo"] = ordered::array();
    for (const TResumoTipo& t : PorTipo)
      j["PorTipo"].push_back({{"Tipo", t.Tipo}, {"Planilha", t.Planilha}, {"Novos", t.Novos},
                              {"Existentes", t.Existentes}, {"Atualizados", t.Atualizados}, {"Recusados", t.Recusados}});
  }
  return j.dump();
}

std::string LeArquivoImportacao(const std::string& arquivo) {
  std::ifstream in(arquivo, std::ios::binary);
  if (!in) throw importacao::ArquivoIlegivel("não foi possível ler " + arquivo);
  // Reads the whole file as raw bytes; binary mode stops line-end translation from altering the
  // workbook. A failure during the read is checked separately from a failure to open.
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  if (in.bad()) throw importacao::ArquivoIlegivel("não foi possível ler " + arquivo);
  return bytes;
}

TImportacaoPreparada PreparaImportacao(const TPedidoImportacao& pedido) {
  return PreparaImportacao(pedido, LeArquivoImportacao(pedido.Arquivo));
}

TImportacaoPreparada PreparaImportacao(const TPedidoImportacao& pedido, const std::string& bytes) {
  using namespace importacao;
  const bool tudo = pedido.Tipo == "tudo";
  const auto tipo = TipoPorNome(pedido.Tipo);
  if (!tipo && !tudo) {
    throw ImportacaoRecusada("tipo desconhecido: " + pedido.Tipo +
                             " (contas, plano, ccusto, tipos, historicos, lancamentos ou tudo)");
  }
  // With "tudo", each sheet goes to the kind its name selects, so one fixed --planilha is refused.
  if (tudo && !pedido.Planilha.empty())
    throw ImportacaoRecusada("--planilha não vale com tudo: cada planilha vai para o tipo do seu nome");
  // The SHA-256 is taken over exactly the bytes that were converted, and it travels with the
  // request.
  TImportacaoPreparada p{pedido, {}, {}, {}, Sha256Hex(bytes)};
  if (!tudo) {
    p.Conversao = Converter(*tipo, LerPlanilha(bytes, pedido.Planilha), pedido.Opcoes);
    return p;
  }
  // Sheets that ConverterTudo reports as ignored are kept in Ignoradas; they do not stop the
  // import.
  ConversaoTudo planilhas = ConverterTudo(bytes, pedido.Opcoes);
  for (PlanilhaConvertida& f : planilhas.planilhas) p.Tudo.push_back({f.planilha, std::move(f.conversao)});
  p.Ignoradas = std::move(planilhas.ignoradas);
  return p;
}

TResultadoImportacao ImportaArquivo(const TPedidoImportacao& pedido) {
  return EnviaImportacao(PreparaImportacao(pedido));
}

TResultadoImportacao EnviaImportacao(const TImportacaoPreparada& preparada) {
  using namespace importacao;
  const TPedidoImportacao& pedido = preparada.Pedido;
  const bool tudo = pedido.Tipo == "tudo";
  auto linhasDe = [](const Conversao& c) {
    json linhas = json::array();
    for (const Registro& r : c.registros) linhas.push_back({{"Linha", r.linha}, {"Campos", r.campos}});
    return linhas;
  };
  json linhas, cabecalhos;
  std::vector<Recusa> recusasNoArquivo;
  std::map<std::string, std::string> planilhaDoTipo;
  if (tudo) {
    // One object of lists by kind, and the headers by kind, so that the
    // server stores every sheet in one transaction or none.
    linhas = json::object();
    cabecalhos = json::object();
    for (const TPlanilhaConvertida& f : preparada.Tudo) {
      const std::string tipo = NomeDoTipo(f.Conversao.tipo);
      linhas[tipo] = linhasDe(f.Conversao);
      cabecalhos[tipo] = f.Conversao.cabecalhos;
      planilhaDoTipo[tipo] = f.Planilha;
      recusasNoArquivo.insert(recusasNoArquivo.end(), f.Conversao.recusas.begin(), f.Conversao.recusas.end());
    }
  } else {
    linhas = linhasDe(preparada.Conversao);
    cabecalhos = preparada.Conversao.cabecalhos;
    recusasNoArquivo = preparada.Conversao.recusas;
  }
  // Any local refusal turns the send into a simulation unless Parcial was asked; a Simular that
  // the caller set always holds.
  const bool recusadoNoArquivo = !recusasNoArquivo.empty();
  // Only the file's name goes to the server, not its path.
  json dados = {{"Arquivo", std::filesystem::path(pedido.Arquivo).filename().string()},
                {"SHA256", preparada.Sha256},
                {"Simular", pedido.Simular || (recusadoNoArquivo && !pedido.Parcial)},
                {"Parcial", pedido.Parcial},
                {"Cabecalhos", cabecalhos}};
  // This parse throws on a malformed answer, and the error passes to the caller.
  const json resposta = json::parse(Proxy().Importar(pedido.Tipo, linhas.dump(), dados.dump()));
  // Server rows carry the kind name, and this maps it back to its sheet. A single-kind import
  // leaves planilhaDoTipo empty, so every row gets an empty sheet.
  auto planilhaDe = [&](const json& x) {
    auto it = planilhaDoTipo.find(x.value("Tipo", std::string()));
    return it == planilhaDoTipo.end() ? std::string() : it->second;
  };

  TResultadoImportacao r;
  r.Tipo = pedido.Tipo;
  if (resposta.contains("Importacao") && resposta["Importacao"].is_number_integer())
    r.Importacao = resposta["Importacao"].get<int64_t>();
  r.Novos = resposta.value("Novos", int64_t{0});
  r.Existentes = resposta.value("Existentes", int64_t{0});
  r.Atualizados = resposta.value("Atualizados", int64_t{0});
  for (const json& a : resposta.value("AlteradosNoArquivo", json::array()))
    r.AlteradosNoArquivo.push_back({a.value("Linha", 0), a.value("Lancamento", std::string()), planilhaDe(a)});
  // Local refusals go first and the server's are appended after them, before sorting.
  r.Recusados = recusasNoArquivo;
  for (const json& x : resposta.value("Recusados", json::array()))
    r.Recusados.push_back({x.value("Linha", 0), x.value("Coluna", std::string()), x.value("Valor", std::string()),
                           x.value("Motivo", std::string()), planilhaDe(x)});
  // By sheet, in the order they were imported, then by line.
  std::map<std::string, size_t> ordem;
  for (const TPlanilhaConvertida& f : preparada.Tudo) ordem.emplace(f.Planilha, ordem.size());
  // In a single-kind import ordem is empty and every sheet ranks 0, so refusals sort by line
  // alone. stable_sort keeps a local refusal ahead of a server refusal on the same line.
  std::stable_sort(r.Recusados.begin(), r.Recusados.end(), [&](const Recusa& a, const Recusa& b) {
    return std::pair(ordem[a.planilha], a.linha) < std::pair(ordem[b.planilha], b.linha);
  });
  if (tudo) {
    for (const TPlanilhaConvertida& f : preparada.Tudo) {
      TResumoTipo t;
      t.Tipo = NomeDoTipo(f.Conversao.tipo);
      t.Planilha = f.Planilha;
      // Takes the server's counts for this kind; a kind the answer does not mention keeps zero
      // counts.
      for (const json& x : resposta.value("PorTipo", json::array())) {
        if (x.value("Tipo", std::string()) != t.Tipo) continue;
        t.Novos = x.value("Novos", int64_t{0});
        t.Existentes = x.value("Existentes", int64_t{0});
        t.Atualizados = x.value("Atualizados", int64_t{0});
      }
      // Counts by sheet name over the merged list, so local and server refusals of the sheet both
      // add up.
      for (const Recusa& x : r.Recusados) t.Recusados += x.planilha == f.Planilha;
      r.PorTipo.push_back(std::move(t));
    }
  }
  return r;
}

std::string LancaSaldoInicial(const std::string& conta, const std::string& data, int64_t centavos) {
  // The amount goes as text built from whole cents, so no floating point is involved. Returns the
  // new entry's number, or empty when the answer has none.
  const json resposta = json::parse(Proxy().SaldoInicial(conta, data, CentavosTexto(centavos)));
  return resposta.value("Lancamento", std::string());
}

}  // namespace conciliacao
