// The command line of conciliacao-server.
#pragma once

#include <string>
#include <vector>

namespace conciliacao::server {

struct ServerOptions {
  std::string Database = "sqlite:conciliacao.db";
  std::string Listen = "127.0.0.1";
  int Port = 211;
  std::string DataFolder;  // what GetDiretorio answers; empty: the database's folder
  bool Demo = false;
  int Threads = 16;
  bool Help = false;
  std::string TokenFile;   // the shared secret every request must carry
  bool NoAuthentication = false;  // listen beyond loopback without a secret
  std::string TlsCert, TlsKey;
  std::vector<std::string> AllowedOrigins;
  int PerAddress = 256;    // connections open at once from one client address
  int AnswerMemoryMb = 1024;  // memory for the answers being built and sent at once
  std::string NewOperator; // add this operator to TokenFile and end
};

// Reads the arguments (without the program name). Raises std::invalid_argument
// with a message for the operator on an unknown option or a bad value.
ServerOptions ParseServerOptions(const std::vector<std::string>& args);

// Refuses (std::invalid_argument) a combination that would leave the data
// open: another address than loopback without a secret and without
// --sem-autenticacao, a certificate without its key or the reverse.
void CheckServerOptions(const ServerOptions& options);

// The usage text printed by --help.
std::string ServerUsage();

}  // namespace conciliacao::server
