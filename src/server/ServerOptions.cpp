#include "ServerOptions.h"

#include <stdexcept>

#include "support/Regional.h"

namespace conciliacao::server {
namespace {

int ReadNumber(const std::string& option, const std::string& text, int low, int high) {
  auto value = TryStrToInt(text);
  if (!value || *value < low || *value > high) {
    throw std::invalid_argument(option + " espera um número de " + std::to_string(low) + " a " +
                                std::to_string(high) + ", não '" + text + "'");
  }
  return static_cast<int>(*value);
}

}  // namespace

ServerOptions ParseServerOptions(const std::vector<std::string>& args) {
  ServerOptions options;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string option = args[i];
    std::string value;
    bool has_value = false;
    if (auto eq = option.find('='); option.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = option.substr(eq + 1);
      option = option.substr(0, eq);
      has_value = true;
    }
    auto next = [&]() -> std::string {
      if (has_value) return value;
      if (i + 1 >= args.size()) throw std::invalid_argument(option + " precisa de um valor");
      return args[++i];
    };
    if (option == "--db") options.Database = next();
    else if (option == "--listen") options.Listen = next();
    else if (option == "--port") options.Port = ReadNumber(option, next(), 0, 65535);
    else if (option == "--diretorio") options.DataFolder = next();
    else if (option == "--threads") options.Threads = ReadNumber(option, next(), 1, 256);
    else if (option == "--demo" && !has_value) options.Demo = true;
    else if ((option == "--help" || option == "-h") && !has_value) options.Help = true;
    else throw std::invalid_argument("opção desconhecida: " + args[i] + " (veja --help)");
  }
  return options;
}

std::string ServerUsage() {
  return "uso: conciliacao-server [opções]\n"
         "  --db sqlite:ARQUIVO      banco SQLite no arquivo (padrão sqlite:conciliacao.db;\n"
         "                           criado com suas tabelas quando não existe)\n"
         "  --db postgresql://...    banco PostgreSQL (URI do libpq), para vários usuários\n"
         "  --listen ENDERECO        endereço de escuta (padrão 127.0.0.1)\n"
         "  --port N                 porta TCP (padrão 211)\n"
         "  --diretorio TEXTO        o que GetDiretorio responde (padrão: a pasta dos dados)\n"
         "  --threads N              conexões atendidas ao mesmo tempo (padrão 16)\n"
         "  --demo                   com o banco vazio, grava uma empresa de demonstração\n"
         "  --help                   mostra este texto\n";
}

}  // namespace conciliacao::server
