#include "ServerMethods.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <map>
#include <new>
#include <optional>

#include <nlohmann/json.hpp>

#include "CommandTranslator.h"
#include "Import.h"
#include "MonthClose.h"
#include "RowCodec.h"
#include "Schema.h"
#include "ServerErrors.h"
#include "data/model/JsonObjectWriter.h"
#include "support/Errors.h"
#include "support/LargePages.h"
#include "support/Regional.h"

namespace conciliacao::server {
namespace {

using nlohmann::json;

// How a parameter travels (the proxy's SetWideString/SetString, SetInt32,
// SetJSONValue).
enum class Param { Text, Int32, Object };

// What a refused method answers.
enum class Refusal { None, False, Null };

struct MethodSignature {
  std::vector<Param> params;
  // Model class of the object parameter, checked by its "type" tag.
  const char* objectClass;
  Refusal refusal;
};

const std::map<std::string, MethodSignature>& Methods() {
  using P = Param;
  static const std::map<std::string, MethodSignature> methods = {
      {"GetDados", {{P::Text}, nullptr, Refusal::None}},
      {"SetComando", {{P::Text}, nullptr, Refusal::False}},
      {"GetDiretorio", {{}, nullptr, Refusal::None}},
      {"GetHistorico", {{P::Text, P::Text, P::Text}, nullptr, Refusal::None}},
      {"GetFechamento", {{P::Text, P::Text, P::Text}, nullptr, Refusal::None}},
      {"Fechar", {{P::Text, P::Text, P::Text}, nullptr, Refusal::None}},
      {"Reabrir", {{P::Text, P::Text}, nullptr, Refusal::None}},
      {"Importar", {{P::Text, P::Text, P::Text}, nullptr, Refusal::None}},
      {"DesfazerImportacao", {{P::Int32}, nullptr, Refusal::None}},
      {"GetImportacoes", {{}, nullptr, Refusal::None}},
      {"SaldoInicial", {{P::Text, P::Text, P::Text}, nullptr, Refusal::None}},
      {"SalvaLayoutImportacao", {{P::Text, P::Text, P::Text, P::Text}, nullptr, Refusal::None}},
      {"GetLayoutsImportacao", {{}, nullptr, Refusal::None}},
      {"Cad_FichaCli_Atualizar", {{P::Object, P::Text}, "TCAD_FICHACLI", Refusal::False}},
      {"Cad_FichaCli_Inserir", {{P::Object}, "TCAD_FICHACLI", Refusal::False}},
      {"Rec_AltBolC_Inserir", {{P::Object}, "TREC_ALTBOLC", Refusal::Null}},
      {"Rec_AltBolI_Inserir", {{P::Object}, "TREC_ALTBOLI", Refusal::Null}},
      {"Rec_Duplic_Atualizar", {{P::Object, P::Text}, "TREC_DUPLIC", Refusal::False}},
      {"Rec_DupliC_Inserir", {{P::Object}, "TREC_DUPLIC", Refusal::Null}},
      {"Rec_DupBaixa_Atualizar", {{P::Object, P::Text, P::Text}, "TREC_DUPBAIXA", Refusal::False}},
      {"Rec_DupBaixa_Inserir", {{P::Object}, "TREC_DUPBAIXA", Refusal::False}},
      {"Rec_ConfBol_Atualizar", {{P::Object, P::Int32}, "TREC_CONFBOL", Refusal::False}},
      {"Rec_ConfBol_Excluir", {{P::Int32}, nullptr, Refusal::False}},
      {"Rec_ConfBol_Inserir", {{P::Object}, "TREC_CONFBOL", Refusal::Null}},
      {"Rec_Cedente_Atualizar", {{P::Object, P::Text}, "TREC_CEDENTE", Refusal::False}},
      {"Rec_Cedente_Excluir", {{P::Text}, nullptr, Refusal::False}},
      {"Rec_Cedente_Inserir", {{P::Object}, "TREC_CEDENTE", Refusal::Null}},
      {"Cor_MovCont_Atualizar", {{P::Object, P::Text, P::Text}, "TCOR_MOVCONT", Refusal::None}},
      {"Cor_MovCont_Inserir", {{P::Object}, "TCOR_MOVCONT", Refusal::None}},
      {"Cor_SaldCont_Atualizar",
       {{P::Object, P::Text, P::Text, P::Text}, "TCOR_SALDCONT", Refusal::False}},
      {"Cor_SaldCont_Inserir", {{P::Object}, "TCOR_SALDCONT", Refusal::False}},
      {"Cor_Reg_OFX_Atualizar", {{P::Object, P::Int32}, "TCOR_REG_OFX", Refusal::None}},
      {"Cor_Reg_OFX_Inserir", {{P::Object}, "TCOR_REG_OFX", Refusal::None}},
      {"Pag_Titulos_Atualizar", {{P::Object, P::Text}, "TPAG_TITULOS", Refusal::False}},
      {"Pag_Titulos_Inserir", {{P::Object}, "TPAG_TITULOS", Refusal::Null}},
  };
  return methods;
}

const char* ParamName(Param kind) {
  switch (kind) {
    case Param::Text: return "um texto";
    case Param::Int32: return "um inteiro de 32 bits";
    case Param::Object: return "um objeto JSON ou null";
  }
  return "";
}

void CheckParameters(const std::string& method, const MethodSignature& signature, const json& parameters) {
  if (!parameters.is_array()) throw RequestError(method + ": \"_parameters\" deve ser uma lista");
  if (parameters.size() != signature.params.size()) {
    throw RequestError(method + ": esperados " + std::to_string(signature.params.size()) +
                       " parâmetros, recebidos " + std::to_string(parameters.size()));
  }
  for (size_t i = 0; i < signature.params.size(); ++i) {
    const json& value = parameters[i];
    bool ok = false;
    switch (signature.params[i]) {
      case Param::Text:
        ok = value.is_string();
        if (ok) RefuseNul(value.get_ref<const std::string&>(), method + ", parâmetro " + std::to_string(i));
        break;
      case Param::Int32:
        // An unsigned number is checked as such: read as signed, 2^64 - 1
        // would pass for -1.
        ok = value.is_number_unsigned()
                 ? value.get<uint64_t>() <= static_cast<uint64_t>(INT32_MAX)
                 : value.is_number_integer() && value.get<int64_t>() >= INT32_MIN &&
                       value.get<int64_t>() <= INT32_MAX;
        break;
      case Param::Object: {
        if (value.is_null()) { ok = true; break; }
        auto type = value.is_object() ? value.find("type") : value.end();
        ok = value.is_object() && type != value.end() && type->is_string() &&
             *type == std::string(kModelUnit) + "." + signature.objectClass;
        if (value.is_object() && !ok) {
          throw RequestError(method + ": o parâmetro " + std::to_string(i) +
                             " deve ser um objeto " + std::string(kModelUnit) + "." +
                             signature.objectClass);
        }
        break;
      }
    }
    if (!ok) {
      throw RequestError(method + ": o parâmetro " + std::to_string(i) + " deve ser " +
                         ParamName(signature.params[i]));
    }
  }
}

// The model object of a parameter, of the table's class; nullptr for null.
std::unique_ptr<TClasseBase> ObjectParameter(const json& value, const TableDef& table) {
  if (value.is_null()) return nullptr;
  try {
    std::unique_ptr<TClasseBase> object = TClasseBase::JSONToObject(value);
    if (object && &object->ClassInfo() != table.Class) {
      throw RequestError("objeto da classe " + object->ClassName() + " onde se esperava " +
                         table.Class->ClassName());
    }
    return object;
  } catch (const EClassNotFound& error) {
    throw RequestError(error.what());
  } catch (const EPropertyError& error) {
    throw RequestError(std::string("objeto inválido: ") + error.what());
  } catch (const EConvertError& error) {
    throw RequestError(std::string("objeto inválido: ") + error.what());
  } catch (const json::exception& error) {
    throw RequestError(std::string("objeto inválido: ") + error.what());
  }
}

// ---- Conditional writes and their record ----------------------------------

// A value as the history keeps it: text as stored, numbers in their shortest
// exact form, dates as "YYYY-MM-DD"; nullopt for null.
std::optional<std::string> ParamText(const SqlParam& value) {
  if (std::holds_alternative<std::monostate>(value)) return std::nullopt;
  if (const auto* text = std::get_if<std::string>(&value)) return *text;
  char buffer[40];
  if (const auto* integer = std::get_if<int64_t>(&value)) {
    return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, *integer).ptr);
  }
  return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, std::get<double>(value)).ptr);
}

