#include "CommandTranslator.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

#include <nlohmann/json.hpp>

#include "ServerErrors.h"
#include "data/model/UTipos.h"
#include "support/Errors.h"
#include "support/Regional.h"
#include "support/Text.h"

namespace conciliacao::server {
namespace {

using nlohmann::json;

[[noreturn]] void Refuse(const std::string& message) { throw RequestError(message); }

// The "fields" of an object of the command form of class `className`.
const json& FieldsOf(const json& object, const std::string& className) {
  const std::string expected = "uObjSQL." + className;
  if (!object.is_object()) Refuse("comando: esperado um objeto " + expected);
  auto type = object.find("type");
  if (type == object.end() || !type->is_string() || type->get_ref<const std::string&>() != expected) {
    Refuse("comando: esperado um objeto do tipo " + expected);
  }
  auto fields = object.find("fields");
  if (fields == object.end() || !fields->is_object()) Refuse("comando: " + expected + " sem \"fields\"");
  return *fields;
}

const json& Member(const json& fields, const char* name, const std::string& where) {
  auto member = fields.find(name);
  if (member == fields.end()) Refuse("comando: " + where + " sem o campo " + name);
  return *member;
}

// An array member, checked against its count member when the object has one.
const json& ListMember(const json& fields, const char* name, const char* countName,
                       const std::string& where) {
  const json& list = Member(fields, name, where);
  if (!list.is_array()) Refuse("comando: " + where + "." + name + " não é uma lista");
  auto count = fields.find(countName);
  if (count != fields.end() &&
      (!count->is_number_integer() || count->get<int64_t>() != static_cast<int64_t>(list.size()))) {
    Refuse("comando: " + where + "." + countName + " não confere com " + name);
  }
  return list;
}

const std::string& Text(const json& value, const std::string& where) {
  if (!value.is_string()) Refuse("comando: " + where + " não é um texto");
  return value.get_ref<const std::string&>();
}

std::optional<TOperador> OperatorOf(const std::string& word) {
  for (size_t i = 0; i < kOperadorPalavras.size(); ++i) {
    if (kOperadorPalavras[i] == word) return static_cast<TOperador>(i);
  }
  return std::nullopt;
}

std::optional<TTipoCampo> KindOf(const std::string& word) {
  for (size_t i = 0; i < kTipoCampoPalavras.size(); ++i) {
    if (kTipoCampoPalavras[i] == word) return static_cast<TTipoCampo>(i);
  }
  return std::nullopt;
}

// Operators placed on the where part or on a table only join conditions.
void CheckJoiners(const json& fields, const char* name, const char* countName,
                  const std::string& where) {
  for (const json& word : ListMember(fields, name, countName, where)) {
    const std::string& text = Text(word, where + "." + name);
    if (text != "and") {
      Refuse("comando: o operador '" + text + "' em " + where +
             " não é aceito; as condições são sempre combinadas com 'and'");
    }
  }
}

std::string DateParam(TDateTime value) {
  return value == DateOf(value) ? DateToISO(value) : DateTimeToISO(value);
}

// One value, read by its kind word and then as the column's kind.
SqlParam ConvertValue(const ColumnDef& column, const std::string& text, TTipoCampo kind) {
  const std::string where = " na coluna " + column.Name;
  try {
    // Reading by the kind word first: a value its own kind cannot read is
    // refused even where the column would take it.
    std::optional<TDateTime> date;
    std::optional<double> number;
    std::optional<int64_t> integer;
    switch (kind) {
      case TTipoCampo::tpcString: break;
      case TTipoCampo::tpcInteger:
        integer = StrToInt(text);
        number = static_cast<double>(*integer);
        break;
      case TTipoCampo::tpcDouble: number = StrToFloat(text); break;
      case TTipoCampo::tpcData: date = StrToDateTime(text); break;
    }
    switch (column.Kind) {
      case ColumnKind::Text:
        return text;
      case ColumnKind::Integer: {
        if (date) Refuse("data '" + text + "' comparada com a coluna numérica " + column.Name);
        if (!number) integer = StrToInt(text);
        if (!integer) {
          if (*number != std::trunc(*number)) Refuse("valor não inteiro '" + text + "'" + where);
          // Checked before the conversion: a double beyond 64 bits has no
          // integer value to convert to.
          if (*number >= -2147483648.0 && *number <= 2147483647.0) integer = static_cast<int64_t>(*number);
        }
        // Integer columns hold 32 bits on both databases; a value beyond
        // them is the client's mistake, not a failure of the database.
        if (!integer || *integer < INT32_MIN || *integer > INT32_MAX) {
          Refuse("valor '" + text + "' fora do intervalo de inteiros de 32 bits" + where);
        }
        return *integer;
      }
      case ColumnKind::Real:
        if (date) Refuse("data '" + text + "' comparada com a coluna numérica " + column.Name);
        return number ? *number : StrToFloat(text);
      case ColumnKind::Date:
        if (number) Refuse("número '" + text + "' comparado com a coluna de data " + column.Name);
        return DateParam(date ? *date : StrToDateTime(text));
    }
  } catch (const EConvertError& error) {
    Refuse(std::string("valor inválido") + where + ": " + error.what());
  }
  return text;
}

// Values (conditions, "in" list entries) that one command may carry.
constexpr size_t kMaxValues = 10000;
// Characters of one 'like' pattern. SQLite refuses patterns beyond 50 000
// bytes, and no text column holds more than a few dozen characters, so a
// longer pattern only costs matching time.
constexpr size_t kMaxPatternChars = 1000;

// The conditions [first, last) joined with AND as a balanced tree: SQLite
// refuses expressions nested more than 1000 deep, and a plain chain of
// 10 000 conditions is nested 10 000 deep; balanced, it is 14.
std::string JoinAll(const std::vector<std::string>& conditions, size_t first, size_t last) {
  if (last - first == 1) return conditions[first];
  const size_t middle = first + (last - first) / 2;
  return "(" + JoinAll(conditions, first, middle) + " AND " + JoinAll(conditions, middle, last) + ")";
}

// Null text reads as empty text through COALESCE rather than through
// "c IS NULL OR ...": PostgreSQL's planner weighs every OR against the
// column's index, which for thousands of conditions takes seconds.
class Builder {
 public:
  Builder(const SqlDatabase& database, const TableDef& table) : database_(database), table_(table) {}

