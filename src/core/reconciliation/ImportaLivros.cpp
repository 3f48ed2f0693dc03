#include "reconciliation/ImportaLivros.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>
#include "reconciliation/Resumo.h"

#include "data/proxy/uBaseProxy.h"

namespace conciliacao {

namespace {

using nlohmann::json;
using ordered = nlohmann::ordered_json;


std::string CentavosTexto(int64_t c) {
  const bool negativo = c < 0;
  const uint64_t a = negativo ? 0 - static_cast<uint64_t>(c) : static_cast<uint64_t>(c);
  std::string fracao = std::to_string(a % 100);
  if (fracao.size() < 2) fracao = "0" + fracao;
  return (negativo ? "-" : "") + std::to_string(a / 100) + "." + fracao;
}

}  // namespace

std::string TResultadoImportacao::Resumo() const {
  return std::to_string(Novos) + " novos, " + std::to_string(Existentes) + " já existiam, " +
         std::to_string(Atualizados + static_cast<int64_t>(AlteradosNoArquivo.size())) + " alterados, " +
         std::to_string(Recusados.size()) + " recusados";
}

std::string TResultadoImportacao::Json() const {
  ordered j;
  j["Importacao"] = Importacao ? ordered(*Importacao) : ordered(nullptr);
  j["Tipo"] = Tipo;
  j["Novos"] = Novos;
  j["Existentes"] = Existentes;
  j["Atualizados"] = Atualizados;
  j["AlteradosNoArquivo"] = ordered::array();
  for (const TAlteradoNoArquivo& a : AlteradosNoArquivo)
    j["AlteradosNoArquivo"].push_back({{"Linha", a.Linha}, {"Lancamento", a.Lancamento}});
  j["Recusados"] = ordered::array();
  for (const importacao::Recusa& r : Recusados)
    j["Recusados"].push_back({{"Linha", r.linha}, {"Coluna", r.coluna}, {"Valor", r.valor}, {"Motivo", r.motivo}});
  return j.dump();
}

TImportacaoPreparada PreparaImportacao(const TPedidoImportacao& pedido) {
  using namespace importacao;
  const auto tipo = TipoPorNome(pedido.Tipo);
  if (!tipo) {
    throw ImportacaoRecusada("tipo desconhecido: " + pedido.Tipo +
                             " (contas, plano, ccusto, tipos, historicos ou lancamentos)");
  }
  std::ifstream in(pedido.Arquivo, std::ios::binary);
  if (!in) throw ArquivoIlegivel("não foi possível ler " + pedido.Arquivo);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  if (in.bad()) throw ArquivoIlegivel("não foi possível ler " + pedido.Arquivo);
  return TImportacaoPreparada{pedido, Converter(*tipo, LerCsv(bytes), pedido.Opcoes), Sha256Hex(bytes)};
}

TResultadoImportacao ImportaArquivo(const TPedidoImportacao& pedido) {
  return EnviaImportacao(PreparaImportacao(pedido));
}

TResultadoImportacao EnviaImportacao(const TImportacaoPreparada& preparada) {
  using namespace importacao;
  const TPedidoImportacao& pedido = preparada.Pedido;
  const Conversao& conversao = preparada.Conversao;
  json linhas = json::array();
  for (const Registro& r : conversao.registros) linhas.push_back({{"Linha", r.linha}, {"Campos", r.campos}});
  const bool recusadoNoArquivo = !conversao.recusas.empty();
  json dados = {{"Arquivo", std::filesystem::path(pedido.Arquivo).filename().string()},
                {"SHA256", preparada.Sha256},
                {"Simular", pedido.Simular || (recusadoNoArquivo && !pedido.Parcial)},
                {"Parcial", pedido.Parcial},
                {"Cabecalhos", conversao.cabecalhos}};
  const json resposta = json::parse(Proxy().Importar(pedido.Tipo, linhas.dump(), dados.dump()));

  TResultadoImportacao r;
  r.Tipo = pedido.Tipo;
  if (resposta.contains("Importacao") && resposta["Importacao"].is_number_integer())
    r.Importacao = resposta["Importacao"].get<int64_t>();
  r.Novos = resposta.value("Novos", int64_t{0});
  r.Existentes = resposta.value("Existentes", int64_t{0});
  r.Atualizados = resposta.value("Atualizados", int64_t{0});
  for (const json& a : resposta.value("AlteradosNoArquivo", json::array()))
    r.AlteradosNoArquivo.push_back({a.value("Linha", 0), a.value("Lancamento", std::string())});
  r.Recusados = conversao.recusas;
  for (const json& x : resposta.value("Recusados", json::array()))
    r.Recusados.push_back({x.value("Linha", 0), x.value("Coluna", std::string()), x.value("Valor", std::string()),
                           x.value("Motivo", std::string())});
  std::stable_sort(r.Recusados.begin(), r.Recusados.end(),
                   [](const Recusa& a, const Recusa& b) { return a.linha < b.linha; });
  return r;
}

std::string LancaSaldoInicial(const std::string& conta, const std::string& data, int64_t centavos) {
  const json resposta = json::parse(Proxy().SaldoInicial(conta, data, CentavosTexto(centavos)));
  return resposta.value("Lancamento", std::string());
}

}  // namespace conciliacao
