// Small statement files written by the tests: an SGML statement of bank
// 237, account 12345-6, from 01/03/2024 to 31/03/2024, with the given lines.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "statement/OFXReader.h"

namespace teste {

struct LinhaOfx {
  const char* data;
  const char* valor;
  const char* fitid;  // nullptr: no FITID tag
  const char* memo;
  const char* documento = nullptr;  // CHECKNUM
};

inline std::string ExtratoOfx(const std::vector<LinhaOfx>& linhas) {
  std::string t =
      "OFXHEADER:100\nDATA:OFXSGML\n\n<OFX>\n<BANKMSGSRSV1><STMTTRNRS><STMTRS>\n<BANKACCTFROM>\n"
      "<BANKID>237\n<ACCTID>12345-6\n<ACCTTYPE>CHECKING\n</BANKACCTFROM>\n<BANKTRANLIST>\n"
      "<DTSTART>20240301\n<DTEND>20240331\n";
  for (const LinhaOfx& l : linhas) {
    t += "<STMTTRN>\n<TRNTYPE>OTHER\n<DTPOSTED>" + std::string(l.data) + "\n<TRNAMT>" + l.valor + "\n";
    if (l.fitid) t += "<FITID>" + std::string(l.fitid) + "\n";
    if (l.documento) t += "<CHECKNUM>" + std::string(l.documento) + "\n";
    t += "<MEMO>" + std::string(l.memo) + "\n</STMTTRN>\n";
  }
  return t + "</BANKTRANLIST>\n<LEDGERBAL><BALAMT>0\n</LEDGERBAL>\n</STMTRS></STMTTRNRS></BANKMSGSRSV1>\n</OFX>\n";
}

// The statement read by the reader (the file is gone afterwards).
inline std::unique_ptr<conciliacao::TOFXReader> LeExtratoPequeno(const std::vector<LinhaOfx>& linhas) {
  const auto arquivo = std::filesystem::temp_directory_path() /
                       ("extrato-pequeno-" + std::to_string(::getpid()) + ".ofx");
  std::ofstream(arquivo, std::ios::binary) << ExtratoOfx(linhas);
  auto reader = std::make_unique<conciliacao::TOFXReader>();
  reader->OFXFile = arquivo.string();
  const bool lido = reader->Process();
  std::filesystem::remove(arquivo);
  if (!lido) return nullptr;
  return reader;
}

}  // namespace teste
