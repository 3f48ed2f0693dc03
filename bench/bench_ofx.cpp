// Reading speed and peak memory of the OFX reader on a large statement.
//
// Writes a statement of 200,000 transactions (SGML, Windows-1252, CRLF,
// every transaction with CHECKNUM and MEMO; about 30 MB) to a temporary
// file, reads it with TOFXReader and prints MB/s and the peak resident size
// of the process. Targets: at least 300 MB/s on one core, peak memory at
// most 3 x the file size. The first round is the cold one (fresh memory is
// faulted in); later rounds reuse what the earlier ones freed. Both ways of
// reading are timed: Process, which keeps the items (the client), and
// ProcessEach, which hands them on (the command-line tool).
//
// Then the whole conciliacao-ofx program on the same file, JSON written to a
// pipe, next to `wc -l` on it in the same rounds (interleaved): each run is
// a fresh process, so every one is a first run, with the file already in
// the page cache; the first round and the best are both shown. Its peak
// memory comes from /usr/bin/time -v. A second build of the program given
// as COMPARE runs interleaved too.
//
//   bench_ofx [TRANSACTIONS] [ROUNDS] [COMPARE]
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "MedidaProcesso.h"
#include "statement/OFXReader.h"

namespace {

// Writes the statement line by line through a small buffer, so that making
// the file adds nothing to the peak memory being measured.
std::uintmax_t WriteStatement(const std::string& path, int transactions) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    std::perror(path.c_str());
    std::exit(1);
  }
  std::fputs(
      "OFXHEADER:100\r\nDATA:OFXSGML\r\nVERSION:102\r\nSECURITY:NONE\r\nENCODING:USASCII\r\n"
      "CHARSET:1252\r\nCOMPRESSION:NONE\r\nOLDFILEUID:NONE\r\nNEWFILEUID:NONE\r\n\r\n"
      "<OFX>\r\n<SIGNONMSGSRSV1>\r\n<SONRS>\r\n<STATUS>\r\n<CODE>0\r\n<SEVERITY>INFO\r\n"
      "</STATUS>\r\n<DTSERVER>20240131120000[-3:BRT]\r\n<LANGUAGE>POR\r\n</SONRS>\r\n"
      "</SIGNONMSGSRSV1>\r\n<BANKMSGSRSV1>\r\n<STMTTRNRS>\r\n<TRNUID>1\r\n<STMTRS>\r\n"
      "<CURDEF>BRL\r\n<BANKACCTFROM>\r\n<BANKID>0341\r\n<ACCTID>12345-6\r\n"
      "<ACCTTYPE>CHECKING\r\n</BANKACCTFROM>\r\n<BANKTRANLIST>\r\n"
      "<DTSTART>20240101100000[-03:EST]\r\n<DTEND>20240131100000[-03:EST]\r\n",
      f);
  // Windows-1252 accents, as Brazilian banks write them.
  static const char* kMemos[] = {
      "PAGAMENTO DE T\xCDTULO FORNECEDOR",   "TARIFA PACOTE SERVI\xC7OS",
      "TRANSFER\xCANCIA RECEBIDA PIX",       "CR\xC9" "DITO SAL\xC1RIO",
      "D\xC9" "BITO AUTOM\xC1TICO CONTA LUZ", "SAQUE 24H",
  };
  for (int i = 0; i < transactions; ++i) {
    const bool credit = i % 3 == 0;
    const int day = 1 + i % 28;
    std::fprintf(f,
                 "<STMTTRN>\r\n<TRNTYPE>%s\r\n<DTPOSTED>202401%02d100000[-03:EST]\r\n"
                 "<TRNAMT>%s%d.%02d\r\n<FITID>202401%02d%09d\r\n<CHECKNUM>%06d\r\n"
                 "<MEMO>%s %d\r\n</STMTTRN>\r\n",
                 credit ? "CREDIT" : "DEBIT", day, credit ? "" : "-", i % 5000, i % 100, day, i,
                 i % 1000000, kMemos[i % 6], i);
  }
  std::fputs(
      "</BANKTRANLIST>\r\n<LEDGERBAL>\r\n<BALAMT>1000.00\r\n<DTASOF>20240131\r\n</LEDGERBAL>\r\n"
      "</STMTRS>\r\n</STMTTRNRS>\r\n</BANKMSGSRSV1>\r\n</OFX>\r\n",
      f);
  std::fclose(f);
  return std::filesystem::file_size(path);
}

// CPU time of this thread: the speed on one core, whatever else the machine
// is running meanwhile.
double ThreadSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

long PeakKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;  // kilobytes on Linux
}

}  // namespace

