/*
 * Imports rows that a client sends as JSON into the master tables and the ledger, and manages
 * those imports afterwards. ImportRows takes the table lock and makes one Importer for the whole
 * request. Importer::Run checks each row, collecting refusals instead of throwing, and then
 * inserts or updates master rows or queues new ledger entries. Its caches of codes, accounts,
 * stored entries and closes last for that Importer's lifetime, and queued entries must be flushed
 * before the ledger is read or the transaction ends. UndoImport, ImportsJson, the layout functions
 * and BookOpeningBalance work on the same batch, item and ledger tables, and CallImportMethod
 * sends each method name to one of them.
 */
#include "Import.h"

#include <charconv>
#include <cmath>
#include <map>
#include <optional>
#include <set>

#include <nlohmann/json.hpp>

#include "History.h"
#include "MonthClose.h"
#include "RowCodec.h"
#include "Schema.h"
#include "ServerErrors.h"
#include "support/Regional.h"
#include "support/Text.h"

namespace conciliacao::server {
namespace {

using nlohmann::json;
using ordered = nlohmann::ordered_json;

// One row per import that was actually stored; locking this table makes imports, undos and closes
// wait for each other, and LastBatch reads the new row's ID back as the import's number.
constexpr const char* kBatches = "COR_IMPORTACAO";
// One row per ledger entry an import inserted; UndoImport joins these rows to the ledger to find
// exactly what to delete.
constexpr const char* kItems = "COR_IMPORTACAO_ITEM";
// The import's number is the table's ID.
const std::vector<OwnColumn> kBatchColumns = {
    {"Momento", ColumnKind::Text, 40},     {"Operador", ColumnKind::Text, 100},
    {"Estacao", ColumnKind::Text, 100},    {"Tipo", ColumnKind::Text, 20},
    {"Arquivo", ColumnKind::Text, 255},    {"SHA256", ColumnKind::Text, 64},
    {"Novos", ColumnKind::Integer, 0},     {"Existentes", ColumnKind::Integer, 0},
    {"Atualizados", ColumnKind::Integer, 0}, {"AlteradosNoArquivo", ColumnKind::Integer, 0},
    {"Recusados", ColumnKind::Integer, 0}, {"Desfeita", ColumnKind::Text, 40},
    {"DesfeitaPor", ColumnKind::Text, 100},
};
// An entry is named by its number and its account together, so both are kept; Importacao is the
// batch's ID.
const std::vector<OwnColumn> kItemColumns = {
    {"Importacao", ColumnKind::Integer, 0}, {"Lancamento", ColumnKind::Text, 10}, {"Conta", ColumnKind::Text, 20}};

// The kinds, in the order `tudo` imports them: each only names codes of the
// kinds before it (the chart of accounts its standard descriptions, the
// accounts their chart entry, the ledger all of them).
struct Kind {
  // The name a client sends (and SaveLayout accepts); table is the server table that
  // FindServerTable resolves it to.
  const char* name;
  const char* table;
};
// ImportRows walks this array rather than the request's object, so in `tudo` the order of the
// object's keys does not matter.
const Kind kKinds[] = {{"historicos", "CAD_HISTORIC"}, {"ccusto", "COR_CCUSTO"}, {"plano", "COR_PLCONTAS"},
                       {"tipos", "CAD_TPLANC"},         {"contas", "COR_CONTA"},   {"lancamentos", "COR_MOVCONT"}};

// The codes a column names, and the table that must hold them.
struct Reference {
  // Rows of this table are checked; only a non-empty value of `column` is looked up, because Run
  // drops empty cells.
  const char* table;
  const char* column;
  // The master table whose codes, as read by Codes, must contain the value.
  const char* target;
  const char* what;  // for the message: "não está no plano de contas"
};
// Only the tables named here get reference checks; a master of another kind (historicos, ccusto,
// tipos) has none.
const Reference kReferences[] = {
    {"COR_PLCONTAS", "Codigo_do_Historico", "CAD_HISTORIC", "não é um histórico padrão cadastrado"},
    {"COR_CONTA", "Conta_Contabil", "COR_PLCONTAS", "não está no plano de contas"},
    {"COR_MOVCONT", "Codigo_Plano_Conta", "COR_PLCONTAS", "não está no plano de contas"},
    {"COR_MOVCONT", "Codigo_CCusto", "COR_CCUSTO", "não é um centro de custo cadastrado"},
    {"COR_MOVCONT", "Codigo_do_Historico", "CAD_HISTORIC", "não é um histórico padrão cadastrado"},
    {"COR_MOVCONT", "Tipo_do_Lancamento", "CAD_TPLANC", "não é um tipo de lançamento cadastrado"},
};

// The columns of a ledger entry that an imported row may give.
const std::set<std::string> kLedgerColumns = {
    "Data", "Valor", "Tipo_Movimento", "Codigo_da_Conta", "Descricao_do_Historico", "Codigo_do_Historico",
    "Numero_do_Documento", "Codigo_Plano_Conta", "Codigo_CCusto", "Tipo_do_Lancamento", "Sistema_Gerador",
    "Lancamento_Gerador", "Sequencia_Gerador"};

// Descriptions that the ledger copies from its masters.
const std::map<std::string, std::string>& DescriptionColumn() {
  // A master listed here keeps code → description in Codes; a table without an entry maps each
  // code to itself.
  static const std::map<std::string, std::string> m = {{"COR_PLCONTAS", "Descricao_Plano_Conta"},
                                                      {"COR_CCUSTO", "Descricao_CCusto"},
                                                      {"CAD_HISTORIC", "Descricao_do_Historico"},
                                                      {"CAD_TPLANC", "Descricao_do_Lancamento"}};
  // Built once on first use and shared read-only across threads.
  return m;
}

// Quotes the fixed names of this file's own tables and columns.
std::string Q(const char* name) { return QuoteIdentifier(name); }

// Returns the amount in whole cents, or nothing. The whole text must be a number that
// std::from_chars reads (a dot as decimal separator, no thousands separator), finite and within
// kLargestAmount.
std::optional<int64_t> ParseCents(const std::string& text) {
  double value = 0;
  const char* end = text.data() + text.size();
  auto [p, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || p != end || !std::isfinite(value) || std::fabs(value) > kLargestAmount) return std::nullopt;
  // At most two decimals: "12.30" gives 1230; "12.345" gives 1234.5, which rounds to 1235, and the
  // gap of 0.5 exceeds the tolerance, so it is refused.
  const double cents = std::round(value * 100);
  // The tolerance scales with the amount so that binary rounding of a true two-decimal value, such
  // as 0.1 * 100, is not taken for a third decimal.
  if (std::fabs(cents - value * 100) > 1e-6 * std::max(1.0, std::fabs(value))) return std::nullopt;
  return static_cast<int64_t>(cents);
}

// Writes cents with a dot and two decimals: 12345 gives "123.45" and -5 gives "-0.05".
std::string CentsText(int64_t cents) {
  const bool negative = cents < 0;
  // Negating in unsigned arithmetic keeps even the most negative int64_t from overflowing.
  const uint64_t a = negative ? 0 - static_cast<uint64_t>(cents) : static_cast<uint64_t>(cents);
  std::string frac = std::to_string(a % 100);
  if (frac.size() < 2) frac = "0" + frac;
  return (negative ? "-" : "") + std::to_string(a / 100) + "." + frac;
}

// What COR_CONTA holds of an account and each new entry copies: company code, trade name, account
// type and description.
struct Account {
  std::string Company, Name, Type, Description;
};

// An entry this import mechanism stored earlier, with just the values a re-sent row is compared
// against; Cents comes back rounded by the query in StoredOf.
struct Stored {
  std::string Number, Date, Text, Document, Chart, Centre;
  int64_t Cents = 0;
};

// One Importer serves one request. In `tudo` its counters and lists add up across the Run of each
// kind, and ImportRows reads them afterwards.
class Importer {
 public:
  // Every argument is kept by reference and must outlive the Importer; info's "Cabecalhos" gives
  // the file's own column names for messages.
  Importer(SqlConnection& connection, const SqlDatabase& database, const Author& author, const json& info)
      : c_(connection), db_(database), author_(author), info_(info) {}

