// Reading the CSV files that Brazilian spreadsheets and accounting systems
// write: ';' or ',' between fields (found from the header line), fields in
// double quotes that may hold the separator, quotes ("" for one) and line
// breaks, CRLF or LF, UTF-8 with or without a BOM or else Windows-1252.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace conciliacao::importacao {

// A file that cannot be read as a table at all (nothing in it, a quote never
// closed). The message is for the operator, in Portuguese.
class ArquivoIlegivel : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct LinhaPlanilha {
  // The line of the file where the row starts (the first line is 1); a row
  // whose quoted field holds line breaks takes more than one line.
  int linha = 0;
  std::vector<std::string> campos;  // UTF-8, as written (blanks kept)
};

struct Planilha {
  std::vector<std::string> cabecalho;  // the first row
  std::vector<LinhaPlanilha> linhas;   // the rows after it, blank rows left out
  char separador = ';';
  bool windows1252 = false;  // the file was not UTF-8 and was read as Windows-1252
};

// The whole file's bytes. Raises ArquivoIlegivel.
Planilha LerCsv(std::string_view bytes);

}  // namespace conciliacao::importacao
