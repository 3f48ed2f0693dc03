#include "data/proxy/DBXConnection.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <thread>

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <mutex>

#include <pwd.h>
#include <unistd.h>

#include "support/IniFile.h"
#include "support/Regional.h"
#include "support/LargePages.h"
#include "support/SecretFile.h"
#include "support/Text.h"

namespace conciliacao {

namespace {

constexpr const char* kMethodPrefix = "TServerMethods1.";
constexpr const char* kPathPrefix = "/datasnap/rest/TServerMethods1/";

std::string Motivo(httplib::Error error) {
  switch (error) {
    case httplib::Error::Connection:
      return "conexão recusada ou endereço inalcançável";
    case httplib::Error::ConnectionTimeout:
      return "tempo de conexão esgotado";
    case httplib::Error::Write:
      return "falha ao enviar a requisição";
    case httplib::Error::Canceled:
      return "conexão encerrada";
    case httplib::Error::SSLConnection:
      return "falha na negociação TLS (o servidor atende HTTPS nessa porta?)";
    case httplib::Error::SSLServerVerification:
      return "certificado do servidor não confere (autoridade desconhecida, vencido ou de outro nome)";
    case httplib::Error::SSLLoadingCerts:
      return "não foi possível carregar os certificados de autoridade";
    default:
      return "erro de comunicação (" + httplib::to_string(error) + ")";
  }
}

std::string TextoJson(const std::string& value) {
  try {
    return nlohmann::json(value).dump();
  } catch (const nlohmann::json::exception&) {
    throw EInvalidOperation("Texto inválido (não é UTF-8) em parâmetro de método do servidor");
  }
}

// Skims JSON text: finds where values end without decoding or storing
// anything. It checks only what finding the ends needs; the reader of a
// value checks the value itself.
class Skimmer {
 public:
  Skimmer(std::string_view text) : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()) {}

  size_t Position() const { return static_cast<size_t>(p_ - begin_); }
  bool AtEnd() {
    Space();
    return p_ == end_;
  }
  bool Take(char c) {
    Space();
    if (p_ == end_ || *p_ != c) return false;
    ++p_;
    return true;
  }
  // Reads a string at p_ (after white space) into `out` when it has no
  // escapes (the member names that matter here have none).
  bool String(std::string_view* out = nullptr) {
    Space();
    if (p_ == end_ || *p_ != '"') return false;
    const char* start = ++p_;
    for (;;) {
      const auto* q = static_cast<const char*>(std::memchr(p_, '"', static_cast<size_t>(end_ - p_)));
      if (!q) return false;
      // The quote is escaped when an odd run of backslashes precedes it.
      size_t slashes = 0;
      for (const char* b = q; b > start && b[-1] == '\\'; --b) ++slashes;
      p_ = q + 1;
      if (slashes % 2 == 0) {
        if (out) *out = std::string_view(start, static_cast<size_t>(q - start));
        return true;
      }
    }
  }
  bool Value(int depth = 0) {
    if (depth > 512) return false;
    Space();
    if (p_ == end_) return false;
    switch (*p_) {
      case '"':
        return String();
      case '[':
        ++p_;
        if (Take(']')) return true;
        do {
          if (!Value(depth + 1)) return false;
        } while (Take(','));
        return Take(']');
      case '{':
        ++p_;
        if (Take('}')) return true;
        do {
          if (!String() || !Take(':') || !Value(depth + 1)) return false;
        } while (Take(','));
        return Take('}');
      default: {
        // A number or a word: one run of the characters they are made of.
        const char* start = p_;
        while (p_ != end_ && kWordChar[static_cast<unsigned char>(*p_)]) ++p_;
        return p_ != start;
      }
    }
  }

 private:
  void Space() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }
  // What numbers and words (true, null) are made of: a table, since a
  // ledger's answer holds millions of them and isalnum is a call each.
  static constexpr std::array<bool, 256> kWordChar = [] {
    std::array<bool, 256> table{};
    for (int c = '0'; c <= '9'; ++c) table[c] = true;
    for (int c = 'a'; c <= 'z'; ++c) table[c] = true;
    for (int c = 'A'; c <= 'Z'; ++c) table[c] = true;
    table['-'] = table['+'] = table['.'] = true;
    return table;
  }();
  const char* begin_;
  const char* p_;
  const char* end_;
};

std::string Megabytes(uint64_t bytes) {
  return std::to_string((bytes + (uint64_t{1} << 20) - 1) >> 20) + " MB";
}

// What bounds an answer before anything is built of it. A JSON reader's
// document costs tens of bytes per value and its copies recurse, so an
// answer is measured first: nesting deeper than any answer of ours needs
// (a data packet is four levels deep) would exhaust the stack, and an
// answer of tiny values would swell to many times its size once read.
constexpr int kMaxAnswerDepth = 64;
// What reading an answer may take: this many times its own size, plus this
// much for any answer (a document of a few MB legitimately takes tens).
constexpr uint64_t kMemoryPerAnswerByte = 4;
constexpr uint64_t kMemoryForAnyAnswer = uint64_t{128} << 20;

