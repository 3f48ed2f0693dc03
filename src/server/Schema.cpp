/*
 * Builds the server's table definitions from the model classes and writes the SQL that creates
 * them. For each fixed layout, BuildTables turns the class's properties into columns and resolves
 * the layout's key, assigned column and sort order to column indexes. A column's name comes from
 * its column attribute or the property name, its kind from the property kind, and its text size
 * from TextSizes. ServerTables keeps the result in a function-local static, which FindServerTable
 * and TableDef::FindColumn search. CreateSchema walks the same definitions to create tables and
 * indexes in one write transaction, and the history, close and import code add their own tables
 * through CreateOwnTable and InsertOwnRowSql.
 */
#include "Schema.h"

#include <map>
#include <stdexcept>

#include "History.h"
#include "Import.h"
#include "MonthClose.h"
#include "support/Text.h"

namespace conciliacao::server {
namespace {

// Text column sizes by table and identifier. The client builds its fields
// with these sizes and cuts longer text to them, so they follow what the
// client puts in: a statement's bank id has 3 characters, its account number
// 20, its transaction id 20 and its memo 40. Columns not listed get
// kDefaultTextSize.
constexpr int kDefaultTextSize = 40;

// Built on first call and never changed. BuildTables looks each layout up with at(), which throws
// std::out_of_range, so every layout's table needs an entry here; a text column its map leaves out
// gets 40.
const std::map<std::string, std::map<std::string, int>>& TextSizes() {
  static const std::map<std::string, std::map<std::string, int>> sizes = {
      {"COR_CONTA",
       {{"Codigo_da_Conta", 6}, {"Codigo_da_Empresa", 4}, {"Nome_Fantasia_Empresa", 30},
        {"Tipo_da_Conta", 2}, {"Descricao_da_Conta", 40}, {"Conta_Contabil", 15},
        {"CC_Titulos_Descontados", 15}, {"CC_Cheques_em_Transito", 15},
        {"CC_Depositos_Bloqueados", 15}, {"CC_Adiantamento_Bordero", 15},
        {"CC_Deposito_Efetuado", 15}, {"CC_Aplicacoes_Financeiras", 15}, {"CC_Poupanca", 15},
        {"CC_Bancos_com_Emprestimo", 15}, {"CC_Emprestimos_Bancarios", 15},
        {"CC_Cheques_a_Apresentar", 15}, {"CC_Cheques_Emitidos_NApre", 15},
        {"CC_Cheques_p__Caixa", 15}, {"CC_Troco_de_Cheque", 15}, {"CC_Bancos_com_Garantia", 15},
        {"Nome_do_Banco", 40}, {"Numero_da_Conta", 20}, {"Codigo_Plano_Conta_SDI", 15}}},
      {"COR_PLCONTAS",
       {{"Codigo_Plano_Conta", 15}, {"Descricao_Plano_Conta", 60}, {"Conta_Contabil", 15},
        {"Codigo_do_Historico", 6}, {"Tipo_de_Conta", 1}, {"Tipo_Custo", 1}}},
      {"COR_CCUSTO",
       {{"Codigo_CCusto", 10}, {"Descricao_CCusto", 60}, {"Conta_Contabil", 15},
        {"Tipo_de_Conta", 1}}},
      {"CAD_TPLANC",
       {{"Tipo_de_Lancamento", 2}, {"Descricao_do_Lancamento", 40}, {"Conta_Contabil", 15},
        {"OpTpOper_Bco", 3}, {"OpTpOper_Cxa", 3}, {"OpTpOper_Apl", 3}}},
      {"CAD_HISTORIC",
       {{"Codigo_do_Historico", 6}, {"Descricao_do_Historico", 60}, {"Conta_Debito", 15},
        {"Conta_Credito", 15}}},
      {"COR_REG_OFX",
       {{"Codigo_do_Banco", 3}, {"Ocorrencia", 40}, {"Codigo_Plano_Conta", 15},
        {"Codigo_CCusto", 10}}},
      {"COR_MOVCONT",
       {{"Numero_do_Lancamento", 10}, {"Codigo_da_Conta", 6}, {"Codigo_da_Empresa", 4},
        {"Nome_Fantasia_Empresa", 30}, {"Tipo_da_Conta", 2}, {"Descricao_da_Conta", 40},
        {"Tipo_de_Operacao", 3}, {"Descricao_Operacao", 40}, {"Tipo_Movimento", 1},
        {"Numero_do_Cheque", 10}, {"Codigo_do_Documento", 10}, {"Tipo_do_Documento", 3},
        {"Serie_do_Documento", 3}, {"Numero_do_Documento", 15}, {"Codigo_do_Historico", 6},
        {"Descricao_do_Historico", 60}, {"Sistema_Gerador", 2}, {"Empresa_Gerador", 4},
        {"Lancamento_Gerador", 10}, {"Sequencia_Gerador", 4}, {"Tipo", 1},
        {"Codigo_do_EmitDest", 10}, {"Nome_Fantasia_EmitDest", 30}, {"Tipo_do_Lancamento", 2},
        {"Descricao_do_Lancamento", 40}, {"Codigo_da_Conta_Trf", 6}, {"Tipo_da_Conta_Trf", 2},
        {"Descricao_da_Conta_Trf", 40}, {"Codigo_da_Empresa_Trf", 4},
        {"Nome_Fantasia_Empresa_Trf", 30}, {"Codigo_CCusto", 10}, {"Descricao_CCusto", 60},
        {"Cheque_Pre_Datado", 1}, {"Serie_do_Cheque", 3}, {"Razao_Social", 60},
        {"Codigo_Plano_Conta", 15}, {"Descricao_Plano_Conta", 60}, {"Codigo_Usuario", 10},
        {"Hora_Inclusao", 8}, {"Numero_Controle_Dia", 10}, {"Codigo_Transacao_Banco", 40}}},
  };
  return sizes;
}

// One table's fixed shape, given by identifiers that IndexOf turns into column indexes. When
// `assigned` is set, the first key column becomes AssignedColumn, so it is set only on single-key
// layouts.
struct TableLayout {
  const char* name;
  std::vector<const char*> key;       // identifiers
  bool assigned;                      // the (single) key is assigned by the server
  std::vector<const char*> order_by;  // identifiers
};

ColumnKind KindOf(TPropKind kind) {
  switch (kind) {
    case TPropKind::pkString: return ColumnKind::Text;
    case TPropKind::pkInteger: return ColumnKind::Integer;
    case TPropKind::pkDouble: return ColumnKind::Real;
    case TPropKind::pkDateTime: return ColumnKind::Date;
  }
  return ColumnKind::Text;
}

// Exact, case-sensitive match on the identifier, unlike FindColumn. The logic_error leaves the
// static initialiser in ServerTables, so no caller sees a half-built list; by the language rules a
// later call tries the initialisation again.
size_t IndexOf(const TableDef& table, const char* identifier) {
  for (size_t i = 0; i < table.Columns.size(); ++i) {
    if (table.Columns[i].Identifier == identifier) return i;
  }
  throw std::logic_error(std::string("column ") + identifier + " missing in " + table.Name);
}

// The order of `layouts` is the order ServerTables reports and the order in which CreateSchema
// creates the tables.
std::vector<TableDef> BuildTables() {
  const std::vector<TableLayout> layouts = {
      {"COR_CONTA", {"Codigo_da_Conta"}, false, {"Codigo_da_Conta"}},
      {"COR_PLCONTAS", {"Codigo_Plano_Conta"}, false, {"Codigo_Plano_Conta"}},
      {"COR_CCUSTO", {"Codigo_CCusto"}, false, {"Codigo_CCusto"}},
      {"CAD_TPLANC", {"Tipo_de_Lancamento"}, false, {"Tipo_de_Lancamento"}},
      {"CAD_HISTORIC", {"Codigo_do_Historico"}, false, {"Codigo_do_Historico"}},
      {"COR_MOVCONT", {"Numero_do_Lancamento"}, true, {"Data", "Numero_do_Lancamento"}},
      {"COR_REG_OFX", {"ID_REG_OFX"}, true, {"ID_REG_OFX"}},
  };
  std::vector<TableDef> tables;
  for (const TableLayout& layout : layouts) {
    TableDef table;
    table.Name = layout.name;
    table.Class = &FindClassOfTable(table.Name);
    const auto& sizes = TextSizes().at(table.Name);
    for (const TPropInfo& prop : table.Class->Properties()) {
      ColumnDef column;
      column.Identifier = prop.Name;
      column.Name = prop.Attribute ? prop.Attribute->Name() : prop.Name;
      column.Kind = KindOf(prop.Kind);
      auto size = sizes.find(prop.Name);
      // Only text columns keep a size; every other kind gets 0. COR_CCUSTO's Codigo_CCusto, for
      // example, gets 10 from the map.
      column.Size = column.Kind == ColumnKind::Text
                        ? (size != sizes.end() ? size->second : kDefaultTextSize)
                        : 0;
      column.Property = &prop;
      table.Columns.push_back(std::move(column));
    }
    for (const char* key : layout.key) table.Key.push_back(IndexOf(table, key));
    // COR_MOVCONT and COR_REG_OFX are the assigned layouts, each with one key column, which
    // becomes the column the server numbers on insert.
    if (layout.assigned) table.AssignedColumn = static_cast<int>(table.Key.front());
    for (const char* column : layout.order_by) table.OrderBy.push_back(IndexOf(table, column));
    tables.push_back(std::move(table));
  }
  return tables;
}

}  // namespace

// Checks each column's name, then its identifier, in column order, and returns the first match;
// the pointer is into Columns, which is not changed after it is built.
const ColumnDef* TableDef::FindColumn(std::string_view name) const {
  for (const ColumnDef& column : Columns) {
    if (SameTextAscii(column.Name, name) || SameTextAscii(column.Identifier, name)) {
      return &column;
    }
  }
  return nullptr;
}

// The language guarantees that a function-local static is initialised once, even when several
// threads call this at the same time.
const std::vector<TableDef>& ServerTables() {
  static const std::vector<TableDef> tables = BuildTables();
  return tables;
}

const TableDef* FindServerTable(std::string_view name) {
  for (const TableDef& table : ServerTables()) {
    if (table.Name == name) return &table;
  }
  return nullptr;
}

void CreateOwnTable(SqlConnection& connection, const SqlDatabase& database, const std::string& table,
                    const std::vector<OwnColumn>& columns) {
  // The database's identity column ID comes first, so InsertOwnRowSql can leave it out and let the
  // database number it.
  std::string sql = "CREATE TABLE IF NOT EXISTS " + QuoteIdentifier(table) + " (" +
                    database.IdentityColumnSql(QuoteIdentifier("ID"));
  for (const OwnColumn& column : columns) {
    sql += ", " + QuoteIdentifier(column.Name) + " " + database.ColumnType(column.Kind, column.Size);
  }
  connection.Execute(sql + ")");
}

std::string InsertOwnRowSql(const SqlDatabase& database, const std::string& table,
                            const std::vector<OwnColumn>& columns, size_t count) {
  std::string names, placeholders;
  // With count 2, this builds INSERT INTO table (first, second) VALUES (Placeholder(1),
  // Placeholder(2)). Placeholders count from 1 in column order, and count must not exceed
  // columns.size().
  for (size_t i = 0; i < count; ++i) {
    if (i) { names += ", "; placeholders += ", "; }
    names += QuoteIdentifier(columns[i].Name);
    placeholders += database.Placeholder(static_cast<int>(i) + 1, columns[i].Kind);
  }
  return "INSERT INTO " + QuoteIdentifier(table) + " (" + names + ") VALUES (" + placeholders + ")";
}

void CreateSchema(SqlConnection& connection, const SqlDatabase& database) {
  // Write transaction: every table and index below becomes visible together at Commit, and an
  // exception before it leaves Commit unreached.
  Transaction transaction(connection, true);
  if (std::string lock = database.SetupLockSql(); !lock.empty()) connection.Execute(lock);
  for (const TableDef& table : ServerTables()) {
    std::string sql = "CREATE TABLE IF NOT EXISTS " + table.Quoted() + " (";
    for (const ColumnDef& column : table.Columns) {
      sql += column.Quoted() + " " + database.ColumnType(column.Kind, column.Size);
      // Each column ends with a comma because the PRIMARY KEY clause always follows, so no comma
      // is left dangling.
      sql += ", ";
    }
    sql += "PRIMARY KEY (";
    for (size_t i = 0; i < table.Key.size(); ++i) {
      if (i) sql += ", ";
      sql += table.Columns[table.Key[i]].Quoted();
    }
    sql += "))";
    connection.Execute(sql);
  }
  // The ledger is read by account and period (the statement loading).
  const TableDef& ledger = *FindServerTable("COR_MOVCONT");
  connection.Execute("CREATE INDEX IF NOT EXISTS " + QuoteIdentifier("COR_MOVCONT_CONTA_DATA") +
                     " ON " + ledger.Quoted() + " (" +
                     ledger.FindColumn("Codigo_da_Conta")->Quoted() + ", " +
                     ledger.FindColumn("Data")->Quoted() + ")");
  // An insert numbers its row one above the largest number stored in a text
  // column; indexed by that number, the largest is found at once whatever
  // the table's size, where it would otherwise be read whole while every
  // other writer waits. Databases made before it get it at their next start.
  for (const TableDef& table : ServerTables()) {
    // Skips tables without an assigned key and those whose assigned key is not text, since a
    // numeric key is found with MAX on the column itself. The index is built on the database's
    // digits-value expression rather than on the bare column.
    if (table.AssignedColumn < 0 || table.Columns[table.AssignedColumn].Kind != ColumnKind::Text) continue;
    connection.Execute("CREATE INDEX IF NOT EXISTS " + QuoteIdentifier(table.Name + "_NUMERACAO") + " ON " +
                       table.Quoted() + " (" +
                       database.DigitsValueExpression(table.Columns[table.AssignedColumn].Quoted()) + ")");
  }
  // A line's entries are looked for by account and bank id: generating a
  // line, and the month's proof.
  connection.Execute("CREATE INDEX IF NOT EXISTS " + QuoteIdentifier("COR_MOVCONT_CONTA_ID") + " ON " +
                     ledger.Quoted() + " (" + ledger.FindColumn("Codigo_da_Conta")->Quoted() + ", " +
                     ledger.FindColumn("Codigo_Transacao_Banco")->Quoted() + ")");
  // The modules' own tables are created in the same transaction, after the model tables, and are
  // committed with them.
  CreateHistoryTable(connection, database);
  CreateCloseTable(connection, database);
  CreateImportTables(connection, database);
  transaction.Commit();
}

}  // namespace conciliacao::server
