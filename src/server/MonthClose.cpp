/*
 * Keeps the record of bank-account month closes in COR_FECHAMENTO and works out the server's side
 * of the reconciliation proof from the ledger COR_MOVCONT. ProofJson and RecordClose both build on
 * BookShareOf (book balance and entries without a bank id up to a day) and CarriedLines (which
 * statement line ids some entry of the account carries). RecordClose works these out again under
 * an exclusive lock on the close table and compares them in cents with the client's figures before
 * inserting a row. ActiveCloseOf picks the latest row not reopened; RefuseClosedPeriod and
 * RecordReopening rely on it, and the lock on the close table orders ledger writes against closes.
 */
#include "MonthClose.h"

#include <cmath>
#include <algorithm>
#include <set>
#include <vector>

#include <nlohmann/json.hpp>

#include "RowCodec.h"
#include "Schema.h"
#include "ServerErrors.h"
#include "support/Regional.h"

namespace conciliacao::server {
namespace {

// Used for the table's creation, its locks, every query here and as the table named in the history
// entries.
constexpr const char* kTable = "COR_FECHAMENTO";

// Order matters: RecordClose's twelve parameters fill the columns from Conta to Resumo in this
// order, and the last four are left for RecordReopening to fill; Motivo's width of 500 matches the
// reason's cut.
const std::vector<OwnColumn> kColumns = {
    {"Conta", ColumnKind::Text, 20},           {"Fim", ColumnKind::Date, 0},
    {"Operador", ColumnKind::Text, 100},       {"Estacao", ColumnKind::Text, 100},
    {"Momento", ColumnKind::Text, 40},         {"SaldoExtrato", ColumnKind::Real, 0},
    {"SaldoSistema", ColumnKind::Real, 0},     {"SomaPendentesSistema", ColumnKind::Real, 0},
    {"SomaPendentesExtrato", ColumnKind::Real, 0}, {"Diferenca", ColumnKind::Real, 0},
    {"Arquivo", ColumnKind::Text, 255},        {"Resumo", ColumnKind::Text, 64},
    {"ReabertoPor", ColumnKind::Text, 100},    {"ReabertoEstacao", ColumnKind::Text, 100},
    {"ReabertoEm", ColumnKind::Text, 40},      {"Motivo", ColumnKind::Text, 500},
};

std::string Q(const char* name) { return QuoteIdentifier(name); }

// What a write or a close refused by the close in its way says: until when,
// by whom and since when.
RequestError ClosedPeriod(const ActiveClose& close) {
  // Returned rather than thrown, so each caller throws it; a null operator (read as empty) is
  // shown as "operador desconhecido".
  return RequestError("Período fechado até " + DayForPeople(close.End) + " por " +
                          (close.Operator.empty() ? "operador desconhecido" : close.Operator) + " em " +
                          MomentForPeople(close.Moment),
                      409);
}

// Turns whole cents back into money for JSON and real columns, e.g. -12345 gives -123.45.
double Cents(int64_t cents) { return static_cast<double>(cents) / 100.0; }

// Reads a required number of the proof or of one of its lines; a missing field, a non-number,
// infinity, NaN or an amount beyond kLargestAmount all end the request with a RequestError.
double Number(const nlohmann::json& figures, const char* name) {
  auto v = figures.find(name);
  if (v == figures.end() || !v->is_number()) throw RequestError(std::string("Fechar: \"") + name + "\" deve ser um número");
  const double number = v->get<double>();
  if (!std::isfinite(number)) throw RequestError(std::string("Fechar: \"") + name + "\" inválido");
  // Kept in real columns like the ledger's amounts, and under the same limit.
  if (std::fabs(number) > kLargestAmount) {
    throw RequestError(std::string("Fechar: \"") + name + "\" fora do limite (o máximo é 10.000.000.000.000,00 em módulo)");
  }
  return number;
}

// Optional text: missing or null gives an empty string, while any other non-string is refused.
std::string Text(const nlohmann::json& figures, const char* name) {
  auto v = figures.find(name);
  if (v == figures.end() || v->is_null()) return {};
  if (!v->is_string()) throw RequestError(std::string("Fechar: \"") + name + "\" deve ser um texto");
  return v->get<std::string>();
}

// The length test alone refuses a day with a time part or without zero padding, even where
// TryISOToDateTime would accept it.
void CheckDay(const std::string& day, const std::string& method) {
  if (day.size() != 10 || !TryISOToDateTime(day)) {
    throw RequestError(method + ": data inválida \"" + day + "\" (use AAAA-MM-DD)");
  }
}

// The ledger's table and the columns the proof reads, named by the schema.
struct LedgerNames {
  // Each field is an identifier already quoted, ready to splice into SQL.
  std::string Table, Number, Account, Date, Amount, BankId, Text;
};
const LedgerNames& Ledger() {
  // Built on the first call and reused afterwards, so the schema is searched only once.
  static const LedgerNames names = [] {
    const TableDef& ledger = *FindServerTable("COR_MOVCONT");
    auto column = [&ledger](const char* identifier) { return ledger.FindColumn(identifier)->Quoted(); };
    return LedgerNames{ledger.Quoted(),        column("Numero_do_Lancamento"), column("Codigo_da_Conta"),
                       column("Data"),         column("Valor"),                column("Codigo_Transacao_Banco"),
                       column("Descricao_do_Historico")};
  }();
  return names;
}

// The company the account belongs to, as the printed proof names it.
std::string CompanyOf(SqlConnection& connection, const SqlDatabase& database, const std::string& account) {
  const TableDef& accounts = *FindServerTable("COR_CONTA");
  auto rows = connection.Query("SELECT " + accounts.FindColumn("Nome_Fantasia_Empresa")->Quoted() + " FROM " +
                                   accounts.Quoted() + " WHERE " + accounts.FindColumn("Codigo_da_Conta")->Quoted() +
                                   " = " + database.Placeholder(1, ColumnKind::Text),
                               {account});
  return rows->Next() && !rows->IsNull(0) ? std::string(rows->Text(0)) : std::string();
}

// The book's side of the proof up to `end`: its balance and the entries no
// line of the bank has taken yet, in cents.
struct BookShare {
  int64_t Balance = 0;
  int64_t OutstandingSum = 0;
  nlohmann::ordered_json Outstanding = nlohmann::ordered_json::array();
};

// Entries are matched by account and by Date up to and including `end`; each amount is rounded to
// cents in SQL before summing, so float error does not build up over many rows.
BookShare BookShareOf(SqlConnection& connection, const SqlDatabase& database, const std::string& account,
                      const std::string& end) {
  const LedgerNames& l = Ledger();
  // A ledger Valor of -150.00 becomes -15000 here and 15000 once its sign is reversed below.
  const std::string cents = "CAST(ROUND(" + l.Amount + " * 100) AS bigint)";
  const std::string where = " WHERE " + l.Account + " = " + database.Placeholder(1, ColumnKind::Text) + " AND " +
                            l.Date + " <= " + database.Placeholder(2, ColumnKind::Date);
  BookShare share;
  {
    auto rows = connection.Query("SELECT SUM(" + cents + ") FROM " + l.Table + where, {account, end});
    // SUM gives null when the account has no entries up to `end`, which is taken as a zero
    // balance.
    share.Balance = rows->Next() && !rows->IsNull(0) ? -rows->Integer(0) : 0;
  }
  auto rows = connection.Query("SELECT " + l.Number + ", " + l.Date + ", " + cents + ", " + l.Text + " FROM " +
                                   l.Table + where + " AND (" + l.BankId + " IS NULL OR " + l.BankId +
                                   " = '') ORDER BY " + l.Date + ", " + l.Number,
                               {account, end});
  // Outstanding entries are those with a null or empty bank id, listed by date and then number;
  // the sum is kept in cents, so it equals the listed items exactly.
  while (rows->Next()) {
    const int64_t amount = -rows->Integer(2);
    share.OutstandingSum += amount;
    nlohmann::ordered_json item;
    item["Lancamento"] = std::string(rows->Text(0));
    // Only the first ten characters are kept, dropping any time part the driver returns.
    item["Data"] = std::string(rows->Text(1).substr(0, 10));
    item["Valor"] = Cents(amount);
    item["Descricao"] = rows->IsNull(3) ? "" : std::string(rows->Text(3));
    share.Outstanding.push_back(std::move(item));
  }
  return share;
}

// Which of the statement's lines `ids` some entry of the account carries,
// asked a few hundred at a time through the index on account and bank id: a
// year's ledger is never read for a month's lines.
std::set<std::string> CarriedLines(SqlConnection& connection, const SqlDatabase& database,
                                   const std::string& account, const std::vector<std::string>& ids) {
  const LedgerNames& l = Ledger();
  std::set<std::string> carried;
  constexpr size_t kBatch = 500;
  // Placeholder 1 is always the account and a batch's ids take 2 upward, so 1200 ids run three
  // queries of 500, 500 and 200 ids; no ids means no query and an empty set, and a repeated id is
  // harmless since the result is a set.
  for (size_t first = 0; first < ids.size(); first += kBatch) {
    const size_t last = std::min(ids.size(), first + kBatch);
    std::vector<SqlParam> params = {account};
    std::string in;
    for (size_t i = first; i < last; ++i) {
      params.push_back(ids[i]);
      in += (i == first ? "" : ", ") + database.Placeholder(static_cast<int>(params.size()), ColumnKind::Text);
    }
    auto rows = connection.Query("SELECT DISTINCT " + l.BankId + " FROM " + l.Table + " WHERE " + l.Account +
                                     " = " + database.Placeholder(1, ColumnKind::Text) + " AND " + l.BankId +
                                     " IN (" + in + ")",
                                 params);
    while (rows->Next()) carried.insert(std::string(rows->Text(0)));
  }
  return carried;
}

// Rounds to the nearest cent with halves away from zero, e.g. 1234.56 gives 123456; comparisons in
// RecordClose are made on these integers, never on doubles.
int64_t ToCents(double amount) { return std::llround(amount * 100.0); }

}  // namespace

// The index on Conta serves ActiveCloseOf's lookup and RecordReopening's MAX(ID) subquery.
void CreateCloseTable(SqlConnection& connection, const SqlDatabase& database) {
  CreateOwnTable(connection, database, kTable, kColumns);
  connection.Execute("CREATE INDEX IF NOT EXISTS " + Q("COR_FECHAMENTO_CONTA") + " ON " + Q(kTable) + " (" +
                     Q("Conta") + ")");
}

// When an account has several rows not reopened, the one with the highest ID wins; End is cut to
// "YYYY-MM-DD" so plain string comparison orders it with other days.
std::optional<ActiveClose> ActiveCloseOf(SqlConnection& connection, const SqlDatabase& database,
                                         const std::string& account) {
  auto rows = connection.Query("SELECT " + Q("Fim") + ", " + Q("Operador") + ", " + Q("Momento") + ", " +
                                   Q("Diferenca") + " FROM " + Q(kTable) + " WHERE " + Q("Conta") + " = " +
                                   database.Placeholder(1, ColumnKind::Text) + " AND " + Q("ReabertoEm") +
                                   " IS NULL ORDER BY " + Q("ID") + " DESC LIMIT 1",
                               {account});
  if (!rows->Next()) return std::nullopt;
  ActiveClose close;
  close.End = std::string(rows->Text(0).substr(0, 10));
  close.Operator = rows->IsNull(1) ? "" : std::string(rows->Text(1));
  close.Moment = std::string(rows->Text(2));
  close.Difference = rows->IsNull(3) ? 0 : rows->Real(3);
  return close;
}

void RefuseClosedPeriod(SqlConnection& connection, const SqlDatabase& database, const std::string& account,
                        const std::string& day) {
  // A write and a close wait for each other: the close cannot slip in
  // between this check and the write, also from another server instance.
  if (std::string lock = database.ShareLockSql(Q(kTable)); !lock.empty()) connection.Execute(lock);
  if (day.empty()) return;
  const auto close = ActiveCloseOf(connection, database, account);
  // ISO days compare as text in date order; a day equal to End is inside the closed period and
  // refused, the day after passes.
  if (close && day.substr(0, 10) <= close->End) {
    throw ClosedPeriod(*close);
  }
}

// The proof is read without the close lock, so RecordClose later checks its figures again.
std::string ProofJson(SqlConnection& connection, const SqlDatabase& database, const std::string& account,
                      const std::string& end, const std::string& lines) {
  CheckDay(end, "GetFechamento");
  const nlohmann::json wanted = ParseJson(lines, "GetFechamento: as linhas");
  if (!wanted.is_array()) throw RequestError("GetFechamento: as linhas devem ser uma lista de textos");
  nlohmann::ordered_json proof;
  proof["Empresa"] = CompanyOf(connection, database, account);
  BookShare share = BookShareOf(connection, database, account, end);
  proof["SaldoSistema"] = Cents(share.Balance);
  proof["PendentesSistema"] = std::move(share.Outstanding);
  proof["SomaPendentesSistema"] = Cents(share.OutstandingSum);
  std::vector<std::string> ids;
  for (const auto& id : wanted) {
    // Elements of the list that are not strings are skipped without error.
    if (id.is_string()) ids.push_back(id.get<std::string>());
  }
  const std::set<std::string> carried = CarriedLines(connection, database, account, ids);
  nlohmann::ordered_json reconciled = nlohmann::ordered_json::array();
  // Keeps the request's order, and a repeated id carried by an entry is listed each time it
  // appears.
  for (const std::string& id : ids) {
    if (carried.count(id)) reconciled.push_back(id);
  }
  proof["LinhasConciliadas"] = std::move(reconciled);
  // Reports the close in force whatever `end` is, even when it lies after the proof's day.
  if (const auto close = ActiveCloseOf(connection, database, account)) {
    proof["Fechamento"] = {{"Fim", close->End},
                           {"Operador", close->Operator},
                           {"Momento", close->Moment},
                           {"Diferenca", close->Difference}};
  } else {
    proof["Fechamento"] = nullptr;
  }
  // Invalid UTF-8 in a description is replaced instead of making the dump throw.
  return proof.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

void RecordClose(SqlConnection& connection, const SqlDatabase& database, const Author& author,
                 const std::string& account, const std::string& end, const std::string& figures_text) {
  CheckDay(end, "Fechar");
  const nlohmann::json figures = ParseJson(figures_text, "Fechar: os valores");
  if (!figures.is_object()) throw RequestError("Fechar: os valores devem ser um objeto");
  // Closes wait for the writes in progress and for each other.
  if (std::string lock = database.LockTableSql(Q(kTable)); !lock.empty()) connection.Execute(lock);
  // A close up to the same day or an earlier one is refused; only a later end can be recorded.
  if (const auto close = ActiveCloseOf(connection, database, account); close && close->End >= end) {
    throw ClosedPeriod(*close);
  }
  const int64_t statement_balance = ToCents(Number(figures, "SaldoExtrato"));
  const int64_t seen_balance = ToCents(Number(figures, "SaldoSistema"));
  const int64_t seen_outstanding = ToCents(Number(figures, "SomaPendentesSistema"));
  const int64_t seen_lines = ToCents(Number(figures, "SomaPendentesExtrato"));
  const int64_t seen_difference = ToCents(Number(figures, "Diferenca"));
  // The statement's lines that move money, as the operator's proof read
  // them: the server sees which an entry carries now, so a proof read
  // before another workstation's change, or figures made up by a client,
  // are not what gets recorded.
  const auto lines = figures.find("Linhas");
  if (lines == figures.end() || !lines->is_array()) {
    throw RequestError("Fechar: \"Linhas\" (as linhas do extrato, {\"ID\", \"Valor\"}) deve ser uma lista");
  }
  std::vector<std::string> ids;
  std::vector<int64_t> amounts;
  for (const auto& line : *lines) {
    if (!line.is_object() || !line.contains("ID") || !line["ID"].is_string()) {
      throw RequestError("Fechar: cada uma das \"Linhas\" deve ter \"ID\" (texto) e \"Valor\" (número)");
    }
    ids.push_back(line["ID"].get<std::string>());
    amounts.push_back(ToCents(Number(line, "Valor")));
  }
  const BookShare share = BookShareOf(connection, database, account, end);
  const std::set<std::string> carried = CarriedLines(connection, database, account, ids);
  int64_t lines_outstanding = 0;
  for (size_t i = 0; i < ids.size(); ++i) {
    if (!carried.count(ids[i])) lines_outstanding += amounts[i];
  }
  const int64_t difference_cents = statement_balance - (share.Balance - share.OutstandingSum + lines_outstanding);
  // Any mismatch means the client's proof was read before some change to the ledger, or was not
  // the server's own, and nothing is recorded.
  if (share.Balance != seen_balance || share.OutstandingSum != seen_outstanding || lines_outstanding != seen_lines ||
      difference_cents != seen_difference) {
    throw RequestError("Os números mudaram desde que a prova foi lida: releia. O mês não foi fechado", 409);
  }
  const double difference = Cents(difference_cents);
  const auto anyway = figures.find("MesmoAssim");
  // Only a JSON true counts; a string "true" or the number 1 does not.
  if (difference_cents != 0 && !(anyway != figures.end() && anyway->is_boolean() && anyway->get<bool>())) {
    throw RequestError("Diferença de " + FormatFloat(",0.00;-,0.00", difference) +
                           " não explicada: o mês não foi fechado",
                       409);
  }
  const std::string moment = ServerMoment();
  // The difference stored is the server's, which the check above has already shown equals the
  // client's; Arquivo and Resumo missing from the figures become empty text.
  std::vector<SqlParam> params = {account,
                                  end,
                                  author.Operator,
                                  author.Workstation,
                                  moment,
                                  Cents(statement_balance),
                                  Cents(share.Balance),
                                  Cents(share.OutstandingSum),
                                  Cents(lines_outstanding),
                                  difference,
                                  Text(figures, "Arquivo"),
                                  Text(figures, "Resumo")};
  connection.Execute(InsertOwnRowSql(database, kTable, kColumns, params.size()), params);
  // Two history entries, the day closed and the difference with two decimals, both keyed by the
  // account and `end`.
  AppendHistory(connection, database, author, {"fechar", "", Text(figures, "Arquivo")},
                {{kTable, account, account, end, "Fim", std::nullopt, end},
                 {kTable, account, account, end, "Diferenca", std::nullopt, FormatFloat("0.00", difference)}});
}

void RecordReopening(SqlConnection& connection, const SqlDatabase& database, const Author& author,
                     const std::string& account, const std::string& reason) {
  // A reason of only spaces, tabs or line breaks counts as none, and is refused before any lock is
  // taken.
  if (reason.find_first_not_of(" \t\r\n") == std::string::npos) {
    throw RequestError("Reabrir: diga o motivo da reabertura");
  }
  if (std::string lock = database.LockTableSql(Q(kTable)); !lock.empty()) connection.Execute(lock);
  const auto close = ActiveCloseOf(connection, database, account);
  if (!close) throw RequestError("A conta " + account + " não tem mês fechado", 409);
  const std::string moment = ServerMoment();
  // Under the same lock, the row chosen by MAX(ID) among those not reopened is the very close
  // ActiveCloseOf returned above.
  connection.Execute("UPDATE " + Q(kTable) + " SET " + Q("ReabertoPor") + " = " +
                         database.Placeholder(1, ColumnKind::Text) + ", " + Q("ReabertoEstacao") + " = " +
                         database.Placeholder(2, ColumnKind::Text) + ", " + Q("ReabertoEm") + " = " +
                         database.Placeholder(3, ColumnKind::Text) + ", " + Q("Motivo") + " = " +
                         database.Placeholder(4, ColumnKind::Text) + " WHERE " + Q("ID") + " = (SELECT MAX(" +
                         Q("ID") + ") FROM " + Q(kTable) + " WHERE " + Q("Conta") + " = " +
                         database.Placeholder(5, ColumnKind::Text) + " AND " + Q("ReabertoEm") + " IS NULL)",
                     {author.Operator, author.Workstation, moment, reason.substr(0, 500), account});
  // The history keeps the reopened close's End, so it is clear which period was opened again.
  AppendHistory(connection, database, author, {"reabrir", "", ""},
                {{kTable, account, account, close->End, "Motivo", std::nullopt, reason.substr(0, 500)}});
}

}  // namespace conciliacao::server