std::optional<std::string> CellText(const ColumnDef& column, const SqlRows& rows, int index) {
  if (rows.IsNull(index)) return std::nullopt;
  switch (column.Kind) {
    case ColumnKind::Text: return std::string(rows.Text(index));
    case ColumnKind::Date: return std::string(rows.Text(index).substr(0, 10));
    case ColumnKind::Integer: return ParamText(rows.Integer(index));
    case ColumnKind::Real: return ParamText(rows.Real(index));
  }
  return std::nullopt;
}

// What a client of ours saw before asking for a write (the
// X-Conciliacao-Condicao header):
//   {"operacao":"conciliar"|"desfazer"|"gerar",
//    "esperado":{"Codigo_Transacao_Banco":"","Valor":-315.5},   (updates)
//    "campos":["Codigo_Transacao_Banco","Data_Cheque_Descontado"], (updates)
//    "lancamentos_da_linha":["4","5"],                            (conciliar)
//    "linha":"<id da linha do extrato>", "arquivo":"<nome do arquivo>"}
// "lancamentos_da_linha" lists the entries of the account that carry the
// line as the client saw it (none: []), plus those this same reconcile
// already stored: a line reconciled with a group of entries is written one
// entry a call. The reconcile is stored only while the line has exactly
// those, so two workstations cannot each give the line another entry. A
// client that sends no such member is served as before.
struct WriteCondition {
  bool Present = false;
  std::string Operation;
  std::vector<std::pair<const ColumnDef*, json>> Expected;
  std::vector<const ColumnDef*> Columns;  // empty: every column but the keys
  std::optional<std::vector<std::string>> LineEntries;
  std::string Line, File;
};