  // Each refused value, with line, column as the file names it, value and reason; a row may add
  // several.
  ordered refused = ordered::array();
  // Re-sent entries whose stored values differ; they are listed, never updated.
  ordered altered = ordered::array();
  // fresh counts inserted masters and entries, existing unchanged rows, updated masters whose
  // columns changed (entries are never updated).
  int64_t fresh = 0, existing = 0, updated = 0;
  // Every entry inserted, in order, for the batch's item rows.
  std::vector<std::pair<std::string, std::string>> entries;  // number, account

  // A malformed structure throws and fails the whole request; a bad value only adds a refusal and
  // skips that row. tagKind adds "Tipo" to each refusal and alteration.
  void Run(const std::string& kind, const json& rows, bool tagKind) {
    if (!rows.is_array()) throw RequestError("Importar: as linhas de " + kind + " devem ser uma lista");
    const Kind* k = nullptr;
    for (const Kind& each : kKinds)
      if (kind == each.name) k = &each;
    if (!k) throw RequestError("Importar: tipo desconhecido \"" + kind + "\"");
    // Empty means untagged: Refuse and Entry then leave "Tipo" out.
    kind_ = tagKind ? kind : "";
    headers_ = json::object();
    // "Cabecalhos" may hold one map per kind ({"plano": {...}}) or one flat map for all kinds; a
    // kind whose entry is missing or not an object falls back to the whole map.
    if (auto h = info_.find("Cabecalhos"); h != info_.end() && h->is_object()) {
      auto byKind = h->find(kind);
      headers_ = byKind != h->end() && byKind->is_object() ? *byKind : *h;
    }
    const TableDef& table = *FindServerTable(k->table);
    // Duplicate codes are looked for within one kind's rows, not across kinds.
    seen_.clear();
    for (const json& row : rows) {
      if (!row.is_object() || !row.contains("Linha") || !row["Linha"].is_number_integer() ||
          !row.contains("Campos") || !row["Campos"].is_object())
        throw RequestError("Importar: cada linha deve ser {\"Linha\": número, \"Campos\": {…}}");
      std::map<std::string, std::string> fields;
      for (auto& [column, value] : row["Campos"].items()) {
        if (!value.is_string()) throw RequestError("Importar: o valor de " + column + " deve ser um texto");
        const std::string& text = value.get_ref<const std::string&>();
        if (!IsValidUtf8(text)) throw RequestError("Importar: texto que não é UTF-8 em " + column);
        RefuseNul(text, "Importar, " + column);
        const ColumnDef* def = table.FindColumn(column);
        // The name must be the column's identifier itself; a column FindColumn resolves under
        // another spelling is refused too.
        if (!def || def->Identifier != column)
          throw RequestError("Importar: " + table.Name + " não tem a coluna " + column);
        // An imported entry holds what a file says of it; the rest (its
        // number, its statement line) is the product's to fill.
        if (table.Name == "COR_MOVCONT" && !kLedgerColumns.count(column))
          throw RequestError("Importar: a coluna " + column + " de um lançamento não vem do arquivo");
        // An empty cell says nothing: it is neither stored, checked, nor compared, and an existing
        // value stays.
        if (!text.empty()) fields[column] = text;
      }
      line_ = row["Linha"].get<int>();
      // Counts this row's refusals; Master and Entry stop before any write when it is not zero.
      errors_ = 0;
      if (table.Name == "COR_MOVCONT") Entry(table, fields);
      else Master(table, fields);
    }
    // Queued entries reach the database before the next kind runs or ImportRows writes the batch
    // rows.
    FlushEntries(c_, db_);
  }

 private:
  // The file's own heading for a column when the client gave one, else the column's identifier.
  std::string Header(const std::string& column) const {
    auto it = headers_.find(column);
    return it != headers_.end() && it->is_string() ? it->get<std::string>() : column;
  }
  void Refuse(const std::string& column, const std::string& value, const std::string& reason) {
    ordered r;
    if (!kind_.empty()) r["Tipo"] = kind_;
    r["Linha"] = line_;
    r["Coluna"] = Header(column);
    r["Valor"] = value;
    r["Motivo"] = reason;
    refused.push_back(std::move(r));
    ++errors_;
  }

  // The codes of a master table (and their descriptions), read once and
  // kept up to date with the rows this import stores.
  std::map<std::string, std::string>& Codes(const std::string& tableName) {
    auto it = codes_.find(tableName);
    if (it != codes_.end()) return it->second;
    const TableDef& table = *FindServerTable(tableName);
    const ColumnDef& key = table.Columns[table.Key.front()];
    auto d = DescriptionColumn().find(tableName);
    // A table without a description column selects its key twice, so each code maps to itself.
    const std::string description = d == DescriptionColumn().end() ? key.Quoted() : table.FindColumn(d->second)->Quoted();
    auto& codes = codes_[tableName];
    auto rows = c_.Query("SELECT " + key.Quoted() + ", " + description + " FROM " + table.Quoted());
    while (rows->Next()) codes[std::string(rows->Text(0))] = rows->IsNull(1) ? "" : std::string(rows->Text(1));
    return codes;
  }

  // Counts characters, not bytes: "AÇÃO" is 4 characters in 6 bytes and fits a column of 4.
  void CheckSizes(const TableDef& table, const std::map<std::string, std::string>& fields) {
    for (const auto& [column, value] : fields) {
      const ColumnDef& def = *table.FindColumn(column);
      if (def.Kind == ColumnKind::Text && Utf8Length(value) > static_cast<size_t>(def.Size))
        Refuse(column, value,
               "tem " + std::to_string(Utf8Length(value)) + " caracteres e a coluna só guarda " +
                   std::to_string(def.Size));
    }
  }

  // An absent field is not checked; Entry erases an unknown account before calling this so it is
  // not refused twice.
  void CheckReferences(const TableDef& table, const std::map<std::string, std::string>& fields) {
    for (const Reference& r : kReferences) {
      if (table.Name != r.table) continue;
      auto it = fields.find(r.column);
      if (it != fields.end() && !Codes(r.target).count(it->second)) Refuse(r.column, it->second, r.what);
    }
  }

