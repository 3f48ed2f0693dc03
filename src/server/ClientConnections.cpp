#include "ClientConnections.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include <openssl/err.h>

namespace conciliacao::server {
namespace {

using Clock = std::chrono::steady_clock;

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

// Waits up to `ms` for the socket to be ready for `events`.
void PollFor(int fd, short events, int ms) {
  pollfd p{fd, events, 0};
  ::poll(&p, 1, ms);
}

std::string AddressText(const sockaddr_storage& address, int& port) {
  char text[INET6_ADDRSTRLEN] = "";
  port = 0;
  if (address.ss_family == AF_INET) {
    const auto& in = reinterpret_cast<const sockaddr_in&>(address);
    inet_ntop(AF_INET, &in.sin_addr, text, sizeof text);
    port = ntohs(in.sin_port);
  } else if (address.ss_family == AF_INET6) {
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(address);
    inet_ntop(AF_INET6, &in6.sin6_addr, text, sizeof text);
    port = ntohs(in6.sin6_port);
  }
  return text;
}

// The library hands each accepted socket to its task queue; this one runs
// the hand-over at once on the accepting thread, which only admits and
// queues it (ClientConnections::Admit).
class InlineQueue : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> fn) override { fn(); }
  void shutdown() override {}
};

class Handoff {
 public:
  virtual ~Handoff() = default;
  virtual bool Process(httplib::Stream& stream, bool close_connection, bool& connection_closed) = 0;
  virtual int ListeningSocket() const = 0;
  ClientConnections* connections = nullptr;
};

template <class Base>
class Guarded : public Base, public Handoff {
 public:
  using Base::Base;
  bool Process(httplib::Stream& stream, bool close_connection, bool& connection_closed) override {
    return this->process_request(stream, close_connection, connection_closed, {});
  }
  int ListeningSocket() const override { return this->svr_sock_; }

 private:
  bool process_and_close_socket(socket_t sock) override {
    if (connections) {
      connections->Admit(sock);
    } else {
      ::close(sock);
    }
    return true;
  }
};

}  // namespace

struct ClientConnections::Connection {
  int fd = -1;
  SSL* ssl = nullptr;
  std::string address;
  int port = 0;
  std::string local_address;
  int local_port = 0;
  int served = 0;      // requests answered on it
  bool fresh = true;   // no request read yet (nor the TLS handshake done)
  // Bytes read from the client that the library has not taken yet: the
  // headers gathered so far, or all of them and what followed.
  std::string pending;
  size_t taken = 0;     // of `pending`, already handed to the library
  size_t scanned = 0;   // of `pending`, searched for the end of the headers
  bool started = false; // a byte of the next request has come
  Clock::time_point request_start;
  Clock::time_point idle_since = Clock::now();  // admitted, or its last answer written

  size_t Buffered() const { return pending.size() - taken; }
};

namespace {

// Reads what the client has sent, without waiting: the bytes read, 0 when
// the client closed, -1 on an error, -2 when nothing has come (`want` then
// says what to wait for).
ssize_t ReadNow(ClientConnections::Connection& c, char* buffer, size_t size, short& want) {
  want = POLLIN;
  for (;;) {
    if (c.ssl) {
      ERR_clear_error();
      const int n = SSL_read(c.ssl, buffer, static_cast<int>(std::min<size_t>(size, INT_MAX)));
      if (n > 0) return n;
      const int error = SSL_get_error(c.ssl, n);
      if (error == SSL_ERROR_ZERO_RETURN) return 0;
      if (error == SSL_ERROR_WANT_WRITE) want = POLLOUT;
      return error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE ? -2 : -1;
    }
    const ssize_t n = ::recv(c.fd, buffer, size, 0);
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK ? -2 : -1;
  }
}

}  // namespace

// The library reads a request and writes its answer through this stream;
// it holds the reads to the time limits and lets the stop cut them short.
class ConnectionStream : public httplib::Stream {
 public:
  ConnectionStream(ClientConnections::Connection& connection, ClientConnections& owner)
      : c_(connection), owner_(owner), start_(connection.started ? connection.request_start : Clock::now()) {}

