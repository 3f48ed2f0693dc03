#include "HttpServer.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <ctime>
#include <memory>

#include <arpa/inet.h>
#include <strings.h>

#include <nlohmann/json.hpp>

#include "ServerErrors.h"
#include "data/model/JsonObjectWriter.h"
#include "support/Text.h"

namespace conciliacao::server {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr const char* kPathPrefix = "/datasnap/rest/TServerMethods1/";

// What the request log shows of the request being served on this thread.
struct RequestTrace {
  bool routed = false;  // false when the request was refused before routing (413)
  bool quiet = false;   // told by a summary line instead (a wrong secret)
  Clock::time_point start = Clock::now();
  std::string method;
  std::string note;
  size_t closing_answer = 0;  // size of an answer written by AnswerAndClose, else 0
  Author who;                 // the operator (by secret, or as declared) and workstation
  // What the answer holds (its room of the memory budget for answers) until
  // it has been sent.
  std::shared_ptr<void> hold;
};
thread_local RequestTrace trace;

std::string OneLine(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

// A log line holds text the client chose (the path, decoded, and the
// method; messages that quote what was sent), so a "%0a" in a path could
// write a request line of its own. Control characters and DEL are written
// as escapes (\n, \r, \t, \xHH), and the backslash doubled so an escape
// cannot be faked either: one request is always one line.
std::string EscapeControls(const std::string& text) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '\\': out += "\\\\"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      default: break;
    }
    if (byte < 0x20 || byte == 0x7f) {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xf];
    } else {
      out += c;
    }
  }
  return out;
}

std::string ErrorBody(const std::string& message) {
  // A message may quote bytes the client sent that are not UTF-8 (the JSON
  // parser's own messages do); the answer is still valid JSON.
  return "{\"error\":" + JsonString(OneLine(Utf8WithCp1252Fallback(message))) + "}";
}

// Answers a request whose body was left unread and closes its connection,
// so the unread bytes are never taken for the next request nor the thread
// kept waiting on them. The library keeps a connection open after whatever a
// handler answers; the one way a handler closes it is a body writer that
// reports failure once the whole answer is out.
void AnswerAndClose(httplib::Response& response, int status, const std::string& message) {
  auto body = std::make_shared<std::string>(ErrorBody(message));
  trace.closing_answer = body->size();
  response.status = status;
  response.set_header("Connection", "close");
  response.set_content_provider(body->size(), "application/json",
                                [body](size_t offset, size_t length, httplib::DataSink& sink) {
                                  sink.write(body->data() + offset, length);
                                  return false;
                                });
}

// The host name of a Host header ("name:port", "[v6]:port").
std::string HostName(const std::string& header) {
  if (!header.empty() && header[0] == '[') {
    const auto close = header.find(']');
    return close == std::string::npos ? header : header.substr(1, close - 1);
  }
  return header.substr(0, header.find(':'));
}

// application/json, with or without parameters, in any letter case: the
// one body a page cannot send without the browser asking the server first.
bool IsJsonContentType(const std::string& value) {
  std::string media = value.substr(0, value.find(';'));
  while (!media.empty() && (media.back() == ' ' || media.back() == '\t')) media.pop_back();
  return strcasecmp(media.c_str(), "application/json") == 0;
}

// A name a client declares in a header: percent-encoded UTF-8 (so any
// name travels in a header), decoded, without control characters, at most
// 100 bytes. Recorded as declared: nothing checks it.
std::string DeclaredName(const std::string& header) {
  std::string decoded;
  for (size_t i = 0; i < header.size() && decoded.size() < 100; ++i) {
    char c = header[i];
    if (c == '%' && i + 2 < header.size() &&
        std::isxdigit(static_cast<unsigned char>(header[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(header[i + 2]))) {
      c = static_cast<char>(std::stoi(header.substr(i + 1, 2), nullptr, 16));
      i += 2;
    }
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) continue;
    decoded += c;
  }
  return Utf8WithCp1252Fallback(decoded);
}

std::string Timestamp() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
  return text;
}

}  // namespace