  // Takes fields by value because new rows get defaults added below.
  void Master(const TableDef& table, std::map<std::string, std::string> fields) {
    const ColumnDef& key = table.Columns[table.Key.front()];
    // An empty code is refused; it still enters seen_, but a second empty code gets no duplicate
    // message.
    const std::string code = fields.count(key.Identifier) ? fields[key.Identifier] : "";
    if (code.empty()) Refuse(key.Identifier, "", "está vazio");
    if (auto [it, first] = seen_.emplace(code, line_); !first && !code.empty())
      Refuse(key.Identifier, code, "repete o código da linha " + std::to_string(it->second));
    for (const auto& [column, value] : fields) {
      const ColumnDef& def = *table.FindColumn(column);
      if (def.Kind == ColumnKind::Integer) {
        int64_t n = 0;
        auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
        // Integer cells must be whole decimal numbers from 0 to INT32_MAX; "-1", "1.0" and "12a"
        // are refused.
        if (ec != std::errc() || p != value.data() + value.size() || n < 0 || n > INT32_MAX)
          Refuse(column, value, "não é um número");
      }
    }
    CheckSizes(table, fields);
    CheckReferences(table, fields);
    // With "Parcial" the refused row is only skipped and the rows around it are still stored.
    if (errors_) return;

    // Integer columns are bound as numbers; their text already passed the check above.
    auto param = [&](const std::string& column, const std::string& value) -> SqlParam {
      if (table.FindColumn(column)->Kind == ColumnKind::Integer) return static_cast<int64_t>(std::stoll(value));
      return value;
    };
    // The row as stored, for the columns the file gives.
    std::string select;
    // Only the file's columns are selected, in the map's order, so index i below follows the same
    // order as fields.
    for (const auto& [column, value] : fields) select += (select.empty() ? "" : ", ") + table.FindColumn(column)->Quoted();
    auto rows = c_.Query("SELECT " + select + " FROM " + table.Quoted() + " WHERE " + key.Quoted() + " = " +
                             db_.Placeholder(1, key.Kind),
                         {code});
    if (rows->Next()) {
      std::vector<ColumnChange> changes;
      std::vector<SqlParam> params;
      std::string set;
      int i = 0;
      for (const auto& [column, value] : fields) {
        std::optional<std::string> before;
        if (!rows->IsNull(i)) {
          // An integer is compared by its decimal text, a text column as stored; a NULL differs
          // from any given value.
          before = table.FindColumn(column)->Kind == ColumnKind::Integer ? std::to_string(rows->Integer(i))
                                                                          : std::string(rows->Text(i));
        }
        ++i;
        // Equal columns go neither into SET nor into the history.
        if (before == value) continue;
        changes.push_back({table.Name, code, "", "", column, before, value});
        params.push_back(param(column, value));
        set += (set.empty() ? "" : ", ") + table.FindColumn(column)->Quoted() + " = " +
               db_.Placeholder(static_cast<int>(params.size()), table.FindColumn(column)->Kind);
      }
      // The result set is released before the next statement on the same connection.
      rows.reset();
      if (changes.empty()) {
        ++existing;
      } else {
        // The code is the last parameter, so its placeholder number is params.size().
        params.push_back(code);
        c_.Execute("UPDATE " + table.Quoted() + " SET " + set + " WHERE " + key.Quoted() + " = " +
                       db_.Placeholder(static_cast<int>(params.size()), key.Kind),
                   params);
        // One history change per differing column, with the file's name cut to 255 characters as
        // the source.
        AppendHistory(c_, db_, author_, {"importar", "", Fit(info_.value("Arquivo", ""), 255)}, changes);
        ++updated;
      }
    } else {
      rows.reset();
      // What the product's own masters hold where the file says nothing.
      if (table.Name == "COR_PLCONTAS") {
        // try_emplace fills a default only where the file gave nothing; a given value is kept.
        fields.try_emplace("Conta_Contabil", code);
        fields.try_emplace("Tipo_de_Conta", "A");
      }
      if (table.Name == "COR_CCUSTO") fields.try_emplace("Tipo_de_Conta", "A");
      if (table.Name == "COR_CONTA") fields.try_emplace("Tipo_da_Conta", "CC");
      std::string columns, placeholders;
      std::vector<SqlParam> params;
      for (const auto& [column, value] : fields) {
        params.push_back(param(column, value));
        columns += (columns.empty() ? "" : ", ") + table.FindColumn(column)->Quoted();
        placeholders += (placeholders.empty() ? "" : ", ") +
                        db_.Placeholder(static_cast<int>(params.size()), table.FindColumn(column)->Kind);
      }
      c_.Execute("INSERT INTO " + table.Quoted() + " (" + columns + ") VALUES (" + placeholders + ")", params);
      ++fresh;
    }
    auto d = DescriptionColumn().find(table.Name);
    // Keeps Codes current with the description just stored, which a later entry copies; without a
    // description in the file it becomes empty.
    Codes(table.Name)[code] = d == DescriptionColumn().end() ? code : fields[d->second];
    // An account stored here (contas in `tudo`) must be found by the entries that follow, so the
    // next entry reads the accounts again.
    if (table.Name == "COR_CONTA") accountsRead_ = false;
  }

  // Loads every account once per need; byNumber_ lets a file name an account by its bank number
  // instead of its code.
  void ReadAccounts() {
    if (accountsRead_) return;
    accounts_.clear();
    byNumber_.clear();
    const TableDef& t = *FindServerTable("COR_CONTA");
    auto rows = c_.Query("SELECT " + t.FindColumn("Codigo_da_Conta")->Quoted() + ", " +
                         t.FindColumn("Codigo_da_Empresa")->Quoted() + ", " +
                         t.FindColumn("Nome_Fantasia_Empresa")->Quoted() + ", " +
                         t.FindColumn("Tipo_da_Conta")->Quoted() + ", " +
                         t.FindColumn("Descricao_da_Conta")->Quoted() + ", " +
                         t.FindColumn("Numero_da_Conta")->Quoted() + " FROM " + t.Quoted());
    auto text = [&](int i) { return rows->IsNull(i) ? std::string() : std::string(rows->Text(i)); };
    std::map<std::string, int> numbers;
    while (rows->Next()) {
      accounts_[text(0)] = Account{text(1), text(2), text(3), text(4)};
      if (!text(5).empty()) {
        byNumber_[text(5)] = text(0);
        ++numbers[text(5)];
      }
    }
    // A number two accounts share names neither.
    for (const auto& [number, count] : numbers)
      if (count > 1) byNumber_.erase(number);
    accountsRead_ = true;
  }

  // Cached per account: the entries with source system "IM", keyed by Lancamento_Gerador, a \x1f
  // separator and Sequencia_Gerador.
  std::map<std::string, Stored>& StoredOf(const std::string& account) {
    auto it = stored_.find(account);
    if (it != stored_.end()) return it->second;
    // Queued entries are written first, as InsertEntry requires before the ledger is read.
    FlushEntries(c_, db_);
    const TableDef& t = *FindServerTable("COR_MOVCONT");
    auto& map = stored_[account];
    auto rows = c_.Query(
        "SELECT " + t.FindColumn("Lancamento_Gerador")->Quoted() + ", " + t.FindColumn("Sequencia_Gerador")->Quoted() +
            ", " + t.FindColumn("Numero_do_Lancamento")->Quoted() + ", " + t.FindColumn("Data")->Quoted() + ", " +
            "CAST(ROUND(" + t.FindColumn("Valor")->Quoted() + " * 100) AS bigint), " +
            t.FindColumn("Descricao_do_Historico")->Quoted() + ", " + t.FindColumn("Numero_do_Documento")->Quoted() +
            ", " + t.FindColumn("Codigo_Plano_Conta")->Quoted() + ", " + t.FindColumn("Codigo_CCusto")->Quoted() +
            " FROM " + t.Quoted() + " WHERE " + t.FindColumn("Codigo_da_Conta")->Quoted() + " = " +
            db_.Placeholder(1, ColumnKind::Text) + " AND " + t.FindColumn("Sistema_Gerador")->Quoted() + " = " +
            db_.Placeholder(2, ColumnKind::Text),
        {account, std::string("IM")});
    auto text = [&](int i) { return rows->IsNull(i) ? std::string() : std::string(rows->Text(i)); };
    while (rows->Next()) {
      // The date is cut to its first 10 characters so a stored date-time compares with the file's
      // YYYY-MM-DD.
      Stored s{text(2), text(3).substr(0, 10), text(5), text(6), text(7), text(8), rows->IsNull(4) ? 0 : rows->Integer(4)};
      map[text(0) + '\x1f' + text(1)] = std::move(s);
    }
    return map;
  }

