// How the server shares its threads among the connections of its clients.
//
// The library alone gives each accepted connection a thread for as long as
// the connection lasts: a client that sends its headers a byte at a time, or
// one that connects and says nothing, holds that thread, and a few dozen of
// them leave every other client waiting. Here the accepting thread only
// admits a connection (a cap on open connections, in all and per client
// address) and queues it; a thread of the pool takes it and
//
//  - waits for a request no longer than the keep-alive time, and while other
//    connections wait for a thread, waits for it at the end of the queue
//    instead of in a thread;
//  - after each answer, puts a kept-alive connection back at the end of the
//    queue whenever other connections wait, so every connection gets its
//    turn however busy the others keep the threads;
//  - gathers a request's headers without holding a thread: what has come
//    is kept with the connection, which goes back to the queue while its
//    headers are incomplete and others wait, so slow senders take turns
//    and a new client is not kept waiting behind them;
//  - reads the request (headers and body) within a few seconds in all, and
//    within fewer while other connections wait, the deadline checked on
//    every read: a trickle is cut off, however steadily it arrives, and so is
//    a flood; headers over a limit are refused (431) and the connection
//    closed;
//  - takes a new connection's first request ahead of a kept-alive
//    connection's next one;
//  - stops reading when the server is stopping, but a request it is already
//    answering is finished and its answer written (within a short grace).
//
// With TLS the handshake runs in the thread under the same rules.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <openssl/ssl.h>

namespace httplib {
class Server;
class Stream;
}  // namespace httplib

namespace conciliacao::server {

struct ConnectionLimits {
  int Threads = 16;
  int MaxConnections = 1000;   // open at once, queued ones included
  int PerAddress = 256;        // open at once from one client address (an office behind NAT)
  int KeepAliveSeconds = 5;    // an idle connection waits this long for its next request
  int KeepAliveRequests = 1000;
  int RequestSeconds = 10;     // a whole request (headers and body) must arrive within this
  int BusyRequestSeconds = 2;  // ...and within this while other connections wait for a thread
  int WriteSeconds = 60;       // an answer that makes no progress this long is dropped
  int BusyWriteSeconds = 10;   // ...and this long while other connections wait for a thread
  int StopGraceSeconds = 5;    // answers still being written when stopping get this long
  size_t HeaderBytes = 64 * 1024;  // a request's line and headers, at most
};

class ClientConnections {
 public:
  // Serves one request read from the stream: the library's request
  // processing. Returns false when the connection must close.
  using RequestServer =
      std::function<bool(httplib::Stream& stream, bool close_connection, bool& connection_closed)>;
  using LogLine = std::function<void(const std::string&)>;

  // `tls`: null for plain HTTP; not owned, outlives this object.
  ClientConnections(ConnectionLimits limits, SSL_CTX* tls, RequestServer serve, LogLine log);
  ~ClientConnections();

  // Called on the accepting thread for every accepted socket; takes it over.
  void Admit(int sock);
  // No more requests are read; requests being answered are finished.
  void BeginStop();
  // Closes the connections still queued and waits for the threads. Safe to
  // call more than once.
  void Finish();

  // How many admitted connections wait for a thread.
  int Waiting() const { return waiting_.load(); }
  bool Stopping() const { return stopping_.load(); }

  struct Connection;

 private:
  friend class ConnectionStream;
  void Work();
  // Serves requests on the connection; true when it goes back to the queue
  // (other connections wait), false when it is done and must be released.
  bool Serve(Connection& connection);
  // Puts a connection back at the end of the queue (closes it when stopping).
  void Requeue(std::unique_ptr<Connection> connection);
  // Whether a request has begun to come (Ready), the connection should wait
  // for it in the queue (Later), or be closed (Done: idle too long, or the
  // server stopping).
  enum class Gathered { Ready, Later, Done };
  Gathered WaitForRequest(Connection& connection);
  // Reads what has come of the request's headers into the connection.
  Gathered GatherHeaders(Connection& connection);
  bool Handshake(Connection& connection);
  void Release(Connection& connection);
  // Whether a request read that began at `start` must give up now.
  bool ReadExpired(std::chrono::steady_clock::time_point start) const;
  bool WriteExpired(std::chrono::steady_clock::time_point last_progress) const;
  void Note(int kind, const std::string& line);

  const ConnectionLimits limits_;
  SSL_CTX* tls_;
  RequestServer serve_;
  LogLine log_;

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::unique_ptr<Connection>> fresh_;  // accepted, no request served yet
  std::deque<std::unique_ptr<Connection>> queue_;  // the others, in turn
  std::map<std::string, int> per_address_;
  int open_ = 0;
  std::atomic<int> waiting_{0};
  std::atomic<bool> stopping_{false};
  std::atomic<int64_t> stop_at_ms_{0};
  std::vector<std::thread> threads_;

  // Refused and cut-off connections are logged at most once every few
  // seconds per kind, with how many went unlogged.
  std::mutex note_mutex_;
  std::chrono::steady_clock::time_point last_note_[2]{};
  int unlogged_[2]{};
};

// The only ciphers a TLS 1.2 client may choose (OpenSSL's names): ECDHE
// with AES-GCM or ChaCha20-Poly1305.
extern const char* const kTls12Ciphers;

// The library's server (TLS when `cert` is given), whose connections are
// handed to `connections` as they are accepted. Raises std::runtime_error
// when the certificate or key cannot be loaded.
std::unique_ptr<httplib::Server> MakeServer(const std::string& cert, const std::string& key);
// The TLS context of a server made with a certificate, else null.
SSL_CTX* ServerTls(httplib::Server& server);
// The request processing of `server`, for ClientConnections.
ClientConnections::RequestServer RequestProcessing(httplib::Server& server);
// The library listens with a backlog of 5 connections not yet accepted: a
// burst of new clients (an office starting its day, clients reconnecting)
// overflows it, and each connection beyond it has its opening dropped and
// waits a second or more for the system to try again. Listening again on
// the bound socket gives it the system's largest backlog. REQUIRES: bound.
void WidenBacklog(httplib::Server& server);
// Routes every connection `server` accepts to `connections`.
void HandOver(httplib::Server& server, ClientConnections& connections);

}  // namespace conciliacao::server
