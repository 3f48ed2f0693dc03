// Reading the sheets of an Excel workbook (.xlsx: a ZIP of XML parts) into
// the same table a CSV file gives, each cell as the operator sees it on
// screen: numbers without an exponent or binary noise ("1234.5", not
// "1.2345E+3" or "0.30000000000000004"), dates as DD/MM/AAAA, formulas by the
// value Excel saved with them. The file comes from outside and may be the
// operator's only copy: it is only read, and whatever is wrong with it
// (damaged, too large once unpacked, XML with a DTD) is refused with a
// message instead of being trusted.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "importacao/Csv.h"

namespace conciliacao::importacao {

// How much a workbook may unpack to. Excel itself stops at 1,048,576 rows and
// 16,384 columns, which are always enforced.
struct LimitesXlsx {
  size_t bytesPorParte = size_t{256} << 20;  // one unpacked XML part
  size_t bytesTotais = size_t{512} << 20;    // every part read, together
  size_t celulas = 10'000'000;               // cells of a sheet, blanks between them counted
  size_t partes = 10'000;                    // entries of the ZIP
};

// "PK\x03\x04": a ZIP, so an XLSX (or something else zipped); anything else
// is read as CSV.
bool EhZip(std::string_view bytes);

struct PlanilhaNomeada {
  std::string nome;  // as the workbook names it
  Planilha planilha;
};

// The sheets' names in the workbook's order. Raises ArquivoIlegivel.
std::vector<std::string> NomesDasPlanilhas(std::string_view bytes, const LimitesXlsx& limites = {});

// The sheet named `nome` (case and accents ignored), or the first one when
// `nome` is empty; `linha` is the sheet's row number, and the header is the
// first row that is not blank. Raises ArquivoIlegivel, whose message lists
// the sheets when there is none of that name.
Planilha LerXlsx(std::string_view bytes, std::string_view nome = {}, const LimitesXlsx& limites = {});

// Every sheet, in the workbook's order.
std::vector<PlanilhaNomeada> LerTodasXlsx(std::string_view bytes, const LimitesXlsx& limites = {});

// A file's table whatever it is: an XLSX (by its content, not its name) or
// else CSV. `nome` picks the sheet of an XLSX; a CSV has none, so naming one
// is refused.
Planilha LerPlanilha(std::string_view bytes, std::string_view nome = {});

}  // namespace conciliacao::importacao