std::string TextMember(const json& object, const char* name) {
  auto found = object.find(name);
  if (found == object.end() || found->is_null()) return {};
  if (!found->is_string()) throw RequestError(std::string("condição: \"") + name + "\" deve ser um texto");
  RefuseNul(found->get_ref<const std::string&>(), std::string("condição, ") + name);
  return *found;
}

WriteCondition ReadCondition(const std::string& text, const TableDef& table, bool insert) {
  WriteCondition condition;
  if (text.empty()) return condition;
  if (table.Name != "COR_MOVCONT") throw RequestError("condição de escrita só vale para COR_MOVCONT");
  const json object = ParseJson(text, "X-Conciliacao-Condicao");
  if (!object.is_object()) throw RequestError("X-Conciliacao-Condicao deve ser um objeto JSON");
  for (const auto& [key, value] : object.items()) {
    if (key != "operacao" && key != "esperado" && key != "campos" && key != "linha" && key != "arquivo" &&
        key != "lancamentos_da_linha") {
      throw RequestError("condição: membro desconhecido \"" + key + "\"");
    }
  }
  condition.Present = true;
  condition.Operation = TextMember(object, "operacao");
  condition.Line = TextMember(object, "linha");
  condition.File = TextMember(object, "arquivo");
  const bool update_operation = condition.Operation == "conciliar" || condition.Operation == "desfazer";
  if (insert ? condition.Operation != "gerar" : !update_operation) {
    throw RequestError("condição: operação \"" + condition.Operation + "\" não se aplica a " +
                       (insert ? "uma inclusão" : "uma atualização"));
  }
  if (insert && condition.Line.empty()) throw RequestError("condição: \"gerar\" precisa da linha do extrato");
  if (auto entries = object.find("lancamentos_da_linha"); entries != object.end()) {
    if (condition.Operation != "conciliar" || condition.Line.empty()) {
      throw RequestError("condição: \"lancamentos_da_linha\" só vale para \"conciliar\", com a linha do extrato");
    }
    if (!entries->is_array()) throw RequestError("condição: \"lancamentos_da_linha\" deve ser uma lista de números");
    condition.LineEntries.emplace();
    for (const json& entry : *entries) {
      if (entry.is_number_unsigned()) {
        condition.LineEntries->push_back(std::to_string(entry.get<uint64_t>()));
      } else if (entry.is_string()) {
        RefuseNul(entry.get_ref<const std::string&>(), "condição, lancamentos_da_linha");
        condition.LineEntries->push_back(entry.get<std::string>());
      } else {
        throw RequestError("condição: \"lancamentos_da_linha\" deve ser uma lista de números");
      }
    }
  }
  auto column_named = [&table](const std::string& name) {
    const ColumnDef* column = table.FindColumn(name);
    if (!column) throw RequestError("condição: coluna desconhecida " + name + " em " + table.Name);
    return column;
  };
  if (auto expected = object.find("esperado"); expected != object.end()) {
    if (!expected->is_object()) throw RequestError("condição: \"esperado\" deve ser um objeto");
    for (const auto& [name, value] : expected->items()) {
      const ColumnDef* column = column_named(name);
      const bool number = column->Kind == ColumnKind::Integer || column->Kind == ColumnKind::Real;
      if (!value.is_null() && (number ? !value.is_number() : !value.is_string())) {
        throw RequestError("condição: valor esperado de " + column->Identifier + " de tipo errado");
      }
      condition.Expected.emplace_back(column, value);
    }
  }
  if (auto columns = object.find("campos"); columns != object.end()) {
    if (!columns->is_array() || columns->empty()) {
      throw RequestError("condição: \"campos\" deve ser uma lista de colunas");
    }
    for (const json& name : *columns) {
      if (!name.is_string()) throw RequestError("condição: \"campos\" deve ser uma lista de colunas");
      const ColumnDef* column = column_named(name);
      for (size_t key : table.Key) {
        if (&table.Columns[key] == column) throw RequestError("condição: a chave " + column->Identifier + " não se altera");
      }
      condition.Columns.push_back(column);
    }
  }
  return condition;
}