  // Checks the row, skips one already stored (counting it existing or altered), refuses one dated
  // in a closed period, and otherwise queues it as a new entry.
  void Entry(const TableDef& table, std::map<std::string, std::string> f) {
    auto get = [&](const char* c) {
      auto it = f.find(c);
      return it == f.end() ? std::string() : it->second;
    };
    const std::string day = get("Data");
    // Exactly 10 characters that parse as an ISO date.
    if (day.size() != 10 || !TryISOToDateTime(day)) Refuse("Data", day, day.empty() ? "está vazio" : "não é uma data");
    const auto cents = ParseCents(get("Valor"));
    const std::string way = get("Tipo_Movimento");
    // E must be negative and S positive, never zero: "E" with "-150.00" passes, "E" with "150.00"
    // or "0.00" is refused.
    if (!cents || *cents == 0 || (way != "E" && way != "S") || ((way == "E") != (*cents < 0)))
      Refuse("Valor", get("Valor"), "não é um valor de entrada (negativo, E) ou saída (positivo, S)");
    if (get("Descricao_do_Historico").empty()) Refuse("Descricao_do_Historico", "", "está vazio");

    ReadAccounts();
    std::string account = get("Codigo_da_Conta");
    // Tried as an account code first, then as a bank number; a match rewrites the field, so the
    // stored entry holds the code.
    if (!accounts_.count(account)) {
      auto n = byNumber_.find(account);
      if (n != byNumber_.end()) {
        account = n->second;
        f["Codigo_da_Conta"] = account;
      } else {
        Refuse("Codigo_da_Conta", account,
               account.empty() ? "está vazio"
               : Codes("COR_PLCONTAS").count(account)
                   ? "não é uma conta bancária: é um código do plano de contas (se a coluna é o plano de "
                     "contas, diga com --colunas \"plano=" + Header("Codigo_da_Conta") + "\" e --conta CODIGO)"
                   : "não é uma conta bancária cadastrada (nem o código nem o número da conta)");
        account.clear();
        f.erase("Codigo_da_Conta");  // said once, not again for its size
      }
    }
    CheckSizes(table, f);
    CheckReferences(table, f);
    // The source key of the entry in the file; the same key under another account is another
    // entry.
    const std::string key = get("Lancamento_Gerador") + '\x1f' + get("Sequencia_Gerador");
    // Only rows that name source system "IM" and a source entry can be matched on a later import.
    if (get("Lancamento_Gerador").empty() || get("Sistema_Gerador") != "IM")
      Refuse("Lancamento_Gerador", get("Lancamento_Gerador"), "falta a chave de origem do lançamento");
    if (errors_) return;
    // Checked only after the row passed, so a duplicate of a refused row is not reported.
    if (auto [it, first] = seen_.emplace(account + '\x1f' + key, line_); !first) {
      Refuse("Lancamento_Gerador", get("Lancamento_Gerador"), "repete o lançamento da linha " + std::to_string(it->second));
      return;
    }

    // An entry stored before is found before the close is looked at: a file
    // imported again after its month closed adds nothing and refuses nothing.
    auto& stored = StoredOf(account);
    auto storedEntry = stored.find(key);
    if (storedEntry == stored.end()) {
      auto close = closes_.find(account);
      // The active close of each account is looked up once per import.
      if (close == closes_.end()) close = closes_.emplace(account, ActiveCloseOf(c_, db_, account)).first;
      // Dates compare as ISO text, so an entry dated on the close's last day is inside the closed
      // period.
      if (close->second && day <= close->second->End) {
        Refuse("Data", DayForPeople(day), "está no período fechado até " + DayForPeople(close->second->End));
        return;
      }
    }
    if (auto s = storedEntry; s != stored.end()) {
      const Stored& was = s->second;
      // Equal on date, amount, description, document, chart code and cost centre means existing;
      // any other difference lists the row as altered with the stored number.
      if (was.Date == day && was.Cents == *cents && was.Text == get("Descricao_do_Historico") &&
          was.Document == get("Numero_do_Documento") && was.Chart == get("Codigo_Plano_Conta") &&
          was.Centre == get("Codigo_CCusto")) {
        ++existing;
      } else {
        ordered a;
        if (!kind_.empty()) a["Tipo"] = kind_;
        a["Linha"] = line_;
        a["Lancamento"] = was.Number;
        a["Motivo"] = "Alterado no arquivo";
        altered.push_back(std::move(a));
      }
      return;
    }

    // What the product's entries hold beside the file's columns.
    const Account& acc = accounts_.at(account);
    // "E" is money in, giving operation "01"; "S" gives "02".
    const bool in = way == "E";
    auto setIfEmpty = [&](const char* c, const std::string& v) {
      if (get(c).empty() && !v.empty()) f[c] = v;
    };
    // Account values fill only what the row left empty.
    setIfEmpty("Codigo_da_Empresa", acc.Company);
    setIfEmpty("Nome_Fantasia_Empresa", acc.Name);
    setIfEmpty("Tipo_da_Conta", acc.Type);
    setIfEmpty("Descricao_da_Conta", acc.Description);
    f["Tipo_de_Operacao"] = in ? "01" : "02";
    f["Descricao_Operacao"] = in ? "CREDITO EM CONTA" : "DEBITO EM CONTA";
    for (const char* c : {"Codigo_Plano_Conta", "Codigo_CCusto", "Tipo_do_Lancamento"}) {
      const char* target = std::string(c) == "Codigo_Plano_Conta" ? "COR_PLCONTAS"
                           : std::string(c) == "Codigo_CCusto"    ? "COR_CCUSTO"
                                                                  : "CAD_TPLANC";
      // A master's description is copied into the entry, cut to 60 characters.
      if (!get(c).empty()) f[DescriptionColumn().at(target)] = Fit(Codes(target)[get(c)], 60);
    }
    // An absent description becomes an empty string, which InsertEntry binds as NULL.
    f["Descricao_do_Lancamento"] = Fit(f["Descricao_do_Lancamento"], 40);
    f["Codigo_Usuario"] = Fit(author_.Operator, 10);
    // Every entry of one import was included at the same moment.
    if (includedDay_.empty()) {
      const TDateTime now = Now();
      includedDay_ = DateToISO(DateOf(now));
      includedTime_ = FormatDateTime("hh:nn:ss", now);
    }
    f["Data_Inclusao"] = includedDay_;
    f["Hora_Inclusao"] = includedTime_;
    const std::string number = InsertEntry(c_, db_, table, f, *cents);
    // Recorded as stored, so a later duplicate of this key in the same request is found here too.
    stored[key] = Stored{number, day, get("Descricao_do_Historico"), get("Numero_do_Documento"),
                         get("Codigo_Plano_Conta"), get("Codigo_CCusto"), *cents};
    entries.emplace_back(number, account);
    ++fresh;
  }

 public:
  // Queues one ledger entry with the next number; they are stored by
  // FlushEntries, kEntriesAtOnce in one statement (one round trip to the
  // database instead of a hundred), which is the same text every time, so
  // the database keeps it prepared. REQUIRES: FlushEntries before the ledger
  // is read or the transaction ends.
  std::string InsertEntry(SqlConnection& c, const SqlDatabase& db, const TableDef& table,
                          const std::map<std::string, std::string>& f, int64_t cents) {
    // On the first entry the ledger is locked and its highest number read, so numbers stay
    // consecutive and no other writer can take one meanwhile.
    if (!ledger_) {
      ledger_ = &table;
      if (std::string lock = db.LockTableSql(table.Quoted()); !lock.empty()) c.Execute(lock);
      const ColumnDef& numbered = table.Columns[table.AssignedColumn];
      auto rows = c.Query("SELECT " + db.MaxDigitsExpression(numbered.Quoted()) + " FROM " + table.Quoted());
      // An empty ledger or a NULL maximum starts numbering at 1.
      next_ = rows->Next() && !rows->IsNull(0) ? rows->Integer(0) + 1 : 1;
    }
    std::vector<SqlParam>& params = pending_;
    const std::string number = std::to_string(next_++);
    // Parameters follow the table's column order, as FlushEntries lists the columns.
    for (size_t i = 0; i < table.Columns.size(); ++i) {
      const ColumnDef& col = table.Columns[i];
      // The entry's number is bound as text.
      if (static_cast<int>(i) == table.AssignedColumn) { params.push_back(number); continue; }
      // Valor comes from cents, not from the row's text: -15000 becomes -150.0.
      if (col.Identifier == "Valor") { params.push_back(static_cast<double>(cents) / 100.0); continue; }
      auto it = f.find(col.Identifier);
      // A missing or empty field is bound as NULL.
      if (it == f.end() || it->second.empty()) { params.emplace_back(std::monostate{}); continue; }
      if (col.Kind == ColumnKind::Real) params.push_back(std::stod(it->second));
      else if (col.Kind == ColumnKind::Integer) params.push_back(static_cast<int64_t>(std::stoll(it->second)));
      else params.push_back(it->second);
    }
    // Every 100th entry sends the batch at once.
    if (++pendingRows_ == kEntriesAtOnce) FlushEntries(c, db);
    return number;
  }

