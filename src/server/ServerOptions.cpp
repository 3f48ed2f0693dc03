/*
 * Turns the server's command-line arguments into a ServerOptions, refuses option combinations that
 * would leave the data open or be incomplete, and supplies the --help text. ParseServerOptions
 * reads the arguments left to right and accepts both "--opcao valor" and "--opcao=valor". Numeric
 * values go through ReadNumber, each with its own range. CheckServerOptions works on the finished
 * options, because its rules span several of them, so it runs after parsing. Every refusal is a
 * std::invalid_argument whose message is meant for the operator.
 */
#include "ServerOptions.h"

#include <stdexcept>

#include "HttpServer.h"
#include "support/Regional.h"

namespace conciliacao::server {
namespace {

// Refuses text that TryStrToInt cannot read and any value outside low..high, both ends included.
// For example, "--port 70000" fails with a message naming 0 and 65535.
int ReadNumber(const std::string& option, const std::string& text, int low, int high) {
  auto value = TryStrToInt(text);
  if (!value || *value < low || *value > high) {
    throw std::invalid_argument(option + " espera um número de " + std::to_string(low) + " a " +
                                std::to_string(high) + ", não '" + text + "'");
  }
  // The narrowing is exact, because the value already lies between two int bounds.
  return static_cast<int>(*value);
}

}  // namespace

ServerOptions ParseServerOptions(const std::vector<std::string>& args) {
  ServerOptions options;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string option = args[i];
    std::string value;
    bool has_value = false;
    // Only an argument that starts with "--" is split, at its first '='. "--port=8080" gives
    // option "--port" and value "8080", and "--db=" gives an empty value. "-h=x" stays whole and
    // ends as an unknown option.
    if (auto eq = option.find('='); option.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = option.substr(eq + 1);
      option = option.substr(0, eq);
      has_value = true;
    }
    // Returns the inline value when there is one. Otherwise it takes the next argument and
    // advances i, so the loop does not read that argument as an option. An option at the end with
    // no value raises an error.
    auto next = [&]() -> std::string {
      if (has_value) return value;
      if (i + 1 >= args.size()) throw std::invalid_argument(option + " precisa de um valor");
      return args[++i];
    };
    // A repeated option keeps its last value, except --origem, which collects each one. Flags
    // (--demo, --sem-autenticacao, --help) match only without "=": "--demo=1" falls through to the
    // unknown-option error.
    if (option == "--db") options.Database = next();
    else if (option == "--listen") options.Listen = next();
    else if (option == "--port") options.Port = ReadNumber(option, next(), 0, 65535);
    else if (option == "--diretorio") options.DataFolder = next();
    else if (option == "--threads") options.Threads = ReadNumber(option, next(), 1, 256);
    else if (option == "--demo" && !has_value) options.Demo = true;
    else if (option == "--token-arquivo") options.TokenFile = next();
    else if (option == "--sem-autenticacao" && !has_value) options.NoAuthentication = true;
    else if (option == "--tls-cert") options.TlsCert = next();
    else if (option == "--tls-key") options.TlsKey = next();
    else if (option == "--novo-operador") options.NewOperator = next();
    else if (option == "--origem") options.AllowedOrigins.push_back(next());
    else if (option == "--conexoes-por-endereco") options.PerAddress = ReadNumber(option, next(), 1, 1000);
    else if (option == "--memoria-respostas") options.AnswerMemoryMb = ReadNumber(option, next(), 16, 1 << 20);
    else if ((option == "--help" || option == "-h") && !has_value) options.Help = true;
    else throw std::invalid_argument("opção desconhecida: " + args[i] + " (veja --help)");
  }
  return options;
}

void CheckServerOptions(const ServerOptions& options) {
  // The checks run in this order, and only the first rule that fails is reported.
  if (!options.NewOperator.empty() && options.TokenFile.empty()) {
    throw std::invalid_argument("--novo-operador precisa de --token-arquivo ARQUIVO, onde o operador é guardado");
  }
  if (options.TlsCert.empty() != options.TlsKey.empty()) {
    throw std::invalid_argument("--tls-cert e --tls-key vão juntos: o certificado e a sua chave");
  }
  if (!options.TokenFile.empty() && options.NoAuthentication) {
    throw std::invalid_argument("--token-arquivo e --sem-autenticacao não vão juntos");
  }
  if (!IsLoopbackName(options.Listen) && options.TokenFile.empty() && !options.NoAuthentication) {
    throw std::invalid_argument(
        "escutar em " + options.Listen +
        " deixa os dados ao alcance da rede: dê --token-arquivo ARQUIVO com o segredo dos clientes "
        "(ou --sem-autenticacao, se for mesmo essa a intenção)");
  }
}

// The defaults quoted in this text repeat those set in ServerOptions (211, 16, 256, 1024,
// sqlite:conciliacao.db). The two have to change together.
std::string ServerUsage() {
  return "uso: conciliacao-server [opções]\n"
         "  --db sqlite:ARQUIVO      banco SQLite no arquivo (padrão sqlite:conciliacao.db;\n"
         "                           criado com suas tabelas quando não existe, numa pasta\n"
         "                           que já exista)\n"
         "  --db postgresql://...    banco PostgreSQL (URI do libpq), para vários usuários\n"
         "  --listen ENDERECO        endereço de escuta (padrão 127.0.0.1); outro que não o da\n"
         "                           própria máquina exige --token-arquivo ou --sem-autenticacao\n"
         "  --port N                 porta TCP (padrão 211)\n"
         "  --diretorio TEXTO        o que GetDiretorio responde (padrão: a pasta dos dados)\n"
         "  --threads N              conexões atendidas ao mesmo tempo (padrão 16)\n"
         "  --demo                   com o banco vazio, grava uma empresa de demonstração\n"
         "  --token-arquivo ARQUIVO  operadores e seus segredos (Authorization: Bearer), uma\n"
         "                           linha nome:SHA-256 do segredo cada; ou só um segredo na\n"
         "                           primeira linha, 32 caracteres ou mais (o operador\n"
         "                           \"padrão\"); legível só pelo dono (chmod 600)\n"
         "  --novo-operador NOME     inclui o operador NOME em --token-arquivo, mostra o seu\n"
         "                           segredo uma única vez e termina\n"
         "  --sem-autenticacao       escuta fora da própria máquina sem segredo: qualquer um\n"
         "                           que alcance a porta lê e altera os dados\n"
         "  --tls-cert ARQUIVO       certificado (PEM) para servir HTTPS; com --tls-key\n"
         "  --tls-key ARQUIVO        chave (PEM) do certificado\n"
         "  --origem ORIGEM          aceita requisições de navegador da página ORIGEM\n"
         "                           (esquema://nome[:porta]; pode repetir); as de outras\n"
         "                           páginas são recusadas\n"
         "  --conexoes-por-endereco N  conexões abertas ao mesmo tempo de um endereço\n"
         "                           (padrão 256: um escritório inteiro atrás de um só\n"
         "                           endereço, NAT)\n"
         "  --memoria-respostas MB   memória para as respostas em preparo e envio ao mesmo\n"
         "                           tempo (padrão 1024); uma resposta espera por espaço\n"
         "                           em vez de passar dela, e uma maior que ela é recusada\n"
         "  --help                   mostra este texto\n";
}

}  // namespace conciliacao::server