// Whether a stored value is still what the client saw. Text columns treat
// null and empty alike (as the client does); amounts compare to the
// ten-thousandth, the client's currency.
bool SameValue(const ColumnDef& column, const std::optional<std::string>& stored, const json& seen) {
  switch (column.Kind) {
    case ColumnKind::Text:
      return stored.value_or("") == (seen.is_null() ? std::string() : seen.get<std::string>());
    case ColumnKind::Date:
      if (seen.is_null() || seen.get<std::string>().empty()) return !stored;
      return stored && *stored == seen.get<std::string>().substr(0, 10);
    case ColumnKind::Integer:
    case ColumnKind::Real:
      if (seen.is_null()) return !stored;
      if (!stored) return false;
      {
        double number = 0;
        std::from_chars(stored->data(), stored->data() + stored->size(), number);
        return std::llround(number * 10000) == std::llround(seen.get<double>() * 10000);
      }
  }
  return false;
}

std::string Who(const LastChange& change) {
  std::string who = change.Operator.empty() ? "operador desconhecido" : change.Operator;
  if (!change.Workstation.empty()) who += " (estação " + change.Workstation + ")";
  return who + " em " + MomentForPeople(change.Moment);
}

// Address space set aside for a data packet's answer (see GetDados).
constexpr size_t kAnswerReserve = size_t{256} << 20;

class Call {
 public:
  Call(SqlDatabase& database, ConnectionPool& pool, const std::string& folder, AnswerBudget& budget,
       const RequestContext& context)
      : database_(database), pool_(pool), folder_(folder), budget_(budget), context_(context) {}

  CallResult GetDados(const json& parameters) {
    json command = ParseJson(parameters[0].get_ref<const std::string&>(), "GetDados: o comando");
    SelectStatement select = TranslateSelect(command, database_);
    for (;;) {
      try {
        return ReadPacket(select);
      } catch (const AnswerBudget::GiveWay&) {
        // An older answer needed the memory this one held: built again.
      } catch (const AnswerBudget::TooLarge& error) {
        throw RequestError(error.what(), 503);
      }
    }
  }

  // The packet of `select`, holding room of the answers' memory budget from
  // its first row until it has been sent.
  CallResult ReadPacket(const SelectStatement& select) {
    return pool_.RetryingRead([&select, this](SqlConnection& connection) {
      auto room = std::make_shared<AnswerBudget::Room>(budget_.Open());
      Transaction transaction(connection, false);
      auto rows = connection.QueryStreamed(select.Sql, select.Params);
      size_t count = 0;
      CallResult result;
      // Room for a large answer taken up front: the pages are only mapped as
      // they are written, so a small answer costs no more memory, and a large
      // one is never copied to a buffer twice its size nor faulted in twice.
      // Where the system will not promise that much, the text grows as usual.
      // As much as the memory budget for answers, so that an answer the
      // budget admits is never moved either.
      try {
        result.Json.reserve(std::max(kAnswerReserve, budget_.Limit()));
        AdviseLargePages(result.Json.data(), result.Json.capacity());
      } catch (const std::bad_alloc&) {
      }
      result.Json += "{\"result\":[";
      AppendDataPacket(result.Json, *select.Table, *rows, count, [&room](size_t bytes) { room->Grow(bytes); });
      result.Json += "]}";
      result.Wrapped = true;
      result.Hold = std::move(room);
      rows.reset();
      transaction.Commit();
      result.Note = select.Table->Name + ", " + std::to_string(count) + " linhas";
      return result;
    });
  }

  // Whether the ledger entry's "Codigo da Conta" names a bank account.
  bool AccountExists(SqlConnection& connection, const TableDef& ledger, const TClasseBase& entry) {
    const TableDef& accounts = *FindServerTable("COR_CONTA");
    const ColumnDef& code = *accounts.FindColumn("Codigo_da_Conta");
    auto rows = connection.Query("SELECT COUNT(*) FROM " + accounts.Quoted() + " WHERE " + code.Quoted() +
                                     " = " + database_.Placeholder(1, code.Kind),
                                 {StoredValue(*ledger.FindColumn("Codigo_da_Conta"), entry)});
    return rows->Next() && rows->Integer(0) > 0;
  }

