#include "DemoData.h"

#include <initializer_list>
#include <utility>

#include "RowCodec.h"
#include "Schema.h"
#include "support/Regional.h"

namespace conciliacao::server {
namespace {

using Values = std::initializer_list<std::pair<const char*, Variant>>;

void Insert(SqlConnection& connection, const SqlDatabase& database, const char* tableName,
            Values values) {
  const TableDef& table = *FindServerTable(tableName);
  std::unique_ptr<TClasseBase> object = table.Class->Create();
  for (const auto& [identifier, value] : values) object->SetPropertyValue(identifier, value);
  InsertObject(connection, database, table, *object);
}

Variant Day(int year, int month, int day) { return Variant::FromDate(EncodeDate(year, month, day)); }

struct Account {
  const char* code;
  int bank;
  const char* bankName;
  const char* number;
  const char* description;
};

// The bank account of the example statement is the first one (bank 237).
const Account kAccounts[] = {
    {"0001", 237, "BANCO BRADESCO S.A.", "12345-6", "BRADESCO C/C 12345-6"},
    {"0002", 1, "BANCO DO BRASIL S.A.", "98765-4", "BANCO DO BRASIL C/C 98765-4"},
    {"0003", 341, "ITAU UNIBANCO S.A.", "54321-0", "ITAU C/C 54321-0"},
};

struct Chart {
  const char* code;
  const char* description;
  const char* history;  // standard description, "" for none
};

const Chart kChart[] = {
    {"1.1.02.001", "CLIENTES", "020"},
    {"2.1.01.001", "FORNECEDORES", "021"},
    {"3.1.01.001", "TARIFAS BANCARIAS", "010"},
    {"3.1.01.002", "JUROS E ENCARGOS BANCARIOS", "011"},
    {"3.1.01.003", "IOF", ""},
    {"3.1.02.001", "ALUGUEL", ""},
    {"3.1.02.002", "ENERGIA ELETRICA", ""},
};

struct CostCentre {
  const char* code;
  const char* description;
};

const CostCentre kCostCentres[] = {
    {"001", "ADMINISTRATIVO"}, {"002", "COMERCIAL"}, {"003", "FINANCEIRO"}, {"004", "PRODUCAO"}};

struct Ledger {
  const Account& account;
  int month, day;
  const char* kind;  // "E" money in (negative amount), "S" money out (positive)
  double amount;
  const char* bankCode;  // the statement line's id when already reconciled
  const char* text;
  const char* chart;
  const char* costCentre;
};

}  // namespace

bool SeedDemoData(SqlConnection& connection, const SqlDatabase& database) {
  Transaction transaction(connection, true);
  // Two servers started together on an empty database would both find it
  // empty and both store the company, one of them failing on a duplicate
  // key; the second waits here and then finds the first one's rows.
  if (std::string lock = database.SetupLockSql(); !lock.empty()) connection.Execute(lock);
  for (const TableDef& table : ServerTables()) {
    auto rows = connection.Query("SELECT COUNT(*) FROM " + table.Quoted());
    if (rows->Next() && rows->Integer(0) > 0) return false;
  }

  for (const Account& a : kAccounts) {
    Insert(connection, database, "COR_CONTA",
           {{"Codigo_da_Conta", a.code}, {"Codigo_da_Empresa", "0001"},
            {"Nome_Fantasia_Empresa", "CONCILIA DEMO"}, {"Tipo_da_Conta", "CC"},
            {"Descricao_da_Conta", a.description}, {"Conta_Contabil", "1.1.01.002"},
            {"Credito", 0.0}, {"Nome_do_Banco", a.bankName}, {"Numero_da_Conta", a.number},
            {"Numero_do_Banco", a.bank}, {"Limite_Cheque_Descontado", 5000.0},
            {"NDias_Compensacao_ChqDesc", 2}});
  }
  for (const Chart& c : kChart) {
    Insert(connection, database, "COR_PLCONTAS",
           {{"Codigo_Plano_Conta", c.code}, {"Descricao_Plano_Conta", c.description},
            {"Conta_Contabil", c.code}, {"Codigo_do_Historico", c.history},
            {"Tipo_de_Conta", "A"}, {"Tipo_Custo", c.code[0] == '3' ? "D" : ""}});
  }
  for (const CostCentre& c : kCostCentres) {
    Insert(connection, database, "COR_CCUSTO",
           {{"Codigo_CCusto", c.code}, {"Descricao_CCusto", c.description},
            {"Conta_Contabil", ""}, {"Tipo_de_Conta", "A"}});
  }
  Insert(connection, database, "CAD_TPLANC",
         {{"Tipo_de_Lancamento", "H"}, {"Descricao_do_Lancamento", "CHQ. E OUTROS"},
          {"OpTpOper_Bco", "13"}});
  Insert(connection, database, "CAD_TPLANC",
         {{"Tipo_de_Lancamento", "D"}, {"Descricao_do_Lancamento", "DEPOSITO"}, {"OpTpOper_Bco", "01"}});
  Insert(connection, database, "CAD_TPLANC",
         {{"Tipo_de_Lancamento", "T"}, {"Descricao_do_Lancamento", "TRANSFERENCIA"},
          {"OpTpOper_Bco", "05"}});
  Insert(connection, database, "CAD_TPLANC",
         {{"Tipo_de_Lancamento", "B"}, {"Descricao_do_Lancamento", "BOLETO"}, {"OpTpOper_Bco", "02"}});
  Insert(connection, database, "CAD_HISTORIC",
         {{"Codigo_do_Historico", "010"}, {"Descricao_do_Historico", "TARIFA BANCARIA S/ CONTA CORRENTE"},
          {"Conta_Debito", "3.1.01.001"}, {"Conta_Credito", "1.1.01.002"}});
  Insert(connection, database, "CAD_HISTORIC",
         {{"Codigo_do_Historico", "011"}, {"Descricao_do_Historico", "JUROS S/ SALDO DEVEDOR"},
          {"Conta_Debito", "3.1.01.002"}, {"Conta_Credito", "1.1.01.002"}});
  Insert(connection, database, "CAD_HISTORIC",
         {{"Codigo_do_Historico", "020"}, {"Descricao_do_Historico", "RECEBIMENTO DE CLIENTE"},
          {"Conta_Debito", "1.1.01.002"}, {"Conta_Credito", "1.1.02.001"}});
  Insert(connection, database, "CAD_HISTORIC",
         {{"Codigo_do_Historico", "021"}, {"Descricao_do_Historico", "PAGAMENTO A FORNECEDOR"},
          {"Conta_Debito", "2.1.01.001"}, {"Conta_Credito", "1.1.01.002"}});

  // The bank's fee "TARIFA TED" was generated before: its next line starts
  // with this chart-of-accounts entry and cost centre.
  Insert(connection, database, "COR_REG_OFX",
         {{"ID_REG_OFX", 1}, {"Codigo_do_Banco", "237"}, {"Ocorrencia", "TARIFA TED"},
          {"Codigo_Plano_Conta", "3.1.01.001"}, {"Codigo_CCusto", "003"}});

  // Against the example statement (account 0001, March 2024): entries 1, 2
  // and 6 carry their line's id (reconciled); 3, 4 and 5 have a line's amount
  // with the sign reversed (value found); the bank fees, the IOF, the
  // interest and one PIX have no entry (value not found). Entry 7 is not on
  // the statement; 8 and 9 lie outside the period and the entries of account
  // 0002 belong to another account, so none of them may mark a line; nor
  // may the opening balance of January (entry 13).
  const Account& bradesco = kAccounts[0];
  const Account& brasil = kAccounts[1];
  const Ledger ledger[] = {
      {bradesco, 3, 1, "E", -5000.00, "240301000001", "RECEBIMENTO CLIENTE ALFA", "1.1.02.001", "002"},
      {bradesco, 3, 4, "S", 1250.00, "240304000002", "PAGAMENTO FORNECEDOR BETA", "2.1.01.001", "004"},
      {bradesco, 3, 8, "E", -2300.00, "", "DEPOSITO CHEQUE CLIENTE GAMA", "1.1.02.001", "002"},
      {bradesco, 3, 11, "S", 3200.00, "", "ALUGUEL MARCO/2024", "3.1.02.001", "001"},
      {bradesco, 3, 15, "S", 487.35, "", "ENERGIA ELETRICA FEV/2024", "3.1.02.002", "001"},
      {bradesco, 3, 18, "E", -1800.00, "240318000008", "RECEBIMENTO CLIENTE DELTA", "1.1.02.001", "002"},
      {bradesco, 3, 27, "S", 150.00, "", "CHEQUE 000457 FORNECEDOR ZETA", "2.1.01.001", "004"},
      {bradesco, 2, 28, "S", 12.90, "", "TARIFA PACOTE FEV/2024", "3.1.01.001", "003"},
      {bradesco, 4, 2, "S", 4.50, "", "TARIFA TED ABRIL", "3.1.01.001", "003"},
      {brasil, 3, 5, "S", 12.90, "", "TARIFA PACOTE SERVICOS", "3.1.01.001", "003"},
      {brasil, 3, 20, "S", 38.72, "", "IOF", "3.1.01.003", "003"},
      {brasil, 3, 10, "E", -900.00, "", "RECEBIMENTO CLIENTE OMEGA", "1.1.02.001", "002"},
      // The company's opening balance, with a bank id of its own so that it
      // is never outstanding: once every line of the example statement is
      // reconciled or generated, the month closes with no difference.
      {bradesco, 1, 1, "E", -10000.00, "SALDO-IMPLANTACAO", "SALDO DE IMPLANTAÇÃO", "1.1.02.001", "002"},
  };
  int number = 0;
  for (const Ledger& l : ledger) {
    const bool in = l.kind[0] == 'E';
    const Chart* chart = nullptr;
    for (const Chart& c : kChart) {
      if (std::string(c.code) == l.chart) chart = &c;
    }
    const CostCentre* centre = nullptr;
    for (const CostCentre& c : kCostCentres) {
      if (std::string(c.code) == l.costCentre) centre = &c;
    }
    Insert(connection, database, "COR_MOVCONT",
           {{"Numero_do_Lancamento", std::to_string(++number)},
            {"Codigo_da_Conta", l.account.code},
            {"Codigo_da_Empresa", "0001"},
            {"Nome_Fantasia_Empresa", "CONCILIA DEMO"},
            {"Tipo_da_Conta", "CC"},
            {"Descricao_da_Conta", l.account.description},
            {"Tipo_de_Operacao", in ? "01" : "02"},
            {"Descricao_Operacao", in ? "CREDITO EM CONTA" : "DEBITO EM CONTA"},
            {"Tipo_Movimento", l.kind},
            {"Data", Day(2024, l.month, l.day)},
            {"Valor", l.amount},
            {"Codigo_do_Historico", chart->history},
            {"Descricao_do_Historico", l.text},
            {"Sistema_Gerador", "CR"},
            {"Tipo_do_Lancamento", in ? "D" : "B"},
            {"Descricao_do_Lancamento", in ? "DEPOSITO" : "BOLETO"},
            {"Codigo_CCusto", centre->code},
            {"Descricao_CCusto", centre->description},
            {"Codigo_Plano_Conta", chart->code},
            {"Descricao_Plano_Conta", chart->description},
            {"Codigo_Usuario", "DEMO"},
            {"Data_Inclusao", Day(2024, l.month, l.day)},
            {"Hora_Inclusao", "09:00"},
            {"Codigo_Transacao_Banco", l.bankCode}});
  }
  transaction.Commit();
  return true;
}

}  // namespace conciliacao::server