  std::string Bind(const ColumnDef& column, SqlParam value) {
    // PostgreSQL takes at most 65535 parameters in a statement; a command
    // beyond the limit is refused as such instead of failing in the database.
    if (params_.size() >= kMaxValues) {
      Refuse("comando com valores demais: o limite é " + std::to_string(kMaxValues) +
             " valores por consulta");
    }
    params_.push_back(std::move(value));
    return database_.Placeholder(static_cast<int>(params_.size()), column.Kind);
  }

  void AddCondition(const ColumnDef& column, TOperador op, const std::string& value,
                    TTipoCampo kind) {
    const std::string c = column.Quoted();
    const bool text = column.Kind == ColumnKind::Text;
    switch (op) {
      case TOperador::toIgual:
        if (text && value.empty()) {
          conditions_.push_back("COALESCE(" + c + ", '') = " + Bind(column, value));
        } else {
          conditions_.push_back(c + " = " + Bind(column, ConvertValue(column, value, kind)));
        }
        return;
      case TOperador::toDiferente:
        if (text) {
          conditions_.push_back("COALESCE(" + c + ", '') <> " + Bind(column, value));
        } else {
          conditions_.push_back(c + " <> " + Bind(column, ConvertValue(column, value, kind)));
        }
        return;
      case TOperador::toMaiorQue:
      case TOperador::toMenorQue:
      case TOperador::toMaiorOuIgual:
      case TOperador::toMenorOuIgual: {
        const std::string word(kOperadorPalavras[static_cast<size_t>(op)]);
        const std::string left = text ? "COALESCE(" + c + ", '')" : c;
        conditions_.push_back(left + " " + word + " " +
                              Bind(column, ConvertValue(column, value, kind)));
        return;
      }
      case TOperador::toLike:
        if (!text) Refuse("comando: 'like' só se aplica a colunas de texto, não a " + column.Name);
        if (Utf8Length(value) > kMaxPatternChars) {
          Refuse("comando: padrão de 'like' longo demais na coluna " + column.Name + ": o limite é " +
                 std::to_string(kMaxPatternChars) + " caracteres");
        }
        // Only % and _ are special: PostgreSQL would take a backslash as an
        // escape (and fail on one at the end), so it is escaped itself, with
        // the escape character named for both databases alike.
        conditions_.push_back("COALESCE(" + c + ", '') LIKE " + Bind(column, ReplaceAll(value, "\\", "\\\\")) +
                              " ESCAPE '\\'");
        return;
      case TOperador::toIn: {
        std::string list;
        bool empty_allowed = false;
        for (const std::string& item : Split(value, ';')) {
          if (text && item.empty()) empty_allowed = true;
          if (!list.empty()) list += ", ";
          list += Bind(column, ConvertValue(column, item, kind));
        }
        conditions_.push_back((empty_allowed ? "COALESCE(" + c + ", '')" : c) + " IN (" + list + ")");
        return;
      }
      case TOperador::toOr:
      case TOperador::toAnd:
        break;
    }
    Refuse("comando: o operador '" + std::string(kOperadorPalavras[static_cast<size_t>(op)]) +
           "' não é uma comparação (coluna " + column.Name + ")");
  }