  CallResult GetDiretorio() {
    return {JsonString(folder_.empty() ? database_.Location() : folder_), ""};
  }

  CallResult Inserir(const json& value, const TableDef& table, bool answerObject) {
    const WriteCondition condition = ReadCondition(context_.Condition, table, true);
    std::unique_ptr<TClasseBase> object = ObjectParameter(value, table);
    if (!object) return {answerObject ? "null" : "false", "objeto nulo, nada gravado"};

    const ColumnDef& numbered = table.Columns[table.AssignedColumn];
    std::vector<SqlParam> params;
    std::string columns, placeholders;
    for (size_t i = 0; i < table.Columns.size(); ++i) {
      const ColumnDef& column = table.Columns[i];
      params.push_back(static_cast<int>(i) == table.AssignedColumn ? SqlParam{}
                                                                   : StoredValue(column, *object));
      if (i) { columns += ", "; placeholders += ", "; }
      columns += column.Quoted();
      placeholders += database_.Placeholder(static_cast<int>(i) + 1, column.Kind);
    }

    auto connection = pool_.Acquire();
    Transaction transaction(*connection, true);
    if (std::string lock = database_.LockTableSql(table.Quoted()); !lock.empty()) {
      connection->Execute(lock);
    }
    if (answerObject && !AccountExists(*connection, table, *object)) {
      // An entry of an account the company does not have (removed meanwhile
      // by another workstation) would be stored where no one finds it.
      return {"null", "conta inexistente, nada gravado"};
    }
    const bool ledger = table.Name == "COR_MOVCONT";
    auto stored = [&](const char* identifier) {
      return ParamText(params[static_cast<size_t>(table.FindColumn(identifier) - table.Columns.data())]).value_or("");
    };
    const std::string account = ledger ? stored("Codigo_da_Conta") : "";
    const std::string date = ledger ? stored("Data") : "";
    if (ledger) RefuseClosedPeriod(*connection, database_, account, date);
    if (condition.Present) RefuseLineTaken(*connection, table, account, condition.Line);
    // The next number: one above the largest stored. The write lock above
    // keeps two inserts (also from other server instances) from taking the
    // same one.
    const std::string max_expression =
        numbered.Kind == ColumnKind::Text ? database_.MaxDigitsExpression(numbered.Quoted())
                                          : "MAX(" + numbered.Quoted() + ")";
    int64_t next = 1;
    {
      auto rows = connection->Query("SELECT " + max_expression + " FROM " + table.Quoted());
      if (rows->Next() && !rows->IsNull(0)) next = rows->Integer(0) + 1;
    }
    if (numbered.Kind == ColumnKind::Text) {
      params[table.AssignedColumn] = std::to_string(next);
    } else {
      if (next > INT32_MAX) throw DatabaseError("numeração de " + table.Name + " esgotada");
      params[table.AssignedColumn] = next;
    }
    connection->Execute("INSERT INTO " + table.Quoted() + " (" + columns + ") VALUES (" +
                            placeholders + ")",
                        params);

    std::vector<ColumnChange> changes;
    const std::string record = std::to_string(next);
    for (size_t i = 0; i < table.Columns.size(); ++i) {
      if (auto after = ParamText(params[i])) {
        changes.push_back({table.Name, record, account, date, table.Columns[i].Identifier, std::nullopt, after});
      }
    }
    AppendHistory(*connection, database_, context_.Who,
                  {condition.Present ? condition.Operation : "incluir", condition.Line, condition.File}, changes);

    std::string answer = "true";
    if (answerObject) {
      auto rows = connection->Query(SelectAllColumns(table) + " WHERE " + numbered.Quoted() +
                                        " = " + database_.Placeholder(1, numbered.Kind),
                                    {params[table.AssignedColumn]});
      if (!rows->Next()) throw DatabaseError("o registro gravado em " + table.Name + " não foi relido");
      answer = TClasseBase::ObjectToJSON(ReadObject(table, *rows).get());
    }
    transaction.Commit();
    return {answer, numbered.Name + " " + std::to_string(next)};
  }

