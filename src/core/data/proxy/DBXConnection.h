// The client's transport to the application server: server methods called as
// JSON over HTTP/1.1.
//
//   POST /datasnap/rest/TServerMethods1/<MethodName>
//   {"_parameters":[p0, p1, ...]}
//
// answered with 200 {"result":[r]}, or an error status with
// {"error":"<message>"}, which is raised as EServerError carrying <message>.
//
// TSQLConnection is the connection the data module owns: parameters
// "hostname" and "port" (names compare without regard to letter case),
// Open/Close, and the after-connect / after-disconnect callbacks. While open
// it hands out a TDBXConnection, on which the server-method proxy creates its
// commands. Opening really reaches the server: it calls GetDiretorio, the one
// method that has no effect on the data, so a wrong address, a closed port or
// something that is not our server fails at Open with a message naming host
// and port.
//
// Every call blocks until the answer arrives, within a deadline of its own
// (TConnectionTimeouts): a server that says nothing, or sends a byte now and
// then, never holds the caller longer than that, and an answer larger than
// the cap is refused before its memory is taken. A failed call says which
// of these it was: no answer, not the protocol, a cut answer, too large.
// Not thread-safe: one thread uses a connection and its commands (Close may
// come from another).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace conciliacao {

// The server could not be reached, did not answer in time, or answered
// something that is not this protocol. The message names host and port.
class EConnectionError : public std::runtime_error {
 public:
  explicit EConnectionError(const std::string& message, std::string reason = {})
      : std::runtime_error(message), reason_(reason.empty() ? message : std::move(reason)) {}
  // The cause alone ("conexão recusada"), without the address.
  const std::string& Reason() const { return reason_; }

 private:
  std::string reason_;
};

// The server answered a call with an error; what() is the server's message.
class EServerError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The server refused a write because the row no longer holds what the
// operator saw (another workstation or program changed it meanwhile);
// what() says which entry, who and when. Nothing was written.
class EEscritaRecusada : public EServerError {
 public:
  using EServerError::EServerError;
};

// An operation that the object's state does not allow.
class EInvalidOperation : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TDBXConnection;

// The text of one JSON value as the server wrote it, kept inside the answer
// it came in so that a large value (a data packet) is never copied.
class TJSONText {
 public:
  TJSONText() = default;
  // REQUIRES: offset + length <= answer.size().
  TJSONText(std::string answer, size_t offset, size_t length)
      : answer_(std::move(answer)), offset_(offset), length_(length) {}
  std::string_view View() const { return std::string_view(answer_).substr(offset_, length_); }
  bool Empty() const { return length_ == 0; }

 private:
  std::string answer_;
  size_t offset_ = 0;
  size_t length_ = 0;
};

// Where the first entry of "result" lies in a 200 answer's text
// {"result":[r, ...]}, found by skimming the text without building a JSON
// document. False when the text is not that form.
bool LocateFirstResult(std::string_view answer, size_t& offset, size_t& length);

// One value slot of a command: an input set by the caller or the result read
// after execution.
class TDBXValue {
 public:
  // Inputs.
  void SetWideString(const std::string& value);
  void SetString(const std::string& value);
  void SetInt32(int32_t value);
  // `json_text` must be one complete JSON value (an object in the object
  // form, or null); it is sent as it stands.
  void SetJSONValue(std::string json_text);

  // Results. A result of another kind raises EConnectionError.
  bool AsBoolean() const;
  bool GetBoolean() const { return AsBoolean(); }
  std::string AsString() const;
  // A data packet ({"fields":[...],"rows":[...]}).
  nlohmann::json AsVariant() const;
  // The JSON value as compact text, members in the order the server sent
  // them ("null" for JSON null).
  std::string GetJSONValue() const;
  // The result as the server's text, handed over (the slot keeps nothing).
  // REQUIRES: the command's KeepResultText was true for the call.
  TJSONText TakeResultText();

  bool Assigned() const { return assigned_; }
  // The JSON text this slot carries on the wire.
  const std::string& WireText() const { return text_; }

 private:
  friend class TDBXCommand;
  void SetResult(nlohmann::ordered_json value, std::string method);
  void SetResultText(TJSONText value, std::string method);
  // The result as a value; a result kept as text is read on first use.
  const nlohmann::ordered_json& Result() const;
  std::string text_;
  mutable nlohmann::ordered_json result_;
  mutable std::optional<TJSONText> result_text_;
  std::string method_;
  bool assigned_ = false;
};

