// The desktop client's statement road at size: a 10,000-line statement
// against an account with 100,000 ledger entries in its period.
//
// The real application server runs on a SQLite file seeded directly with the
// ledger rows (seeding them through the server one call each would take
// minutes); the client then connects, loads the statement file through the
// whole road (file -> datasets -> ledger from the server -> first paint),
// colours every line and scrolls the grid from top to bottom.
//
//   QT_QPA_PLATFORM=offscreen build/bench/bench_cliente
#include <malloc.h>
#include <sqlite3.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTableView>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

#include "app/TAplicacao.h"
#include "app/uConciliacao.h"
#include "app/uDMConciliacao.h"
#include "data/proxy/uBaseProxy.h"
#include "reconciliation/CarregaExtrato.h"
#include "statement/OFXReader.h"
#include "support/DemoServer.h"
#include "ui/uMensagensQuor.h"
#include "widgets/TDataGrid.h"

namespace {

using namespace conciliacao;
using namespace conciliacao::gui;

constexpr int kLinhasExtrato = 10000;
constexpr int kLancamentos = 100000;

std::string Dia(int i) {
  char d[16];
  std::snprintf(d, sizeof d, "2024-03-%02d", 1 + i % 31);
  return d;
}

// Ledger entries of account 0001 (bank 237, account 12345-6) in March 2024:
// the entries of one line in three carry its id, those of the next line its
// amount, the rest neither.
void SemeiaLancamentos(const std::filesystem::path& banco) {
  sqlite3* db = nullptr;
  if (sqlite3_open(banco.string().c_str(), &db) != SQLITE_OK) throw std::runtime_error("sqlite open");
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db,
                     "INSERT INTO COR_MOVCONT (\"Numero do Lancamento\", \"Codigo da Conta\","
                     " \"Tipo Movimento\", \"Data\", \"Valor\", \"Descricao do Historico\","
                     " \"Codigo_Transacao_Banco\") VALUES (?, '0001', ?, ?, ?, ?, ?)",
                     -1, &st, nullptr);
  for (int i = 0; i < kLancamentos; ++i) {
    const int linha = i % kLinhasExtrato;
    const std::string numero = std::to_string(100000 + i);
    const std::string data = Dia(linha);
    const std::string codigo =
        (linha % 3 == 0 && i < kLinhasExtrato) ? "FIT" + std::to_string(linha) : std::string();
    const double valor = (linha % 3 == 1) ? (linha + 1) * 1.25 : 900000.0 + i;
    const std::string historico = "LANCAMENTO " + numero;
    sqlite3_bind_text(st, 1, numero.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, "S", -1, SQLITE_STATIC);
    sqlite3_bind_text(st, 3, data.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_double(st, 4, valor);
    sqlite3_bind_text(st, 5, historico.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 6, codigo.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(st) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db));
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

void EscreveExtrato(const std::filesystem::path& arquivo) {
  std::ofstream out(arquivo, std::ios::binary);
  out << "OFXHEADER:100\nDATA:OFXSGML\nVERSION:102\n\n<OFX>\n<BANKMSGSRSV1>\n<STMTTRNRS>\n"
         "<STMTRS>\n<CURDEF>BRL\n<BANKACCTFROM>\n<BANKID>237\n<ACCTID>12345-6\n"
         "<ACCTTYPE>CHECKING\n</BANKACCTFROM>\n<BANKTRANLIST>\n<DTSTART>20240301\n"
         "<DTEND>20240331\n";
  for (int i = 0; i < kLinhasExtrato; ++i) {
    char valor[32];
    std::snprintf(valor, sizeof valor, "-%.2f", (i + 1) * 1.25);
    out << "<STMTTRN>\n<TRNTYPE>DEBIT\n<DTPOSTED>" << Dia(i).erase(4, 1).erase(6, 1)
        << "\n<TRNAMT>" << valor << "\n<FITID>FIT" << i << "\n<CHECKNUM>" << i
        << "\n<MEMO>PAGAMENTO " << i << "\n</STMTTRN>\n";
  }
  out << "</BANKTRANLIST>\n<LEDGERBAL>\n<BALAMT>1000.00\n<DTASOF>20240331\n</LEDGERBAL>\n"
         "</STMTRS>\n</STMTTRNRS>\n</BANKMSGSRSV1>\n</OFX>\n";
}

double Ms(const QElapsedTimer& t) { return t.nsecsElapsed() / 1e6; }

// VmRSS and VmHWM of /proc/self/status, in kilobytes.
long StatusKb(const char* campo) {
  std::ifstream status("/proc/self/status");
  std::string linha;
  while (std::getline(status, linha)) {
    if (linha.rfind(campo, 0) == 0) return std::atol(linha.c_str() + std::strlen(campo));
  }
  return 0;
}
long ResidenteKb() { return StatusKb("VmRSS:"); }
// Bytes the allocator has handed out and not had back.
size_t EmUsoBytes() {
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}
long PicoKb() { return StatusKb("VmHWM:"); }

}  // namespace

int main(int argc, char** argv) {
  if (!teste::DemoServer::Existe()) {
    std::fprintf(stderr, "conciliacao-server not built (%s)\n", teste::DemoServer::Programa().c_str());
    return 1;
  }
  TAplicacao app(argc, argv);
  teste::DemoServer servidor("bench-cliente");
  servidor.Parar();
  QElapsedTimer t;
  t.start();
  SemeiaLancamentos(servidor.Pasta() / "conciliacao.db");
  std::printf("seeding %d ledger rows into SQLite: %.0f ms\n", kLancamentos, Ms(t));
  servidor.Iniciar();
  const auto extrato = servidor.Pasta() / "extrato-10000.ofx";
  EscreveExtrato(extrato);

  const auto ini = servidor.Pasta() / "conciliacao.ini";
  std::ofstream(ini) << "[CONEXAO]\r\nhostname=127.0.0.1\r\nporta=" << servidor.Porta() << "\r\n";
  DefineArquivoIni(ini.string());
  TfrmConciliacao::DefinePausaSplash(0);

  auto janela = std::make_unique<TfrmConciliacao>();
  auto dados = std::make_unique<TDm_Conciliacao>();
  t.restart();
  janela->show();
  QApplication::processEvents();
  std::printf("start-up (connect, lookups, directory): %.0f ms\n", Ms(t));
  if (!dados->DBDATASNAP.Connected()) {
    std::fprintf(stderr, "not connected\n");
    return 1;
  }

  QTableView* visao = janela->gdConciliacao->Visao();
  for (int rodada = 1; rodada <= 3; ++rodada) {
    t.restart();
    janela->CarregaArquivo(extrato.string());
    const double carga = Ms(t);
    QElapsedTimer p;
    p.start();
    visao->viewport()->repaint();
    const double pintura = Ms(p);
    std::printf("load road #%d: %d lines, %d ledger rows: %.0f ms to the datasets + %.1f ms first paint\n",
                rodada, janela->cdsOFXDetalhe.RecordCount(), dados->cdsCor_MovCont->RecordCount(),
                carga, pintura);
  }

  // The two big parts of the road on their own.
  {
    TOFXReader reader;
    reader.OFXFile = extrato.string();
    t.restart();
    if (!reader.Process()) return 1;
    std::printf("  of which reading the file: %.0f ms\n", Ms(t));
    // The ledger's memory: what the process holds once the rows are in,
    // and at its peak while they arrive, beside the answer's own size.
    dados->cdsCor_MovCont->EmptyDataSet();
    malloc_trim(0);
    const long antes = ResidenteKb();
    const size_t em_uso_antes = EmUsoBytes();
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
    t.restart();
    CarregaDados(*dados->cdsCor_MovCont,
                 ConsultaLancamentos("0001", reader.DtStart, reader.DtEnd), false);
    const double carga = Ms(t);
    const long depois = ResidenteKb(), pico = PicoKb();
    const size_t em_uso = EmUsoBytes() - em_uso_antes;
    std::printf("  of which the ledger from the server into its dataset: %.0f ms\n", carga);
    t.restart();
    const size_t bytes = ServerMethods->GetDadosTexto(ConsultaLancamentos("0001", reader.DtStart, reader.DtEnd))
                             .View()
                             .size();
    std::printf("    the server's answer alone (query, transfer): %.0f ms, %.1f MB\n", Ms(t), bytes / 1e6);
    std::printf("    memory: the loaded ledger holds %.1f MB = %.2f x the answer; %.1f MB = %.2f x at the "
                "peak of loading\n",
                (depois - antes) * 1024 / 1e6, (depois - antes) * 1024.0 / bytes, (pico - antes) * 1024 / 1e6,
                (pico - antes) * 1024.0 / bytes);
    // Resident memory also counts heap the allocator keeps after a free (a
    // buffer as big as the answer, once freed, may stay); what the rows
    // themselves take is what the heap hands out.
    std::printf("    of which in use by the ledger (allocated, not just resident): %.1f MB = %.2f x the answer\n",
                em_uso / 1e6, static_cast<double>(em_uso) / bytes);
  }

  // Every line coloured as a paint does it: six cells a line.
  int contagem[3] = {0, 0, 0};
  t.restart();
  for (int linha = 0; linha < kLinhasExtrato; ++linha) {
    for (int celula = 0; celula < 6; ++celula) {
      TEstiloCelula estilo;
      janela->tvConciliacaoCustomDrawCell(linha, estilo);
      if (celula == 0) {
        const QColor c = estilo.CorFonte;
        ++contagem[c == QColor(0, 128, 0) ? 0 : c == QColor(0, 0, 255) ? 1 : 2];
      }
    }
  }
  const double cores = Ms(t);
  std::printf("colouring every line (%d cells): %.1f ms, %.2f us a cell; green %d, blue %d, maroon %d\n",
              kLinhasExtrato * 6, cores, cores * 1000 / (kLinhasExtrato * 6), contagem[0], contagem[1],
              contagem[2]);

  // Scrolling from top to bottom a page at a time, each page painted.
  QScrollBar* barra = visao->verticalScrollBar();
  int paginas = 0;
  double pior = 0;
  t.restart();
  for (int v = 0; v <= barra->maximum(); v += std::max(1, barra->pageStep())) {
    QElapsedTimer p;
    p.start();
    barra->setValue(v);
    visao->viewport()->repaint();
    pior = std::max(pior, Ms(p));
    ++paginas;
  }
  const double rolagem = Ms(t);
  std::printf("scrolling %d pages: %.0f ms, %.2f ms a page (worst %.2f ms)\n", paginas, rolagem,
              rolagem / std::max(1, paginas), pior);

  // The server's own time for each ledger it answered above, from its log:
  // what of the road is the server's and what the client's.
  {
    std::ifstream log(servidor.Pasta() / "servidor.log");
    std::string linha;
    std::printf("the server's own GetDados times (its log):");
    while (std::getline(log, linha)) {
      const auto at = linha.find("GetDados 200 ");
      if (at != std::string::npos) std::printf(" %s", linha.substr(at + 13, linha.find(" ms", at) - at - 10).c_str());
    }
    std::printf("\n");
  }

  janela.reset();
  dados.reset();
  return 0;
}
