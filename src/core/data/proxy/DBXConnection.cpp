#include "data/proxy/DBXConnection.h"

#include <httplib.h>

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

}  // namespace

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
  method_ = std::move(method);
  text_.clear();
  assigned_ = false;
}

bool TDBXValue::AsBoolean() const {
  if (!result_.is_boolean()) {
    throw EConnectionError("Resposta inválida do servidor em " + method_ +
                           ": esperado um valor lógico");
  }
  return result_.get<bool>();
}

std::string TDBXValue::AsString() const {
  if (result_.is_null()) return {};
  if (!result_.is_string()) {
    throw EConnectionError("Resposta inválida do servidor em " + method_ + ": esperado um texto");
  }
  return result_.get<std::string>();
}

nlohmann::json TDBXValue::AsVariant() const {
  if (!result_.is_object()) {
    throw EConnectionError("Resposta inválida do servidor em " + method_ +
                           ": esperado um pacote de dados");
  }
  return nlohmann::json(result_);
}

std::string TDBXValue::GetJSONValue() const { return result_.dump(); }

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
  nlohmann::ordered_json result = connection_->Call(path_, body);
  Parameters(static_cast<int>(inputs)).SetResult(result, Text.substr(std::string(kMethodPrefix).size()));
  // The inputs are consumed by the call: the next call sets its own.
  for (size_t i = 0; i < inputs; ++i) params_[i]->assigned_ = false;
}

// ---- TDBXConnection ---------------------------------------------------------------

struct TDBXConnection::Impl {
  Impl(const std::string& host, int port) : client(host, port) {}
  httplib::Client client;
};

TDBXConnection::TDBXConnection(std::string host, int port, TConnectionTimeouts timeouts)
    : host_(std::move(host)), port_(port), impl_(std::make_unique<Impl>(host_, port_)) {
  auto& c = impl_->client;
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
  if (!open_) throw EConnectionError("Conexão com o servidor " + Address() + " está fechada");
  ++commands_created_;
  return std::unique_ptr<TDBXCommand>(new TDBXCommand(shared_from_this()));
}

std::string TDBXConnection::Address() const { return host_ + ":" + std::to_string(port_); }

void TDBXConnection::Close() {
  open_ = false;
  impl_->client.stop();
}

nlohmann::ordered_json TDBXConnection::Call(const std::string& path, const std::string& body) {
  if (!open_) throw EConnectionError("Conexão com o servidor " + Address() + " está fechada");
  const std::string metodo = path.substr(path.rfind('/') + 1);
  auto res = impl_->client.Post(path, body, "application/json");
  if (!res) {
    const std::string motivo = Motivo(res.error());
    throw EConnectionError(
        "Falha na comunicação com o servidor " + Address() + " em " + metodo + ": " + motivo, motivo);
  }
  nlohmann::ordered_json answer =
      nlohmann::ordered_json::parse(res->body, nullptr, /*allow_exceptions=*/false);
  if (res->status != 200) {
    if (answer.is_object() && answer.contains("error") && answer["error"].is_string()) {
      throw EServerError(answer["error"].get<std::string>());
    }
    const std::string motivo = "resposta HTTP " + std::to_string(res->status) + " a " + metodo;
    throw EConnectionError("O servidor " + Address() + " deu " + motivo, motivo);
  }
  if (!answer.is_object() || !answer.contains("result") || !answer["result"].is_array() ||
      answer["result"].empty()) {
    const std::string motivo = "resposta fora do protocolo a " + metodo;
    throw EConnectionError("O servidor " + Address() + " deu " + motivo, motivo);
  }
  return answer["result"][0];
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

  auto dbx = std::make_shared<TDBXConnection>(host, port, Timeouts);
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