// A prepared call of one server method. Create it from the connection, set
// CommandType and Text ("TServerMethods1.<Method>"), Prepare once, then for
// every call set the inputs by position from 0, ExecuteUpdate, and read the
// result at the position after the last input.
class TDBXCommand {
 public:
  static constexpr const char* kServerMethodType = "DataSnap.ServerMethod";

  std::string CommandType;
  std::string Text;
  // When true, ExecuteUpdate keeps the result as the server's text (read
  // with TakeResultText) instead of reading it into a JSON value: for large
  // answers that a reader of their own takes straight from the text.
  bool KeepResultText = false;
  // What the operator saw, sent beside the body (X-Conciliacao-Condicao) so
  // that the server writes only while it still holds; for the next call
  // only. Empty: a plain call.
  std::string Condicao;

  // Checks the command type and text and fixes the request path. Raises
  // EInvalidOperation for another command type or a text without a method.
  void Prepare();
  bool Prepared() const { return !path_.empty(); }
  const std::string& Path() const { return path_; }

  // The slot at `position`; slots are created as they are asked for.
  TDBXValue& Parameters(int position);
  int ParameterCount() const { return static_cast<int>(params_.size()); }

  // Sends the inputs (the leading run of assigned slots) and stores the answer
  // in the slot right after them. REQUIRES: Prepare() was called.
  // Raises EServerError or EConnectionError; the command stays usable.
  void ExecuteUpdate();

 private:
  friend class TDBXConnection;
  explicit TDBXCommand(std::shared_ptr<TDBXConnection> connection)
      : connection_(std::move(connection)) {}
  std::shared_ptr<TDBXConnection> connection_;
  std::string path_;
  std::vector<std::unique_ptr<TDBXValue>> params_;
};

// How long a call may take and how much it may bring back.
//
// A call's whole answer must arrive within AnswerSeconds from the moment it
// is sent, plus SecondsPerMiB for every MiB of it (as announced in its
// Content-Length, or as it arrives): 30 s for a silent server or a small
// answer, about 5 min for 256 MiB. Reaching the server has ConnectSeconds of
// it. An answer over MaxAnswerBytes is refused as soon as its size is known,
// before memory is taken for it.
//
// Whatever these say, an answer is also refused (EConnectionError, a reason
// of its own) when its status line and headers pass 64 KiB, when its values
// nest more than 64 levels deep, or when reading it would take more than
// four times its size plus 128 MB (tiny values in great number); these are
// checked on the answer's text, before it is read.
struct TConnectionTimeouts {
  int ConnectSeconds = 5;
  double AnswerSeconds = 30;
  double SecondsPerMiB = 1;
  uint64_t MaxAnswerBytes = uint64_t{512} << 20;
};

// The limits of the INI's [CONEXAO] section, defaults for what is absent:
//   tempolimite=30       AnswerSeconds, from 1 to 3600
//   respostamaxima=512   MaxAnswerBytes, in MB (MiB), from 1 to 65536
// Raises EConnectionError for a value that is not a number in range.
TConnectionTimeouts ConnectionTimeoutsFromIni(const std::string& ini_file);

// How the client proves itself to the server and checks the server.
struct TConnectionSecurity {
  // HTTPS, the server's certificate checked against CaFile, or the system's
  // store when CaFile is empty, and against the host name.
  bool Https = false;
  std::string CaFile;
  // The shared secret, sent as "Authorization: Bearer"; empty: none. Kept
  // in memory only.
  std::string Token;
  // Send the secret over plain HTTP to another machine all the same (the
  // operator said so: inseguro=1, --inseguro).
  bool Insecure = false;
};

// A loopback address (127.0.0.0/8, ::1, also in brackets) or "localhost".
// Names that merely resolve to one are not: what they resolve to may change.
bool IsLoopbackHost(std::string host);

// Whether a connection to `host` as `security` says may carry the secret:
// over HTTPS, to this machine, or with Insecure. Anyone on the way reads a
// secret sent over plain HTTP, and then holds the whole ledger.
bool SecretMayTravel(const std::string& host, const TConnectionSecurity& security);

// The security settings of the INI's [CONEXAO] section:
//   https=1              HTTPS instead of HTTP
//   caarquivo=ARQUIVO    the authority that signed the server's certificate
//   tokenarquivo=ARQUIVO the file holding the shared secret (never the secret)
//   inseguro=1           send it over plain HTTP beyond this machine all the same
// Relative names are looked for beside the INI, then in the user's home
// folder. Raises EConnectionError when the secret file is missing or others
// can read it.
TConnectionSecurity ConnectionSecurityFromIni(const std::string& ini_file);

