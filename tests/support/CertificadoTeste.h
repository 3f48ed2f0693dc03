// A throw-away certificate authority and a server certificate it signed for
// localhost and 127.0.0.1, made with the openssl command (Debian package
// openssl) in a folder of the test's.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace teste {

struct CertificadoTeste {
  std::string Autoridade;  // ca.pem: what the client trusts
  std::string Certificado, Chave;  // the server's
  bool Criado = false;
};

inline CertificadoTeste CriaCertificado(const std::filesystem::path& pasta) {
  const std::string d = pasta.string();
  std::ofstream(pasta / "ext.cnf") << "subjectAltName=DNS:localhost,IP:127.0.0.1\n";
  const std::string quieto = " >/dev/null 2>&1";
  const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
  CertificadoTeste c;
  c.Criado =
      std::system(("openssl req -x509" + ec + " -keyout " + d + "/ca.key -out " + d +
                   "/ca.pem -days 2 -subj /CN=Autoridade-de-teste" + quieto).c_str()) == 0 &&
      std::system(("openssl req" + ec + " -keyout " + d + "/servidor.key -out " + d +
                   "/servidor.csr -subj /CN=localhost" + quieto).c_str()) == 0 &&
      std::system(("openssl x509 -req -in " + d + "/servidor.csr -CA " + d + "/ca.pem -CAkey " + d +
                   "/ca.key -CAcreateserial -days 2 -extfile " + d + "/ext.cnf -out " + d +
                   "/servidor.pem" + quieto).c_str()) == 0;
  c.Autoridade = d + "/ca.pem";
  c.Certificado = d + "/servidor.pem";
  c.Chave = d + "/servidor.key";
  return c;
}

}  // namespace teste
