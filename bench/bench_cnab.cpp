// Reading speed of CNAB 240 statements: the whole conciliacao-ofx program
// on a statement of 200,000 segment E lines (4 lots of 50,000, CR LF,
// Windows-1252 histories; about 48 MB), JSON written to a pipe, next to
// `wc -l` on the same file in the same rounds. Target: at least 200 MB/s for
// the whole process, as for OFX. The reader alone (Process, keeping the
// lines; ProcessEach, handing them on) is timed first.
//
//   bench_cnab [LINES] [ROUNDS]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "MedidaProcesso.h"
#include "statement/OFXReader.h"

namespace {

// A record of blanks with fields set at 1-based positions.
struct Registro {
  // Holds 240 bytes of blanks plus a terminating zero; Escreve writes only the 240 bytes, so the
  // zero never reaches the file.
  char r[241];
  Registro() {
    std::memset(r, ' ', 240);
    r[240] = 0;
  }
  // Copies strlen(v) bytes starting at the 1-based column `de`, without v's terminator, so the
  // value overwrites exactly that many blanks and nothing more.
  Registro& Poe(size_t de, const char* v) {
    std::memcpy(r + de - 1, v, std::strlen(v));
    return *this;
  }
  // Writes n right-aligned and zero-padded from column `ate` back to column `de`, one digit per
  // column: Num(4, 7, 12) gives "0012". Digits that do not fit are dropped.
  Registro& Num(size_t de, size_t ate, long long n) {
    for (size_t i = ate; i >= de; --i) {
      r[i - 1] = static_cast<char>('0' + n % 10);
      n /= 10;
    }
    return *this;
  }
};

// Each record goes out as 240 bytes followed by CR LF, so every line is 242 bytes.
void Escreve(std::FILE* f, const Registro& g) {
  std::fwrite(g.r, 1, 240, f);
  std::fputs("\r\n", f);
}

// Writes a file header, then lots of at most 50,000 detail lines each framed by a lot header and
// trailer, then a file trailer. Returns the file's size in bytes and exits the program if the file
// cannot be opened.
std::uintmax_t WriteStatement(const std::string& path, int lines) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    std::perror(path.c_str());
    std::exit(1);
  }
  static const char* kHistoricos[] = {"TARIFA PACOTE SERVI\xC7OS", "PAGAMENTO T\xCDTULO", "TED RECEBIDA",
                                      "PIX ENVIADO", "DEP\xD3SITO"};
  constexpr int kPorLote = 50000;
  // Ceiling division: 200,000 lines give 4 lots, and 120,000 give 3 lots, the last holding 20,000.
  const int lotes = (lines + kPorLote - 1) / kPorLote;
  Escreve(f, Registro().Poe(1, "341").Poe(4, "0000").Poe(8, "0").Poe(144, "01022024"));
  // A running balance carried across lots; each lot's header and trailer record its absolute
  // value, and its sign picks the D or C letter.
  long long saldo = 100000000;
  int registros = 1;
  // `feitos` counts the detail lines already written, so the last lot's n is only the remainder.
  for (int lote = 1, feitos = 0; lote <= lotes; ++lote) {
    const int n = std::min(kPorLote, lines - feitos);
    Escreve(f, Registro().Poe(1, "341").Num(4, 7, lote).Poe(8, "1E0440").Poe(53, "012345").Poe(59, "000000012345")
                   .Poe(71, "6").Poe(143, "01012024").Num(151, 168, std::llabs(saldo)).Poe(169, saldo < 0 ? "DFBRL" : "CFBRL"));
    long long debitos = 0, creditos = 0;
    for (int i = 1; i <= n; ++i) {
      // Amounts range from 100 to 500,099; for example, i = 1 gives 8,019.
      const long long valor = 100 + (i * 7919LL) % 500000;
      // Two lines in three are debits and every third line is a credit.
      const bool debito = i % 3 != 0;
      (debito ? debitos : creditos) += valor;
      saldo += debito ? -valor : valor;
      char dia[9];
      // The day is 1 + i % 28, so i = 28 gives "01012024".
      std::snprintf(dia, sizeof dia, "%02d012024", 1 + i % 28);
      Escreve(f, Registro().Poe(1, "341").Num(4, 7, lote).Poe(8, "3").Num(9, 13, i).Poe(14, "E").Poe(109, "DPV")
                     .Poe(135, dia).Poe(143, dia).Num(151, 168, valor).Poe(169, debito ? "D105" : "C202")
                     .Poe(173, "0001").Poe(177, kHistoricos[i % 5]).Num(202, 213, 900000000000LL + i));
    }
    // The count n + 2 includes the lot's own header and trailer.
    Escreve(f, Registro().Poe(1, "341").Num(4, 7, lote).Poe(8, "5").Poe(143, "31012024").Num(151, 168, std::llabs(saldo))
                   .Poe(169, saldo < 0 ? "DF" : "CF").Num(171, 176, n + 2).Num(177, 194, debitos)
                   .Num(195, 212, creditos));
    feitos += n;
    // `registros` starts at 1 for the file header, and the file trailer adds itself, so 4 lots of
    // 50,000 total 200,010 records.
    registros += n + 2;
  }
  Escreve(f, Registro().Poe(1, "341").Poe(4, "9999").Poe(8, "9").Num(18, 23, lotes).Num(24, 29, registros + 1));
  std::fclose(f);
  return std::filesystem::file_size(path);
}

}  // namespace

