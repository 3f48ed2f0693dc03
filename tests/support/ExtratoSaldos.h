// A small statement shaped as Itaú and Sicoob export them in 2026: every
// date in ISO 8601 form (DTSERVER, DTSTART, DTEND, DTPOSTED, DTUSER,
// DTASOF), and the bank's balance lines ("SALDO ANTERIOR", "SALDO TOTAL
// DISPONÍVEL DIA", "SALDO FINAL") written as CREDIT transactions carrying
// the balance, each with a FITID of its own.
//
// Bank 341, account 2726-7, from 01/02/2026 to 03/02/2026; opening balance
// 725.000,00, closing 725.025,56. Lines (from 1):
//   1 SALDO ANTERIOR                 725.000,00
//   2 PIX RECEBIDO CLIENTE              100,00
//   3 TARIFA PACOTE                     -24,44
//   4 SALDO TOTAL DISPONÍVEL DIA    725.075,56  (`saldo_dia_2`)
//   5 TED SALDO FORNECEDOR              -50,00  (a movement, whatever its words)
//   6 Saldo  Total Disponivel Dia   725.025,56
//   7 SALDO FINAL 03/02/2026        725.025,56
#pragma once

#include <string>

namespace teste {

inline std::string ExtratoComSaldos(const std::string& saldo_dia_2 = "725.075,56") {
  struct Linha {
    const char* tipo;
    const char* data;
    std::string valor;
    const char* fitid;
    const char* memo;
  };
  const Linha linhas[] = {
      {"CREDIT", "2026-02-01T00:00:00Z", "725.000,00", "SALDO0001", "SALDO ANTERIOR"},
      {"CREDIT", "2026-02-02T10:15:00-03:00", "100,00", "MOV0001", "PIX RECEBIDO CLIENTE"},
      {"DEBIT", "2026-02-02T00:00:00.000+0000", "-24,44", "MOV0002", "TARIFA PACOTE"},
      {"CREDIT", "2026-02-02", saldo_dia_2, "SALDO0002", "SALDO TOTAL DISPONÍVEL DIA"},
      {"DEBIT", "2026-02-03T00:00:00Z", "-50,00", "MOV0003", "TED SALDO FORNECEDOR"},
      {"CREDIT", "2026-02-03T00:00:00Z", "725.025,56", "SALDO0003", "Saldo  Total Disponivel Dia"},
      {"CREDIT", "2026-02-03T00:00:00Z", "725.025,56", "SALDO0004", "SALDO FINAL 03/02/2026"},
  };
  std::string t =
      "OFXHEADER:100\nDATA:OFXSGML\nVERSION:102\nENCODING:UTF-8\nCHARSET:NONE\n\n<OFX>\n"
      "<SIGNONMSGSRSV1><SONRS><STATUS><CODE>0<SEVERITY>INFO</STATUS>\n"
      "<DTSERVER>2026-02-04T10:00:00-03:00\n<LANGUAGE>POR\n</SONRS></SIGNONMSGSRSV1>\n"
      "<BANKMSGSRSV1><STMTTRNRS><STMTRS><CURDEF>BRL\n<BANKACCTFROM>\n<BANKID>0341\n<ACCTID>2726-7\n"
      "<ACCTTYPE>CHECKING\n</BANKACCTFROM>\n<BANKTRANLIST>\n<DTSTART>2026-02-01T00:00:00Z\n"
      "<DTEND>2026-02-03T23:59:59Z\n";
  for (const Linha& l : linhas)
    t += std::string("<STMTTRN>\n<TRNTYPE>") + l.tipo + "\n<DTPOSTED>" + l.data + "\n<DTUSER>" + l.data +
         "\n<TRNAMT>" + l.valor + "\n<FITID>" + l.fitid + "\n<MEMO>" + l.memo + "\n</STMTTRN>\n";
  return t +
         "</BANKTRANLIST>\n<LEDGERBAL><BALAMT>725.025,56\n<DTASOF>2026-02-03T00:00:00Z\n</LEDGERBAL>\n"
         "<AVAILBAL><BALAMT>725.025,56\n<DTASOF>2026-02-03T00:00:00Z\n</AVAILBAL>\n"
         "</STMTRS></STMTTRNRS></BANKMSGSRSV1>\n</OFX>\n";
}

}  // namespace teste
