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

#include "ServerMethods.h"

namespace httplib {
class Server;
}

namespace conciliacao::server {

struct HttpOptions {
  int Threads = 16;
  // Largest request body accepted; larger ones get 413.
  size_t MaxBodyBytes = 1 << 20;
};

class HttpServer {
 public:
  // REQUIRES: `methods` and `log` outlive the server.
  HttpServer(ServerMethods& methods, std::ostream& log, HttpOptions options = {});
  ~HttpServer();

  // Binds to `host`:`port` (port 0 picks a free one) and returns the port.
  // Raises std::runtime_error with a clear message when it cannot.
  int Bind(const std::string& host, int port);
  // Serves until Stop(); returns false when serving failed. REQUIRES: Bind().
  bool Serve();
  // Stops serving; safe from any thread, also before Serve() starts.
  void Stop();
  bool IsRunning() const;

 private:
  void Log(const std::string& line);

  ServerMethods& methods_;
  std::ostream& log_;
  std::mutex log_mutex_;
  HttpOptions options_;
  std::unique_ptr<httplib::Server> server_;
  std::atomic<bool> stop_requested_{false};
};

}  // namespace conciliacao::server