constexpr const char* kFundoDemais = "a resposta aninha valores fundo demais";
constexpr const char* kMemoriaDemais = "a resposta ocuparia memória demais ao ser lida";

// How an answer's text is made, counted in one pass without recursion.
struct JsonShape {
  bool too_deep = false;
  uint64_t containers = 0;    // lists and objects
  uint64_t list_values = 0;   // values inside lists
  uint64_t members = 0;       // members of objects
  uint64_t strings = 0;       // texts, member names included
  uint64_t string_bytes = 0;  // their length as written
};

JsonShape MeasureJson(std::string_view text) {
  JsonShape shape;
  std::array<bool, kMaxAnswerDepth> in_list{};  // of each open container
  int depth = 0;
  bool list_opened = false;  // a '[' was just passed: is the list empty?
  const char* p = text.data();
  const char* const end = p + text.size();
  for (; p != end; ++p) {
    const char c = *p;
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t') continue;
    if (list_opened && c != ']') ++shape.list_values;
    list_opened = false;
    switch (c) {
      case '"': {
        // To the closing quote: one that an odd run of backslashes precedes
        // is escaped.
        const char* start = ++p;
        for (;;) {
          const auto* q = static_cast<const char*>(std::memchr(p, '"', static_cast<size_t>(end - p)));
          if (!q) return shape;
          size_t slashes = 0;
          for (const char* b = q; b > start && b[-1] == '\\'; --b) ++slashes;
          p = q;
          if (slashes % 2 == 0) break;
          ++p;
        }
        ++shape.strings;
        shape.string_bytes += static_cast<uint64_t>(p - start);
        break;
      }
      case '[':
      case '{':
        if (depth == kMaxAnswerDepth) {
          shape.too_deep = true;
          return shape;
        }
        in_list[static_cast<size_t>(depth++)] = c == '[';
        ++shape.containers;
        list_opened = c == '[';
        break;
      case ']':
      case '}':
        if (depth > 0) --depth;
        break;
      case ',':
        if (depth > 0 && in_list[static_cast<size_t>(depth - 1)]) ++shape.list_values;
        break;
      case ':':
        ++shape.members;
        break;
      default:
        break;
    }
  }
  return shape;
}

// Who reads the answer, and so what its values cost.
enum class AnswerReader {
  // A JSON document: a value ~16 bytes, twice that with its list's spare
  // room; a member ~80 with its name; a text another ~48 besides its bytes.
  Document,
  // The data packet reader: a row ~64 bytes, a value ~8, texts their bytes.
  Packet,
};

uint64_t MemoryToRead(const JsonShape& shape, AnswerReader reader) {
  if (reader == AnswerReader::Document) {
    const uint64_t texts = shape.strings - std::min(shape.strings, shape.members);  // not member names
    return 32 * shape.list_values + 80 * shape.members + 32 * shape.containers + 48 * texts + shape.string_bytes;
  }
  return 64 * shape.containers + 8 * (shape.list_values + shape.members) + shape.string_bytes;
}

// Why `text` must not be read by `reader`; empty when it may.
std::string RefusalToRead(std::string_view text, AnswerReader reader) {
  const JsonShape shape = MeasureJson(text);
  if (shape.too_deep) return std::string(kFundoDemais) + ": mais de " + std::to_string(kMaxAnswerDepth) + " níveis";
  const uint64_t memory = MemoryToRead(shape, reader);
  if (memory > kMemoryPerAnswerByte * text.size() + kMemoryForAnyAnswer) {
    return std::string(kMemoriaDemais) + ": " + std::to_string(shape.list_values + shape.members) +
           " valores em " + Megabytes(text.size()) + " ocupariam cerca de " + Megabytes(memory) +
           " (o limite é 4 vezes o tamanho da resposta mais 128 MB)";
  }
  return {};
}

}  // namespace

bool LocateFirstResult(std::string_view answer, size_t& offset, size_t& length) {
  Skimmer s(answer);
  if (!s.Take('{')) return false;
  bool found = false;
  if (!s.Take('}')) {
    do {
      std::string_view key;
      if (!s.String(&key) || !s.Take(':')) return false;
      if (key == "result" && !found) {
        if (!s.Take('[') || s.Take(']')) return false;
        s.AtEnd();  // to the entry's first character
        offset = s.Position();
        if (!s.Value()) return false;
        length = s.Position() - offset;
        while (s.Take(','))
          if (!s.Value()) return false;
        if (!s.Take(']')) return false;
        found = true;
      } else if (!s.Value()) {
        return false;
      }
    } while (s.Take(','));
    if (!s.Take('}')) return false;
  }
  return found && s.AtEnd();
}

// ---- TDBXValue ----------------------------------------------------------------

void TDBXValue::SetWideString(const std::string& value) {
  text_ = TextoJson(value);
  assigned_ = true;
}

void TDBXValue::SetString(const std::string& value) { SetWideString(value); }

void TDBXValue::SetInt32(int32_t value) {
  text_ = std::to_string(value);
  assigned_ = true;
}

void TDBXValue::SetJSONValue(std::string json_text) {
  text_ = std::move(json_text);
  assigned_ = true;
}