// Who this program runs as and where, declared to the server with every
// call (X-Conciliacao-Operador, X-Conciliacao-Estacao) so that its record
// of changes names them; a server that asks for secrets names the operator
// by the secret instead. The system's user and host names.
std::string UsuarioDoSistema();
std::string NomeDaEstacao();

// An open HTTP link to one server address (keep-alive). Shared by the
// connection that opened it and the commands created on it; once the
// connection closes, calls through it raise EConnectionError instead of
// reaching a server that the operator has disconnected from.
class TDBXConnection : public std::enable_shared_from_this<TDBXConnection> {
 public:
  // Raises EConnectionError, before any traffic, when the secret would
  // travel where it may not (SecretMayTravel).
  TDBXConnection(std::string host, int port, TConnectionTimeouts timeouts,
                 const TConnectionSecurity& security = {});
  ~TDBXConnection();
  TDBXConnection(const TDBXConnection&) = delete;
  TDBXConnection& operator=(const TDBXConnection&) = delete;

  [[nodiscard]] std::unique_ptr<TDBXCommand> CreateCommand();
  // How many commands were created on this connection (one per method and
  // proxy once the proxy's commands exist).
  int CommandsCreated() const { return commands_created_; }

  // Posts `body` to `path`; returns the first entry of the answer's "result".
  // `condicao`, when not empty, goes as the X-Conciliacao-Condicao header.
  nlohmann::ordered_json Call(const std::string& path, const std::string& body,
                              const std::string& condicao = {});
  // The same, the entry kept as the server's text. The answer is checked
  // only as far as finding the entry needs; reading the entry is the
  // caller's.
  TJSONText CallText(const std::string& path, const std::string& body,
                     const std::string& condicao = {});

  void Close();
  bool IsOpen() const { return open_; }
  const std::string& Host() const { return host_; }
  int Port() const { return port_; }
  // "host:port", as messages name the server.
  std::string Address() const;

  // The link's machinery (in DBXConnection.cpp).
  struct Impl;

 private:
  // The body of a 200 answer; other answers raise EServerError or
  // EConnectionError.
  std::string Post(const std::string& path, const std::string& body, const std::string& condicao);
  [[noreturn]] void OutsideProtocol(const std::string& path) const;
  std::string host_;
  int port_;
  TConnectionTimeouts timeouts_;
  std::atomic<bool> open_{true};
  int commands_created_ = 0;
  std::unique_ptr<Impl> impl_;
};

// Connection parameters: an ordered list of name=value pairs whose names
// compare without regard to letter case.
class TConnectionParams {
 public:
  // The value of `name`; empty when absent.
  std::string Values(const std::string& name) const;
  // Sets `name` (replacing the value of a name in other letter case, keeping
  // its position), or appends it.
  void SetValues(const std::string& name, const std::string& value);
  void Clear() { items_.clear(); }
  const std::vector<std::pair<std::string, std::string>>& Items() const { return items_; }

 private:
  std::vector<std::pair<std::string, std::string>> items_;
};

// The connection to the application server.
class TSQLConnection {
 public:
  TSQLConnection();
  ~TSQLConnection();
  TSQLConnection(const TSQLConnection&) = delete;
  TSQLConnection& operator=(const TSQLConnection&) = delete;

  std::string ConnectionName = "DBDATASNAP";
  std::string DriverName = "DataSnap";
  bool LoginPrompt = false;
  TConnectionTimeouts Timeouts;
  TConnectionSecurity Security;

  TConnectionParams& Params() { return params_; }
  const TConnectionParams& Params() const { return params_; }

  // Opens the link to Params "hostname":"port" and checks that the server
  // answers (GetDiretorio); then runs AfterConnect. Nothing happens when
  // already open. A bad port, an unreachable address or a peer that is not
  // the server raise EConnectionError naming host and port, and the
  // connection stays closed. An error out of AfterConnect passes to the
  // caller with the connection left open.
  void Open();
  // Closes the link (calls through commands created on it fail from then on)
  // and runs AfterDisconnect. Nothing happens when already closed.
  void Close();
  bool Connected() const { return dbx_ != nullptr; }
  void SetConnected(bool connected) { connected ? Open() : Close(); }

  // The open link, or null while closed.
  std::shared_ptr<TDBXConnection> DBXConnection() const { return dbx_; }
  // What the server said at opening (its data folder).
  const std::string& ServerDirectory() const { return server_directory_; }

  std::function<void(TSQLConnection&)> AfterConnect;
  std::function<void(TSQLConnection&)> AfterDisconnect;

 private:
  TConnectionParams params_;
  std::shared_ptr<TDBXConnection> dbx_;
  std::string server_directory_;
};

}  // namespace conciliacao
