// conciliacao-ofx --servidor against a server that never answers or
// announces an answer far too large: the program keeps to the deadline and
// the size it is given, and says which it was.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/ExecutaFerramenta.h"
#include "support/StandInServer.h"

namespace {

const std::string kExemplo = CONCILIACAO_SOURCE_DIR "/examples/extrato-237-exemplo.ofx";

TEST(ConciliacaoOfxPrazos, KeepsToTheDeadlineAndTheAnswerSizeItIsGiven) {
  // A folder of its own per process id, removed at the end.
  const auto pasta = std::filesystem::temp_directory_path() / ("conciliacao-ofx-prazos-" + std::to_string(::getpid()));
  std::filesystem::create_directories(pasta);
  // This server keeps each connection open and sends nothing until the client closes it.
  teste::StandIn silent({[](teste::StandIn& s, int fd) { s.UntilClientCloses(fd); }});
  // This one announces 1000000000 bytes and sends no body; 1000000000 / 1048576 is about 953.7,
  // shown in the message as 954 MB.
  teste::StandIn huge({[](teste::StandIn& s, int fd) {
    teste::StandIn::Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 1000000000\r\n\r\n");
    s.UntilClientCloses(fd);
  }});
  struct Caso {
    const char* what;
    int porta;
    std::string opcoes;
    int status;
    std::string mensagem;
  };
  // A deadline of 0 and a cap of 65537, one MB above 65536 MB or 64 GB, end as usage errors with
  // status 5; the two server failures give status 4.
  const std::vector<Caso> casos = {
      {"silent", silent.Port(), "--tempo-limite 1 --inseguro", 4, "o servidor não respondeu em 1"},
      {"too large", huge.Port(), "--resposta-maxima 1", 4,
       "a resposta passa do limite de tamanho: mais de 1 MB (anunciou 954 MB)"},
      {"no deadline of zero", silent.Port(), "--tempo-limite 0", 5, "Uso: conciliacao-ofx"},
      {"no cap beyond 64 GB", huge.Port(), "--resposta-maxima 65537", 5, "Uso: conciliacao-ofx"},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.what);
    const teste::Execucao execucao = teste::ConciliacaoOfx(caso.porta, kExemplo, caso.opcoes, pasta);
    EXPECT_EQ(execucao.status, caso.status) << execucao.err;
    EXPECT_NE(execucao.err.find(caso.mensagem), std::string::npos) << execucao.err;
  }
  // With an error_code, remove_all reports a failure there instead of throwing.
  std::error_code ignorado;
  std::filesystem::remove_all(pasta, ignorado);
}

}  // namespace