void TDBXValue::SetResult(nlohmann::ordered_json value, std::string method) {
  result_ = std::move(value);
  result_text_.reset();
  method_ = std::move(method);
  text_.clear();
  assigned_ = false;
}

void TDBXValue::SetResultText(TJSONText value, std::string method) {
  result_ = nullptr;
  result_text_ = std::move(value);
  method_ = std::move(method);
  text_.clear();
  assigned_ = false;
}

const nlohmann::ordered_json& TDBXValue::Result() const {
  if (result_text_) {
    if (const std::string refusal = RefusalToRead(result_text_->View(), AnswerReader::Document); !refusal.empty()) {
      throw EConnectionError("Resposta inválida do servidor em " + method_ + ": " + refusal, refusal);
    }
    auto value = nlohmann::ordered_json::parse(result_text_->View(), nullptr,
                                               /*allow_exceptions=*/false);
    if (value.is_discarded()) {
      throw EConnectionError("Resposta inválida do servidor em " + method_ + ": JSON malformado");
    }
    result_ = std::move(value);
    result_text_.reset();
  }
  return result_;
}

TJSONText TDBXValue::TakeResultText() {
  if (!result_text_) {
    throw EInvalidOperation("O resultado de " + method_ + " não foi guardado como texto");
  }
  TJSONText out = std::move(*result_text_);
  result_text_.reset();
  result_ = nullptr;
  return out;
}

bool TDBXValue::AsBoolean() const {
  const nlohmann::ordered_json& result = Result();
  if (!result.is_boolean()) {
    throw EConnectionError("Resposta inválida do servidor em " + method_ +
                           ": esperado um valor lógico");
  }
  return result.get<bool>();
}

std::string TDBXValue::AsString() const {
  const nlohmann::ordered_json& result = Result();
  if (result.is_null()) return {};
  if (!result.is_string()) {
    throw EConnectionError("Resposta inválida do servidor em " + method_ + ": esperado um texto");
  }
  return result.get<std::string>();
}

nlohmann::json TDBXValue::AsVariant() const {
  nlohmann::json packet;
  if (result_text_) {
    if (const std::string refusal = RefusalToRead(result_text_->View(), AnswerReader::Document); !refusal.empty()) {
      throw EConnectionError("Resposta inválida do servidor em " + method_ + ": " + refusal, refusal);
    }
    // Read straight into the document returned, not through an ordered one.
    packet = nlohmann::json::parse(result_text_->View(), nullptr, /*allow_exceptions=*/false);
  } else if (result_.is_object()) {
    packet = nlohmann::json(result_);
  }
  if (!packet.is_object()) {
    throw EConnectionError("Resposta inválida do servidor em " + method_ +
                           ": esperado um pacote de dados");
  }
  return packet;
}

std::string TDBXValue::GetJSONValue() const { return Result().dump(); }

// ---- TDBXCommand ----------------------------------------------------------------

void TDBXCommand::Prepare() {
  if (CommandType != kServerMethodType) {
    throw EInvalidOperation("Tipo de comando não suportado: '" + CommandType + "'");
  }
  const std::string prefix = kMethodPrefix;
  if (Text.size() <= prefix.size() || Text.compare(0, prefix.size(), prefix) != 0 ||
      Text.find_first_of("/?# ") != std::string::npos) {
    throw EInvalidOperation("Método do servidor inválido: '" + Text + "'");
  }
  path_ = kPathPrefix + Text.substr(prefix.size());
}

TDBXValue& TDBXCommand::Parameters(int position) {
  if (position < 0) throw EInvalidOperation("Posição de parâmetro inválida");
  while (params_.size() <= static_cast<size_t>(position)) {
    params_.push_back(std::make_unique<TDBXValue>());
  }
  return *params_[static_cast<size_t>(position)];
}

void TDBXCommand::ExecuteUpdate() {
  if (!Prepared()) throw EInvalidOperation("Comando não preparado: '" + Text + "'");
  std::string body = "{\"_parameters\":[";
  size_t inputs = 0;
  while (inputs < params_.size() && params_[inputs]->Assigned()) {
    if (inputs > 0) body += ',';
    body += params_[inputs]->WireText();
    ++inputs;
  }
  body += "]}";
  const std::string method = Text.substr(std::string(kMethodPrefix).size());
  const std::string condicao = std::move(Condicao);
  Condicao.clear();
  if (KeepResultText) {
    Parameters(static_cast<int>(inputs)).SetResultText(connection_->CallText(path_, body, condicao), method);
  } else {
    Parameters(static_cast<int>(inputs)).SetResult(connection_->Call(path_, body, condicao), method);
  }
  // The inputs are consumed by the call: the next call sets its own.
  for (size_t i = 0; i < inputs; ++i) params_[i]->assigned_ = false;
}

// ---- TDBXConnection ---------------------------------------------------------------