  // UPDATE of the row that `keys` name (key column, value), all other columns
  // taking the object's values; with a condition, only the columns it names,
  // and only while the row (and, for a reconcile that says so, the line's
  // entries) still holds what the client saw. A ledger update holds the
  // table's write lock and reads the row under a row lock, so the check, the
  // write and the record of the change are one step for every other writer,
  // also in other server instances: the line's entries are other rows, which
  // a row lock alone would leave free for another workstation's reconcile.
  CallResult Atualizar(const json& value, const TableDef& table,
                       const std::vector<std::pair<const ColumnDef*, SqlParam>>& keys) {
    const WriteCondition condition = ReadCondition(context_.Condition, table, false);
    std::unique_ptr<TClasseBase> object = ObjectParameter(value, table);
    if (!object) return {"false", "objeto nulo, nada gravado"};

    std::string where;
    std::vector<SqlParam> key_params;
    for (size_t i = 0; i < keys.size(); ++i) {
      key_params.push_back(keys[i].second);
      if (i) where += " AND ";
      where += keys[i].first->Quoted() + " = " +
               database_.Placeholder(static_cast<int>(key_params.size()), keys[i].first->Kind);
    }
    const bool ledger = table.Name == "COR_MOVCONT";
    const std::string record = ParamText(keys.front().second).value_or("");

    std::vector<const ColumnDef*> written = condition.Columns;
    if (written.empty()) {
      for (size_t i = 0; i < table.Columns.size(); ++i) {
        if (std::find(table.Key.begin(), table.Key.end(), i) == table.Key.end()) {
          written.push_back(&table.Columns[i]);
        }
      }
    }
    auto writes = [&written](const ColumnDef* column) {
      return std::find(written.begin(), written.end(), column) != written.end();
    };
    // The values to store, refused before anything is read when one of them
    // cannot be stored.
    std::vector<SqlParam> values;
    for (const ColumnDef* column : written) values.push_back(StoredValue(*column, *object));

    auto connection = pool_.Acquire();
    Transaction transaction(*connection, true);
    if (ledger) {
      // Every ledger update takes it, before any row lock: writers that took
      // the two locks in different orders could wait for each other.
      if (std::string lock = database_.LockTableSql(table.Quoted()); !lock.empty()) connection->Execute(lock);
    }
    std::vector<std::optional<std::string>> before;
    {
      auto rows = connection->Query(SelectAllColumns(table) + " WHERE " + where + database_.RowLockSuffix(),
                                    key_params);
      if (!rows->Next()) {
        if (condition.Present) {
          throw RequestError("Lançamento " + record + " não está mais no servidor: a tela foi atualizada", 409);
        }
        return {"false", "registro não encontrado"};
      }
      for (size_t i = 0; i < table.Columns.size(); ++i) {
        before.push_back(CellText(table.Columns[i], *rows, static_cast<int>(i)));
      }
    }
    auto index_of = [&table](const ColumnDef* column) { return static_cast<size_t>(column - table.Columns.data()); };
    std::string account, date, new_account, new_date;
    if (ledger) {
      // Neither the entry as it is nor as it would be may lie in a closed
      // period: a change of account is a move as much as a change of date.
      const ColumnDef* account_column = table.FindColumn("Codigo_da_Conta");
      const ColumnDef* date_column = table.FindColumn("Data");
      auto after_of = [&](const ColumnDef* column) {
        if (!writes(column)) return before[index_of(column)].value_or("");
        return ParamText(values[static_cast<size_t>(std::find(written.begin(), written.end(), column) -
                                                    written.begin())])
            .value_or("");
      };
      account = before[index_of(account_column)].value_or("");
      date = before[index_of(date_column)].value_or("");
      new_account = after_of(account_column);
      new_date = after_of(date_column);
      RefuseClosedPeriod(*connection, database_, account, date);
      if (new_account != account || new_date != date) {
        RefuseClosedPeriod(*connection, database_, new_account, new_date);
      }
    }
    for (const auto& [column, seen] : condition.Expected) {
      if (!SameValue(*column, before[index_of(column)], seen)) {
        throw RequestError(ChangedMessage(*connection, table, record, *column, before[index_of(column)]), 409);
      }
    }
    if (condition.LineEntries) RefuseOtherLineEntries(*connection, table, account, condition);

    // The keys keep their placeholders of the read above; the values follow.
    std::vector<SqlParam> params = key_params;
    std::string set;
    std::vector<ColumnChange> changes;
    for (size_t i = 0; i < written.size(); ++i) {
      const ColumnDef* column = written[i];
      params.push_back(values[i]);
      if (!set.empty()) set += ", ";
      set += column->Quoted() + " = " + database_.Placeholder(static_cast<int>(params.size()), column->Kind);
      std::optional<std::string> after = ParamText(params.back());
      if (after != before[index_of(column)]) {
        changes.push_back({table.Name, record, account, date, column->Identifier, before[index_of(column)], after});
      }
    }
    // An entry moved to another account is in the history of both: the
    // account it left (under its old date) and the one it joined (under its
    // new date), each read by account.
    if (ledger && new_account != account) {
      const size_t count = changes.size();
      for (size_t i = 0; i < count; ++i) {
        ColumnChange joined = changes[i];
        joined.Account = new_account;
        joined.Date = new_date;
        changes.push_back(std::move(joined));
      }
    }
    const int64_t changed = connection->Execute("UPDATE " + table.Quoted() + " SET " + set + " WHERE " + where, params);
    AppendHistory(*connection, database_, context_.Who,
                  {condition.Present ? condition.Operation : "alterar", condition.Line, condition.File}, changes);
    transaction.Commit();
    return {changed > 0 ? "true" : "false", changed > 0 ? "atualizado" : "registro não encontrado"};
  }

