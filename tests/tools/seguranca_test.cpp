// conciliacao-ofx --servidor against a demo server that wants the shared
// secret and speaks HTTPS.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "support/CertificadoTeste.h"
#include "support/ExecutaFerramenta.h"
#include "support/DemoServer.h"

namespace {

const std::string kExemplo = CONCILIACAO_SOURCE_DIR "/examples/extrato-237-exemplo.ofx";
const std::string kSegredo = "segredo-da-ferramenta-0123456789";

// Writes the text, then sets the permission bits; the temporary ofstream is closed at the end of
// its statement, so the file exists and is flushed before chmod runs.
std::string Arquivo(const std::filesystem::path& caminho, const std::string& texto, mode_t modo) {
  std::ofstream(caminho) << texto;
  ::chmod(caminho.c_str(), modo);
  return caminho.string();
}

TEST(ConciliacaoOfxSeguranca, SendsTheSecretAndChecksTheCertificate) {
  if (!teste::DemoServer::Existe()) GTEST_SKIP() << "conciliacao-server not built";
  // The process id in the folder name keeps concurrent runs of this test from sharing files.
  const auto pasta = std::filesystem::temp_directory_path() / ("conciliacao-ofx-segredos-" + std::to_string(::getpid()));
  std::filesystem::create_directories(pasta);
  const teste::CertificadoTeste certificado = teste::CriaCertificado(pasta);
  ASSERT_TRUE(certificado.Criado) << "openssl (Debian package openssl) is needed";
  // The same secret goes into two files: this one is readable only by its owner.
  const std::string segredo = Arquivo(pasta / "servidor.token", kSegredo + "\n", 0600);
  // This copy is readable by others (0644); the tool is expected to refuse it with status 5 and a
  // hint to run chmod 600.
  const std::string aberto = Arquivo(pasta / "aberto.token", kSegredo + "\n", 0644);

  teste::DemoServer servidor("ofx-seguranca", {"--token-arquivo", segredo, "--tls-cert", certificado.Certificado,
                                                 "--tls-key", certificado.Chave});
  ASSERT_TRUE(servidor.Rodando());
  const std::string ca = " --ca-arquivo '" + certificado.Autoridade + "'";
  // Every run targets this server's port and folder and differs only in the options passed.
  auto roda = [&](const std::string& opcoes) {
    return teste::ConciliacaoOfx(servidor.Porta(), kExemplo, opcoes, servidor.Pasta());
  };

  teste::Execucao certo = roda("--token-arquivo '" + segredo + "'" + ca);
  EXPECT_EQ(certo.status, 0) << certo.err;
  EXPECT_NE(certo.out.find("Resumo"), std::string::npos);

  // Without a secret file the server's refusal must end in status 4 and name the missing option.
  teste::Execucao sem_segredo = roda(ca);
  EXPECT_EQ(sem_segredo.status, 4) << sem_segredo.err;
  EXPECT_NE(sem_segredo.err.find("--token-arquivo"), std::string::npos) << sem_segredo.err;

  teste::Execucao legivel = roda("--token-arquivo '" + aberto + "'" + ca);
  EXPECT_EQ(legivel.status, 5) << legivel.err;
  EXPECT_NE(legivel.err.find("chmod 600"), std::string::npos) << legivel.err;

  // The system's authorities do not know the throw-away one.
  teste::Execucao sem_ca = roda("--token-arquivo '" + segredo + "' --https");
  EXPECT_EQ(sem_ca.status, 4) << sem_ca.err;
  EXPECT_NE(sem_ca.err.find("certificado"), std::string::npos) << sem_ca.err;

  // The error_code overload keeps a failed cleanup from throwing after the checks.
  std::error_code ignorado;
  std::filesystem::remove_all(pasta, ignorado);
}

}  // namespace
