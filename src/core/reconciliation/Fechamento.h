// The month's bank reconciliation statement of a loaded statement's account,
// and its close: the figures auditors check, in the bank's sense (money in
// positive; a ledger "Valor" counts with its sign reversed), worked out in
// whole cents.
//
//   Diferenca = SaldoExtrato - (SaldoSistema - SomaPendentesSistema + SomaPendentesExtrato)
//
// is zero when everything is explained. The window's "Fechamento", its PDF
// and conciliacao-ofx --fechamento / --fechar / --reabrir use the same
// routines.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "reconciliation/CarregaExtrato.h"
#include "support/Regional.h"

namespace conciliacao {

struct TPendenteSistema {
  std::string Lancamento;
  TDateTime Data = 0;
  int64_t Centavos = 0;  // bank's sense
  std::string Descricao;
};

struct TPendenteExtrato {
  std::string ID;
  TDateTime Data = 0;
  int64_t Centavos = 0;
  std::string Descricao;
};

struct TFechamentoRegistrado {
  TDateTime Fim = 0;
  std::string Operador;
  std::string Momento;  // ISO 8601, the server's
  int64_t Diferenca = 0;
};

struct TProvaFechamento {
  std::string Conta;  // the statement's AccountID
  std::string CodigoConta;
  std::string Banco;
  std::string Empresa;  // the account's company, as the system names it
  TDateTime Inicio = 0, Fim = 0;
  // False when the statement carries no closing balance: SaldoExtrato and
  // Diferenca mean nothing then, and the month cannot be closed by it.
  bool TemSaldo = true;
  int64_t SaldoExtrato = 0;
  int64_t SaldoSistema = 0;
  std::vector<TPendenteSistema> PendentesSistema;
  int64_t SomaPendentesSistema = 0;
  std::vector<TPendenteExtrato> PendentesExtrato;
  int64_t SomaPendentesExtrato = 0;
  int64_t Diferenca = 0;
  std::optional<TFechamentoRegistrado> Fechamento;
  std::string Arquivo;
  // The SHA-256 of the statement's bytes as they were read when it was
  // loaded (empty when unknown): the close records which file it took.
  std::string Resumo;
  // Every line that moves money (its id and amount in cents): the server
  // works out from them which are outstanding when it records the close.
  std::vector<std::pair<std::string, int64_t>> Linhas;
};

// The proof of a loaded statement (TExtrato with its account found), asked
// of the server through the proxy: its book balance and outstanding entries
// come from a few aggregate queries there, the statement's lines no entry
// carries from here.
TProvaFechamento CalculaFechamento(const TExtrato& extrato);
// The same for a statement already on screen: its reader, the account's
// code in the system, the period its ledger was asked for and the file's name.
TProvaFechamento CalculaFechamento(const TOFXReader& reader, const std::string& codigo_conta, TDateTime inicio,
                                   TDateTime fim, const std::string& arquivo, const std::string& resumo);

// The proof as the command line's JSON: Conta, Banco, Inicio, Fim,
// SaldoExtrato, SaldoSistema, PendentesSistema [{Lancamento, Data, Valor,
// Descricao}], SomaPendentesSistema, PendentesExtrato [{ID, Data, Valor,
// Descricao}], SomaPendentesExtrato, Diferenca, Fechamento (null or
// {Operador, Momento, Diferenca}). Amounts are numbers, dates ISO.
std::string ProvaJson(const TProvaFechamento& prova);

// The proof as text, for the command line.
std::string ProvaTexto(const TProvaFechamento& prova);

// "Fechado até 31/03/2024 por NOME em 01/04/2024 09:15", or "não fechado":
// the close in force as the window and the PDF show it.
std::string SituacaoDoFechamento(const TProvaFechamento& prova);

// "12.345,67" of an amount in cents.
std::string Reais(int64_t centavos);

// Records the close of the proof's account up to its end date. A difference
// other than zero is refused unless `mesmo_assim`. Raises EEscritaRecusada
// with the server's message when refused (a difference, or a period closed
// already), and the proxy's errors.
// The server checks the proof's figures against the ledger as it is at that
// moment: a proof read before someone else's change is refused ("releia").
void FechaMes(const TProvaFechamento& prova, bool mesmo_assim);

// Reopens the account's close in force, for `motivo`.
void ReabreMes(const std::string& codigo_conta, const std::string& motivo);

}  // namespace conciliacao