  CallResult GetFechamento(const json& parameters) {
    auto connection = pool_.Acquire();
    Transaction transaction(*connection, false);
    std::string proof = ProofJson(*connection, database_, parameters[0].get<std::string>(),
                                  parameters[1].get<std::string>(), parameters[2].get<std::string>());
    transaction.Commit();
    return {std::move(proof), "fechamento de " + parameters[0].get<std::string>()};
  }

  CallResult Fechar(const json& parameters) {
    auto connection = pool_.Acquire();
    Transaction transaction(*connection, true);
    RecordClose(*connection, database_, context_.Who, parameters[0].get<std::string>(),
                parameters[1].get<std::string>(), parameters[2].get<std::string>());
    transaction.Commit();
    return {"true", "mês fechado: " + parameters[0].get<std::string>() + " até " + parameters[1].get<std::string>()};
  }

  CallResult Reabrir(const json& parameters) {
    auto connection = pool_.Acquire();
    Transaction transaction(*connection, true);
    RecordReopening(*connection, database_, context_.Who, parameters[0].get<std::string>(),
                    parameters[1].get<std::string>());
    transaction.Commit();
    return {"true", "mês reaberto: " + parameters[0].get<std::string>()};
  }

  CallResult GetHistorico(const json& parameters) {
    const std::string account = parameters[0].get<std::string>();
    std::string days[2];
    for (int i = 0; i < 2; ++i) {
      const std::string& text = parameters[i + 1].get_ref<const std::string&>();
      if (!TryISOToDateTime(text) || text.size() != 10) {
        throw RequestError("GetHistorico: data inválida \"" + text + "\" (use AAAA-MM-DD)");
      }
      days[i] = text;
    }
    auto connection = pool_.Acquire();
    Transaction transaction(*connection, false);
    std::string list = HistoryJson(*connection, database_, account, days[0], days[1]);
    transaction.Commit();
    return {std::move(list), "histórico de " + account};
  }

 private:
  // Why a row no longer holds what the client saw: the last recorded change
  // of that column when it is what the row now holds; otherwise a program
  // that keeps no record of its own changed it.
  std::string ChangedMessage(SqlConnection& connection, const TableDef& table, const std::string& record,
                             const ColumnDef& column, const std::optional<std::string>& now) {
    const auto last = LastChangeOf(connection, database_, table.Name, record, column.Identifier);
    if (last && last->After == now) {
      return "Lançamento " + record + " foi alterado por " + Who(*last) + ": a tela foi atualizada";
    }
    return "Lançamento " + record + " foi alterado por outro programa: a tela foi atualizada";
  }

  // The entries of `account` that carry the statement line `line`, by number.
  std::vector<std::string> EntriesOfLine(SqlConnection& connection, const TableDef& table, const std::string& account,
                                         const std::string& line) {
    const ColumnDef& number = *table.FindColumn("Numero_do_Lancamento");
    const ColumnDef& account_column = *table.FindColumn("Codigo_da_Conta");
    const ColumnDef& id = *table.FindColumn("Codigo_Transacao_Banco");
    auto rows = connection.Query("SELECT " + number.Quoted() + " FROM " + table.Quoted() + " WHERE " +
                                     account_column.Quoted() + " = " + database_.Placeholder(1, account_column.Kind) +
                                     " AND " + id.Quoted() + " = " + database_.Placeholder(2, id.Kind) +
                                     " ORDER BY " + number.Quoted(),
                                 {account, line});
    std::vector<std::string> numbers;
    while (rows->Next()) numbers.push_back(std::string(rows->Text(0)));
    return numbers;
  }

  // "A linha L já tem o lançamento N, gravado por ...: a tela foi atualizada".
  std::string LineTakenMessage(SqlConnection& connection, const TableDef& table, const std::string& line,
                               const std::string& taken) {
    const auto last = LastChangeOf(connection, database_, table.Name, taken, "Codigo_Transacao_Banco");
    return "A linha " + line + " já tem o lançamento " + taken + ", gravado por " +
           (last && last->After == line ? Who(*last) : std::string("outro programa")) + ": a tela foi atualizada";
  }

