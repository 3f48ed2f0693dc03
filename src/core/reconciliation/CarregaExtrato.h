// The server-side steps of loading a statement, shared by the desktop client
// and the headless report: finding the statement's bank account among the
// loaded bank accounts, and the query of that account's ledger entries for
// the statement period.
#pragma once

#include <memory>
#include <string>

#include "data/dataset/TClientDataSet.h"
#include "data/sql/uObjSQL.h"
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

// "Conta não localizada no sistema\r\nBanco: 237\r\nConta:1234-5"
std::string MensagemContaNaoLocalizada(const std::string& bank_id, const std::string& account_id);

// Select of COR_MOVCONT where the account code equals `codigo_conta` and
// "Data" lies from `inicio` to `fim`, both days included.
std::unique_ptr<TObjSQL> ConsultaLancamentos(const std::string& codigo_conta, TDateTime inicio,
                                             TDateTime fim);

}  // namespace conciliacao