  // Sends the queued rows in one INSERT and clears the queue; with nothing queued it does nothing.
  void FlushEntries(SqlConnection& c, const SqlDatabase& db) {
    if (pendingRows_ == 0) return;
    const TableDef& table = *ledger_;
    // A full batch always has the same text, built once and kept in insertSql_; a shorter last
    // batch is rebuilt in lastSql_ each time.
    std::string& sql = pendingRows_ == kEntriesAtOnce ? insertSql_ : lastSql_;
    if (sql.empty() || pendingRows_ != kEntriesAtOnce) {
      std::string columns;
      for (size_t i = 0; i < table.Columns.size(); ++i) columns += (i ? ", " : "") + table.Columns[i].Quoted();
      sql = "INSERT INTO " + table.Quoted() + " (" + columns + ") VALUES ";
      int n = 0;
      for (size_t r = 0; r < pendingRows_; ++r) {
        sql += r ? ", (" : "(";
        for (size_t i = 0; i < table.Columns.size(); ++i)
          sql += (i ? ", " : "") + db.Placeholder(++n, table.Columns[i].Kind);
        sql += ")";
      }
    }
    c.Execute(sql, pending_);
    pending_.clear();
    pendingRows_ = 0;
  }

 private:
  SqlConnection& c_;
  const SqlDatabase& db_;
  const Author& author_;
  const json& info_;
  // The current kind's heading map, from "Cabecalhos".
  json headers_;
  std::string kind_;
  int line_ = 0;
  int errors_ = 0;
  // Key of a row already seen in this kind → the line that first gave it.
  std::map<std::string, int> seen_;
  // Table name → its codes and descriptions, filled by Codes.
  std::map<std::string, std::map<std::string, std::string>> codes_;
  std::map<std::string, Account> accounts_;
  // Bank number → account code, for numbers only one account has.
  std::map<std::string, std::string> byNumber_;
  bool accountsRead_ = false;
  // Account code → its previously imported entries by source key, filled by StoredOf.
  std::map<std::string, std::map<std::string, Stored>> stored_;
  // Account code → its active close, or none, looked up once.
  std::map<std::string, std::optional<ActiveClose>> closes_;
  // Some 60 columns each: within what both databases bind in one statement.
  static constexpr size_t kEntriesAtOnce = 100;
  // Set by the first InsertEntry; FlushEntries reads the column list from it.
  const TableDef* ledger_ = nullptr;
  std::vector<SqlParam> pending_;
  size_t pendingRows_ = 0;
  std::string insertSql_, lastSql_;
  std::string includedDay_, includedTime_;
  // The next entry number; valid only once ledger_ is set.
  int64_t next_ = 1;
};

// The import layouts: how the columns of a company's files map to the
// fields of a kind, saved once and used from any workstation.
constexpr const char* kLayouts = "COR_IMPORTACAO_LAYOUT";
// The same limits as the Nome and Colunas columns below.
constexpr size_t kLayoutNameSize = 60;
constexpr size_t kLayoutColumnsSize = 2000;
// InsertOwnRowSql binds in this order, and LayoutsJson reads columns by this index.
const std::vector<OwnColumn> kLayoutColumns = {
    {"Nome", ColumnKind::Text, 60},     {"Tipo", ColumnKind::Text, 20},     {"Colunas", ColumnKind::Text, 2000},
    {"DC", ColumnKind::Text, 10},       {"Operador", ColumnKind::Text, 100}, {"Momento", ColumnKind::Text, 40},
};

// A layout's name is shown in lists and typed on the command line: one line
// of at most 60 characters, not blank.
void CheckLayoutName(const std::string& name) {
  if (!IsValidUtf8(name)) throw RequestError("SalvaLayoutImportacao: o nome do layout não é UTF-8");
  // A name of spaces and tabs only counts as empty.
  if (name.find_first_not_of(" \t") == std::string::npos)
    throw RequestError("SalvaLayoutImportacao: o nome do layout está vazio");
  if (Utf8Length(name) > kLayoutNameSize)
    throw RequestError("SalvaLayoutImportacao: o nome do layout tem " + std::to_string(Utf8Length(name)) +
                       " caracteres; o máximo é " + std::to_string(kLayoutNameSize));
  for (unsigned char ch : name)
    if (ch < 0x20 || ch == 0x7f)
      throw RequestError("SalvaLayoutImportacao: o nome do layout tem um caractere de controle");
  // A name that Trim would change, such as " Caixa", is refused rather than stored trimmed.
  if (name != Trim(name))
    throw RequestError("SalvaLayoutImportacao: o nome do layout começa ou termina com espaço");
}

// The highest ID, or 0 for an empty table; read right after an insert inside a locked transaction,
// it is that row's ID.
int64_t LastId(SqlConnection& c, const char* table) {
  auto rows = c.Query("SELECT MAX(" + Q("ID") + ") FROM " + Q(table));
  return rows->Next() && !rows->IsNull(0) ? rows->Integer(0) : 0;
}

int64_t LastBatch(SqlConnection& c) { return LastId(c, kBatches); }

// Saves a layout under its name, replacing one of the same name, and returns
// {"Nome","Tipo","Substituido"} as JSON.
std::string SaveLayout(SqlConnection& connection, const SqlDatabase& database, const Author& author,
                       const std::string& name, const std::string& kind, const std::string& columns,
                       const std::string& dc) {
  CheckLayoutName(name);
  bool known = false;
  for (const Kind& k : kKinds) known = known || kind == k.name;
  if (!known) throw RequestError("SalvaLayoutImportacao: tipo desconhecido \"" + kind + "\"");
  if (!IsValidUtf8(columns)) throw RequestError("SalvaLayoutImportacao: as colunas não são UTF-8");
  // Both the byte size and the character count must stay within 2000.
  if (columns.size() > kLayoutColumnsSize || Utf8Length(columns) > kLayoutColumnsSize)
    throw RequestError("SalvaLayoutImportacao: as colunas passam de " + std::to_string(kLayoutColumnsSize) +
                       " caracteres");
  for (unsigned char ch : columns)
    if (ch < 0x20 || ch == 0x7f) throw RequestError("SalvaLayoutImportacao: as colunas têm um caractere de controle");
  if (dc != "" && dc != "banco" && dc != "contabil")
    throw RequestError("SalvaLayoutImportacao: D/C deve ser banco, contabil ou vazio");
  // D/C says where debit and credit come from, so it is allowed only for ledger entries.
  if (dc != "" && kind != "lancamentos")
    throw RequestError("SalvaLayoutImportacao: D/C só vale para lançamentos");
  if (columns.empty() && dc.empty()) throw RequestError("SalvaLayoutImportacao: o layout não diz nada");

  Transaction transaction(connection, true);
  // The lock keeps two saves of one new name from both inserting; the unique index on Nome refuses
  // it besides.
  if (std::string lock = database.LockTableSql(Q(kLayouts)); !lock.empty()) connection.Execute(lock);
  std::optional<std::string> before;
  int64_t id = 0;
  {
    auto rows = connection.Query("SELECT " + Q("ID") + ", " + Q("Tipo") + ", " + Q("Colunas") + ", " + Q("DC") +
                                     " FROM " + Q(kLayouts) + " WHERE " + Q("Nome") + " = " +
                                     database.Placeholder(1, ColumnKind::Text),
                                 {name});
    if (rows->Next()) {
      id = rows->Integer(0);
      auto text = [&](int i) { return rows->IsNull(i) ? std::string() : std::string(rows->Text(i)); };
      // A summary of the replaced layout, cut to 1000 characters, becomes the history's old value.
      before = Fit(name + " (" + text(1) + "): " + text(2) + (text(3).empty() ? "" : "; D/C " + text(3)), 1000);
    }
  }
  const std::string moment = ServerMoment();
  const std::string who = Fit(author.Operator, 100);
  if (before) {
    // The name stays; every other column, author and moment included, is overwritten.
    connection.Execute("UPDATE " + Q(kLayouts) + " SET " + Q("Tipo") + " = " + database.Placeholder(1, ColumnKind::Text) +
                           ", " + Q("Colunas") + " = " + database.Placeholder(2, ColumnKind::Text) + ", " + Q("DC") +
                           " = " + database.Placeholder(3, ColumnKind::Text) + ", " + Q("Operador") + " = " +
                           database.Placeholder(4, ColumnKind::Text) + ", " + Q("Momento") + " = " +
                           database.Placeholder(5, ColumnKind::Text) + " WHERE " + Q("ID") + " = " +
                           database.Placeholder(6, ColumnKind::Integer),
                       {kind, columns, dc, who, moment, id});
  } else {
    connection.Execute(InsertOwnRowSql(database, kLayouts, kLayoutColumns, kLayoutColumns.size()),
                       {name, kind, columns, dc, who, moment});
    // A new layout's ID is only known after the insert.
    id = LastId(connection, kLayouts);
  }
  AppendHistory(connection, database, author, {before ? "substituir layout" : "salvar layout", "", ""},
                {{kLayouts, std::to_string(id), "", "", "Layout", before,
                  Fit(name + " (" + kind + "): " + columns + (dc.empty() ? "" : "; D/C " + dc), 1000)}});
  transaction.Commit();
  ordered answer;
  answer["Nome"] = name;
  answer["Tipo"] = kind;
  answer["Substituido"] = before.has_value();
  return answer.dump();
}

// All layouts ordered by kind then name, every column as text and NULL as "".
std::string LayoutsJson(SqlConnection& connection) {
  auto rows = connection.Query("SELECT " + Q("Nome") + ", " + Q("Tipo") + ", " + Q("Colunas") + ", " + Q("DC") + ", " +
                               Q("Operador") + ", " + Q("Momento") + " FROM " + Q(kLayouts) + " ORDER BY " +
                               Q("Tipo") + ", " + Q("Nome"));
  ordered list = ordered::array();
  while (rows->Next()) {
    ordered item;
    for (int i = 0; i < static_cast<int>(kLayoutColumns.size()); ++i)
      item[kLayoutColumns[static_cast<size_t>(i)].Name] = rows->IsNull(i) ? std::string() : std::string(rows->Text(i));
    list.push_back(std::move(item));
  }
  return list.dump();
}

}  // namespace

// Every statement only creates what is missing, so it can run at each start.
void CreateImportTables(SqlConnection& connection, const SqlDatabase& database) {
  CreateOwnTable(connection, database, kBatches, kBatchColumns);
  CreateOwnTable(connection, database, kItems, kItemColumns);
  CreateOwnTable(connection, database, kLayouts, kLayoutColumns);
  connection.Execute("CREATE UNIQUE INDEX IF NOT EXISTS " + Q("COR_IMPORTACAO_LAYOUT_NOME") + " ON " + Q(kLayouts) +
                     " (" + Q("Nome") + ")");
  connection.Execute("CREATE INDEX IF NOT EXISTS " + Q("COR_IMPORTACAO_ITEM_IMPORTACAO") + " ON " + Q(kItems) +
                     " (" + Q("Importacao") + ")");
  // An import looks up the entries it stored before by account and source.
  const TableDef& ledger = *FindServerTable("COR_MOVCONT");
  // Serves StoredOf's lookup of an account's entries by source system.
  connection.Execute("CREATE INDEX IF NOT EXISTS " + Q("COR_MOVCONT_CONTA_ORIGEM") + " ON " + ledger.Quoted() + " (" +
                     ledger.FindColumn("Codigo_da_Conta")->Quoted() + ", " +
                     ledger.FindColumn("Sistema_Gerador")->Quoted() + ")");
}

// Returns nothing for a method that is not one of these, so the caller can try another set;
// parameters are read by position.
std::optional<CallResult> CallImportMethod(SqlDatabase& database, ConnectionPool& pool, const std::string& method,
                                           const json& parameters, const Author& author) {
  auto text = [&](size_t i) { return parameters[i].get<std::string>(); };
  if (method == "Importar") {
    auto connection = pool.Acquire();
    std::string answer = ImportRows(*connection, database, author, text(0), text(1), text(2));
    return CallResult{std::move(answer), "importar " + text(0)};
  }
  if (method == "DesfazerImportacao") {
    auto connection = pool.Acquire();
    const int64_t number = parameters[0].get<int64_t>();
    return CallResult{UndoImport(*connection, database, author, number), "importação desfeita: " + std::to_string(number)};
  }
  if (method == "GetImportacoes") {
    auto connection = pool.Acquire();
    // The read-only methods read inside a transaction of their own.
    Transaction transaction(*connection, false);
    std::string list = ImportsJson(*connection, database);
    transaction.Commit();
    return CallResult{std::move(list), "importações"};
  }
  if (method == "SalvaLayoutImportacao") {
    auto connection = pool.Acquire();
    return CallResult{SaveLayout(*connection, database, author, text(0), text(1), text(2), text(3)),
                      "layout de importação " + text(0)};
  }
  if (method == "GetLayoutsImportacao") {
    auto connection = pool.Acquire();
    Transaction transaction(*connection, false);
    std::string list = LayoutsJson(*connection);
    transaction.Commit();
    return CallResult{std::move(list), "layouts de importação"};
  }
  if (method == "SaldoInicial") {
    auto connection = pool.Acquire();
    return CallResult{BookOpeningBalance(*connection, database, author, text(0), text(1), text(2)),
                      "saldo inicial de " + text(0)};
  }
  return std::nullopt;
}

std::string ImportRows(SqlConnection& connection, const SqlDatabase& database, const Author& author,
                       const std::string& kind, const std::string& rowsText, const std::string& infoText) {
  // Both parameters are JSON text inside the call's string parameters.
  const json rows = ParseJson(rowsText, "Importar: as linhas");
  const json info = ParseJson(infoText, "Importar: os dados da importação");
  if (!info.is_object()) throw RequestError("Importar: os dados da importação devem ser um objeto");
  // Simular checks and counts everything, then rolls back.
  const bool simulate = info.value("Simular", false);
  // Parcial stores the good rows even when some were refused.
  const bool partial = info.value("Parcial", false);

  Transaction transaction(connection, true);
  // Imports wait for each other, so that two never store the same rows or
  // count the same batch; and a close waits for the import (and the other
  // way round), so that none slips in between the check of a date and its
  // write (see RefuseClosedPeriod, which with no day only takes that lock).
  if (std::string lock = database.LockTableSql(Q(kBatches)); !lock.empty()) connection.Execute(lock);
  RefuseClosedPeriod(connection, database, "", "");
  Importer importer(connection, database, author, info);
  ordered byKind = ordered::array();  // what each kind of `tudo` gave
  // In `tudo` every key must be a known kind, or the request fails before any row is read.
  if (kind == "tudo") {
    if (!rows.is_object()) throw RequestError("Importar: em tudo, as linhas vão num objeto por tipo");
    for (auto& [name, list] : rows.items()) {
      bool known = false;
      for (const Kind& k : kKinds) known = known || name == k.name;
      if (!known) throw RequestError("Importar: tipo desconhecido \"" + name + "\"");
    }
    for (const Kind& k : kKinds) {
      if (!rows.contains(k.name)) continue;
      // Counts before the Run; the differences afterwards are that kind's share.
      const int64_t fresh = importer.fresh, existing = importer.existing, updated = importer.updated;
      const size_t refused = importer.refused.size();
      importer.Run(k.name, rows[k.name], true);
      byKind.push_back({{"Tipo", k.name}, {"Novos", importer.fresh - fresh},
                        {"Existentes", importer.existing - existing}, {"Atualizados", importer.updated - updated},
                        {"Recusados", importer.refused.size() - refused}});
    }
  } else {
    importer.Run(kind, rows, false);
  }

  const int64_t refusedCount = static_cast<int64_t>(importer.refused.size());
  // 10 new and 2 refused: stored only with Parcial, with Recusados 2. A file whose rows all exist
  // stores nothing and answers Importacao null.
  const bool store = !simulate && (refusedCount == 0 || partial) && importer.fresh + importer.updated > 0;
  ordered answer;
  answer["Importacao"] = nullptr;
  if (store) {
    const std::string file = Fit(info.value("Arquivo", ""), 255);
    // 11 columns: the batch row without Desfeita and DesfeitaPor, which only UndoImport sets.
    connection.Execute(InsertOwnRowSql(database, kBatches, kBatchColumns, 11),
                       {ServerMoment(), Fit(author.Operator, 100), Fit(author.Workstation, 100), kind, file,
                        Fit(info.value("SHA256", ""), 64), importer.fresh, importer.existing, importer.updated,
                        static_cast<int64_t>(importer.altered.size()), refusedCount});
    // The ID of the row just inserted; the batch lock keeps another from coming between.
    const int64_t number = LastBatch(connection);
    // Many rows a statement, as the entries themselves.
    constexpr size_t kItemsAtOnce = 500;
    std::vector<SqlParam> params;
    std::string fullSql;
    // Item rows go 500 at a time with 3 parameters each; the full statement's text is built once
    // and reused.
    auto flush = [&](size_t rows) {
      if (rows == 0) return;
      std::string sql = rows == kItemsAtOnce ? fullSql : "";
      if (sql.empty()) {
        sql = "INSERT INTO " + Q(kItems) + " (" + Q("Importacao") + ", " + Q("Lancamento") + ", " + Q("Conta") +
              ") VALUES ";
        int n = 0;
        for (size_t r = 0; r < rows; ++r) {
          sql += r ? ", (" : "(";
          sql += database.Placeholder(n + 1, ColumnKind::Integer) + ", " + database.Placeholder(n + 2, ColumnKind::Text) +
                 ", " + database.Placeholder(n + 3, ColumnKind::Text) + ")";
          n += 3;
        }
        if (rows == kItemsAtOnce) fullSql = sql;
      }
      connection.Execute(sql, params);
      params.clear();
    };
    size_t rows = 0;
    for (const auto& [entry, account] : importer.entries) {
      params.insert(params.end(), {number, entry, account});
      if (++rows == kItemsAtOnce) {
        flush(rows);
        rows = 0;
      }
    }
    flush(rows);
    AppendHistory(connection, database, author, {"importar", "", file},
                  {{kBatches, std::to_string(number), "", "", "Importacao", std::nullopt,
                    kind + ": " + std::to_string(importer.fresh) + " novos, " + std::to_string(importer.existing) +
                        " já existiam, " + std::to_string(importer.updated) + " alterados, " +
                        std::to_string(refusedCount) + " recusados"}});
    answer["Importacao"] = number;
  }
  answer["Tipo"] = kind;
  answer["Novos"] = importer.fresh;
  answer["Existentes"] = importer.existing;
  answer["Atualizados"] = importer.updated;
  // The answer lists the altered rows, while the batch row stores only their count.
  answer["AlteradosNoArquivo"] = importer.altered;
  answer["Recusados"] = importer.refused;
  if (kind == "tudo") answer["PorTipo"] = byKind;
  // A commit here also makes the queued entries that Run flushed permanent.
  if (store) transaction.Commit();
  // Otherwise the transaction rolls back: a simulation, or a refusal
  // without --parcial, stores nothing.
  return answer.dump();
}

// Removes an import's entries and marks the batch undone, all or nothing.
std::string UndoImport(SqlConnection& connection, const SqlDatabase& database, const Author& author, int64_t number) {
  const TableDef& ledger = *FindServerTable("COR_MOVCONT");
  Transaction transaction(connection, true);
  if (std::string lock = database.LockTableSql(Q(kBatches)); !lock.empty()) connection.Execute(lock);
  if (std::string lock = database.LockTableSql(ledger.Quoted()); !lock.empty()) connection.Execute(lock);
  // Called without account or day, it only takes the lock that closes also wait on.
  RefuseClosedPeriod(connection, database, "", "");
  {
    auto rows = connection.Query("SELECT " + Q("Desfeita") + ", " + Q("DesfeitaPor") + " FROM " + Q(kBatches) +
                                     " WHERE " + Q("ID") + " = " + database.Placeholder(1, ColumnKind::Integer),
                                 {number});
    if (!rows->Next()) throw RequestError("Não há importação " + std::to_string(number), 404);
    // An undone batch answers 409 with when and by whom.
    if (!rows->IsNull(0))
      throw RequestError("A importação " + std::to_string(number) + " já foi desfeita em " +
                             MomentForPeople(std::string(rows->Text(0))) + " por " + std::string(rows->Text(1)),
                         409);
  }
  const ColumnDef& num = *ledger.FindColumn("Numero_do_Lancamento");
  const ColumnDef& acc = *ledger.FindColumn("Codigo_da_Conta");
  // An entry already deleted from the ledger finds no match in the join and is neither listed nor
  // counted.
  auto rows = connection.Query(
      "SELECT m." + num.Quoted() + ", m." + acc.Quoted() + ", m." + ledger.FindColumn("Data")->Quoted() + ", m." +
          ledger.FindColumn("Codigo_Transacao_Banco")->Quoted() + " FROM " + Q(kItems) + " i JOIN " + ledger.Quoted() +
          " m ON m." + num.Quoted() + " = i." + Q("Lancamento") + " AND m." + acc.Quoted() + " = i." + Q("Conta") +
          " WHERE i." + Q("Importacao") + " = " + database.Placeholder(1, ColumnKind::Integer) + " ORDER BY i." + Q("ID"),
      {number});
  std::vector<std::string> blocking;
  std::map<std::string, std::optional<ActiveClose>> closes;
  struct Row { std::string number, account, day, id; };
  std::vector<Row> all;
  while (rows->Next()) {
    all.push_back({std::string(rows->Text(0)), std::string(rows->Text(1)),
                   rows->IsNull(2) ? "" : std::string(rows->Text(2)).substr(0, 10),
                   rows->IsNull(3) ? "" : std::string(rows->Text(3))});
  }
  // Released before ActiveCloseOf and the deletes run on the same connection.
  rows.reset();
  for (const Row& r : all) {
    auto close = closes.find(r.account);
    if (close == closes.end()) close = closes.emplace(r.account, ActiveCloseOf(connection, database, r.account)).first;
    // A reconciled entry is reported as such; only an unreconciled one is checked against the
    // close.
    if (!r.id.empty())
      blocking.push_back("lançamento " + r.number + " (conta " + r.account + ") está conciliado com a linha " + r.id);
    else if (close->second && r.day <= close->second->End)
      blocking.push_back("lançamento " + r.number + " (conta " + r.account + ", " + DayForPeople(r.day) +
                         ") está no período fechado até " + DayForPeople(close->second->End));
  }
  // Every blocking entry is named in one message, and nothing is deleted.
  if (!blocking.empty()) {
    std::string message = "A importação " + std::to_string(number) + " não foi desfeita, nada foi removido: ";
    for (size_t i = 0; i < blocking.size(); ++i) message += (i ? "; " : "") + blocking[i];
    throw RequestError(message, 409);
  }
  const std::string del = "DELETE FROM " + ledger.Quoted() + " WHERE " + num.Quoted() + " = " +
                          database.Placeholder(1, num.Kind) + " AND " + acc.Quoted() + " = " +
                          database.Placeholder(2, acc.Kind);
  for (const Row& r : all) connection.Execute(del, {r.number, r.account});
  const std::string moment = ServerMoment();
  connection.Execute("UPDATE " + Q(kBatches) + " SET " + Q("Desfeita") + " = " +
                         database.Placeholder(1, ColumnKind::Text) + ", " + Q("DesfeitaPor") + " = " +
                         database.Placeholder(2, ColumnKind::Text) + " WHERE " + Q("ID") + " = " +
                         database.Placeholder(3, ColumnKind::Integer),
                     {moment, Fit(author.Operator, 100), number});
  AppendHistory(connection, database, author, {"desfazer importacao", "", ""},
                {{kBatches, std::to_string(number), "", "", "Importacao", std::nullopt,
                  std::to_string(all.size()) + " lançamentos removidos"}});
  transaction.Commit();
  ordered answer;
  answer["Importacao"] = number;
  // Removidos counts the entries found and deleted.
  answer["Removidos"] = all.size();
  return answer.dump();
}

// Every batch by ID; DesfeitaPor is left out of the list.
std::string ImportsJson(SqlConnection& connection, const SqlDatabase&) {
  std::string select = Q("ID");
  for (const OwnColumn& c : kBatchColumns) select += ", " + Q(c.Name);
  auto rows = connection.Query("SELECT " + select + " FROM " + Q(kBatches) + " ORDER BY " + Q("ID"));
  ordered list = ordered::array();
  while (rows->Next()) {
    ordered item;
    item["Importacao"] = rows->Integer(0);
    for (size_t i = 0; i < kBatchColumns.size(); ++i) {
      // Column 0 is ID, so each batch column sits one further on.
      const int col = static_cast<int>(i) + 1;
      const std::string name = kBatchColumns[i].Name;
      if (name == "DesfeitaPor") continue;
      if (rows->IsNull(col)) item[name] = nullptr;
      else if (kBatchColumns[i].Kind == ColumnKind::Integer) item[name] = rows->Integer(col);
      else item[name] = std::string(rows->Text(col));
    }
    list.push_back(std::move(item));
  }
  return list.dump();
}

// Books an account's opening balance as one ledger entry; an account takes it only once,
// recognised by its bank transaction code.
std::string BookOpeningBalance(SqlConnection& connection, const SqlDatabase& database, const Author& author,
                               const std::string& account, const std::string& day, const std::string& amount) {
  if (day.size() != 10 || !TryISOToDateTime(day))
    throw RequestError("SaldoInicial: data inválida \"" + day + "\" (use AAAA-MM-DD)");
  const auto cents = ParseCents(amount);
  // The amount may be negative or zero here, unlike an imported entry.
  if (!cents) throw RequestError("SaldoInicial: valor inválido \"" + amount + "\"");
  const TableDef& ledger = *FindServerTable("COR_MOVCONT");
  Transaction transaction(connection, true);
  if (std::string lock = database.LockTableSql(ledger.Quoted()); !lock.empty()) connection.Execute(lock);
  // Refused when the day lies in the account's closed period.
  RefuseClosedPeriod(connection, database, account, day);
  {
    auto rows = connection.Query("SELECT " + ledger.FindColumn("Numero_do_Lancamento")->Quoted() + ", " +
                                     ledger.FindColumn("Data")->Quoted() + " FROM " + ledger.Quoted() + " WHERE " +
                                     ledger.FindColumn("Codigo_da_Conta")->Quoted() + " = " +
                                     database.Placeholder(1, ColumnKind::Text) + " AND " +
                                     ledger.FindColumn("Codigo_Transacao_Banco")->Quoted() + " = " +
                                     database.Placeholder(2, ColumnKind::Text),
                                 {account, std::string("SALDO-IMPLANTACAO")});
    if (rows->Next())
      throw RequestError("A conta " + account + " já tem saldo de implantação: lançamento " +
                             std::string(rows->Text(0)) + " de " + DayForPeople(std::string(rows->Text(1))),
                         409);
  }
  json info = json::object();
  // Used only for InsertEntry's numbering and lock; the empty info stays alive for its lifetime.
  Importer importer(connection, database, author, info);
  // The balance is booked as the entry the company's books start from: money
  // in the bank is an entry "E" (stored negative), an overdraft "S"; its bank
  // id of its own keeps it from ever being outstanding.
  const bool in = *cents >= 0;
  std::map<std::string, std::string> f = {
      {"Codigo_da_Conta", account}, {"Data", day}, {"Tipo_Movimento", in ? "E" : "S"},
      {"Descricao_do_Historico", "SALDO DE IMPLANTAÇÃO"}, {"Sistema_Gerador", "IM"},
      {"Lancamento_Gerador", "SALDO"}, {"Sequencia_Gerador", "1"},
      {"Codigo_Transacao_Banco", "SALDO-IMPLANTACAO"},
      {"Tipo_de_Operacao", in ? "01" : "02"}, {"Descricao_Operacao", in ? "CREDITO EM CONTA" : "DEBITO EM CONTA"},
      {"Codigo_Usuario", Fit(author.Operator, 10)}, {"Data_Inclusao", DateToISO(DateOf(Now()))},
      {"Hora_Inclusao", FormatDateTime("hh:nn:ss", Now())}};
  {
    const TableDef& accounts = *FindServerTable("COR_CONTA");
    auto rows = connection.Query("SELECT " + accounts.FindColumn("Codigo_da_Empresa")->Quoted() + ", " +
                                     accounts.FindColumn("Nome_Fantasia_Empresa")->Quoted() + ", " +
                                     accounts.FindColumn("Tipo_da_Conta")->Quoted() + ", " +
                                     accounts.FindColumn("Descricao_da_Conta")->Quoted() + " FROM " +
                                     accounts.Quoted() + " WHERE " + accounts.FindColumn("Codigo_da_Conta")->Quoted() +
                                     " = " + database.Placeholder(1, ColumnKind::Text),
                                 {account});
    // An unknown account answers 409.
    if (!rows->Next()) throw RequestError("A conta " + account + " não está cadastrada", 409);
    const char* names[] = {"Codigo_da_Empresa", "Nome_Fantasia_Empresa", "Tipo_da_Conta", "Descricao_da_Conta"};
    for (int i = 0; i < 4; ++i)
      if (!rows->IsNull(i)) f[names[i]] = std::string(rows->Text(i));
  }
  const std::string number = importer.InsertEntry(connection, database, ledger, f, -*cents);
  // Flushed at once, since the transaction ends right after.
  importer.FlushEntries(connection, database);
  std::vector<ColumnChange> changes = {
      {"COR_MOVCONT", number, account, day, "Valor", std::nullopt, CentsText(-*cents)}};
  AppendHistory(connection, database, author, {"saldo inicial", "", ""}, changes);
  transaction.Commit();
  ordered answer;
  answer["Lancamento"] = number;
  return answer.dump();
}

}  // namespace conciliacao::server
