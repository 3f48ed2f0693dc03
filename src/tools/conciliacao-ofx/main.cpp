// conciliacao-ofx: prints what the OFX reader reads from a bank statement.
#include <cstdio>
#include <exception>
#include <string>

#include "RelatorioConciliacao.h"
#include "StatementJson.h"
#include "statement/OFXReader.h"
#include "support/Errors.h"
#include "support/uBibliot.h"

namespace {

constexpr int kExitRead = 0;
constexpr int kExitInvalid = 1;
constexpr int kExitConversion = 2;
constexpr int kExitUsage = 5;

const char kHelp[] =
    "Uso: conciliacao-ofx ARQUIVO\n"
    "     conciliacao-ofx --servidor HOST:PORTA ARQUIVO\n"
    "\n"
    "Lê o extrato bancário ARQUIVO (OFX) e escreve na saída padrão, como um objeto\n"
    "JSON (UTF-8), o que foi lido: banco, conta, tipo de conta, período, saldos\n"
    "inicial e final e as transações.\n"
    "\n"
    "Código de saída:\n"
    "  0  arquivo lido (também quando não há transações)\n"
    "  1  \"Arquivo Inválido\": o arquivo não existe ou não tem a marca <OFX>\n"
    "  2  uma data ou um valor não pôde ser convertido, ou uma transação foi\n"
    "     cortada pelo fim do arquivo (a mensagem vai para a saída de erros)\n"
    "  5  uso incorreto, ou o arquivo existe mas não pôde ser lido\n"
    "\n"
    "Com --servidor, em vez do JSON imprime o relatório de conciliação: conecta ao\n"
    "servidor de aplicação, localiza a conta do extrato, carrega os lançamentos do\n"
    "período e mostra cada linha com a sua situação (\"Já conciliado\", \"Valor\n"
    "encontrado\", \"Valor não encontrado\") e um resumo por situação. Além dos\n"
    "códigos acima:\n"
    "  3  a conta do extrato não existe no sistema\n"
    "  4  o servidor não pôde ser alcançado\n";

int ReadStatement(const std::string& path) {
  conciliacao::TOFXReader reader;
  reader.OFXFile = path;
  try {
    if (!reader.Process()) {
      std::fputs("Arquivo Inválido\n", stderr);
      return kExitInvalid;
    }
  } catch (const conciliacao::EConvertError& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return kExitConversion;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return kExitUsage;
  }
  std::string json = conciliacao::StatementToJson(reader);
  json += '\n';
  std::fwrite(json.data(), 1, json.size(), stdout);
  return std::fflush(stdout) == 0 ? kExitRead : kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    std::fputs(kHelp, stdout);
    return kExitRead;
  }
  if (argc == 2 && std::string(argv[1]) == "--version") {
    std::printf("%s\n", conciliacao::VersaoExecutavel().c_str());
    return kExitRead;
  }
  if (argc == 4 && std::string(argv[1]) == "--servidor") {
    return conciliacao::RelatorioConciliacao(argv[2], argv[3], stdout, stderr);
  }
  if (argc != 2) {
    std::fputs(kHelp, stderr);
    return kExitUsage;
  }
  return ReadStatement(argv[1]);
}
