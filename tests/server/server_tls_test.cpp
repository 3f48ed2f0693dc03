// What a TLS client may negotiate with the server: TLS 1.2 only with ECDHE
// and AES-GCM or ChaCha20-Poly1305, whatever the certificate's key; TLS 1.3
// with its usual suites. Each handshake offers one cipher, as a client
// that knows no other would.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include <openssl/ssl.h>

#include "ServerHarness.h"

namespace conciliacao::server::testing {
namespace {

// The cipher agreed on when a client offering only `offer` at `version`
// connects to `port`; empty when the server refused.
std::string Negotiated(int port, int version, const std::string& offer) {
  // A new client context is made for each handshake. Setting both the minimum and maximum to one
  // version stops the handshake from settling on any other version.
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  SSL_CTX_set_min_proto_version(context, version);
  SSL_CTX_set_max_proto_version(context, version);
  // The client offers whatever it is told, weak or not: the server decides.
  SSL_CTX_set_security_level(context, 0);
  // TLS 1.3 suites go through SSL_CTX_set_ciphersuites and TLS 1.2 ciphers through
  // SSL_CTX_set_cipher_list. A name the library rejects is reported with the offer instead of
  // going unnoticed.
  const bool offered = version == TLS1_3_VERSION ? SSL_CTX_set_ciphersuites(context, offer.c_str()) == 1
                                                  : SSL_CTX_set_cipher_list(context, offer.c_str()) == 1;
  EXPECT_TRUE(offered) << offer;
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The five-second receive timeout keeps SSL_connect from waiting forever on a server that never
  // answers the handshake.
  timeval timeout{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  std::string agreed;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
    SSL* ssl = SSL_new(context);
    SSL_set_fd(ssl, fd);
    // SNI carries localhost, the name the test certificates are issued for.
    SSL_set_tlsext_host_name(ssl, "localhost");
    // No verify mode is set, so the self-signed certificate is not checked and only the cipher
    // decides the outcome. A failed connect, a refusal and a timeout all leave agreed empty.
    if (SSL_connect(ssl) == 1) agreed = SSL_get_cipher_name(ssl);
    SSL_free(ssl);
  }
  ::close(fd);
  SSL_CTX_free(context);
  return agreed;
}

// For each key type, the test makes a self-signed certificate, starts a server with it and sends
// single-cipher offers. CBC ciphers, plain RSA key exchange and DHE must be refused. ECDHE with
// AES-GCM or ChaCha20-Poly1305, and TLS 1.3 suites, must be taken.
TEST(TlsCiphersTest, Tls12OffersOnlyEphemeralKeysWithAuthenticatedCiphers) {
  struct Offer {
    int version;
    const char* cipher;
    bool taken;
  };
  struct Key {
    const char* what;
    std::string newkey;
    std::vector<Offer> offers;
  };
  const std::vector<Key> keys = {
      {"RSA key",
       "rsa:2048",
       {{TLS1_2_VERSION, "AES128-SHA", false},
        {TLS1_2_VERSION, "AES256-GCM-SHA384", false},
        {TLS1_2_VERSION, "ECDHE-RSA-AES128-SHA", false},
        {TLS1_2_VERSION, "ECDHE-RSA-AES256-SHA384", false},
        {TLS1_2_VERSION, "DHE-RSA-AES128-GCM-SHA256", false},
        {TLS1_2_VERSION, "ECDHE-RSA-AES128-GCM-SHA256", true},
        {TLS1_2_VERSION, "ECDHE-RSA-AES256-GCM-SHA384", true},
        {TLS1_2_VERSION, "ECDHE-RSA-CHACHA20-POLY1305", true},
        {TLS1_3_VERSION, "TLS_AES_128_GCM_SHA256", true}}},
      {"EC key",
       "ec -pkeyopt ec_paramgen_curve:prime256v1",
       {{TLS1_2_VERSION, "ECDHE-ECDSA-AES128-SHA", false},
        {TLS1_2_VERSION, "ECDHE-ECDSA-AES128-SHA256", false},
        {TLS1_2_VERSION, "ECDHE-ECDSA-AES128-GCM-SHA256", true},
        {TLS1_2_VERSION, "ECDHE-ECDSA-AES256-GCM-SHA384", true},
        {TLS1_2_VERSION, "ECDHE-ECDSA-CHACHA20-POLY1305", true},
        {TLS1_3_VERSION, "TLS_AES_128_GCM_SHA256", true},
        {TLS1_3_VERSION, "TLS_AES_256_GCM_SHA384", true},
        {TLS1_3_VERSION, "TLS_CHACHA20_POLY1305_SHA256", true}}},
  };
  for (const Key& key : keys) {
    SCOPED_TRACE(key.what);
    ScratchDatabase scratch("sqlite");
    const std::string folder = scratch.Folder().string();
    // The certificate lasts two days with CN=localhost. Its output is discarded, so a missing
    // openssl shows up only as a nonzero exit status.
    ASSERT_EQ(std::system(("openssl req -x509 -newkey " + key.newkey + " -nodes -keyout " + folder +
                           "/chave.pem -out " + folder + "/cert.pem -days 2 -subj /CN=localhost >/dev/null 2>&1")
                              .c_str()),
              0)
        << "openssl (Debian package openssl) is needed";
    ::chmod((folder + "/chave.pem").c_str(), 0600);
    HttpOptions options;
    options.TlsCert = folder + "/cert.pem";
    options.TlsKey = folder + "/chave.pem";
    RunningServer server(scratch.Url(), options);
    for (const Offer& offer : key.offers) {
      SCOPED_TRACE(offer.cipher);
      const std::string agreed = Negotiated(server.Port(), offer.version, offer.cipher);
      // A taken offer must come back as exactly the cipher name that was offered; a refused one
      // must come back empty.
      EXPECT_EQ(agreed, offer.taken ? offer.cipher : "");
    }
  }
}

}  // namespace
}  // namespace conciliacao::server::testing