  // A line is generated once: refused (409) when an entry of the account
  // already carries its id. REQUIRES: the table's write lock is held.
  void RefuseLineTaken(SqlConnection& connection, const TableDef& table, const std::string& account,
                       const std::string& line) {
    const std::vector<std::string> taken = EntriesOfLine(connection, table, account, line);
    if (taken.empty()) return;
    throw RequestError(LineTakenMessage(connection, table, line, taken.front()), 409);
  }

  // A reconcile is stored only while the line has the entries the client
  // expects it to have: refused (409) naming an entry it did not see, or one
  // it saw that has left the line. REQUIRES: the table's write lock is held.
  void RefuseOtherLineEntries(SqlConnection& connection, const TableDef& table, const std::string& account,
                              const WriteCondition& condition) {
    const std::vector<std::string> now = EntriesOfLine(connection, table, account, condition.Line);
    const std::vector<std::string>& seen = *condition.LineEntries;
    auto among = [](const std::vector<std::string>& list, const std::string& number) {
      return std::find(list.begin(), list.end(), number) != list.end();
    };
    for (const std::string& number : now) {
      if (!among(seen, number)) throw RequestError(LineTakenMessage(connection, table, condition.Line, number), 409);
    }
    for (const std::string& number : seen) {
      if (among(now, number)) continue;
      const auto last = LastChangeOf(connection, database_, table.Name, number, "Codigo_Transacao_Banco");
      throw RequestError("A linha " + condition.Line + " não tem mais o lançamento " + number + ", alterado por " +
                             (last && last->After != condition.Line ? Who(*last) : std::string("outro programa")) +
                             ": a tela foi atualizada",
                         409);
    }
  }

  SqlDatabase& database_;
  ConnectionPool& pool_;
  const std::string& folder_;
  AnswerBudget& budget_;
  const RequestContext& context_;
};

}  // namespace

std::string AnswerBody(CallResult&& result) {
  if (result.Wrapped) return std::move(result.Json);
  return "{\"result\":[" + result.Json + "]}";
}

ServerMethods::ServerMethods(SqlDatabase& database, std::string dataFolder, size_t answerBudgetBytes)
    : database_(database), pool_(database), data_folder_(std::move(dataFolder)), budget_(answerBudgetBytes) {}

void ServerMethods::PrepareDatabase() {
  auto connection = pool_.Acquire();
  CreateSchema(*connection, database_);
}

bool ServerMethods::Exists(const std::string& method) { return Methods().count(method) > 0; }

CallResult ServerMethods::Call(const std::string& method, const json& parameters,
                               const RequestContext& context) {
  auto found = Methods().find(method);
  if (found == Methods().end()) {
    throw RequestError("método desconhecido: TServerMethods1." + method, 404);
  }
  const MethodSignature& signature = found->second;
  CheckParameters(method, signature, parameters);

  if (signature.refusal != Refusal::None) {
    return {signature.refusal == Refusal::False ? "false" : "null",
            "recusado: este servidor não executa " + method};
  }

  if (auto imported = CallImportMethod(database_, pool_, method, parameters, context.Who)) return std::move(*imported);
  server::Call call(database_, pool_, data_folder_, budget_, context);
  if (method == "GetDados") return call.GetDados(parameters);
  if (method == "GetHistorico") return call.GetHistorico(parameters);
  if (method == "GetFechamento") return call.GetFechamento(parameters);
  if (method == "Fechar") return call.Fechar(parameters);
  if (method == "Reabrir") return call.Reabrir(parameters);
  if (method == "GetDiretorio") return call.GetDiretorio();

  const TableDef& ledger = *FindServerTable("COR_MOVCONT");
  const TableDef& registrations = *FindServerTable("COR_REG_OFX");
  if (method == "Cor_MovCont_Inserir") return call.Inserir(parameters[0], ledger, true);
  if (method == "Cor_MovCont_Atualizar") {
    return call.Atualizar(parameters[0], ledger,
                          {{ledger.FindColumn("Numero_do_Lancamento"), parameters[1].get<std::string>()},
                           {ledger.FindColumn("Codigo_da_Conta"), parameters[2].get<std::string>()}});
  }
  if (method == "Cor_Reg_OFX_Inserir") return call.Inserir(parameters[0], registrations, false);
  if (method == "Cor_Reg_OFX_Atualizar") {
    return call.Atualizar(parameters[0], registrations,
                          {{registrations.FindColumn("ID_REG_OFX"), parameters[1].get<int64_t>()}});
  }
  throw std::logic_error("method without implementation: " + method);
}

}  // namespace conciliacao::server
