// conciliacao-ofx --servidor against a server that answers to harm it:
// nesting without end, headers without end, an answer of tiny values that
// would swell once read, a body without a length that trickles. The program
// ends each within the deadline, with exit status 4 and the reason in words.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <chrono>
#include <filesystem>

#include "support/ExecutaFerramenta.h"
#include "support/StandInServer.h"

namespace {

using teste::Answer;
using teste::StandIn;

const std::string kExemplo = CONCILIACAO_SOURCE_DIR "/examples/extrato-237-exemplo.ofx";

// What a sound server answers to the first call (GetDiretorio), so that the
// hostile answer reaches the calls that read data packets.
void Diretorio(StandIn&, int fd) { StandIn::Send(fd, Answer("{\"result\":[\"C:\\\\Dados\"]}")); }

StandIn::Behaviour Sends(std::string body) {
  return [answer = Answer(body)](StandIn&, int fd) { StandIn::Send(fd, answer); };
}

TEST(ConciliacaoOfxServidorHostil, EndsEachAttackWithItsReasonAndStatus4) {
  using Clock = std::chrono::steady_clock;
  const auto pasta =
      std::filesystem::temp_directory_path() / ("conciliacao-ofx-hostil-" + std::to_string(::getpid()));
  std::filesystem::create_directories(pasta);

  const std::string fundo = "{\"result\":[" + std::string(100000, '[') + std::string(100000, ']') + "]}";
  std::string zeros = "{\"result\":[[";
  for (int i = 0; i < 20'000'000; ++i) zeros += "0,";
  zeros += "0]]}";
  // The same swelling in a data packet: a row per zero.
  std::string linhas = "{\"result\":[{\"fields\":[{\"name\":\"a\",\"type\":\"integer\"}],\"rows\":[";
  for (int i = 0; i < 10'000'000; ++i) linhas += "[0],";
  linhas += "[0]]}]}";
  const StandIn::Behaviour cabecalhos = [](StandIn& s, int fd) {
    StandIn::Send(fd, "HTTP/1.1 200 OK\r\n");
    const std::string linha = "X-Enchimento: " + std::string(1000, 'a') + "\r\n";
    while (!s.Stopping() && ::send(fd, linha.data(), linha.size(), MSG_NOSIGNAL) > 0) {
    }
  };
  const StandIn::Behaviour gotejamento = [](StandIn& s, int fd) {
    StandIn::Send(fd, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n");
    s.Trickle(fd, "{\"result\":[\"" + std::string(200, 'x') + "\"]}", 1, std::chrono::milliseconds(300));
  };

  struct Caso {
    const char* what;
    std::vector<StandIn::Behaviour> behaviours;
    std::string opcoes;
    std::string mensagem;
  };
  const std::vector<Caso> casos = {
      {"nesting without end, on connecting", {Sends(fundo)}, "", "a resposta aninha valores fundo demais: mais de 64 níveis"},
      {"nesting without end, in a data packet", {Diretorio, Sends(fundo)}, "", "a resposta aninha valores fundo demais"},
      {"headers without end", {cabecalhos}, "--tempo-limite 5", "os cabeçalhos da resposta passam do limite: mais de 64 KiB"},
      {"tiny values, on connecting", {Sends(zeros)}, "", "a resposta ocuparia memória demais ao ser lida: "},
      {"tiny rows, in a data packet", {Diretorio, Sends(linhas)}, "", "a resposta ocuparia memória demais ao ser lida: "},
      {"a body without a length trickling", {gotejamento}, "--tempo-limite 2",
       "a resposta chegou incompleta: não terminou em 2 s"},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.what);
    StandIn servidor(caso.behaviours);
    const auto inicio = Clock::now();
    const teste::Execucao execucao = teste::ConciliacaoOfx(servidor.Port(), kExemplo, caso.opcoes, pasta);
    EXPECT_EQ(execucao.status, 4) << execucao.err;
    EXPECT_NE(execucao.err.find(caso.mensagem), std::string::npos) << execucao.err;
    // Far beyond what each needs, far below the stand-in going on forever;
    // the 30 s deadline applies where none is given.
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - inicio).count(), 60.0) << execucao.err;
  }
  std::error_code ignorado;
  std::filesystem::remove_all(pasta, ignorado);
}

}  // namespace
