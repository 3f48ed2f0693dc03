/*
 * Turns a statement file into a loaded statement in two steps: LeExtrato reads and checks the
 * file, then CarregaLancamentos finds its account in `contas` and fills `lancamentos` with that
 * account's ledger entries. Both fill one TExtrato, whose Resultado tells the caller whether to go
 * on. The reader moves into TExtrato and is dropped again when the account is not found.
 * CarregaExtrato runs both, naming no account.
 */
#include "reconciliation/CarregaExtrato.h"

#include <algorithm>
#include <cmath>

#include "reconciliation/Resumo.h"
#include "support/Text.h"

#include "data/controllers/uBaseController.h"
#include "data/proxy/DBXConnection.h"

namespace conciliacao {

bool LocalizaConta(TClientDataSet& contas, const std::string& bank_id,
                   const std::string& account_id) {
  if (!contas.Active()) throw EDatabaseError("Dataset " + contas.Name + " is closed");
  return contas.Locate("Numero_do_Banco;Numero_da_Conta", {Variant(bank_id), Variant(account_id)});
}

std::string NumeroDoBanco(const std::string& bank_id) {
  // Strips leading zeros but always keeps three digits: "0341" gives primeiro 1 and min(1, 1) = 1,
  // so "341"; "00001" gives min(4, 2) = 2, so "001"; all zeros gives the last three.
  if (bank_id.size() <= 3 || bank_id.find_first_not_of("0123456789") != std::string::npos) return bank_id;
  const size_t primeiro = bank_id.find_first_not_of('0');
  if (primeiro == std::string::npos) return bank_id.substr(bank_id.size() - 3);
  return bank_id.substr(std::min(primeiro, bank_id.size() - 3));
}

std::string MensagemContaNaoLocalizada(const std::string& bank_id, const std::string& account_id) {
  return "Conta não localizada no sistema\r\nBanco: " + bank_id + "\r\n" + "Conta:" + account_id;
}

std::unique_ptr<TObjSQL> ConsultaLancamentos(const std::string& codigo_conta, TDateTime inicio,
                                             TDateTime fim) {
  auto obj = std::make_unique<TObjSQL>(TTipoComando::tcSelect);
  obj->Comando().AddTabela("COR_MOVCONT");
  obj->Where().AddTabela("COR_MOVCONT");
  // "Data" is the table's second field (index 1), so the upper bound is added as a second value on
  // that same field rather than as a new field.
  TTabela& tabela = obj->Where().Tabelas(0);
  tabela.AddCampo("Codigo da conta", Variant(codigo_conta), TOperador::toIgual);
  obj->Where().AddOperador(TOperador::toAnd);
  tabela.AddCampo("Data", Variant::FromDate(inicio), TOperador::toMaiorOuIgual);
  tabela.AddOperador(TOperador::toAnd);
  tabela.Campos(1).AddValor(Variant::FromDate(fim), TTipoCampo::tpcData, TOperador::toMenorOuIgual);
  return obj;
}

std::string DescreveConta(const TContaExtrato& conta) {
  // An empty AccountID is shown as "(sem conta)"; one line reads "linha", any other count
  // "linhas".
  return (conta.AccountID.empty() ? std::string("(sem conta)") : conta.AccountID) + " (banco " + conta.BankID + ", " +
         std::to_string(conta.Linhas) + (conta.Linhas == 1 ? " linha)" : " linhas)");
}

TExtrato LeExtrato(const std::string& arquivo, const std::string& conta) {
  TExtrato extrato;
  // Only '/' is taken as a folder separator.
  const size_t barra = arquivo.find_last_of('/');
  extrato.Arquivo = barra == std::string::npos ? arquivo : arquivo.substr(barra + 1);
  auto reader = std::make_unique<TOFXReader>();
  reader->OFXFile = arquivo;
  reader->Conta = conta;
  // The digest is taken from the bytes Process hands to the callback, so Resumo is set even when
  // the file is then refused.
  if (!reader->Process([&extrato](std::string_view bytes) { extrato.Resumo = Sha256Hex(bytes); })) {
    extrato.Resultado = TResultadoCarga::ArquivoInvalido;
    extrato.Mensagem = reader->Recusa.empty() ? "Arquivo Inválido" : reader->Recusa;
    return extrato;
  }
  // Never the lines of one account under another's ledger: with several
  // accounts in the file, the one to load is named.
  bool achada = conta.empty();
  // Names are compared trimmed; with no account named, any account is accepted here.
  for (const TContaExtrato& c : reader->Contas) achada = achada || Trim(c.AccountID) == Trim(conta);
  // A file with a single account and no name given goes on to the line count.
  if ((reader->Contas.size() > 1 && conta.empty()) || !achada) {
    extrato.Resultado = TResultadoCarga::VariasContas;
    extrato.Contas = reader->Contas;
    extrato.Mensagem = conta.empty() ? "O arquivo tem extratos de " + std::to_string(reader->Contas.size()) + " contas:"
                                     : "A conta " + conta + " não está no arquivo; ele tem extratos de:";
    for (const TContaExtrato& c : reader->Contas) extrato.Mensagem += "\r\n" + DescreveConta(c);
    return extrato;
  }
  if (reader->Count() == 0) {
    extrato.Resultado = TResultadoCarga::SemRegistros;
    extrato.Mensagem = "Arquivo sem registros";
    return extrato;
  }
  extrato.Resultado = TResultadoCarga::Carregado;
  extrato.Reader = std::move(reader);
  return extrato;
}

void CarregaLancamentos(TExtrato& extrato, TClientDataSet& contas, TClientDataSet& lancamentos) {
  if (!extrato.Reader) throw EInvalidOperation("Extrato não lido");
  const TOFXReader& reader = *extrato.Reader;
  if (!LocalizaConta(contas, reader.BankID, reader.AccountID)) {
    extrato.Resultado = TResultadoCarga::ContaNaoLocalizada;
    extrato.Mensagem = MensagemContaNaoLocalizada(reader.BankID, reader.AccountID);
    // Drops the reader so a statement with an unknown account holds no lines.
    extrato.Reader.reset();
    return;
  }
  extrato.CodigoConta = contas.FieldByName("Codigo_da_Conta").AsString();
  // Whole days, as the header shows the period: a statement that ends at
  // noon still takes in the entries of its last day.
  extrato.Inicio = std::floor(reader.DtStart);
  extrato.Fim = std::floor(reader.DtEnd);
  CarregaDados(lancamentos, ConsultaLancamentos(extrato.CodigoConta, extrato.Inicio, extrato.Fim),
               false);
  extrato.Resultado = TResultadoCarga::Carregado;
}

TExtrato CarregaExtrato(const std::string& arquivo, TClientDataSet& contas,
                        TClientDataSet& lancamentos) {
  // No account is named, so a file holding several accounts stops at VariasContas.
  TExtrato extrato = LeExtrato(arquivo);
  if (extrato.Resultado == TResultadoCarga::Carregado) CarregaLancamentos(extrato, contas, lancamentos);
  return extrato;
}

}  // namespace conciliacao
