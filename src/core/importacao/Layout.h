// Import layouts: the --colunas mapping (and the D/C sense) of a company's
// files, saved under a name so that the next import, on any workstation,
// says only the name. What a layout may hold is checked here, before it is
// saved; the server keeps them (see reconciliation/LayoutsImportacao.h).
#pragma once

#include <optional>
#include <string>

#include "importacao/Importacao.h"

namespace conciliacao::importacao {

// Longest name, in characters.
inline constexpr size_t kTamanhoNomeLayout = 60;

// Raises ImportacaoRecusada, saying why, for a name that is empty, longer
// than kTamanhoNomeLayout, not UTF-8, with a control character or with
// blanks around it.
void ValidaNomeLayout(const std::string& nome);

// Raises ImportacaoRecusada for a mapping that is not "campo=Cabeçalho;..."
// with fields that kind `tipo` reads (NomesDosCampos), or that gives a field
// twice. Whether the file has those columns is only known when one is read.
void ValidaColunas(TipoImportacao tipo, const std::string& colunas);

// The layout's mapping with the fields of `dadas` in place of its own (and
// the fields it lacks added): "data=Dia;valor=Total" with "valor=Líquido"
// gives "data=Dia;valor=Líquido". Fields are compared as --colunas compares
// them (NormalizarNome).
std::string SobrepoeColunas(const std::string& doLayout, const std::string& dadas);

// "banco", "contabil" or "" (no sense given), as a layout keeps it.
std::string TextoDC(const std::optional<SentidoDC>& dc);
std::optional<SentidoDC> DCDoTexto(const std::string& texto);

}  // namespace conciliacao::importacao
