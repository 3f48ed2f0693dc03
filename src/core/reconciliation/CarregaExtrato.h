// Loading a statement, shared by the desktop client and the command line:
// reading the file, finding the statement's bank account among the loaded
// bank accounts, and loading that account's ledger entries for the
// statement period.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/dataset/TClientDataSet.h"
#include "data/sql/uObjSQL.h"
#include "statement/OFXReader.h"
#include "support/Regional.h"

namespace conciliacao {

// Moves `contas` (rows of COR_CONTA) to the account whose "Numero_do_Banco"
// and "Numero_da_Conta" equal the statement's bank and account ids. Both are
// compared after conversion to the field's type: the bank number by numeric
// value (0237 finds 237), the account number as exact text. Returns false
// when there is none. A bank id that is not a number raises EConvertError; a
// closed dataset raises EDatabaseError.
bool LocalizaConta(TClientDataSet& contas, const std::string& bank_id,
                   const std::string& account_id);

// The bank's number as the statement's accounts and the remembered entries
// know it: its three digits, "0341" (Itaú writes four) as "341". Anything
// else (letters, three digits or fewer) as the file wrote it.
std::string NumeroDoBanco(const std::string& bank_id);

// "Conta não localizada no sistema\r\nBanco: 237\r\nConta:1234-5"
std::string MensagemContaNaoLocalizada(const std::string& bank_id, const std::string& account_id);

// Select of COR_MOVCONT where the account code equals `codigo_conta` and
// "Data" lies from `inicio` to `fim`, both days included.
std::unique_ptr<TObjSQL> ConsultaLancamentos(const std::string& codigo_conta, TDateTime inicio,
                                             TDateTime fim);

// What became of a load. Only Carregado brings a statement; the others are
// the operator's errors, with the text the program shows for them.
// VariasContas: the file holds the statements of several accounts and none
// was named, or the one named is not among them; Contas lists them, and
// the load is to be asked again naming one.
enum class TResultadoCarga { Carregado, ArquivoInvalido, SemRegistros, ContaNaoLocalizada, VariasContas };

struct TExtrato {
  TResultadoCarga Resultado = TResultadoCarga::ArquivoInvalido;
  // "Arquivo Inválido" (or why the reader refused the file: "Arquivo de
  // retorno de cobrança: não é um extrato"), "Arquivo sem registros", the
  // account-not-found text, or the accounts of the file; empty when the
  // statement was loaded.
  std::string Mensagem;
  // The accounts of the file (VariasContas).
  std::vector<TContaExtrato> Contas;
  // Header and lines (null unless loaded).
  std::unique_ptr<TOFXReader> Reader;
  // "Codigo_da_Conta" of the statement's account; `contas` is left on its row.
  std::string CodigoConta;
  // The period the ledger was asked for: the statement's, in whole days.
  TDateTime Inicio = 0;
  TDateTime Fim = 0;
  // The file's name without its folder: the server's record of changes
  // names the statement, not where one workstation keeps it.
  std::string Arquivo;
  // The SHA-256 of the bytes read (Reader's), for the month's close.
  std::string Resumo;
};

// The two halves of loading, for a caller that reads the file before it
// has a server to ask (the command line):
//   LeExtrato reads `arquivo`: ArquivoInvalido, SemRegistros, or Carregado
//   with the reader (nothing loaded from the server yet);
//   CarregaLancamentos finds the account of a read statement in `contas`
//   (ContaNaoLocalizada when there is none) and loads the ledger entries of
//   that account and period into `lancamentos`, keeping its structure.
//   `conta` names the account to read when the file holds several (an
//   AccountID as the reader gives it); empty, such a file gives
//   VariasContas.
TExtrato LeExtrato(const std::string& arquivo, const std::string& conta = {});

// "12345-6 (banco 341, 3 linhas)": an account of a file as the operator is
// asked to choose it.
std::string DescreveConta(const TContaExtrato& conta);
void CarregaLancamentos(TExtrato& extrato, TClientDataSet& contas, TClientDataSet& lancamentos);

// Both halves. Nothing is asked of the server unless the file is usable,
// and `lancamentos` keeps its rows unless the server's answer arrived.
// Errors of reading (conversion, an unreadable file) and of the server pass
// to the caller.
TExtrato CarregaExtrato(const std::string& arquivo, TClientDataSet& contas,
                        TClientDataSet& lancamentos);

}  // namespace conciliacao
