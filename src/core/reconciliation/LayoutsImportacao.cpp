/*
 * Lists the import layouts from the server's JSON, completes a request from a named one, and saves
 * a request's mapping as a layout; every server access goes through Proxy(). AplicaLayout searches
 * only the list it is given, so one LayoutsImportacao call can serve several requests. SalvaLayout
 * checks everything before asking the server.
 */
#include "reconciliation/LayoutsImportacao.h"

#include <nlohmann/json.hpp>

#include "data/proxy/uBaseProxy.h"
#include "importacao/Layout.h"

namespace conciliacao {

using nlohmann::json;

std::string LayoutsImportacaoJson() { return Proxy().GetLayoutsImportacao(); }

std::vector<TLayoutImportacao> LayoutsImportacao() {
  std::vector<TLayoutImportacao> lista;
  for (const json& j : json::parse(LayoutsImportacaoJson())) {
    // A missing or non-string key reads as "", so an incomplete entry is still listed.
    auto texto = [&](const char* k) { return j.contains(k) && j[k].is_string() ? j[k].get<std::string>() : std::string(); };
    lista.push_back({texto("Nome"), texto("Tipo"), texto("Colunas"), texto("DC"), texto("Operador"), texto("Momento")});
  }
  return lista;
}

void AplicaLayout(TPedidoImportacao& pedido, const std::string& nome, const std::vector<TLayoutImportacao>& layouts) {
  using importacao::ImportacaoRecusada;
  const TLayoutImportacao* achado = nullptr;
  std::string doTipo;
  for (const TLayoutImportacao& l : layouts) {
    // The last layout with the name is the one used; the names of the request's kind are gathered
    // for the error message.
    if (l.Nome == nome) achado = &l;
    if (l.Tipo == pedido.Tipo) doTipo += (doTipo.empty() ? "" : ", ") + l.Nome;
  }
  if (!achado)
    throw ImportacaoRecusada("não há layout \"" + nome + "\"; layouts de " + pedido.Tipo + ": " +
                             (doTipo.empty() ? "nenhum" : doTipo));
  if (achado->Tipo != pedido.Tipo)
    throw ImportacaoRecusada("o layout \"" + nome + "\" é de " + achado->Tipo + ", não de " + pedido.Tipo);
  pedido.Opcoes.colunas = importacao::SobrepoeColunas(achado->Colunas, pedido.Opcoes.colunas);
  // The layout's D/C way is used only when the request gives none.
  if (!pedido.Opcoes.dc) pedido.Opcoes.dc = importacao::DCDoTexto(achado->DC);
}

bool SalvaLayout(const std::string& nome, const TPedidoImportacao& pedido) {
  using namespace importacao;
  // The checks run in order: name, kind, columns, --dc only for ledger entries, and something to
  // save.
  ValidaNomeLayout(nome);
  const auto tipo = TipoPorNome(pedido.Tipo);
  if (!tipo) throw ImportacaoRecusada("tipo desconhecido: " + pedido.Tipo);
  ValidaColunas(*tipo, pedido.Opcoes.colunas);
  if (pedido.Opcoes.dc && *tipo != TipoImportacao::Lancamentos)
    throw ImportacaoRecusada("--dc só vale para lançamentos");
  // A --colunas made only of spaces and semicolons counts as empty.
  if (pedido.Opcoes.colunas.find_first_not_of(" ;") == std::string::npos && !pedido.Opcoes.dc)
    throw ImportacaoRecusada("--salvar-layout: nada a guardar; diga o mapeamento com --colunas (ou --dc)");
  const json r = json::parse(
      Proxy().SalvaLayoutImportacao(nome, pedido.Tipo, pedido.Opcoes.colunas, TextoDC(pedido.Opcoes.dc)));
  // A missing "Substituido" reads as false.
  return r.value("Substituido", false);
}

}  // namespace conciliacao
