// The statement road of the desktop client without windows: reads the
// statement, connects to the server, finds the statement's bank account,
// loads its ledger entries for the period and prints every line with its
// reconciliation state, then counts and sums per state. Before the report it
// can change the ledger through the same routines the windows use:
// reconcile entries with a line, undo reconciliations, generate the entry of
// a line.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace conciliacao {

// Exit statuses of the tool beyond reading (0 read, 1 invalid, 2 conversion).
inline constexpr int kSaidaContaNaoLocalizada = 3;
inline constexpr int kSaidaServidorInacessivel = 4;
inline constexpr int kSaidaUso = 5;
inline constexpr int kSaidaRecusado = 6;

enum class TServerOperation {
  Relatorio, Conciliar, Desfazer, Gerar, ConciliarSugestoes, Historico, Fechamento, Fechar, Reabrir
};

struct TServerOptions {
  std::string Servidor;  // "HOST:PORTA"
  std::string Arquivo;
  std::string Conta;              // --conta: the account to read from a file of several
  std::string Motivo;             // --reabrir MOTIVO
  std::string Pdf;                // --fechamento/--fechar --pdf ARQUIVO: the proof as a PDF too
  TServerOperation Operacao = TServerOperation::Relatorio;
  std::string LinhaID;            // --conciliar ID / --gerar ID
  std::vector<int> Lancamentos;   // --conciliar / --desfazer
  bool MesmoAssim = false;        // --mesmo-assim
  int Dias = 0;                   // --conciliar --dias: entries within that many days are candidates
  bool Sugestoes = false;         // --sugestoes: each line's suggested entry in the report
  bool ConfiancaMedia = false;    // --conciliar-sugestoes --confianca media
  bool Json = false;              // --json: the report as one JSON object, suggestions included
  std::optional<std::string> Plano;   // --gerar --plano
  std::optional<std::string> CCusto;  // --gerar --ccusto
  std::string TokenArquivo;       // --token-arquivo: the server's shared secret
  bool Https = false;             // --https
  std::string CaArquivo;          // --ca-arquivo: the authority of the server's certificate
  bool Inseguro = false;          // --inseguro: the secret over plain HTTP beyond this machine
  std::optional<int> RespostaMaximaMB;  // --resposta-maxima: the largest answer taken
  std::optional<int> TempoLimite;       // --tempo-limite: seconds for an answer (its floor)
};

// The report goes to `out`; the operation log (loading lines, changes) and
// errors go to `err`. Returns the exit status.
int RunOnServer(const TServerOptions& opcoes, FILE* out, FILE* err);

// Reads a list of entry numbers "12,15,20"; nullopt when it is not one.
std::optional<std::vector<int>> LeListaLancamentos(const std::string& texto);

}  // namespace conciliacao