  bool is_readable() const override { return true; }  // read() waits, within the limits
  bool is_writable() const override {
    const auto since = Clock::now();
    for (;;) {
      pollfd p{c_.fd, POLLOUT, 0};
      if (::poll(&p, 1, 100) > 0) return (p.revents & POLLOUT) != 0;
      if (owner_.WriteExpired(since)) {
        write_cut = true;
        return false;
      }
    }
  }

  // The deadline is checked on every read, not only when one would wait: a
  // client that sends without pause is held to it as well.
  ssize_t read(char* ptr, size_t size) override {
    if (size == 0) return 0;
    for (;;) {
      if (owner_.ReadExpired(start_)) {
        cut_off = true;
        return -1;
      }
      if (c_.Buffered() > 0) {
        const size_t n = std::min(size, c_.Buffered());
        std::memcpy(ptr, c_.pending.data() + c_.taken, n);
        c_.taken += n;
        return static_cast<ssize_t>(n);
      }
      short want = POLLIN;
      const ssize_t n = ReadNow(c_, ptr, size, want);
      if (n != -2) return n;
      PollFor(c_.fd, want, 100);
    }
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (size == 0) return 0;
    auto last_progress = Clock::now();
    for (;;) {
      short want = POLLOUT;
      if (c_.ssl) {
        ERR_clear_error();
        const int n = SSL_write(c_.ssl, ptr, static_cast<int>(std::min<size_t>(size, INT_MAX)));
        if (n > 0) return n;
        const int error = SSL_get_error(c_.ssl, n);
        if (error == SSL_ERROR_WANT_READ) {
          want = POLLIN;
        } else if (error != SSL_ERROR_WANT_WRITE) {
          return -1;
        }
      } else {
        const ssize_t n = ::send(c_.fd, ptr, size, MSG_NOSIGNAL);
        if (n >= 0) return n;
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
      }
      if (owner_.WriteExpired(last_progress)) {
        write_cut = true;
        return -1;
      }
      PollFor(c_.fd, want, 100);
    }
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip = c_.address;
    port = c_.port;
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    ip = c_.local_address;
    port = c_.local_port;
  }
  socket_t socket() const override { return c_.fd; }

  bool cut_off = false;  // the request did not arrive within the limits
  mutable bool write_cut = false;  // the client stopped taking its answer

 private:
  ClientConnections::Connection& c_;
  ClientConnections& owner_;
  Clock::time_point start_;
};

ClientConnections::ClientConnections(ConnectionLimits limits, SSL_CTX* tls, RequestServer serve, LogLine log)
    : limits_(limits), tls_(tls), serve_(std::move(serve)), log_(std::move(log)) {
  const int threads = std::max(1, limits_.Threads);
  for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { Work(); });
}

ClientConnections::~ClientConnections() {
  BeginStop();
  Finish();
}

void ClientConnections::Admit(int sock) {
  auto connection = std::make_unique<Connection>();
  connection->fd = sock;
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (::getpeername(sock, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    connection->address = AddressText(address, connection->port);
  }
  length = sizeof address;
  if (::getsockname(sock, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    connection->local_address = AddressText(address, connection->local_port);
  }
  ::fcntl(sock, F_SETFL, ::fcntl(sock, F_GETFL, 0) | O_NONBLOCK);

  std::string refused;
  {
    std::lock_guard lock(mutex_);
    int& from_address = per_address_[connection->address];
    if (stopping_) {
      refused = "servidor encerrando";
    } else if (open_ >= limits_.MaxConnections) {
      refused = std::to_string(open_) + " conexões abertas, o limite do servidor";
    } else if (from_address >= limits_.PerAddress) {
      refused = std::to_string(from_address) + " conexões abertas desse endereço, o limite por endereço";
    }
    if (refused.empty()) {
      ++from_address;
      ++open_;
      fresh_.push_back(std::move(connection));
      waiting_ = static_cast<int>(fresh_.size() + queue_.size());
    } else if (from_address == 0) {
      per_address_.erase(connection->address);
    }
  }
  if (!refused.empty()) {
    Note(0, "conexão de " + connection->address + " recusada: " + refused);
    ::close(sock);
    return;
  }
  wake_.notify_one();
}

void ClientConnections::BeginStop() {
  if (stopping_.exchange(true)) return;
  stop_at_ms_ = NowMs();
  wake_.notify_all();
}

void ClientConnections::Finish() {
  for (auto& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
  threads_.clear();
  // A kept-alive TLS connection waits in the queue with its session: it
  // goes with the socket (no close alert, the client is not waiting).
  std::lock_guard lock(mutex_);
  for (auto* queue : {&fresh_, &queue_}) {
    for (auto& connection : *queue) {
      if (connection->ssl) SSL_free(connection->ssl);
      connection->ssl = nullptr;
      ::close(connection->fd);
    }
    queue->clear();
  }
  waiting_ = 0;
}

void ClientConnections::Work() {
  for (;;) {
    std::unique_ptr<Connection> connection;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !fresh_.empty() || !queue_.empty(); });
      // Connections still queued at a stop have no request under way: they
      // are closed by Finish, unanswered.
      if (stopping_) return;
      // A new client's first request goes ahead of the next request of one
      // already served: with many kept-alive clients busy, it would
      // otherwise wait for a turn behind each of them.
      auto& from = fresh_.empty() ? queue_ : fresh_;
      connection = std::move(from.front());
      from.pop_front();
      waiting_ = static_cast<int>(fresh_.size() + queue_.size());
    }
    if (Serve(*connection)) {
      Requeue(std::move(connection));
    } else {
      Release(*connection);
    }
  }
}