// A loopback address or "localhost": the names a page on another site
// cannot be made to own (a rebinding name is neither).
bool IsLoopbackName(std::string name) {
  if (!name.empty() && name.back() == '.') name.pop_back();
  if (strcasecmp(name.c_str(), "localhost") == 0) return true;
  in_addr v4{};
  if (inet_pton(AF_INET, name.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  return inet_pton(AF_INET6, name.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

HttpServer::HttpServer(ServerMethods& methods, std::ostream& log, HttpOptions options)
    : methods_(methods), log_(log), options_(options),
      server_(MakeServer(options_.TlsCert, options_.TlsKey)) {
  options_.Limits.Threads = options_.Threads > 0 ? options_.Threads : 1;
  // Whatever a request's answer held is let go once it has been processed,
  // its answer written or given up, whatever the path.
  auto process = [inner = RequestProcessing(*server_)](httplib::Stream& stream, bool close_connection,
                                                        bool& connection_closed) {
    const bool kept = inner(stream, close_connection, connection_closed);
    trace.hold.reset();
    return kept;
  };
  connections_ = std::make_unique<ClientConnections>(options_.Limits, ServerTls(*server_), process,
                                                     [this](const std::string& line) { Log(Timestamp() + " " + line); });
  HandOver(*server_, *connections_);
  std::vector<Operator> operators = options_.Operators;
  if (!options_.Token.empty()) operators.push_back({kDefaultOperator, Sha256(options_.Token)});
  if (!operators.empty()) {
    guard_ = std::make_unique<SecretGuard>(options_.Guessing,
                                           [this](const std::string& line) { Log(Timestamp() + " " + line); });
  }
  // Until Bind knows who may reach the server, the ordinary limit.
  server_->set_payload_max_length(options_.MaxBodyBytes);
  // Only announced in the answers' Keep-Alive header: ClientConnections
  // holds the connections to these figures (the client reconnects on its
  // own when a kept-alive connection was closed).
  server_->set_keep_alive_max_count(static_cast<size_t>(options_.Limits.KeepAliveRequests));
  server_->set_keep_alive_timeout(options_.Limits.KeepAliveSeconds);
  server_->set_tcp_nodelay(true);
  // The library's default (SO_REUSEPORT) would let a second server bind a
  // port already in use and silently share it; SO_REUSEADDR alone still
  // allows a quick restart and refuses a port that another server holds.
  server_->set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<void*>(&yes), sizeof(yes));
  });

  server_->set_pre_routing_handler([this, operators](const httplib::Request& request,
                                                     httplib::Response& response) {
    trace = RequestTrace{};
    trace.routed = true;
    trace.method = request.path.rfind(kPathPrefix, 0) == 0 ? request.path.substr(std::strlen(kPathPrefix))
                                                           : request.path;
    // Any page the operator opens may send requests here; the browser says
    // which page in Origin, and a name made to point at 127.0.0.1 shows in
    // Host. Neither is a client of ours.
    if (loopback_only_ && !IsLoopbackName(HostName(request.get_header_value("Host")))) {
      trace.note = "recusado: Host " + request.get_header_value("Host");
      AnswerAndClose(response, 403, "Host não permitido: use 127.0.0.1 ou localhost");
      return httplib::Server::HandlerResponse::Handled;
    }
    if (request.has_header("Origin")) {
      const std::string origin = request.get_header_value("Origin");
      bool allowed = false;
      for (const std::string& candidate : options_.AllowedOrigins) {
        allowed = allowed || strcasecmp(candidate.c_str(), origin.c_str()) == 0;
      }
      if (!allowed) {
        trace.note = "recusado: Origin " + origin;
        AnswerAndClose(response, 403, "requisição de página de outro site (Origin) não é aceita");
        return httplib::Server::HandlerResponse::Handled;
      }
    }
    // No detail for a request without the secret: a wrong one and a missing
    // one look the same. An address that keeps trying waits, whatever it
    // sends meanwhile, so guessing goes no faster than the waits allow.
    if (!operators.empty()) {
      guard_->LogDue();
      if (const int wait = guard_->SecondsToWait(request.remote_addr); wait > 0) {
        trace.quiet = true;
        AnswerAndClose(response, 429,
                       "tentativas demais sem o segredo certo deste endereço: tente de novo em " +
                           std::to_string(wait) + " s");
        response.set_header("Retry-After", std::to_string(wait));
        return httplib::Server::HandlerResponse::Handled;
      }
      const Operator* op = FindOperator(operators, request.get_header_value("Authorization"));
      if (!op) {
        guard_->Failed(request.remote_addr);
        trace.quiet = true;
        AnswerAndClose(response, 401, "não autorizado");
        response.set_header("WWW-Authenticate", "Bearer");
        return httplib::Server::HandlerResponse::Handled;
      }
      guard_->Succeeded(request.remote_addr);
      trace.who.Operator = op->Name;
    } else {
      trace.who.Operator = DeclaredName(request.get_header_value("X-Conciliacao-Operador"));
    }
    trace.who.Workstation = DeclaredName(request.get_header_value("X-Conciliacao-Estacao"));
    // The body limit counts the bytes received, and the library would expand
    // a compressed body past it (hundreds of MB from under 1 MiB). The client
    // never compresses, so such a body is refused before it is read.
    const std::string encoding = request.get_header_value("Content-Encoding");
    if (!encoding.empty() && encoding != "identity") {
      trace.note = "recusado: corpo comprimido (" + encoding + ")";
      AnswerAndClose(response, 415, "corpo comprimido não é aceito; envie o JSON sem Content-Encoding");
      return httplib::Server::HandlerResponse::Handled;
    }
    // Nor does the library hold to the limit a body that comes without a
    // length: a chunked one (which it recognises in any letter case, and
    // which a list such as "gzip, chunked" also announces) or one read until
    // the client closes. The client always sends Content-Length, so any
    // Transfer-Encoding, and a method with a body but no length, is refused
    // before a byte of the body is read.
    const bool has_body = request.method == "POST" || request.method == "PUT" ||
                          request.method == "PATCH" || request.method == "DELETE" ||
                          request.method == "PRI";
    if (request.has_header("Transfer-Encoding") || (has_body && !request.has_header("Content-Length"))) {
      trace.note = request.has_header("Transfer-Encoding")
                       ? "recusado: corpo sem tamanho (Transfer-Encoding " +
                             request.get_header_value("Transfer-Encoding") + ")"
                       : "recusado: corpo sem tamanho (sem Content-Length)";
      AnswerAndClose(response, 411, "corpo sem tamanho não é aceito; envie Content-Length");
      return httplib::Server::HandlerResponse::Handled;
    }
    // The library reads the body by the first Content-Length; a proxy in
    // front may have taken another (or a list "10, 20"), and the two would
    // see different requests in the same bytes. Only one plain number is a
    // length.
    {
      const auto lengths = request.headers.equal_range("Content-Length");
      std::string first;
      bool valid = true;
      for (auto it = lengths.first; it != lengths.second && valid; ++it) {
        const std::string& value = it->second;
        valid = !value.empty() && value.size() <= 19 &&
                std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
                (it == lengths.first || value == first);
        if (it == lengths.first) first = value;
      }
      if (!valid) {
        trace.note = "recusado: Content-Length ambíguo ou inválido";
        AnswerAndClose(response, 400, "Content-Length ambíguo ou inválido: envie um só, com o tamanho do corpo");
        return httplib::Server::HandlerResponse::Handled;
      }
    }
    // A page may post a form or plain text without asking; JSON it may not.
    if (has_body && !IsJsonContentType(request.get_header_value("Content-Type"))) {
      trace.note = "recusado: Content-Type " + request.get_header_value("Content-Type");
      AnswerAndClose(response, 415, "Content-Type deve ser application/json");
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });

  server_->Post(R"(/datasnap/rest/TServerMethods1/([A-Za-z0-9_]+))",
                [this](const httplib::Request& request, httplib::Response& response) {
    const std::string method = request.matches[1];
    try {
      if (!ServerMethods::Exists(method)) {
        throw RequestError("método desconhecido: TServerMethods1." + method, 404);
      }
      if (method != "Importar" && request.body.size() > options_.MaxBodyBytes)
        throw RequestError("corpo da requisição maior que o limite do servidor", 413);
      // Every call carries {"_parameters":[...]}, even one without
      // parameters; an empty body is no JSON and is refused like any other.
      json body = ParseJson(request.body, "corpo da requisição");
      if (!body.is_object()) throw RequestError("corpo da requisição deve ser um objeto JSON");
      auto found = body.find("_parameters");
      if (found == body.end()) throw RequestError("corpo da requisição sem \"_parameters\"");
      json parameters = std::move(*found);
      CallResult result =
          methods_.Call(method, parameters, {trace.who, request.get_header_value("X-Conciliacao-Condicao")});
      trace.note = result.Note;
      response.status = 200;
      // Kept until the answer has been sent (see the request processing).
      trace.hold = std::move(result.Hold);
      // Moved into place rather than set_content's copy: a ledger's answer
      // runs to hundreds of megabytes.
      response.body = AnswerBody(std::move(result));
      response.set_header("Content-Type", "application/json");
    } catch (const RequestError& error) {
      trace.note = "recusado";
      response.status = error.Status();
      response.set_content(ErrorBody(error.what()), "application/json");
    } catch (const DatabaseUnavailable& error) {
      trace.note = OneLine(error.what());
      response.status = 503;
      response.set_content(ErrorBody(error.what()), "application/json");
    } catch (const DatabaseError& error) {
      trace.note = OneLine(error.what());
      response.status = 500;
      response.set_content(ErrorBody(error.what()), "application/json");
    } catch (const std::exception& error) {
      trace.note = std::string("erro interno: ") + OneLine(error.what());
      response.status = 500;
      response.set_content(ErrorBody(std::string("erro interno do servidor: ") + error.what()),
                           "application/json");
    }
  });

  // Everything that no handler answered (wrong path or verb, a body over the
  // limit...) still gets the one-line JSON error the client understands.
  server_->set_error_handler([](const httplib::Request&, httplib::Response& response) {
    if (!response.body.empty() || trace.closing_answer > 0) return;
    std::string message;
    switch (response.status) {
      case 404: message = "caminho desconhecido; use POST " + std::string(kPathPrefix) + "<Metodo>"; break;
      case 413: message = "corpo da requisição maior que o limite do servidor"; break;
      default: message = "requisição inválida (HTTP " + std::to_string(response.status) + ")"; break;
    }
    trace.note = message;
    response.set_content(ErrorBody(message), "application/json");
  });

  server_->set_logger([this](const httplib::Request& request, const httplib::Response& response) {
    const double ms =
        std::chrono::duration<double, std::milli>(Clock::now() - trace.start).count();
    char duration[32] = "- ms";
    if (trace.routed) std::snprintf(duration, sizeof duration, "%.1f ms", ms);
    std::string line = Timestamp() + " " + request.method + " " +
                       (trace.method.empty() ? request.path : trace.method) + " " +
                       std::to_string(response.status) + " " + duration + " entrada " +
                       std::to_string(request.body.size()) + " B saída " +
                       std::to_string(trace.closing_answer > 0 ? trace.closing_answer : response.body.size()) +
                       " B";
    if (!trace.note.empty()) line += ": " + trace.note;
    if (!trace.quiet) Log(line);
    // What the answer holds is let go after the request processing.
    std::shared_ptr<void> hold = std::move(trace.hold);
    trace = RequestTrace{};
    trace.hold = std::move(hold);
  });
}

HttpServer::~HttpServer() { Stop(); }

int HttpServer::Bind(const std::string& host, int port) {
  bool bound = false;
  int result = port;
  if (port == 0) {
    result = server_->bind_to_any_port(host);
    bound = result > 0;
  } else {
    bound = server_->bind_to_port(host, port);
  }
  if (bound) {
    loopback_only_ = IsLoopbackName(host);
    // Where every caller is a known operator (or a program of this very
    // machine) the library takes a body up to the import's limit; every
    // method but Importar then still refuses one past the ordinary limit.
    // Elsewhere no body passes the ordinary limit at all.
    const bool known = loopback_only_ || !options_.Token.empty() || !options_.Operators.empty();
    server_->set_payload_max_length(known ? std::max(options_.MaxBodyBytes, options_.MaxImportBodyBytes)
                                          : options_.MaxBodyBytes);
    WidenBacklog(*server_);
  }
  if (!bound) {
    throw std::runtime_error("não foi possível escutar em " + host + ":" + std::to_string(port) +
                             " (porta em uso, endereço inválido ou sem permissão para portas abaixo de 1024)");
  }
  return result;
}

bool HttpServer::Serve() {
  const bool served = stop_requested_ || server_->listen_after_bind();
  // Requests under way are answered before Serve returns.
  connections_->BeginStop();
  connections_->Finish();
  return served;
}

void HttpServer::Stop() {
  stop_requested_ = true;
  connections_->BeginStop();
  server_->stop();
}

bool HttpServer::IsRunning() const { return server_->is_running(); }

void HttpServer::Log(const std::string& line) {
  const std::string text = EscapeControls(line);
  std::lock_guard lock(log_mutex_);
  log_ << text << '\n';
  log_.flush();
}

}  // namespace conciliacao::server
