// The methods of TServerMethods1, as the client's proxy calls them: by name,
// with positional parameters, answering one result.
//
// Answered for real: GetDados, GetDiretorio, Cor_MovCont_Inserir,
// Cor_MovCont_Atualizar, Cor_Reg_OFX_Inserir, Cor_Reg_OFX_Atualizar, and
// GetHistorico (the server's own, for its clients' history views). Every
// other method (SetComando included) checks its parameters and answers its
// "no" result (false or JSON null), noting the refusal for the request log.
//
// Each call is one database transaction: it commits only when the method has
// done all its work, so a failure leaves nothing half-written. The object is
// stateless between calls and may be used from several threads at once.
#pragma once

#include <memory>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "AnswerBudget.h"
#include "ConnectionPool.h"
#include "History.h"
#include "SqlDatabase.h"

namespace conciliacao::server {

struct CallResult {
  std::string Json;  // the result value, as JSON text
  std::string Note;  // for the request log: rows, the assigned number, a refusal...
  // Json is already the whole answer, {"result":[...]}: a data packet is
  // written once in its final place, since copying millions of values into
  // the wrapper would cost as much as writing them.
  bool Wrapped = false;
  // What the answer holds until it has been sent (its room of the memory
  // budget for answers); null for most.
  std::shared_ptr<void> Hold = nullptr;
};

// The body of a successful answer, {"result":[<value>]}, taking the text of
// `result` without copying it when it is already wrapped.
std::string AnswerBody(CallResult&& result);

// What a request carries beside its body: who sent it, and, from our own
// clients, what the operator saw when asking for a write (the text of the
// X-Conciliacao-Condicao header, a JSON object; empty when absent). A write
// without it keeps the plain meaning of the method.
struct RequestContext {
  Author Who;
  std::string Condition;
};

class ServerMethods {
 public:
  // Memory that the answers being built and sent may take at once, unless
  // told otherwise (--memoria-respostas).
  static constexpr size_t kDefaultAnswerBudget = size_t{1024} << 20;

  // REQUIRES: `database` outlives this object. `dataFolder` is what
  // GetDiretorio answers; empty means the database's location.
  // `answerBudgetBytes`: see AnswerBudget.
  ServerMethods(SqlDatabase& database, std::string dataFolder,
                size_t answerBudgetBytes = kDefaultAnswerBudget);

  // Creates the schema when it is missing.
  void PrepareDatabase();

  // Whether a method of that name exists (exact spelling).
  static bool Exists(const std::string& method);

  // Calls `method` with `parameters` (a JSON array). Raises RequestError for
  // an unknown method (404) or parameters of the wrong count or kind (400),
  // and DatabaseError when the database fails.
  // A write whose condition no longer holds raises RequestError with status
  // 409 and a message for the operator, and changes nothing.
  CallResult Call(const std::string& method, const nlohmann::json& parameters,
                  const RequestContext& context = {});

  ConnectionPool& Pool() { return pool_; }
  AnswerBudget& Budget() { return budget_; }

 private:
  SqlDatabase& database_;
  ConnectionPool pool_;
  std::string data_folder_;
  AnswerBudget budget_;
};

}  // namespace conciliacao::server