namespace {

using Clock = std::chrono::steady_clock;

// What the operator reads when a call fails, one phrase per kind of failure;
// a detail follows after a colon.
constexpr const char* kSemResposta = "o servidor não respondeu";
constexpr const char* kForaDoProtocolo = "a resposta não é do protocolo do servidor";
constexpr const char* kIncompleta = "a resposta chegou incompleta";
constexpr const char* kGrandeDemais = "a resposta passa do limite de tamanho";

std::string Segundos(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", seconds);
  std::string out = text;
  if (out.size() > 2 && out.compare(out.size() - 2, 2, ".0") == 0) out.resize(out.size() - 2);
  std::replace(out.begin(), out.end(), '.', ',');
  return out + " s";
}

// What one call has seen so far, for its deadline and for telling the
// operator what went wrong.
struct CallWatch {
  Clock::time_point start = Clock::now();
  bool headers = false;       // the status line and headers were read
  bool has_length = false;    // they announced a Content-Length...
  uint64_t announced = 0;     // ...of this many bytes
  uint64_t received = 0;      // bytes of the body received
  uint64_t raw = 0;           // bytes of the answer read from the socket (plain HTTP)
  std::string first;          // its first bytes (plain HTTP)
  bool too_large = false;
  bool timed_out = false;
  bool headers_too_large = false;
  uint64_t tls = 0;           // bytes of TLS records read (HTTPS), for the same limit
};

// The status line and headers of an answer may take this many bytes: ours
// take a few hundred, and the library would keep any number of lines.
constexpr uint64_t kMaxHeaderBytes = 64 << 10;
constexpr const char* kCabecalhosDemais = "os cabeçalhos da resposta passam do limite";

Clock::time_point Deadline(const CallWatch& watch, const TConnectionTimeouts& limits, uint64_t bytes) {
  const double seconds = limits.AnswerSeconds + limits.SecondsPerMiB * static_cast<double>(bytes) / (1 << 20);
  return watch.start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// Ends a call that outlives its deadline: `fire` shuts its socket down,
// which wakes whatever wait the library is in with an end of stream. One
// thread per connection, started with its first call.
class Watchdog {
 public:
  explicit Watchdog(std::function<void()> fire) : fire_(std::move(fire)) {}
  ~Watchdog() {
    {
      std::lock_guard lock(mutex_);
      quit_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  void Arm(Clock::time_point deadline) {
    std::lock_guard lock(mutex_);
    if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
    deadline_ = deadline;
    armed_ = true;
    fired_ = false;
    wake_.notify_all();
  }
  // A later deadline (the answer turned out larger); the watcher sees it
  // when it wakes for the earlier one.
  void Extend(Clock::time_point deadline) {
    std::lock_guard lock(mutex_);
    if (armed_ && deadline > deadline_) deadline_ = deadline;
  }
  // Whether the deadline passed while armed.
  bool Disarm() {
    std::lock_guard lock(mutex_);
    armed_ = false;
    return fired_;
  }

 private:
  void Run() {
    std::unique_lock lock(mutex_);
    while (!quit_) {
      if (!armed_) {
        wake_.wait(lock);
      } else if (Clock::now() >= deadline_) {
        fired_ = true;
        armed_ = false;
        fire_();
      } else {
        wake_.wait_until(lock, deadline_);
      }
    }
  }

  std::function<void()> fire_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool quit_ = false;
  bool armed_ = false;
  bool fired_ = false;
  Clock::time_point deadline_;
  std::thread thread_;
};

// The library's stream, with the bytes of the answer noted as they are read.
class CountingStream : public httplib::Stream {
 public:
  CountingStream(httplib::Stream& inner, CallWatch* watch) : inner_(inner), watch_(watch) {}
  bool is_readable() const override { return inner_.is_readable(); }
  bool is_writable() const override { return inner_.is_writable(); }
  ssize_t read(char* ptr, size_t size) override {
    const ssize_t n = inner_.read(ptr, size);
    if (n > 0 && watch_) {
      if (watch_->first.size() < 8) {
        watch_->first.append(ptr, std::min<size_t>(static_cast<size_t>(n), 8 - watch_->first.size()));
      }
      watch_->raw += static_cast<uint64_t>(n);
      // Until the headers are read, what was read is headers: a peer
      // sending lines without end is cut off here, not by the deadline
      // after it has filled the memory.
      if (!watch_->headers && watch_->raw > kMaxHeaderBytes) {
        watch_->headers_too_large = true;
        return -1;
      }
    }
    return n;
  }
  ssize_t write(const char* ptr, size_t size) override { return inner_.write(ptr, size); }
  void get_remote_ip_and_port(std::string& ip, int& port) const override { inner_.get_remote_ip_and_port(ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { inner_.get_local_ip_and_port(ip, port); }
  socket_t socket() const override { return inner_.socket(); }

 private:
  httplib::Stream& inner_;
  CallWatch* watch_;
};

// A plain HTTP client whose answers are read through a CountingStream, so
// that a peer sending something other than HTTP is told from one that sent
// nothing.
class PlainClient : public httplib::ClientImpl {
 public:
  PlainClient(const std::string& host, int port, CallWatch** watch) : ClientImpl(host, port), watch_(watch) {}

 private:
  bool process_socket(const Socket& socket, std::function<bool(httplib::Stream&)> callback) override {
    return httplib::detail::process_client_socket(
        socket.sock, read_timeout_sec_, read_timeout_usec_, write_timeout_sec_, write_timeout_usec_,
        [this, &callback](httplib::Stream& stream) {
          CountingStream counted(stream, *watch_);
          return callback(counted);
        });
  }
  CallWatch** watch_;
};

// The library makes an HTTPS client of a host name without IPv6 brackets.
std::string WithoutBrackets(const std::string& host) {
  return host.size() > 2 && host.front() == '[' && host.back() == ']' ? host.substr(1, host.size() - 2) : host;
}

}  // namespace

struct TDBXConnection::Impl {
  Impl(const std::string& host, int port, bool https)
      : watchdog([this] { ShutDownSocket(); }) {
    if (https) {
      auto tls = std::make_unique<httplib::SSLClient>(WithoutBrackets(host), port);
      // The library reads the decrypted answer through a stream of its own;
      // its headers are counted from the TLS records under it instead, on
      // every link the client makes once its handshake is done.
      SSL_CTX_set_app_data(tls->ssl_context(), this);
      SSL_CTX_set_info_callback(tls->ssl_context(), &Impl::NoteTlsLink);
      client = std::move(tls);
    } else {
      client = std::make_unique<PlainClient>(host, port, &watch);
    }
    client->set_socket_options([this](socket_t sock) { NoteSocket(sock); });
  }
  // The socket of the link, as the library made it.
  void NoteSocket(int sock) {
    struct stat status {};
    std::lock_guard lock(socket_mutex);
    socket = sock;
    socket_inode = ::fstat(sock, &status) == 0 ? status.st_ino : 0;
  }
  // The link's socket, if it is still the one noted (the library may have
  // closed it and the number gone to another file meanwhile).
  void ShutDownSocket() {
    struct stat status {};
    std::lock_guard lock(socket_mutex);
    if (socket >= 0 && ::fstat(socket, &status) == 0 && status.st_ino == socket_inode) {
      ::shutdown(socket, SHUT_RDWR);
    }
  }

  static void NoteTlsLink(const SSL* ssl, int where, int) {
    if (!(where & SSL_CB_HANDSHAKE_DONE)) return;
    auto* impl = static_cast<Impl*>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ssl)));
    BIO* read = SSL_get_rbio(ssl);
    if (!impl || !read) return;
    BIO_set_callback_arg(read, reinterpret_cast<char*>(impl));
    BIO_set_callback_ex(read, &Impl::CountTlsRead);
  }
  // Counts what the TLS link reads while an answer's headers are awaited,
  // failing the read past their limit as CountingStream does.
  static long CountTlsRead(BIO* bio, int oper, const char*, size_t, int, long, int ret, size_t* processed) {
    if (oper != (BIO_CB_READ | BIO_CB_RETURN) || ret <= 0 || !processed) return ret;
    auto* impl = reinterpret_cast<Impl*>(BIO_get_callback_arg(bio));
    CallWatch* watch = impl ? impl->watch : nullptr;
    if (!watch || watch->headers) return ret;
    watch->tls += *processed;
    if (watch->tls > kMaxHeaderBytes + kTlsAllowance) {
      watch->headers_too_large = true;
      return -1;
    }
    return ret;
  }
  // TLS records are read whole, up to 16 KiB each with their framing: the
  // record that ends the headers may bring as much of the body along.
  static constexpr uint64_t kTlsAllowance = 17 << 10;

  std::unique_ptr<httplib::ClientImpl> client;
  CallWatch* watch = nullptr;  // the call under way
  std::mutex socket_mutex;
  int socket = -1;
  ino_t socket_inode = 0;
  Watchdog watchdog;  // last: stopped first, while what it uses is still there
};

namespace {

// POSTs `body` as JSON and receives the answer's body into a buffer of the
// length its header announces, taken once: a ledger's answer grown byte by
// byte would be copied again at every doubling and fault in fresh pages each
// time. An answer over the cap is refused as soon as its size shows, before
// any of that memory is taken; the deadline grows with the answer's size.
// The result holds the body as a plain Post's would.
httplib::Result PostReceiving(TDBXConnection::Impl& impl, const TConnectionTimeouts& limits, CallWatch& watch,
                              const std::string& path, const std::string& body, const std::string& condicao) {
  std::string received;
  httplib::Request request;
  request.method = "POST";
  request.path = path;
  request.body = body;
  request.set_header("Content-Type", "application/json");
  if (!condicao.empty()) request.set_header("X-Conciliacao-Condicao", condicao);
  request.response_handler = [&](const httplib::Response& response) {
    watch.headers = true;
    const std::string length = response.get_header_value("Content-Length");
    uint64_t announced = 0;
    const auto parsed = std::from_chars(length.data(), length.data() + length.size(), announced);
    if (!length.empty() && parsed.ec == std::errc() && parsed.ptr == length.data() + length.size()) {
      watch.has_length = true;
      watch.announced = announced;
      if (announced > limits.MaxAnswerBytes) {
        watch.too_large = true;
        return false;
      }
      impl.watchdog.Extend(Deadline(watch, limits, announced));
      received.reserve(static_cast<size_t>(announced));
      AdviseLargePages(received.data(), received.capacity());
    }
    return true;
  };
  request.content_receiver = [&](const char* data, size_t size, uint64_t, uint64_t) {
    if (watch.received + size > limits.MaxAnswerBytes) {
      watch.too_large = true;
      return false;
    }
    received.append(data, size);
    watch.received += size;
    if (!watch.has_length) impl.watchdog.Extend(Deadline(watch, limits, watch.received));
    return true;
  };
  httplib::Result result = impl.client->send(request);
  if (result) result.value().body = std::move(received);
  return result;
}

// A name as a header carries it: UTF-8 with every byte outside the
// unreserved ASCII set percent-encoded.
std::string PercentEncoded(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace

std::string UsuarioDoSistema() {
  if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_name) return pw->pw_name;
  if (const char* user = std::getenv("USER"); user && *user) return user;
  return "uid " + std::to_string(::geteuid());
}

std::string NomeDaEstacao() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0 || !*name) return "?";
  return name;
}

bool IsLoopbackHost(std::string host) {
  host = WithoutBrackets(host);
  if (!host.empty() && host.back() == '.') host.pop_back();
  if (SameTextAscii(host, "localhost")) return true;
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  return inet_pton(AF_INET6, host.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

bool SecretMayTravel(const std::string& host, const TConnectionSecurity& security) {
  return security.Token.empty() || security.Https || security.Insecure || IsLoopbackHost(host);
}

TDBXConnection::TDBXConnection(std::string host, int port, TConnectionTimeouts timeouts,
                               const TConnectionSecurity& security)
    : host_(std::move(host)), port_(port), timeouts_(timeouts) {
  if (!SecretMayTravel(host_, security)) {
    const std::string motivo =
        "o segredo não é enviado sem criptografia para fora desta máquina: use HTTPS (https=1 no INI, --https) "
        "ou, numa rede em que se confia, diga-o com inseguro=1 no INI ou --inseguro";
    throw EConnectionError("Não foi possível conectar ao servidor " + Address() + ": " + motivo, motivo);
  }
  impl_ = std::make_unique<Impl>(host_, port_, security.Https);
  auto& c = *impl_->client;
  if (security.Https) {
    // OpenSSL writes to the socket without MSG_NOSIGNAL: a server that
    // closes while a request is being sent (a refusal answered from the
    // headers) would end the whole program with SIGPIPE instead of failing
    // the call. No program of ours wants that signal.
    static std::once_flag ignore_sigpipe;
    std::call_once(ignore_sigpipe, [] { std::signal(SIGPIPE, SIG_IGN); });
    if (!security.CaFile.empty()) c.set_ca_cert_path(security.CaFile.c_str());
    c.enable_server_certificate_verification(true);
  }
  if (!security.Token.empty()) c.set_bearer_token_auth(security.Token.c_str());
  c.set_default_headers({{"X-Conciliacao-Operador", PercentEncoded(UsuarioDoSistema())},
                         {"X-Conciliacao-Estacao", PercentEncoded(NomeDaEstacao())}});
  c.set_keep_alive(true);
  // Requests and answers are small: without this every call waits for the
  // peer's delayed acknowledgement.
  c.set_tcp_nodelay(true);
  c.set_connection_timeout(timeouts_.ConnectSeconds, 0);
  // The watchdog holds each call to its deadline; these only bound a single
  // wait should it fail to, at the longest deadline a call can have.
  const auto longest = static_cast<time_t>(
      timeouts_.AnswerSeconds + timeouts_.SecondsPerMiB * static_cast<double>(timeouts_.MaxAnswerBytes >> 20) + 1);
  c.set_read_timeout(longest, 0);
  c.set_write_timeout(longest, 0);
}

TDBXConnection::~TDBXConnection() = default;

std::unique_ptr<TDBXCommand> TDBXConnection::CreateCommand() {
  if (!open_) throw EConnectionError("Conexão com o servidor " + Address() + " está fechada", "a conexão está fechada");
  ++commands_created_;
  return std::unique_ptr<TDBXCommand>(new TDBXCommand(shared_from_this()));
}

std::string TDBXConnection::Address() const { return host_ + ":" + std::to_string(port_); }

void TDBXConnection::Close() {
  open_ = false;
  impl_->client->stop();
}

namespace {

// What made a call fail, from the library's error and what the call saw.
std::string FailureReason(httplib::Error error, const CallWatch& watch, const TConnectionTimeouts& limits) {
  if (watch.headers_too_large) return std::string(kCabecalhosDemais) + ": mais de " + std::to_string(kMaxHeaderBytes >> 10) + " KiB";
  if (watch.too_large) {
    return std::string(kGrandeDemais) + ": mais de " + Megabytes(limits.MaxAnswerBytes) +
           (watch.has_length ? " (anunciou " + Megabytes(watch.announced) + ")" : std::string()) +
           "; o limite é respostamaxima no INI (--resposta-maxima na linha de comando)";
  }
  const bool read_failed = error == httplib::Error::Read || error == httplib::Error::Canceled;
  if (!watch.timed_out && !read_failed) return Motivo(error);
  // An answer that began as HTTP and then stopped is cut, whatever part of
  // it stopped.
  const size_t shown = std::min<size_t>(watch.first.size(), 5);
  const bool http = watch.headers || (watch.raw > 0 && watch.first.compare(0, shown, "HTTP/", shown) == 0);
  // The limit the call had, as the operator set it (tempolimite), grown
  // with what was known of the answer's size.
  const uint64_t known = std::max(watch.announced, watch.received);
  const std::string in_time =
      Segundos(limits.AnswerSeconds + limits.SecondsPerMiB * static_cast<double>(known) / (1 << 20));
  if (watch.raw > 0 && !http) return std::string(kForaDoProtocolo) + ": não é HTTP";
  if (http) {
    return std::string(kIncompleta) + (watch.timed_out ? ": não terminou em " + in_time : ": a conexão caiu antes do fim");
  }
  if (watch.timed_out) return std::string(kSemResposta) + " em " + in_time;
  return std::string(kSemResposta) + ": fechou a conexão sem resposta";
}

// Ends a call whose answer `refusal` says cannot be read.
[[noreturn]] void RefuseAnswer(const TDBXConnection& connection, const std::string& path, const std::string& refusal) {
  const std::string metodo = path.substr(path.rfind('/') + 1);
  throw EConnectionError("Falha na comunicação com o servidor " + connection.Address() + " em " + metodo + ": " + refusal,
                         refusal);
}

}  // namespace

std::string TDBXConnection::Post(const std::string& path, const std::string& body, const std::string& condicao) {
  if (!open_) throw EConnectionError("Conexão com o servidor " + Address() + " está fechada", "a conexão está fechada");
  const std::string metodo = path.substr(path.rfind('/') + 1);
  CallWatch watch;
  impl_->watch = &watch;
  impl_->watchdog.Arm(Deadline(watch, timeouts_, 0));
  auto res = PostReceiving(*impl_, timeouts_, watch, path, body, condicao);
  watch.timed_out = impl_->watchdog.Disarm();
  impl_->watch = nullptr;
  // A body without a length ends where the connection does, and the
  // watchdog ends the connection: what came before the deadline is only a
  // part, however the library took it.
  if (!res || watch.timed_out) {
    const std::string motivo = !open_ ? Motivo(httplib::Error::Canceled)
                               : res    ? FailureReason(httplib::Error::Read, watch, timeouts_)
                                        : FailureReason(res.error(), watch, timeouts_);
    throw EConnectionError(
        "Falha na comunicação com o servidor " + Address() + " em " + metodo + ": " + motivo, motivo);
  }
  if (res->status == 401) {
    const std::string motivo = "o servidor exige o segredo e recusou o enviado (confira o arquivo do segredo: tokenarquivo no INI, --token-arquivo na linha de comando)";
    throw EConnectionError("O servidor " + Address() + " recusou " + metodo + ": " + motivo, motivo);
  }
  if (res->status != 200) {
    if (const std::string refusal = RefusalToRead(res->body, AnswerReader::Document); !refusal.empty()) {
      RefuseAnswer(*this, path, refusal);
    }
    nlohmann::json answer = nlohmann::json::parse(res->body, nullptr, /*allow_exceptions=*/false);
    if (answer.is_object() && answer.contains("error") && answer["error"].is_string()) {
      if (res->status == 409) throw EEscritaRecusada(answer["error"].get<std::string>());
      throw EServerError(answer["error"].get<std::string>());
    }
    const std::string motivo = std::string(kForaDoProtocolo) + ": HTTP " + std::to_string(res->status) +
                               " sem a mensagem de erro em JSON a " + metodo;
    throw EConnectionError("Falha na comunicação com o servidor " + Address() + " em " + metodo + ": " + motivo,
                           motivo);
  }
  return std::move(res->body);
}

void TDBXConnection::OutsideProtocol(const std::string& path) const {
  const std::string metodo = path.substr(path.rfind('/') + 1);
  const std::string motivo = std::string(kForaDoProtocolo) + ": sem o resultado (\"result\") a " + metodo;
  throw EConnectionError("Falha na comunicação com o servidor " + Address() + " em " + metodo + ": " + motivo,
                         motivo);
}

nlohmann::ordered_json TDBXConnection::Call(const std::string& path, const std::string& body,
                                            const std::string& condicao) {
  const std::string text = Post(path, body, condicao);
  if (const std::string refusal = RefusalToRead(text, AnswerReader::Document); !refusal.empty()) {
    RefuseAnswer(*this, path, refusal);
  }
  nlohmann::ordered_json answer = nlohmann::ordered_json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!answer.is_object() || !answer.contains("result") || !answer["result"].is_array() ||
      answer["result"].empty()) {
    OutsideProtocol(path);
  }
  // Moved out, not copied: a copy would take the memory again.
  return std::move(answer["result"][0]);
}

TJSONText TDBXConnection::CallText(const std::string& path, const std::string& body,
                                   const std::string& condicao) {
  std::string answer = Post(path, body, condicao);
  if (const std::string refusal = RefusalToRead(answer, AnswerReader::Packet); !refusal.empty()) {
    RefuseAnswer(*this, path, refusal);
  }
  size_t offset = 0, length = 0;
  if (!LocateFirstResult(answer, offset, length)) OutsideProtocol(path);
  return TJSONText(std::move(answer), offset, length);
}

// ---- TConnectionSecurity ------------------------------------------------------------

TConnectionSecurity ConnectionSecurityFromIni(const std::string& ini_file) {
  TIniFile ini(ini_file);
  constexpr const char* kSecao = "CONEXAO";
  TConnectionSecurity security;
  const std::string https = Trim(ini.ReadString(kSecao, "https", ""));
  security.Https = https == "1" || SameTextAscii(https, "sim") || SameTextAscii(https, "true");
  if (const std::string ca = Trim(ini.ReadString(kSecao, "caarquivo", "")); !ca.empty()) {
    security.CaFile = FindSecretFile(ca, ini_file);
  }
  const std::string inseguro = Trim(ini.ReadString(kSecao, "inseguro", ""));
  security.Insecure = inseguro == "1" || SameTextAscii(inseguro, "sim") || SameTextAscii(inseguro, "true");
  if (const std::string name = Trim(ini.ReadString(kSecao, "tokenarquivo", "")); !name.empty()) {
    try {
      security.Token = ReadSecretFile(FindSecretFile(name, ini_file));
    } catch (const ESecretFile& error) {
      throw EConnectionError(std::string("Não foi possível conectar ao servidor: ") + error.what(), error.what());
    }
  }
  return security;
}

TConnectionTimeouts ConnectionTimeoutsFromIni(const std::string& ini_file) {
  TIniFile ini(ini_file);
  constexpr const char* kSecao = "CONEXAO";
  TConnectionTimeouts limits;
  auto number = [&](const char* key, int64_t low, int64_t high) -> std::optional<int64_t> {
    const std::string text = Trim(ini.ReadString(kSecao, key, ""));
    if (text.empty()) return std::nullopt;
    const auto value = TryStrToInt(text);
    if (!value || *value < low || *value > high) {
      const std::string motivo = std::string(key) + "=" + text + " no INI deve ser um número de " +
                                 std::to_string(low) + " a " + std::to_string(high);
      throw EConnectionError("Não foi possível conectar ao servidor: " + motivo, motivo);
    }
    return *value;
  };
  if (auto seconds = number("tempolimite", 1, 3600)) limits.AnswerSeconds = static_cast<double>(*seconds);
  if (auto megabytes = number("respostamaxima", 1, 65536)) limits.MaxAnswerBytes = static_cast<uint64_t>(*megabytes) << 20;
  return limits;
}

// ---- TConnectionParams ------------------------------------------------------------

std::string TConnectionParams::Values(const std::string& name) const {
  for (const auto& [n, v] : items_) {
    if (SameTextAscii(n, name)) return v;
  }
  return {};
}

void TConnectionParams::SetValues(const std::string& name, const std::string& value) {
  for (auto& item : items_) {
    if (SameTextAscii(item.first, name)) {
      item.second = value;
      return;
    }
  }
  items_.emplace_back(name, value);
}

// ---- TSQLConnection -----------------------------------------------------------------

TSQLConnection::TSQLConnection() = default;

TSQLConnection::~TSQLConnection() {
  // Destruction closes the link but runs no handler: whoever owned the
  // handlers' targets may already be gone.
  if (dbx_) dbx_->Close();
}

void TSQLConnection::Open() {
  if (Connected()) return;
  const std::string host = Trim(params_.Values("hostname"));
  const std::string porta = Trim(params_.Values("port"));
  const std::string endereco = host + ":" + porta;
  if (host.empty()) {
    throw EConnectionError("Não foi possível conectar ao servidor " + endereco +
                           ": endereço do servidor não informado");
  }
  int port = 0;
  try {
    size_t used = 0;
    port = std::stoi(porta, &used);
    if (used != porta.size()) port = 0;
  } catch (const std::exception&) {
    port = 0;
  }
  if (port <= 0 || port > 65535) {
    throw EConnectionError("Não foi possível conectar ao servidor " + endereco + ": porta inválida");
  }

  auto dbx = std::make_shared<TDBXConnection>(host, port, Timeouts, Security);
  try {
    nlohmann::ordered_json dir = dbx->Call(std::string("/datasnap/rest/TServerMethods1/GetDiretorio"),
                                   "{\"_parameters\":[]}");
    server_directory_ = dir.is_string() ? dir.get<std::string>() : std::string();
  } catch (const EConnectionError& e) {
    dbx->Close();
    throw EConnectionError("Não foi possível conectar ao servidor " + endereco + ": " + e.Reason(),
                           e.Reason());
  } catch (const EServerError& e) {
    dbx->Close();
    throw EConnectionError("Não foi possível conectar ao servidor " + endereco + ": " + e.what(),
                           e.what());
  }
  dbx_ = std::move(dbx);
  if (AfterConnect) AfterConnect(*this);
}

void TSQLConnection::Close() {
  if (!Connected()) return;
  dbx_->Close();
  dbx_.reset();
  if (AfterDisconnect) AfterDisconnect(*this);
}

}  // namespace conciliacao