void ClientConnections::Requeue(std::unique_ptr<Connection> connection) {
  {
    std::lock_guard lock(mutex_);
    if (!stopping_) {
      queue_.push_back(std::move(connection));
      waiting_ = static_cast<int>(fresh_.size() + queue_.size());
    }
  }
  if (connection) {
    Release(*connection);
    return;
  }
  wake_.notify_one();
}

bool ClientConnections::Serve(Connection& connection) {
  for (;;) {
    if (connection.Buffered() == 0) {
      switch (WaitForRequest(connection)) {
        case Gathered::Ready: break;
        case Gathered::Later: return true;
        case Gathered::Done: return false;
      }
    }
    if (connection.fresh && tls_ && !Handshake(connection)) return false;
    connection.fresh = false;
    switch (GatherHeaders(connection)) {
      case Gathered::Ready: break;
      case Gathered::Later: return true;
      case Gathered::Done: return false;
    }
    ConnectionStream stream(connection, *this);
    bool connection_closed = false;
    const bool last = stopping_ || ++connection.served >= limits_.KeepAliveRequests;
    const bool kept = serve_(stream, last, connection_closed);
    if (stream.cut_off) {
      Note(1, "conexão de " + connection.address + " encerrada: requisição incompleta no tempo limite" +
                  (stopping_ ? " (servidor encerrando)" : ""));
    }
    if (stream.write_cut) {
      Note(1, "conexão de " + connection.address + " encerrada: o cliente parou de receber a resposta" +
                  (stopping_ ? " (servidor encerrando)" : ""));
      return false;
    }
    if (!kept || connection_closed || last) return false;
    // What followed the request (the next one, sent without waiting) starts
    // the next request's time.
    connection.pending.erase(0, connection.taken);
    connection.taken = connection.scanned = 0;
    connection.started = !connection.pending.empty();
    connection.request_start = connection.idle_since = Clock::now();
    // Others wait for a thread: this connection takes its turn behind them,
    // so that a few clients sending request after request on kept-alive
    // connections cannot hold every thread while a new one waits.
    if (waiting_ > 0) return true;
  }
}

ClientConnections::Gathered ClientConnections::WaitForRequest(Connection& connection) {
  for (;;) {
    if (connection.ssl && SSL_pending(connection.ssl) > 0) return Gathered::Ready;
    pollfd p{connection.fd, POLLIN, 0};
    if (::poll(&p, 1, waiting_ > 0 ? 5 : 50) > 0) return Gathered::Ready;  // a request, or the client's close
    if (stopping_) return Gathered::Done;
    if (Clock::now() - connection.idle_since >= std::chrono::seconds(limits_.KeepAliveSeconds)) {
      return Gathered::Done;
    }
    // Another connection needs this thread: this one waits for its request
    // at the end of the queue (a new client's bytes may still be on their
    // way on a loaded machine; a kept-alive one may be about to send).
    if (waiting_ > 0) return Gathered::Later;
  }
}