int main(int argc, char** argv) {
  // Defaults to 200,000 lines and 5 rounds; values below 1 become 1.
  const int lines = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200000;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  const std::string path =
      (std::filesystem::temp_directory_path() / ("bench_cnab_" + std::to_string(::getpid()) + ".ret")).string();
  const double megabytes = static_cast<double>(WriteStatement(path, lines)) / 1e6;

  // Keeps the best time over all rounds; starting at 1e300 makes the first round always replace
  // it.
  double kept = 1e300, each = 1e300;
  int count = 0, passed_on = 0;
  for (int round = 0; round < rounds; ++round) {
    auto start = std::chrono::steady_clock::now();
    conciliacao::TOFXReader reader;
    reader.OFXFile = path;
    // Any warning means the reader disagreed with the written file, so the run stops rather than
    // time a wrong read.
    if (!reader.Process() || !reader.Avisos.empty()) {
      std::fprintf(stderr, "the statement was not read as written\n");
      return 1;
    }
    count = reader.Count();
    kept = std::min(kept, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    start = std::chrono::steady_clock::now();
    // Reset every round, so the printed count is the last round's.
    passed_on = 0;
    conciliacao::TOFXReader passing;
    passing.OFXFile = path;
    if (!passing.ProcessEach([] {}, [&](const conciliacao::TOFXItem&) { ++passed_on; })) return 1;
    each = std::min(each, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::printf("file: %.1f MB, %d lines read (%d handed on)\n", megabytes, count, passed_on);
  std::printf("reader, best of %d: Process %.1f ms = %.0f MB/s; ProcessEach %.1f ms = %.0f MB/s\n", rounds,
              kept * 1000, megabytes / kept, each * 1000, megabytes / each);

  const std::string program = std::string(CONCILIACAO_BIN_DIR) + "/conciliacao-ofx";
  const std::string measured = path + ".tempo";
  // The first round's time is reported apart from the best one.
  double whole = 1e300, whole_first = 0, wc_best = 1e300;
  long peak = 0;
  for (int round = 0; round < rounds; ++round) {
    const std::string command =
        "/usr/bin/time -v -o '" + measured + "' '" + program + "' '" + path + "' | cat >/dev/null";
    auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) {
      std::fprintf(stderr, "%s failed\n", program.c_str());
      return 1;
    }
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    whole = std::min(whole, elapsed);
    if (round == 0) whole_first = elapsed;
    peak = std::max(peak, MaxResidentKilobytes(measured));
    start = std::chrono::steady_clock::now();
    // `wc -l` on the same file gives the baseline for the printed ratio whole / wc_best.
    if (std::system(("wc -l '" + path + "' >/dev/null").c_str()) != 0) return 1;
    wc_best = std::min(wc_best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::filesystem::remove(path);
  std::filesystem::remove(measured);
  std::printf("whole program, JSON to a pipe, %d fresh processes: first %.1f ms = %.0f MB/s; best %.1f ms = "
              "%.0f MB/s (%.1f x wc -l); peak memory %.1f MB   target >= 200 MB/s\n",
              rounds, whole_first * 1000, megabytes / whole_first, whole * 1000, megabytes / whole, whole / wc_best,
              static_cast<double>(peak) * 1024 / 1e6);
  return 0;
}