int main(int argc, char** argv) {
  const int transactions = argc > 1 ? std::atoi(argv[1]) : 200000;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  const std::string path =
      (std::filesystem::temp_directory_path() / ("bench_ofx_" + std::to_string(::getpid()) + ".ofx"))
          .string();
  const double megabytes = static_cast<double>(WriteStatement(path, transactions)) / 1e6;
  const long before_kb = PeakKilobytes();

  // Times `read` (one whole reading of the file) over the rounds.
  struct Times {
    double first = 0, first_cpu = 0, best = 1e300, best_cpu = 1e300;
  };
  auto measure = [&](auto read) {
    Times t;
    for (int round = 0; round < rounds; ++round) {
      const auto start = std::chrono::steady_clock::now();
      const double start_cpu = ThreadSeconds();
      read();
      const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
      const double cpu = ThreadSeconds() - start_cpu;
      if (round == 0) {
        t.first = elapsed.count();
        t.first_cpu = cpu;
      }
      t.best = std::min(t.best, elapsed.count());
      t.best_cpu = std::min(t.best_cpu, cpu);
    }
    return t;
  };
  int count = 0;
  const Times kept = measure([&] {
    conciliacao::TOFXReader reader;
    reader.OFXFile = path;
    if (!reader.Process()) {
      std::fprintf(stderr, "the statement was not read\n");
      std::exit(1);
    }
    count = reader.Count();
  });
  int passed_on = 0;
  const Times each = measure([&] {
    conciliacao::TOFXReader reader;
    reader.OFXFile = path;
    passed_on = 0;
    if (!reader.ProcessEach([] {}, [&](const conciliacao::TOFXItem&) { ++passed_on; })) {
      std::fprintf(stderr, "the statement was not read\n");
      std::exit(1);
    }
  });

  const long peak_kb = PeakKilobytes();
  const double peak_mb = static_cast<double>(peak_kb) * 1024 / 1e6;
  std::printf("file: %.1f MB, %d transactions read (%d handed on)\n", megabytes, count, passed_on);
  auto show = [&](const char* what, const Times& t) {
    std::printf("%s: first (cold) %.0f MB/s (%.1f ms, CPU %.1f ms); best of %d %.0f MB/s "
                "(%.1f ms, CPU %.1f ms = %.0f MB/s on one core)   target >= 300 MB/s\n",
                what, megabytes / t.first, t.first * 1000, t.first_cpu * 1000, rounds,
                megabytes / t.best, t.best * 1000, t.best_cpu * 1000, megabytes / t.best_cpu);
  };
  show("Process, items kept    ", kept);
  show("ProcessEach, handed on ", each);
  std::printf("peak memory: %.1f MB = %.2f x file (before reading: %.1f MB)   target <= 3 x\n",
              peak_mb, peak_mb / megabytes, static_cast<double>(before_kb) * 1024 / 1e6);

  std::vector<std::pair<std::string, std::string>> programs = {
      {"this", std::string(CONCILIACAO_BIN_DIR) + "/conciliacao-ofx"}};
  if (argc > 3) programs.emplace_back("other", argv[3]);
  std::vector<double> whole(programs.size(), 1e300), whole_first(programs.size(), 0);
  std::vector<long> peak(programs.size(), 0);
  double wc_best = 1e300, wc_first = 0;
  const std::string measured = path + ".tempo";
  for (int round = 0; round < rounds; ++round) {
    for (size_t p = 0; p < programs.size(); ++p) {
      const std::string command = "/usr/bin/time -v -o '" + measured + "' '" + programs[p].second + "' '" +
                                  path + "' | cat >/dev/null";
      const auto start = std::chrono::steady_clock::now();
      if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "%s failed\n", programs[p].second.c_str());
        return 1;
      }
      const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
      whole[p] = std::min(whole[p], elapsed.count());
      if (round == 0) whole_first[p] = elapsed.count();
      peak[p] = std::max(peak[p], MaxResidentKilobytes(measured));
    }
    const auto start = std::chrono::steady_clock::now();
    if (std::system(("wc -l '" + path + "' >/dev/null").c_str()) != 0) return 1;
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    wc_best = std::min(wc_best, elapsed.count());
    if (round == 0) wc_first = elapsed.count();
  }
  std::filesystem::remove(path);
  std::filesystem::remove(measured);
  std::printf("whole program, JSON to a pipe, %d fresh processes (each a first run; first round, "
              "then the best):\n",
              rounds);
  std::printf("  wc -l: first %.1f ms (%.0f MB/s); best %.1f ms (%.0f MB/s)\n", wc_first * 1000,
              megabytes / wc_first, wc_best * 1000, megabytes / wc_best);
  for (size_t p = 0; p < programs.size(); ++p) {
    std::printf("  %-5s first %.1f ms = %.0f MB/s, %.1f x wc -l; best %.1f ms = %.0f MB/s, %.1f x "
                "wc -l; peak memory %.1f MB = %.2f x file   target >= 200 MB/s\n",
                programs[p].first.c_str(), whole_first[p] * 1000, megabytes / whole_first[p],
                whole_first[p] / wc_first, whole[p] * 1000, megabytes / whole[p], whole[p] / wc_best,
                static_cast<double>(peak[p]) * 1024 / 1e6,
                static_cast<double>(peak[p]) * 1024 / 1e6 / megabytes);
  }
  if (programs.size() == 2)
    std::printf("  this / other: first %.2f, best %.2f\n", whole_first[0] / whole_first[1],
                whole[0] / whole[1]);
  return 0;
}