ClientConnections::Gathered ClientConnections::GatherHeaders(Connection& c) {
  for (;;) {
    // A blank line ends the headers ("\r\n" after a line's "\n").
    const size_t from = c.taken + (c.scanned > 2 ? c.scanned - 2 : 0);
    if (c.pending.find("\n\r\n", from) != std::string::npos) return Gathered::Ready;
    c.scanned = c.Buffered();
    if (c.Buffered() >= limits_.HeaderBytes) {
      Note(1, "conexão de " + c.address + " encerrada: cabeçalhos da requisição acima de " +
                  std::to_string(limits_.HeaderBytes / 1024) + " KiB");
      const std::string body = "{\"error\":\"cabeçalhos da requisição maiores que o limite do servidor\"}";
      const std::string answer = "HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Type: application/json\r\n"
                                 "Connection: close\r\nContent-Length: " + std::to_string(body.size()) +
                                 "\r\n\r\n" + body;
      ConnectionStream stream(c, *this);
      for (size_t sent = 0; sent < answer.size();) {
        const ssize_t n = stream.write(answer.data() + sent, answer.size() - sent);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
      }
      // What the client is still sending is read and dropped for a moment:
      // closing on unread bytes would reset the connection, and the answer
      // with it, before the client has read it.
      if (!c.ssl) ::shutdown(c.fd, SHUT_WR);
      const auto until = Clock::now() + std::chrono::milliseconds(200);
      for (size_t dropped = 0; dropped < 256 * 1024 && Clock::now() < until;) {
        char rest[16384];
        short want = POLLIN;
        const ssize_t n = ReadNow(c, rest, sizeof rest, want);
        if (n == 0 || n == -1) break;
        if (n > 0) {
          dropped += static_cast<size_t>(n);
        } else {
          PollFor(c.fd, want, 20);
        }
      }
      return Gathered::Done;
    }
    char buffer[16384];
    short want = POLLIN;
    const ssize_t n = ReadNow(c, buffer, std::min(sizeof buffer, limits_.HeaderBytes - c.Buffered()), want);
    if (n > 0) {
      if (!c.started) {
        c.started = true;
        c.request_start = Clock::now();
      }
      c.pending.append(buffer, static_cast<size_t>(n));
      continue;
    }
    // The client closed or failed: the library has nothing to read (a
    // request cut short is not answered).
    if (n != -2) return Gathered::Done;
    if (!c.started) {
      c.started = true;
      c.request_start = Clock::now();
    }
    if (ReadExpired(c.request_start)) {
      Note(1, "conexão de " + c.address + " encerrada: requisição incompleta no tempo limite" +
                  (stopping_ ? " (servidor encerrando)" : ""));
      return Gathered::Done;
    }
    // Others wait for a thread: this connection waits for the rest of its
    // headers at the end of the queue instead of in a thread.
    if (waiting_ > 0) {
      PollFor(c.fd, want, 5);
      return Gathered::Later;
    }
    PollFor(c.fd, want, 50);
  }
}

bool ClientConnections::Handshake(Connection& connection) {
  connection.ssl = SSL_new(tls_);
  if (!connection.ssl) return false;
  SSL_set_fd(connection.ssl, connection.fd);
  SSL_set_mode(connection.ssl, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  const auto start = Clock::now();
  for (;;) {
    ERR_clear_error();
    const int result = SSL_accept(connection.ssl);
    if (result == 1) return true;
    const int error = SSL_get_error(connection.ssl, result);
    if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) return false;
    if (ReadExpired(start)) {
      Note(1, "conexão de " + connection.address + " encerrada: negociação TLS incompleta no tempo limite");
      return false;
    }
    PollFor(connection.fd, error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, 100);
  }
}

void ClientConnections::Release(Connection& connection) {
  if (connection.ssl) {
    // A close alert if it fits at once; the client does not wait for it.
    ERR_clear_error();
    SSL_shutdown(connection.ssl);
    SSL_free(connection.ssl);
    connection.ssl = nullptr;
  }
  // The end of the answer (FIN) goes out before the close, which would
  // reset the connection at once when request bytes were left unread.
  ::shutdown(connection.fd, SHUT_RDWR);
  ::close(connection.fd);
  std::lock_guard lock(mutex_);
  --open_;
  if (auto found = per_address_.find(connection.address); found != per_address_.end() && --found->second <= 0) {
    per_address_.erase(found);
  }
}