  void AddWhereTable(const json& object, size_t index) {
    const std::string where = "FWhere.FTabelas[" + std::to_string(index) + "]";
    const json& fields = FieldsOf(object, "TTabela");
    const std::string& name = Text(Member(fields, "FNome", where), where + ".FNome");
    if (name != table_.Name) {
      Refuse("comando: a parte where só pode ter a tabela " + table_.Name + ", não " + name);
    }
    CheckJoiners(fields, "FOperadores", "FOperadoresCount", where);
    const json& columns = ListMember(fields, "FCampos", "FCamposCount", where);
    for (size_t i = 0; i < columns.size(); ++i) AddColumn(columns[i], where + ".FCampos[" + std::to_string(i) + "]");
  }

  void AddColumn(const json& object, const std::string& where) {
    const json& fields = FieldsOf(object, "TCampo");
    const std::string& name = Text(Member(fields, "FNome", where), where + ".FNome");
    const ColumnDef* column = table_.FindColumn(name);
    if (!column) Refuse("coluna desconhecida na tabela " + table_.Name + ": " + name);
    const json& ops = ListMember(fields, "FOperadores", "FOperadoresCount", where);
    const json& values = ListMember(fields, "FValores", "FValoresCount", where);
    const json& kinds = ListMember(fields, "FTipos", "FTiposCount", where);
    if (ops.size() != values.size() || kinds.size() != values.size()) {
      Refuse("comando: a coluna " + name +
             " tem listas de operadores, valores e tipos de tamanhos diferentes");
    }
    for (size_t i = 0; i < values.size(); ++i) {
      const std::string& op_word = Text(ops[i], where + ".FOperadores");
      const std::string& kind_word = Text(kinds[i], where + ".FTipos");
      auto op = OperatorOf(op_word);
      if (!op) Refuse("comando: operador desconhecido '" + op_word + "' na coluna " + name);
      auto kind = KindOf(kind_word);
      if (!kind) Refuse("comando: tipo desconhecido '" + kind_word + "' na coluna " + name);
      const std::string& value = Text(values[i], where + ".FValores");
      RefuseNul(value, "valor da coluna " + name);
      AddCondition(*column, *op, value, *kind);
    }
  }

