#include "ServerMethods.h"

#include <algorithm>
#include <functional>
#include <map>
#include <new>


#include <nlohmann/json.hpp>

#include "CommandTranslator.h"
#include "RowCodec.h"
#include "Schema.h"
#include "ServerErrors.h"
#include "data/model/JsonObjectWriter.h"
#include "support/Errors.h"
#include "support/LargePages.h"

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

// "p1, p2, ..." and the values of the non-key columns of `table` from
// `object`, as "col = $n" pairs, in column order.
struct Assignments {
  std::string sql;
  std::vector<SqlParam> params;
};

Assignments NonKeyAssignments(const TableDef& table, const TClasseBase& object,
                              const SqlDatabase& database) {
  Assignments result;
  for (size_t i = 0; i < table.Columns.size(); ++i) {
    bool is_key = false;
    for (size_t key : table.Key) is_key = is_key || key == i;
    if (is_key) continue;
    const ColumnDef& column = table.Columns[i];
    result.params.push_back(StoredValue(column, object));
    if (!result.sql.empty()) result.sql += ", ";
    result.sql += column.Quoted() + " = " +
                  database.Placeholder(static_cast<int>(result.params.size()), column.Kind);
  }
  return result;
}

// Address space set aside for a data packet's answer (see GetDados).
constexpr size_t kAnswerReserve = size_t{256} << 20;

class Call {
 public:
  Call(SqlDatabase& database, ConnectionPool& pool, const std::string& folder, AnswerBudget& budget)
      : database_(database), pool_(pool), folder_(folder), budget_(budget) {}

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
  // taking the object's values.
  CallResult Atualizar(const json& value, const TableDef& table,
                       const std::vector<std::pair<const ColumnDef*, SqlParam>>& keys) {
    std::unique_ptr<TClasseBase> object = ObjectParameter(value, table);
    if (!object) return {"false", "objeto nulo, nada gravado"};
    Assignments set = NonKeyAssignments(table, *object, database_);
    std::string sql = "UPDATE " + table.Quoted() + " SET " + set.sql + " WHERE ";
    for (size_t i = 0; i < keys.size(); ++i) {
      set.params.push_back(keys[i].second);
      if (i) sql += " AND ";
      sql += keys[i].first->Quoted() + " = " +
             database_.Placeholder(static_cast<int>(set.params.size()), keys[i].first->Kind);
    }
    auto connection = pool_.Acquire();
    Transaction transaction(*connection, true);
    int64_t changed = connection->Execute(sql, set.params);
    transaction.Commit();
    return {changed > 0 ? "true" : "false", changed > 0 ? "atualizado" : "registro não encontrado"};
  }

 private:
  SqlDatabase& database_;
  ConnectionPool& pool_;
  const std::string& folder_;
  AnswerBudget& budget_;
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

CallResult ServerMethods::Call(const std::string& method, const json& parameters) {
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

  server::Call call(database_, pool_, data_folder_, budget_);
  if (method == "GetDados") return call.GetDados(parameters);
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
