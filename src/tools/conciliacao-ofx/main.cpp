// conciliacao-ofx: prints what the statement reader reads from a bank
// statement (OFX or CNAB 240).
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "ImportaLivros.h"
#include "RelatorioConciliacao.h"
#include "StatementJson.h"
#include "reconciliation/CarregaExtrato.h"
#include "reconciliation/ConfereLancamentos.h"
#include "statement/OFXReader.h"
#include "support/Errors.h"
#include "support/uBibliot.h"

namespace {

// Exit codes of the local read. main also returns kExitRead after printing the help or the
// version, and kExitUsage whenever it can't parse the arguments.
constexpr int kExitRead = 0;
// Returned when ReadStatementJson reports the file unreadable as a statement. stderr then gets
// reader.Recusa, or "Arquivo Inválido" when Recusa is empty.
constexpr int kExitInvalid = 1;
// Returned for an EConvertError escaping the read, with its message on stderr.
constexpr int kExitConversion = 2;
// Shared by several failures: bad arguments, a file of several accounts without a matching
// --conta, a failed write to stdout, and any other std::exception.
constexpr int kExitUsage = 5;

// Printed to stdout, with exit 0, only for a lone --help or -h. It is printed to stderr with
// kExitUsage whenever a command line is refused, in the local form or with --servidor.
const char kHelp[] =
    "Uso: conciliacao-ofx ARQUIVO [--conta CONTA]\n"
    "     conciliacao-ofx --servidor HOST:PORTA ARQUIVO [--conta CONTA] [--sugestoes] [--json]\n"
    "     conciliacao-ofx --servidor HOST:PORTA ARQUIVO --conciliar ID LANC[,LANC...] [--dias N]\n"
    "                     [--mesmo-assim]\n"
    "     conciliacao-ofx --servidor HOST:PORTA ARQUIVO --desfazer LANC[,LANC...]\n"
    "     conciliacao-ofx --servidor HOST:PORTA ARQUIVO --gerar ID [--plano CODIGO] [--ccusto CODIGO]\n"
    "                     [--mesmo-assim]\n"
    "     conciliacao-ofx --servidor HOST:PORTA ARQUIVO --conciliar-sugestoes [--confianca media]\n"
    "     conciliacao-ofx --servidor HOST:PORTA ARQUIVO --historico [--json]\n"
    "     conciliacao-ofx --servidor HOST:PORTA ARQUIVO --fechamento [--json] [--pdf PDF]\n"
    "     conciliacao-ofx --servidor HOST:PORTA ARQUIVO --fechar [--mesmo-assim] [--pdf PDF]\n"
    "     conciliacao-ofx --servidor HOST:PORTA ARQUIVO --reabrir MOTIVO\n"
    "     conciliacao-ofx --servidor HOST:PORTA --importar TIPO ARQUIVO [--conta CODIGO]\n"
    "                     [--planilha NOME] [--simular] [--parcial] [--json] [--colunas MAPA]\n"
    "                     [--dc banco|contabil] [--layout NOME] [--salvar-layout NOME]\n"
    "     conciliacao-ofx --servidor HOST:PORTA --importar tudo ARQUIVO.xlsx [--simular] [--json]\n"
    "     conciliacao-ofx --servidor HOST:PORTA --layouts [--json]\n"
    "     conciliacao-ofx --servidor HOST:PORTA --importacoes [--json]\n"
    "     conciliacao-ofx --servidor HOST:PORTA --desfazer-importacao N\n"
    "     conciliacao-ofx --servidor HOST:PORTA --saldo-inicial VALOR --data DD/MM/AAAA --conta CODIGO\n"
    "     conciliacao-ofx --version\n"
    "\n"
    "Lê o extrato bancário ARQUIVO (OFX, ou CNAB 240 de extrato de conta corrente,\n"
    "reconhecido pelo conteúdo) e escreve na saída padrão, como um objeto JSON\n"
    "(UTF-8), o que foi lido: banco, conta, tipo de conta, período, saldos inicial\n"
    "e final (null quando o extrato não traz saldo) e as transações, cada uma com\n"
    "\"Informativo\": true para uma linha que não é movimento (valor zero ou em\n"
    "branco, ou uma linha de saldo como \"SALDO ANTERIOR\"), false para as outras.\n"
    "Os avisos do arquivo (os do log da janela) vão para a saída de erros, uma\n"
    "linha \"Atenção: ...\" cada, depois do JSON.\n"
    "\n"
    "--conta CONTA  lê o extrato da conta CONTA (como AccountID a escreve) de um\n"
    "     arquivo com extratos de várias contas; sem ela, um arquivo assim não é\n"
    "     lido: a saída de erros diz as contas que ele tem (código 5).\n"
    "\n"
    "Código de saída:\n"
    "  0  arquivo lido (também quando não há transações)\n"
    "  1  \"Arquivo Inválido\": o arquivo não existe ou não é um extrato (um\n"
    "     arquivo de retorno de cobrança, por exemplo)\n"
    "  2  uma data ou um valor não pôde ser convertido, ou uma transação ou um\n"
    "     lote foi cortado (a mensagem vai para a saída de erros)\n"
    "  5  uso incorreto, arquivo de várias contas sem --conta (ou sem a conta\n"
    "     dada), o arquivo existe mas não pôde ser lido, ou o PDF não pôde ser gravado\n"
    "\n"
    "Com --servidor, em vez do JSON imprime o relatório de conciliação: conecta ao\n"
    "servidor de aplicação, localiza a conta do extrato, carrega os lançamentos do\n"
    "período e mostra cada linha com a sua situação (\"Já conciliado\", \"Valor\n"
    "encontrado\", \"Valor não encontrado\", ou \"Informativo\" para uma linha de\n"
    "valor zero ou de saldo, que não se concilia) e um resumo por situação.\n"
    "Além dos códigos acima:\n"
    "  3  a conta do extrato não existe no sistema\n"
    "  4  o servidor não pôde ser alcançado, ou parou de responder ou respondeu\n"
    "     fora do protocolo no meio do trabalho\n"
    "\n"
    "--conciliar ID LANC,...  concilia os lançamentos (Numero_do_Lancamento) com a\n"
    "     linha do extrato de identificação ID: os lançamentos devem ser do mesmo\n"
    "     tipo (E/S) e da mesma data da linha; os que já têm identificação ficam\n"
    "     como estão (a saída de erros diz com que linha cada um está conciliado).\n"
    "     Se a soma dos lançamentos difere do valor da linha, nada é feito, a menos\n"
    "     que --mesmo-assim seja dado.\n"
    "--dias N  com --conciliar: também são candidatos os lançamentos do mesmo tipo\n"
    "     até N dias antes ou depois da data da linha (de 0 a 10; 0, o padrão, é só\n"
    "     o dia da linha), como a caixa \"Dias\" da conferência.\n"
    "--desfazer LANC,...  desfaz a conciliação dos lançamentos (da conta e do\n"
    "     período do extrato).\n"
    "--gerar ID  gera o lançamento da linha ID, já conciliado com ela, com o plano\n"
    "     de contas e o centro de custo dados ou lembrados para o banco e o texto da\n"
    "     linha (os dados substituem os lembrados). Linha de débito: saída (S) da\n"
    "     tarifa bancária, valor positivo; linha de crédito: entrada (E) com o valor\n"
    "     de sinal trocado, operação 01, com o tipo de lançamento cadastrado para\n"
    "     ela (sem ele, nada é feito). Linha já conciliada, também no servidor no\n"
    "     momento de gravar, é recusada; se já existe lançamento com o valor da\n"
    "     linha, nada é feito, a menos que --mesmo-assim seja dado.\n"
    "--sugestoes  acrescenta a cada linha não conciliada o lançamento sugerido (mesmo\n"
    "     tipo, valor exato, até 3 dias de distância; cada lançamento sugerido para\n"
    "     uma linha só), com a confiança (alta, média, baixa) e o motivo.\n"
    "     Uma linha sem lançamento de mesmo valor pode receber um grupo: de 2 a 4\n"
    "     lançamentos cuja soma é exatamente o valor da linha.\n"
    "--conciliar-sugestoes  concilia cada sugestão de confiança alta (com\n"
    "     --confianca media, também as de confiança média), como --conciliar.\n"
    "--json  escreve o relatório como um objeto JSON (UTF-8), já com as sugestões:\n"
    "     {\"Extrato\":{...},\"Linhas\":[{\"ID\",\"Data\",\"Valor\",\"Descricao\",\n"
    "     \"Situacao\",\"Sugestao\":{\"Lancamentos\",\"Confianca\",\"Motivo\"} ou null}],\n"
    "     \"Avisos\":[{\"Tipo\",\"Linhas\",\"Texto\"}]}; as linhas dos avisos contam de 1.\n"
    "     Com uma operação, o que ela alterou vai para a saída de erros.\n"
    "--historico  imprime o histórico de alterações dos lançamentos da conta e do\n"
    "     período do extrato, do mais antigo ao mais novo: quando, quem (operador e\n"
    "     estação), a operação, o lançamento, o campo, o valor antes e depois e a\n"
    "     linha. Com --json, uma lista de objetos {\"Momento\" (ISO 8601),\n"
    "     \"Operador\",\"Estacao\",\"Operacao\",\"Lancamento\",\"Campo\",\"Antes\",\n"
    "     \"Depois\",\"Linha\"}.\n"
    "--fechamento  imprime a conciliação bancária do mês: saldo do extrato, saldo do\n"
    "     sistema (lançamentos da conta até o fim do extrato, valor com sinal trocado),\n"
    "     lançamentos sem identificação do banco até essa data, linhas do extrato que\n"
    "     nenhum lançamento traz, seus totais e a diferença (zero quando tudo se\n"
    "     explica). Com --json, um objeto {\"Conta\",\"Banco\",\"Inicio\",\"Fim\",\n"
    "     \"SaldoExtrato\",\"SaldoSistema\",\"PendentesSistema\",\"SomaPendentesSistema\",\n"
    "     \"PendentesExtrato\",\"SomaPendentesExtrato\",\"Diferenca\",\"Fechamento\"}.\n"
    "--fechar  registra no servidor o fechamento da conta até o fim do extrato (quem,\n"
    "     quando, os valores e o resumo SHA-256 do arquivo); com diferença, só com\n"
    "     --mesmo-assim (a diferença fica registrada). Fechado, o servidor recusa\n"
    "     toda alteração de lançamento da conta com data até o fechamento.\n"
    "--reabrir MOTIVO  reabre o último fechamento da conta, registrando quem, quando\n"
    "     e por quê; nada de um fechamento é apagado.\n"
    "--pdf PDF  com --fechamento ou --fechar: grava também a conciliação bancária\n"
    "     do mês no arquivo PDF (A4, o documento que o contador arquiva; o mesmo do\n"
    "     botão \"Gerar PDF\" da janela). Se o arquivo não pôde ser gravado: código 5.\n"
    "Cada lançamento alterado é impresso, depois o relatório como ficou.\n"
    "  6  recusado: lançamento que não é candidato, linha que não está no extrato,\n"
    "     valores diferentes sem --mesmo-assim, atualização recusada pelo servidor,\n"
    "     lançamento alterado por outra estação depois de lido (a mensagem diz\n"
    "     quem e quando), código que falta ou não existe (a mensagem diz qual)\n"
    "\n"
    "--importar TIPO ARQUIVO  importa pelo servidor os livros da empresa de um CSV\n"
    "     (; ou , e UTF-8 ou Windows-1252) ou de uma planilha XLSX (reconhecida pelo\n"
    "     conteúdo; a primeira planilha, ou a de --planilha NOME); TIPO: contas,\n"
    "     plano, ccusto, tipos, historicos ou lancamentos. Responde \"N novos, M já existiam, A alterados,\n"
    "     R recusados\" e as linhas recusadas (linha, coluna, motivo); com uma\n"
    "     recusada nada é gravado. Importar de novo não grava nada duas vezes.\n"
    "     --conta CODIGO a conta bancária dos lançamentos; --simular não grava;\n"
    "     --parcial grava as linhas boas; --colunas \"data=Dt. Mov;valor=Valor R$\"\n"
    "     diz as colunas de outro nome; --dc banco (D é saída) ou --dc contabil\n"
    "     (D é entrada) lê uma coluna D/C. Código 6 quando há linhas recusadas.\n"
    "--importar tudo ARQUIVO.xlsx  importa numa só vez as planilhas com nome de\n"
    "     tipo (historicos, ccusto, plano, tipos, contas, lancamentos, nesta ordem;\n"
    "     as que faltam são puladas, as de outro nome ignoradas com aviso): tudo\n"
    "     ou nada; o resumo é por planilha e as recusas dizem a planilha.\n"
    "     --conta, --dc e --colunas valem para a planilha lancamentos.\n"
    "     --salvar-layout NOME guarda no servidor, com o nome, o --colunas e o\n"
    "     --dc usados e o tipo; --layout NOME os usa de novo, em qualquer estação\n"
    "     (um --colunas junto troca só os campos que diz). Layout que não existe\n"
    "     ou de outro tipo: código 5, dizendo os que há.\n"
    "--layouts  lista os layouts de importação guardados no servidor.\n"
    "--importacoes  lista as importações; --desfazer-importacao N remove os\n"
    "     lançamentos da importação N (recusado se algum está conciliado ou em\n"
    "     período fechado).\n"
    "--saldo-inicial VALOR --data DD/MM/AAAA --conta CODIGO  lança o saldo de\n"
    "     implantação da conta (uma vez por conta).\n"
    "\n"
    "Com qualquer forma de --servidor:\n"
    "--token-arquivo ARQUIVO  envia o segredo do servidor (a primeira linha do\n"
    "     arquivo, que só o dono pode ler: chmod 600); o mesmo arquivo que o\n"
    "     servidor recebe em --token-arquivo e o cliente nomeia em tokenarquivo.\n"
    "--https  conecta por HTTPS, conferindo o certificado do servidor com os\n"
    "     certificados de autoridade do sistema e com o nome HOST.\n"
    "--ca-arquivo ARQUIVO  confere o certificado com esta autoridade (PEM) em vez\n"
    "     das do sistema; implica --https.\n"
    "--inseguro  envia o segredo por HTTP sem criptografia a um servidor fora desta\n"
    "     máquina (sem esta opção, o segredo só vai por HTTPS ou à própria máquina).\n"
    "--tempo-limite SEGUNDOS  prazo de cada resposta (padrão 30, de 1 a 3600), mais\n"
    "     1 s por MB que ela tiver; a conexão tem 5 s desse prazo.\n"
    "--resposta-maxima MB  recusa respostas maiores (padrão 512, de 1 a 65536).\n";

// Reads the statement at path into JSON on stdout and maps each outcome to an exit code, tested in
// this order: not a statement, then accounts to choose, then the collected warnings are printed,
// and last the write status picks 0 or 5. The accounts test must come before the warnings, because
// the read stops at the header in that case and avisos stays empty.
int ReadStatement(const std::string& path, const std::string& conta) {
  conciliacao::TOFXReader reader;
  reader.OFXFile = path;
  // An empty conta means no account was asked for. ReadStatementJson then accepts only a file that
  // lists at most one account.
  reader.Conta = conta;
  bool written = false, accounts_to_choose = false;
  // Passing &avisos makes ReadStatementJson collect the warnings while the lines are read. The
  // vector is filled only once the statement was read whole.
  std::vector<conciliacao::TAvisoExtrato> avisos;
  try {
    if (!conciliacao::ReadStatementJson(reader, stdout, written, accounts_to_choose, &avisos)) {
      std::fprintf(stderr, "%s\n", reader.Recusa.empty() ? "Arquivo Inválido" : reader.Recusa.c_str());
      return kExitInvalid;
    }
    if (accounts_to_choose) {
      // Example: with no --conta and a file of 3 accounts, the text starts "O arquivo tem extratos
      // de 3 contas:". With --conta 99 absent from the file, it names 99 instead. Either way one
      // DescreveConta line per account follows, then the hint to use --conta.
      std::string texto = conta.empty() ? "O arquivo tem extratos de " + std::to_string(reader.Contas.size()) + " contas:"
                                        : "A conta " + conta + " não está no arquivo; ele tem extratos de:";
      for (const conciliacao::TContaExtrato& c : reader.Contas) texto += "\n" + conciliacao::DescreveConta(c);
      std::fprintf(stderr, "%s\nUse --conta CONTA para escolher uma delas\n", texto.c_str());
      // Code 5 is also the code for bad usage, so a script can't tell this case from a wrong
      // command line by the code alone.
      return kExitUsage;
    }
    // What the window's log tells on loading the statement, after the JSON.
    for (const conciliacao::TAvisoExtrato& a : avisos) std::fprintf(stderr, "Atenção: %s\n", a.Texto.c_str());
  } catch (const conciliacao::EConvertError& e) {
    // A date or amount that could not be converted ends with exit 2 and the exception's message.
    std::fprintf(stderr, "%s\n", e.what());
    return kExitConversion;
  } catch (const std::exception& e) {
    // Any other std::exception ends with kExitUsage and its message on stderr.
    std::fprintf(stderr, "%s\n", e.what());
    return kExitUsage;
  }
  // written is false when fwrite or fflush on stdout failed. The statement was read, but its
  // output can't be relied on, so the code is 5 rather than 0.
  return written ? kExitRead : kExitUsage;
}

// --servidor HOST:PORTA ARQUIVO [--conciliar ID LANC[,LANC...] | --desfazer
// LANC[,LANC...] | --gerar ID [--plano CODIGO] [--ccusto CODIGO]] [--dias N] [--mesmo-assim]
std::optional<conciliacao::TServerOptions> ReadServerOptions(const std::vector<std::string>& a) {
  using conciliacao::TServerOperation;
  // Starts from the defaults of TServerOptions, and only the options given overwrite them.
  conciliacao::TServerOptions o;
  // The first three arguments are fixed: --servidor, then HOST:PORTA and ARQUIVO, taken as they
  // stand with no check on either. Fewer than three arguments refuse the line.
  if (a.size() < 3 || a[0] != "--servidor") return std::nullopt;
  o.Servidor = a[1];
  o.Arquivo = a[2];
  // These flags mark options that may appear only once. A second --conta or --dias, or a second
  // operation of any kind, no longer matches its branch and falls to the final else, which refuses
  // the whole line; for example "--historico --fechar" is refused.
  bool conta = false;
  bool operacao = false;
  bool dias = false;
  for (size_t i = 3; i < a.size(); ++i) {
    const std::string& opcao = a[i];
    // Takes the option's value by advancing i, so the loop then skips it. It returns nullptr when
    // the option is the last argument, and every caller turns that into a refusal.
    auto valor = [&]() -> const std::string* { return i + 1 < a.size() ? &a[++i] : nullptr; };
    // Options without a value, like this one and --https, --inseguro, --sugestoes and --json, may
    // repeat harmlessly.
    if (opcao == "--mesmo-assim") {
      o.MesmoAssim = true;
    } else if (opcao == "--conta" && !conta) {
      const std::string* c = valor();
      // An empty account code is refused like a missing one.
      if (!c || c->empty()) return std::nullopt;
      o.Conta = *c;
      conta = true;
    } else if (opcao == "--dias" && !dias) {
      const std::string* n = valor();
      const auto d = n ? conciliacao::TryStrToInt(*n) : std::nullopt;
      // Example: --dias 3 gives Dias 3. --dias -1, a value above kDiasConferenciaMaximo, or text
      // that TryStrToInt rejects refuses the line.
      if (!d || *d < 0 || *d > conciliacao::kDiasConferenciaMaximo) return std::nullopt;
      o.Dias = static_cast<int>(*d);
      dias = true;
    } else if (opcao == "--token-arquivo" || opcao == "--ca-arquivo") {
      const std::string* arquivo = valor();
      if (!arquivo) return std::nullopt;
      (opcao == "--token-arquivo" ? o.TokenArquivo : o.CaArquivo) = *arquivo;
    } else if (opcao == "--https") {
      o.Https = true;
    } else if (opcao == "--inseguro") {
      o.Inseguro = true;
    } else if (opcao == "--resposta-maxima" || opcao == "--tempo-limite") {
      const std::string* n = valor();
      const bool mb = opcao == "--resposta-maxima";
      const auto v = n ? conciliacao::TryStrToInt(*n) : std::nullopt;
      // Example: --tempo-limite 0 or 3601 is refused and 3600 is accepted. --resposta-maxima
      // accepts 1 to 65536.
      if (!v || *v < 1 || *v > (mb ? 65536 : 3600)) return std::nullopt;
      (mb ? o.RespostaMaximaMB : o.TempoLimite) = static_cast<int>(*v);
    } else if (opcao == "--sugestoes") {
      o.Sugestoes = true;
    } else if (opcao == "--json") {
      o.Json = true;
    } else if ((opcao == "--fechamento" || opcao == "--fechar") && !operacao) {
      o.Operacao = opcao == "--fechar" ? TServerOperation::Fechar : TServerOperation::Fechamento;
      operacao = true;
    } else if (opcao == "--pdf" && o.Pdf.empty()) {
      const std::string* pdf = valor();
      if (!pdf || pdf->empty()) return std::nullopt;
      o.Pdf = *pdf;
    } else if (opcao == "--reabrir" && !operacao) {
      const std::string* motivo = valor();
      // Only a missing reason is refused; an empty MOTIVO passes.
      if (!motivo) return std::nullopt;
      o.Operacao = TServerOperation::Reabrir;
      o.Motivo = *motivo;
      operacao = true;
    } else if (opcao == "--historico" && !operacao) {
      o.Operacao = TServerOperation::Historico;
      operacao = true;
    } else if (opcao == "--conciliar-sugestoes" && !operacao) {
      o.Operacao = TServerOperation::ConciliarSugestoes;
      operacao = true;
    } else if (opcao == "--confianca") {
      const std::string* nivel = valor();
      // Both spellings of media are accepted, and any other level, or none, refuses the line. The
      // option may repeat with the last value winning, so a later "alta" sets ConfiancaMedia back
      // to false.
      if (!nivel || (*nivel != "media" && *nivel != "média" && *nivel != "alta")) return std::nullopt;
      o.ConfiancaMedia = *nivel != "alta";
    } else if (opcao == "--conciliar" && !operacao) {
      const std::string* id = valor();
      // ID is read before the list, and the list only when ID was there. So "--conciliar X" at the
      // end of the line is refused.
      const std::string* lista = id ? valor() : nullptr;
      if (!lista) return std::nullopt;
      // A list that LeListaLancamentos can't read refuses the line, the same as a missing one.
      auto numeros = conciliacao::LeListaLancamentos(*lista);
      if (!numeros) return std::nullopt;
      o.Operacao = TServerOperation::Conciliar;
      o.LinhaID = *id;
      o.Lancamentos = *numeros;
      operacao = true;
    } else if (opcao == "--desfazer" && !operacao) {
      const std::string* lista = valor();
      if (!lista) return std::nullopt;
      auto numeros = conciliacao::LeListaLancamentos(*lista);
      if (!numeros) return std::nullopt;
      o.Operacao = TServerOperation::Desfazer;
      o.Lancamentos = *numeros;
      operacao = true;
    } else if (opcao == "--gerar" && !operacao) {
      const std::string* id = valor();
      if (!id) return std::nullopt;
      o.Operacao = TServerOperation::Gerar;
      o.LinhaID = *id;
      operacao = true;
    } else if (opcao == "--plano" || opcao == "--ccusto") {
      const std::string* codigo = valor();
      if (!codigo) return std::nullopt;
      (opcao == "--plano" ? o.Plano : o.CCusto) = *codigo;
    } else {
      // Any other argument refuses the line, including a repeated once-only option.
      return std::nullopt;
    }
  }
  // The pairings are checked only after the loop, so options can stand in any order. "--confianca
  // media --conciliar-sugestoes" is accepted, and so is --confianca alta with no operation, while
  // --confianca media alone is refused.
  if (o.ConfiancaMedia && o.Operacao != TServerOperation::ConciliarSugestoes) return std::nullopt;
  // A day window only goes with the line of --conciliar.
  if (dias && o.Operacao != TServerOperation::Conciliar) return std::nullopt;
  // A PDF is of the month's proof.
  if (!o.Pdf.empty() && o.Operacao != TServerOperation::Fechamento && o.Operacao != TServerOperation::Fechar)
    return std::nullopt;
  // Codes only go with --gerar.
  if ((o.Plano || o.CCusto) && o.Operacao != TServerOperation::Gerar) return std::nullopt;
  return o;
}

}  // namespace

