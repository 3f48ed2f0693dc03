#include "data/proxy/DBXConnection.h"

#include <algorithm>
#include <array>
#include <charconv>

#include <httplib.h>

#include <cctype>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <mutex>

#include <pwd.h>
#include <unistd.h>

#include "support/IniFile.h"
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
    case httplib::Error::Read:
      return "o servidor não respondeu no tempo limite ou fechou a conexão";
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

struct TDBXConnection::Impl {
  Impl(const std::string& host, int port, bool https)
      : client(https ? HttpsAddress(host, port) : httplib::Client(host, port)) {}
  // The library makes an HTTPS client only from an address with its scheme
  // (an IPv6 address in brackets there).
  static httplib::Client HttpsAddress(const std::string& host, int port) {
    const bool v6 = host.find(':') != std::string::npos && host.front() != '[';
    return httplib::Client("https://" + (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port));
  }
  httplib::Client client;
};

namespace {

// Up to this much of an answer's announced length is set aside before it
// arrives; a larger claim still gets its bytes, only without the reserve, so
// a wrong header cannot make the client take memory it will never fill.
constexpr uint64_t kMaxReservedAnswer = uint64_t{1} << 30;

// POSTs `body` as JSON and receives the answer's body into a buffer of the
// length its header announces, taken once: a ledger's answer grown byte by
// byte would be copied again at every doubling and fault in fresh pages each
// time. The result holds the body as a plain Post's would.
httplib::Result PostReceiving(httplib::Client& client, const std::string& path, const std::string& body,
                              const std::string& condicao) {
  std::string received;
  httplib::Request request;
  request.method = "POST";
  request.path = path;
  request.body = body;
  request.set_header("Content-Type", "application/json");
  if (!condicao.empty()) request.set_header("X-Conciliacao-Condicao", condicao);
  request.response_handler = [&received](const httplib::Response& response) {
    const std::string length = response.get_header_value("Content-Length");
    uint64_t announced = 0;
    const auto parsed = std::from_chars(length.data(), length.data() + length.size(), announced);
    if (parsed.ec == std::errc() && parsed.ptr == length.data() + length.size()) {
      received.reserve(static_cast<size_t>(std::min(announced, kMaxReservedAnswer)));
      AdviseLargePages(received.data(), received.capacity());
    }
    return true;
  };
  request.content_receiver = [&received](const char* data, size_t size, uint64_t, uint64_t) {
    received.append(data, size);
    return true;
  };
  httplib::Result result = client.send(request);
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

TDBXConnection::TDBXConnection(std::string host, int port, TConnectionTimeouts timeouts,
                               const TConnectionSecurity& security)
    : host_(std::move(host)), port_(port), impl_(std::make_unique<Impl>(host_, port_, security.Https)) {
  auto& c = impl_->client;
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
  c.set_connection_timeout(timeouts.ConnectSeconds, 0);
  c.set_read_timeout(timeouts.ReadSeconds, 0);
  c.set_write_timeout(timeouts.WriteSeconds, 0);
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
  impl_->client.stop();
}

std::string TDBXConnection::Post(const std::string& path, const std::string& body, const std::string& condicao) {
  if (!open_) throw EConnectionError("Conexão com o servidor " + Address() + " está fechada", "a conexão está fechada");
  const std::string metodo = path.substr(path.rfind('/') + 1);
  auto res = PostReceiving(impl_->client, path, body, condicao);
  if (!res) {
    const std::string motivo = Motivo(res.error());
    throw EConnectionError(
        "Falha na comunicação com o servidor " + Address() + " em " + metodo + ": " + motivo, motivo);
  }
  if (res->status == 401) {
    const std::string motivo = "o servidor exige o segredo e recusou o enviado (confira o arquivo do segredo: tokenarquivo no INI, --token-arquivo na linha de comando)";
    throw EConnectionError("O servidor " + Address() + " recusou " + metodo + ": " + motivo, motivo);
  }
  if (res->status != 200) {
    nlohmann::json answer = nlohmann::json::parse(res->body, nullptr, /*allow_exceptions=*/false);
    if (answer.is_object() && answer.contains("error") && answer["error"].is_string()) {
      if (res->status == 409) throw EEscritaRecusada(answer["error"].get<std::string>());
      throw EServerError(answer["error"].get<std::string>());
    }
    const std::string motivo = "resposta HTTP " + std::to_string(res->status) + " a " + metodo;
    throw EConnectionError("O servidor " + Address() + " deu " + motivo, motivo);
  }
  return std::move(res->body);
}

void TDBXConnection::OutsideProtocol(const std::string& path) const {
  const std::string motivo = "resposta fora do protocolo a " + path.substr(path.rfind('/') + 1);
  throw EConnectionError("O servidor " + Address() + " deu " + motivo, motivo);
}

nlohmann::ordered_json TDBXConnection::Call(const std::string& path, const std::string& body,
                                            const std::string& condicao) {
  nlohmann::ordered_json answer =
      nlohmann::ordered_json::parse(Post(path, body, condicao), nullptr, /*allow_exceptions=*/false);
  if (!answer.is_object() || !answer.contains("result") || !answer["result"].is_array() ||
      answer["result"].empty()) {
    OutsideProtocol(path);
  }
  return answer["result"][0];
}

TJSONText TDBXConnection::CallText(const std::string& path, const std::string& body,
                                   const std::string& condicao) {
  std::string answer = Post(path, body, condicao);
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
  if (const std::string name = Trim(ini.ReadString(kSecao, "tokenarquivo", "")); !name.empty()) {
    try {
      security.Token = ReadSecretFile(FindSecretFile(name, ini_file));
    } catch (const ESecretFile& error) {
      throw EConnectionError(std::string("Não foi possível conectar ao servidor: ") + error.what(), error.what());
    }
  }
  return security;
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
