// One-to-one suggestions: a 10,000-line statement against 100,000 ledger
// entries of its period, two lines in three with an entry of their amount
// (some a day or two away), many recurring amounts; the lines without one
// go through the bounded search for groups. Prints the time of the
// suggestion pass alone, best of five, and how many suggestions it made.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "data/dataset/TClientDataSet.h"
#include "reconciliation/Sugestoes.h"
#include "statement/OFXReader.h"
#include "support/Regional.h"

using namespace conciliacao;

int main() {
  constexpr int kLinhas = 10000, kLancamentos = 100000;
  std::mt19937 rnd(42);
  auto centavos = [&] { return static_cast<int>(rnd() % 500000) + 1; };

  std::vector<int> valores(kLinhas);
  std::string ofx =
      "OFXHEADER:100\nDATA:OFXSGML\n\n<OFX>\n<BANKMSGSRSV1><STMTTRNRS><STMTRS>\n<BANKACCTFROM>\n"
      "<BANKID>237\n<ACCTID>12345-6\n</BANKACCTFROM>\n<BANKTRANLIST>\n<DTSTART>20240101\n<DTEND>20241231\n";
  for (int i = 0; i < kLinhas; ++i) {
    // Recurring fees: every tenth line is 12,90.
    valores[i] = i % 10 == 0 ? 1290 : centavos();
    const int dia = 1 + i % 28, mes = 1 + (i / 28) % 12;
    char linha[256];
    std::snprintf(linha, sizeof linha,
                  "<STMTTRN>\n<DTPOSTED>2024%02d%02d\n<TRNAMT>-%d.%02d\n<FITID>L%07d\n<MEMO>PAGTO FORNECEDOR %d\n</STMTTRN>\n",
                  mes, dia, valores[i] / 100, valores[i] % 100, i, i % 97);
    ofx += linha;
  }
  ofx += "</BANKTRANLIST>\n</STMTRS></STMTTRNRS></BANKMSGSRSV1>\n</OFX>\n";
  const auto arquivo = std::filesystem::temp_directory_path() / ("bench-sugestoes-" + std::to_string(::getpid()) + ".ofx");
  std::ofstream(arquivo, std::ios::binary) << ofx;
  TOFXReader reader;
  reader.OFXFile = arquivo.string();
  if (!reader.Process()) return 1;
  std::filesystem::remove(arquivo);

  TClientDataSet ledger;
  ledger.AddField("Numero_do_Lancamento", TFieldType::ftInteger);
  ledger.AddField("Tipo_Movimento", TFieldType::ftString, 1);
  ledger.AddField("Valor", TFieldType::ftFloat);
  ledger.AddField("Data", TFieldType::ftDate);
  ledger.AddField("Codigo_Transacao_Banco", TFieldType::ftString, 20);
  ledger.AddField("Numero_do_Cheque", TFieldType::ftString, 10);
  ledger.AddField("Descricao_do_Historico", TFieldType::ftString, 60);
  ledger.CreateDataSet();
  for (int n = 1; n <= kLancamentos; ++n) {
    // Two lines in three have an entry of their amount; the others send the
    // search looking for groups among the entries of their days.
    const bool da_linha = n % 3 == 0 && n / 3 < kLinhas && (n / 3) % 3 != 2;
    const int i = n / 3;
    const int c = da_linha ? valores[i] : centavos();
    const int dia = da_linha ? 1 + i % 28 : 1 + static_cast<int>(rnd() % 28);
    const int mes = da_linha ? 1 + (i / 28) % 12 : 1 + static_cast<int>(rnd() % 12);
    const int desvio = da_linha ? static_cast<int>(rnd() % 3) : 0;
    ledger.Append();
    ledger.FieldByName("Numero_do_Lancamento").SetValue(Variant(n));
    ledger.FieldByName("Tipo_Movimento").SetValue(Variant("S"));
    ledger.FieldByName("Valor").SetValue(Variant(c / 100.0));
    ledger.FieldByName("Data").SetValue(Variant::FromDate(EncodeDate(2024, mes, std::min(28, dia + desvio))));
    ledger.FieldByName("Descricao_do_Historico").SetValue(Variant("FORNECEDOR " + std::to_string(n % 97)));
    ledger.Post();
  }

  double melhor = 1e9;
  size_t feitas = 0;
  for (int rodada = 0; rodada < 5; ++rodada) {
    const auto t = std::chrono::steady_clock::now();
    feitas = SugereUmParaUm(reader, ledger).size();
    melhor = std::min(melhor, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count());
  }
  std::printf("suggestions: %d lines x %d entries: %.1f ms (best of 5), %zu suggestions\n", kLinhas,
              kLancamentos, melhor, feitas);
  return 0;
}
