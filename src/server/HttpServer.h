// The HTTP face of the server methods:
//
//   POST /datasnap/rest/TServerMethods1/<Method>   {"_parameters":[p0, p1, ...]}
//   -> 200 {"result":[r]}
//   -> 4xx/5xx {"error":"<one line>"}
//
// Requests are served by a pool of threads; each request is independent (no
// session), so several instances can serve one PostgreSQL database. One log
// line per request (time, method, status, duration, sizes and a short
// outcome), never the parameters' contents.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "ClientConnections.h"
#include "Operators.h"
#include "SecretGuard.h"
#include "ServerMethods.h"

namespace httplib {
class Server;
}

namespace conciliacao::server {

struct HttpOptions {
  int Threads = 16;
  // Largest request body accepted; larger ones get 413.
  size_t MaxBodyBytes = 1 << 20;
  // Largest body of Importar, which carries a whole file's rows so that they
  // are stored in one transaction (100,000 ledger entries take some 35 MB);
  // only for a request that carried an operator's secret, or on a server
  // that listens on loopback only, where any local program could call it.
  size_t MaxImportBodyBytes = size_t{96} << 20;
  // Time and count limits of client connections (its Threads is the above).
  ConnectionLimits Limits;
  // When not empty, every request must carry "Authorization: Bearer <Token>",
  // and is the operator "padrão"'s.
  std::string Token;
  // When not empty, every request must carry one of these operators'
  // secrets, and is recorded as that operator's. Without any secret, a
  // request is recorded under the operator its client declares
  // (X-Conciliacao-Operador), unverified.
  std::vector<Operator> Operators;
  // How an address that keeps sending a wrong secret is slowed down.
  SecretGuardLimits Guessing;
  // Origins (scheme://host[:port]) whose requests are served; a request
  // from any other page a browser shows is refused.
  std::vector<std::string> AllowedOrigins;
  // PEM certificate (chain) and key: serve HTTPS instead of HTTP.
  std::string TlsCert, TlsKey;
};

// A loopback address (127.0.0.0/8, ::1) or "localhost".
bool IsLoopbackName(std::string name);

class HttpServer {
 public:
  // REQUIRES: `methods` and `log` outlive the server.
  HttpServer(ServerMethods& methods, std::ostream& log, HttpOptions options = {});
  ~HttpServer();

  // Binds to `host`:`port` (port 0 picks a free one) and returns the port.
  // Raises std::runtime_error with a clear message when it cannot. On a
  // loopback address only requests naming a loopback Host are served, so a
  // page whose name was made to point here cannot reach the server.
  int Bind(const std::string& host, int port);
  // Serves until Stop(); returns false when serving failed. REQUIRES: Bind().
  bool Serve();
  // Stops serving: no new requests are read, requests being answered are
  // finished. Safe from any thread, also before Serve() starts.
  void Stop();
  bool IsRunning() const;

 private:
  void Log(const std::string& line);

  ServerMethods& methods_;
  std::ostream& log_;
  std::mutex log_mutex_;
  HttpOptions options_;
  std::unique_ptr<httplib::Server> server_;
  std::unique_ptr<ClientConnections> connections_;  // after server_: its threads use it
  std::unique_ptr<SecretGuard> guard_;  // when there is a secret
  std::atomic<bool> loopback_only_{false};
  std::atomic<bool> stop_requested_{false};
};

}  // namespace conciliacao::server
