// The import layouts kept on the server, so that a mapping of a company's
// columns saved on one workstation is used on any other: saving one, listing
// them, and an import request completed from one. The command line and the
// window call the same routines.
#pragma once

#include <string>
#include <vector>

#include "reconciliation/ImportaLivros.h"

namespace conciliacao {

struct TLayoutImportacao {
  std::string Nome, Tipo, Colunas, DC, Operador, Momento;
};

// Every layout on the server, by kind and name; and the same as the
// server's JSON.
std::vector<TLayoutImportacao> LayoutsImportacao();
std::string LayoutsImportacaoJson();

// Completes `pedido` from the layout `nome` in `layouts`: its mapping under
// the pedido's own --colunas (these win field by field), its D/C sense unless
// the pedido gives one. Raises importacao::ImportacaoRecusada when there is
// no such layout (naming those of the pedido's kind) or it is of another
// kind (naming it).
void AplicaLayout(TPedidoImportacao& pedido, const std::string& nome, const std::vector<TLayoutImportacao>& layouts);

// Saves the pedido's mapping (--colunas, --dc and kind) as layout `nome`,
// replacing one of the same name. The name and the mapping are checked
// first (importacao::ImportacaoRecusada). True when one was replaced.
bool SalvaLayout(const std::string& nome, const TPedidoImportacao& pedido);

}  // namespace conciliacao