  void AddOrderTable(const json& object, size_t index) {
    const std::string where = "FOrderBy.FTabelas[" + std::to_string(index) + "]";
    const json& fields = FieldsOf(object, "TTabela");
    const std::string& name = Text(Member(fields, "FNome", where), where + ".FNome");
    if (name != table_.Name) Refuse("comando: ordem por tabela " + name + " que não é " + table_.Name);
    const json& columns = ListMember(fields, "FCampos", "FCamposCount", where);
    for (const json& column_object : columns) {
      const json& column_fields = FieldsOf(column_object, "TCampo");
      const std::string& column_name = Text(Member(column_fields, "FNome", where), where + ".FNome");
      const ColumnDef* column = table_.FindColumn(column_name);
      if (!column) Refuse("coluna desconhecida na tabela " + table_.Name + ": " + column_name);
      // A column already in the order cannot change it again; leaving it out
      // keeps the ORDER BY within what the databases take (2000 terms in
      // SQLite) however often a command repeats it.
      const std::string quoted = column->Quoted();
      if (std::find(order_.begin(), order_.end(), quoted) == order_.end()) order_.push_back(quoted);
    }
  }

  SelectStatement Finish() {
    SelectStatement statement;
    statement.Table = &table_;
    statement.Sql = SelectAllColumns(table_);
    if (!conditions_.empty()) statement.Sql += " WHERE " + JoinAll(conditions_, 0, conditions_.size());
    if (order_.empty()) {
      for (size_t index : table_.OrderBy) order_.push_back(table_.Columns[index].Quoted());
    }
    for (size_t i = 0; i < order_.size(); ++i) statement.Sql += (i == 0 ? " ORDER BY " : ", ") + order_[i];
    statement.Params = std::move(params_);
    return statement;
  }

 private:
  const SqlDatabase& database_;
  const TableDef& table_;
  std::vector<std::string> conditions_;
  std::vector<std::string> order_;
  std::vector<SqlParam> params_;
};

}  // namespace

std::string SelectAllColumns(const TableDef& table) {
  std::string sql = "SELECT ";
  for (size_t i = 0; i < table.Columns.size(); ++i) {
    if (i) sql += ", ";
    sql += table.Columns[i].Quoted();
  }
  return sql + " FROM " + table.Quoted();
}

SelectStatement TranslateSelect(const json& command, const SqlDatabase& database) {
  const json& fields = FieldsOf(command, "TObjSQL");
  const std::string& kind = Text(Member(fields, "FTipoComando", "TObjSQL"), "FTipoComando");
  if (kind != "tcSelect") Refuse("GetDados só aceita comandos tcSelect, não " + kind);

  const json& comando = FieldsOf(Member(fields, "FComando", "TObjSQL"), "TComando");
  const json& tables = ListMember(comando, "FTabelas", "FTabelasCount", "FComando");
  if (tables.size() != 1) Refuse("comando: FComando deve ter exatamente uma tabela");
  const json& table_fields = FieldsOf(tables[0], "TTabela");
  const std::string& name = Text(Member(table_fields, "FNome", "FComando.FTabelas[0]"), "FNome");
  const TableDef* table = FindServerTable(name);
  if (!table) Refuse("tabela desconhecida: " + name);
  if (!ListMember(table_fields, "FCampos", "FCamposCount", "FComando.FTabelas[0]").empty()) {
    Refuse("comando: a tabela do comando não leva colunas; as condições vão na parte where");
  }

  Builder builder(database, *table);
  const json& where = FieldsOf(Member(fields, "FWhere", "TObjSQL"), "TWhere");
  CheckJoiners(where, "FOperadores", "FOperadorCount", "FWhere");
  const json& where_tables = ListMember(where, "FTabelas", "FTabelasCount", "FWhere");
  for (size_t i = 0; i < where_tables.size(); ++i) builder.AddWhereTable(where_tables[i], i);

  const json& order = FieldsOf(Member(fields, "FOrderBy", "TObjSQL"), "TOrderBy");
  const json& order_tables = ListMember(order, "FTabelas", "FTabelasCount", "FOrderBy");
  for (size_t i = 0; i < order_tables.size(); ++i) builder.AddOrderTable(order_tables[i], i);
  return builder.Finish();
}

}  // namespace conciliacao::server