bool ClientConnections::ReadExpired(Clock::time_point start) const {
  if (stopping_) return true;
  const auto taken = Clock::now() - start;
  if (taken >= std::chrono::seconds(limits_.RequestSeconds)) return true;
  return waiting_ > 0 && taken >= std::chrono::seconds(limits_.BusyRequestSeconds);
}

bool ClientConnections::WriteExpired(Clock::time_point last_progress) const {
  if (stopping_ && NowMs() - stop_at_ms_ >= limits_.StopGraceSeconds * 1000LL) return true;
  // A client that stops reading its answer holds a thread; while others
  // wait for one, it gets less patience.
  const auto stalled = Clock::now() - last_progress;
  if (stalled >= std::chrono::seconds(limits_.WriteSeconds)) return true;
  return waiting_ > 0 && stalled >= std::chrono::seconds(limits_.BusyWriteSeconds);
}

void ClientConnections::Note(int kind, const std::string& line) {
  std::string text;
  {
    std::lock_guard lock(note_mutex_);
    const auto now = Clock::now();
    if (last_note_[kind] != Clock::time_point{} && now - last_note_[kind] < std::chrono::seconds(5)) {
      ++unlogged_[kind];
      return;
    }
    text = line;
    if (unlogged_[kind] > 0) text += " (e mais " + std::to_string(unlogged_[kind]) + " desde a última linha)";
    unlogged_[kind] = 0;
    last_note_[kind] = now;
  }
  if (log_) log_(text);
}

const char* const kTls12Ciphers =
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:"
    "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:"
    "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305";

std::unique_ptr<httplib::Server> MakeServer(const std::string& cert, const std::string& key) {
  std::unique_ptr<httplib::Server> server;
  if (cert.empty()) {
    server = std::make_unique<Guarded<httplib::Server>>();
  } else {
    // The key is what lets anyone pose as this server: one that every user
    // of the machine can read is refused, as the shared secret is. Its
    // group may read it (Debian's ssl-cert group).
    struct stat key_status {};
    if (::stat(key.c_str(), &key_status) == 0 && (key_status.st_mode & (S_IROTH | S_IWOTH)) != 0) {
      throw std::runtime_error("a chave " + key +
                               " pode ser lida ou alterada por qualquer usuário: deixe-a só para o dono e o "
                               "grupo do serviço (chmod 640)");
    }
    server = std::make_unique<Guarded<httplib::SSLServer>>(cert.c_str(), key.c_str());
    if (!server->is_valid()) {
      throw std::runtime_error("não foi possível carregar o certificado " + cert + " e a chave " + key +
                               " (arquivos PEM; a chave deve ser a do certificado)");
    }
    SSL_CTX* tls = ServerTls(*server);
    SSL_CTX_set_min_proto_version(tls, TLS1_2_VERSION);
    // TLS 1.2 only with an ephemeral key exchange (a key stolen later does
    // not open recorded sessions) and an authenticated cipher (no CBC with
    // its padding oracles, no SHA-1). TLS 1.3 has only such suites, and keeps
    // the library's.
    if (SSL_CTX_set_cipher_list(tls, kTls12Ciphers) != 1) {
      throw std::runtime_error("a biblioteca TLS não aceitou as cifras do servidor");
    }
  }
  server->new_task_queue = [] { return new InlineQueue(); };
  return server;
}

SSL_CTX* ServerTls(httplib::Server& server) {
  auto* tls = dynamic_cast<httplib::SSLServer*>(&server);
  return tls ? tls->ssl_context() : nullptr;
}

ClientConnections::RequestServer RequestProcessing(httplib::Server& server) {
  auto* handoff = dynamic_cast<Handoff*>(&server);
  return [handoff](httplib::Stream& stream, bool close_connection, bool& connection_closed) {
    return handoff->Process(stream, close_connection, connection_closed);
  };
}

void WidenBacklog(httplib::Server& server) {
  const int sock = dynamic_cast<Handoff&>(server).ListeningSocket();
  if (sock >= 0) ::listen(sock, SOMAXCONN);
}

void HandOver(httplib::Server& server, ClientConnections& connections) {
  dynamic_cast<Handoff&>(server).connections = &connections;
}

}  // namespace conciliacao::server