// Dispatch order matters. A lone --help, -h or --version is answered first. RunImportOperation
// then sees every remaining command line, and only when it gives no status is a leading --servidor
// parsed by ReadServerOptions. Anything else is the local read of a statement.
int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  // --help together with other arguments is not help. It reaches the parsers below and is refused
  // as usage.
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    std::fputs(kHelp, stdout);
    return kExitRead;
  }
  if (args.size() == 1 && args[0] == "--version") {
    std::printf("%s\n", conciliacao::VersaoExecutavel().c_str());
    return kExitRead;
  }
  // Runs before the --servidor branch, so a command line it handles never reaches
  // ReadServerOptions.
  if (auto status = conciliacao::RunImportOperation(args, stdout, stderr)) return *status;
  if (!args.empty() && args[0] == "--servidor") {
    // A refused --servidor line prints the help to stderr and exits 5, whichever option was wrong.
    auto opcoes = ReadServerOptions(args);
    if (!opcoes) {
      std::fputs(kHelp, stderr);
      return kExitUsage;
    }
    return conciliacao::RunOnServer(*opcoes, stdout, stderr);
  }
  // ARQUIVO [--conta CONTA], the option on either side.
  std::string arquivo, conta;
  // Accepts ARQUIVO and --conta CONTA in either order, so "x.ofx --conta 12" and "--conta 12
  // x.ofx" are the same. A second file, a second --conta, an empty argument, or --conta with no
  // value or an empty one prints the help and exits 5.
  bool com_conta = false;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--conta" && !com_conta && i + 1 < args.size() && !args[i + 1].empty()) {
      conta = args[++i];
      com_conta = true;
    } else if (arquivo.empty() && !args[i].empty() && args[i] != "--conta") {
      arquivo = args[i];
    } else {
      std::fputs(kHelp, stderr);
      return kExitUsage;
    }
  }
  // Reached with no argument at all, or with --conta CONTA alone.
  if (arquivo.empty()) {
    std::fputs(kHelp, stderr);
    return kExitUsage;
  }
  return ReadStatement(arquivo, conta);
}
