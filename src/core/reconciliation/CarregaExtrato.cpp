#include "reconciliation/CarregaExtrato.h"

namespace conciliacao {

bool LocalizaConta(TClientDataSet& contas, const std::string& bank_id,
                   const std::string& account_id) {
  if (!contas.Active()) throw EDatabaseError("Dataset " + contas.Name + " is closed");
  return contas.Locate("Numero_do_Banco;Numero_da_Conta", {Variant(bank_id), Variant(account_id)});
}

std::string MensagemContaNaoLocalizada(const std::string& bank_id, const std::string& account_id) {
  return "Conta não localizada no sistema\r\nBanco: " + bank_id + "\r\n" + "Conta:" + account_id;
}

std::unique_ptr<TObjSQL> ConsultaLancamentos(const std::string& codigo_conta, TDateTime inicio,
                                             TDateTime fim) {
  auto obj = std::make_unique<TObjSQL>(TTipoComando::tcSelect);
  obj->Comando().AddTabela("COR_MOVCONT");
  obj->Where().AddTabela("COR_MOVCONT");
  TTabela& tabela = obj->Where().Tabelas(0);
  tabela.AddCampo("Codigo da conta", Variant(codigo_conta), TOperador::toIgual);
  obj->Where().AddOperador(TOperador::toAnd);
  tabela.AddCampo("Data", Variant::FromDate(inicio), TOperador::toMaiorOuIgual);
  tabela.AddOperador(TOperador::toAnd);
  tabela.Campos(1).AddValor(Variant::FromDate(fim), TTipoCampo::tpcData, TOperador::toMenorOuIgual);
  return obj;
}

}  // namespace conciliacao
