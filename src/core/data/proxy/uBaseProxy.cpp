/*
 * Implements the client proxy. Each public method first gets its own command through Command,
 * which creates and prepares it once from the shared connection. It then passes that command and
 * its arguments to Executa. Executa fills parameter slots 0 to n-1 in argument order, runs the
 * round trip and returns slot n, and the method reads the result from it in the expected kind. The
 * C++ type of each argument decides how it is sent: an Objeto as raw JSON, a std::string as a wide
 * string, an int32_t as a number. ServerMethods and Proxy give the rest of the program the current
 * proxy, and Proxy raises when none exists.
 */
#include "data/proxy/uBaseProxy.h"

namespace conciliacao {

// Defined with no initializer, so it stays null until the data module assigns a proxy; Proxy
// relies on that null to detect the state before the first connection.
std::unique_ptr<TServerMethods1Client> ServerMethods;

TServerMethods1Client& Proxy() {
  if (!ServerMethods) {
    throw EInvalidOperation("Connection cannot be nil.  Make sure the connection has been opened.");
  }
  return *ServerMethods;
}

namespace {

// A model object's JSON text, sent as it stands.
struct Objeto {
  // Wrapping the text in its own type is what selects the SetJSONValue overload of Define; a bare
  // std::string would go out through SetWideString as a JSON string instead of as the object
  // itself.
  std::string json;
};

// Taken by value so the JSON text can be moved into the slot rather than copied a second time.
void Define(TDBXValue& slot, Objeto objeto) { slot.SetJSONValue(std::move(objeto.json)); }
void Define(TDBXValue& slot, const std::string& texto) { slot.SetWideString(texto); }
void Define(TDBXValue& slot, int32_t numero) { slot.SetInt32(numero); }

// Every method's call: its arguments in order (a text as a JSON string, a
// number as a JSON number, an Objeto as it stands), then the round trip;
// answers the slot of the result, which follows the arguments.
template <class... Argumentos>
TDBXValue& Executa(TDBXCommand& c, Argumentos&&... argumentos) {
  // Counts slots as the fold fills them. The comma fold evaluates left to right, so the first
  // argument lands in slot 0. With no arguments (GetDiretorio) nothing is set and the result is
  // read from slot 0. With Rec_DupBaixa_Atualizar's three arguments the slots are 0, 1 and 2, and
  // the result is read from slot 3.
  int posicao = 0;
  (Define(c.Parameters(posicao++), std::forward<Argumentos>(argumentos)), ...);
  // Nothing here catches, so a transport or server exception leaves before the result slot is read
  // and reaches the caller unchanged.
  c.ExecuteUpdate();
  return c.Parameters(posicao);
}

}  // namespace

// Delegates with instance_owner true; in this file the flag is only stored and reported back
// through InstanceOwner.
TServerMethods1Client::TServerMethods1Client(std::shared_ptr<TDBXConnection> connection)
    : TServerMethods1Client(std::move(connection), true) {}

TServerMethods1Client::TServerMethods1Client(std::shared_ptr<TDBXConnection> connection,
                                             bool instance_owner)
    : FDBXConnection(std::move(connection)), FInstanceOwner(instance_owner) {
  // Null is tested first, so IsOpen is never called through a null pointer; either case raises the
  // same error.
  if (!FDBXConnection || !FDBXConnection->IsOpen()) {
    throw EInvalidOperation("Connection cannot be nil.  Make sure the connection has been opened.");
  }
}

// The command fields are unique_ptrs, so every prepared command dies with the proxy, while the
// connection only loses this one shared reference.
TServerMethods1Client::~TServerMethods1Client() = default;

TDBXCommand& TServerMethods1Client::Command(CommandField& field, const char* text) {
  if (!field) {
    auto command = FDBXConnection->CreateCommand();
    command->CommandType = TDBXCommand::kServerMethodType;
    command->Text = text;
    command->Prepare();
    // Stored only after Prepare returns. If creation or preparation throws, the field stays null
    // and the next call of the method builds the command again instead of reusing a half-prepared
    // one.
    field = std::move(command);
  }
  return *field;
}

nlohmann::json TServerMethods1Client::GetDados(std::unique_ptr<TObjSQL> obj_sql) {
  // GetDados and GetDadosTexto share FGetDadosCommand, so whichever runs first prepares the
  // command for both.
  TDBXCommand& c = Command(FGetDadosCommand, "TServerMethods1.GetDados");
  // Set on every call because the command is reused and shared with GetDadosTexto; both paths need
  // it true.
  c.KeepResultText = true;
  // Serializa takes over obj_sql, so the caller's command object is released whether the round
  // trip succeeds or throws.
  return Executa(c, Serializa(std::move(obj_sql))).AsVariant();
}

TJSONText TServerMethods1Client::GetDadosTexto(std::unique_ptr<TObjSQL> obj_sql) {
  TDBXCommand& c = Command(FGetDadosCommand, "TServerMethods1.GetDados");
  c.KeepResultText = true;
  TJSONText packet = Executa(c, Serializa(std::move(obj_sql))).TakeResultText();
  // Only the first character is checked. An empty answer or "null" (first character 'n') raises,
  // while any text opening with '{' passes unparsed to the caller.
  if (packet.View().empty() || packet.View().front() != '{') {
    throw EConnectionError("Resposta inválida do servidor em GetDados: esperado um pacote de dados");
  }
  return packet;
}

bool TServerMethods1Client::SetComando(std::unique_ptr<TObjSQL> obj_sql) {
  TDBXCommand& c = Command(FSetComandoCommand, "TServerMethods1.SetComando");
  return Executa(c, Serializa(std::move(obj_sql))).AsBoolean();
}

std::string TServerMethods1Client::GetDiretorio() {
  // Called with no arguments, so the answer is read from slot 0.
  return Executa(Command(FGetDiretorioCommand, "TServerMethods1.GetDiretorio")).AsString();
}

bool TServerMethods1Client::Cad_FichaCli_Atualizar(std::string Obj, const std::string& Codigo) {
  // Obj is moved into the Objeto, so the JSON text is not copied. The object fills slot 0, Codigo
  // goes as a wide string to slot 1, and the result is read from slot 2.
  return Executa(Command(FCad_FichaCli_AtualizarCommand, "TServerMethods1.Cad_FichaCli_Atualizar"),
                 Objeto{std::move(Obj)}, Codigo).AsBoolean();
}

bool TServerMethods1Client::Cad_FichaCli_Inserir(std::string Obj) {
  return Executa(Command(FCad_FichaCli_InserirCommand, "TServerMethods1.Cad_FichaCli_Inserir"),
                 Objeto{std::move(Obj)}).AsBoolean();
}

std::string TServerMethods1Client::Rec_AltBolC_Inserir(std::string Obj) {
  return Executa(Command(FRec_AltBolC_InserirCommand, "TServerMethods1.Rec_AltBolC_Inserir"),
                 Objeto{std::move(Obj)}).GetJSONValue();
}

std::string TServerMethods1Client::Rec_ALTBOLI_Inserir(std::string Obj) {
  return Executa(Command(FRec_ALTBOLI_InserirCommand, "TServerMethods1.Rec_AltBolI_Inserir"),
                 Objeto{std::move(Obj)}).GetJSONValue();
}

bool TServerMethods1Client::Rec_Duplic_Atualizar(std::string Obj,
                                                 const std::string& Numero_do_Lancamento) {
  return Executa(Command(FRec_DUPLIC_AtualizarCommand, "TServerMethods1.Rec_Duplic_Atualizar"),
                 Objeto{std::move(Obj)}, Numero_do_Lancamento).GetBoolean();
}

std::string TServerMethods1Client::Rec_DupliC_Inserir(std::string Obj) {
  return Executa(Command(FRec_DUPLIC_InserirCommand, "TServerMethods1.Rec_DupliC_Inserir"),
                 Objeto{std::move(Obj)}).GetJSONValue();
}

bool TServerMethods1Client::Rec_DupBaixa_Atualizar(std::string Obj,
                                                   const std::string& Numero_do_Lancamento,
                                                   const std::string& Sequencia_da_Baixa) {
  return Executa(Command(FRec_DUPBAIXA_AtualizarCommand, "TServerMethods1.Rec_DupBaixa_Atualizar"),
                 Objeto{std::move(Obj)}, Numero_do_Lancamento, Sequencia_da_Baixa).GetBoolean();
}

bool TServerMethods1Client::Rec_DupBaixa_Inserir(std::string Obj) {
  return Executa(Command(FRec_DUPBAIXA_InserirCommand, "TServerMethods1.Rec_DupBaixa_Inserir"),
                 Objeto{std::move(Obj)}).AsBoolean();
}

bool TServerMethods1Client::Rec_ConfBol_Atualizar(std::string Obj, int32_t id_ConfBol) {
  return Executa(Command(FRec_CONFBOL_AtualizarCommand, "TServerMethods1.Rec_ConfBol_Atualizar"),
                 Objeto{std::move(Obj)}, id_ConfBol).GetBoolean();
}

bool TServerMethods1Client::Rec_ConfBol_Excluir(int32_t id_ConfBol) {
  // The only argument is an int32_t, so the id goes as a JSON number in slot 0 and the result
  // comes from slot 1.
  return Executa(Command(FRec_CONFBOL_ExcluirCommand, "TServerMethods1.Rec_ConfBol_Excluir"),
                 id_ConfBol).GetBoolean();
}

std::string TServerMethods1Client::Rec_ConfBol_Inserir(std::string Obj) {
  return Executa(Command(FRec_CONFBOL_InserirCommand, "TServerMethods1.Rec_ConfBol_Inserir"),
                 Objeto{std::move(Obj)}).GetJSONValue();
}

bool TServerMethods1Client::Rec_Cedente_Atualizar(std::string Obj,
                                                  const std::string& Codigo_do_Cedente) {
  return Executa(Command(FRec_CEDENTE_AtualizarCommand, "TServerMethods1.Rec_Cedente_Atualizar"),
                 Objeto{std::move(Obj)}, Codigo_do_Cedente).GetBoolean();
}

bool TServerMethods1Client::Rec_Cedente_Excluir(const std::string& Codigo_do_Cedente) {
  return Executa(Command(FRec_CEDENTE_ExcluirCommand, "TServerMethods1.Rec_Cedente_Excluir"),
                 Codigo_do_Cedente).GetBoolean();
}

std::string TServerMethods1Client::Rec_Cedente_Inserir(std::string Obj) {
  return Executa(Command(FRec_CEDENTE_InserirCommand, "TServerMethods1.Rec_Cedente_Inserir"),
                 Objeto{std::move(Obj)}).GetJSONValue();
}

bool TServerMethods1Client::Cor_MovCont_Atualizar(std::string Obj,
                                                  const std::string& Numero_do_Lancamento,
                                                  const std::string& Codigo_da_Conta) {
  // Forwards an empty condicao, which the four-argument overload still writes into the command's
  // Condicao.
  return Cor_MovCont_Atualizar(std::move(Obj), Numero_do_Lancamento, Codigo_da_Conta, std::string());
}

bool TServerMethods1Client::Cor_MovCont_Atualizar(std::string Obj,
                                                  const std::string& Numero_do_Lancamento,
                                                  const std::string& Codigo_da_Conta,
                                                  const std::string& condicao) {
  TDBXCommand& c = Command(FCor_MovCont_AtualizarCommand, "TServerMethods1.Cor_MovCont_Atualizar");
  // Assigned on every call, even when empty. The command outlives the call, so skipping this would
  // let the previous call's condition ride along on the next write.
  c.Condicao = condicao;
  return Executa(c, Objeto{std::move(Obj)}, Numero_do_Lancamento, Codigo_da_Conta).GetBoolean();
}

std::string TServerMethods1Client::Cor_MovCont_Inserir(std::string Obj) {
  return Cor_MovCont_Inserir(std::move(Obj), std::string());
}

std::string TServerMethods1Client::Cor_MovCont_Inserir(std::string Obj, const std::string& condicao) {
  TDBXCommand& c = Command(FCor_MovCont_InserirCommand, "TServerMethods1.Cor_MovCont_Inserir");
  // Same reason as in Cor_MovCont_Atualizar: the reused command must not keep an earlier
  // condition.
  c.Condicao = condicao;
  return Executa(c, Objeto{std::move(Obj)}).GetJSONValue();
}

std::string TServerMethods1Client::GetFechamento(const std::string& conta, const std::string& fim,
                                                 const std::string& linhas) {
  // Three strings fill slots 0 to 2; the answer in slot 3 is read as JSON text.
  return Executa(Command(FGetFechamentoCommand, "TServerMethods1.GetFechamento"),
                 conta, fim, linhas).GetJSONValue();
}

bool TServerMethods1Client::Fechar(const std::string& conta, const std::string& fim, const std::string& valores) {
  return Executa(Command(FFecharCommand, "TServerMethods1.Fechar"),
                 conta, fim, valores).GetBoolean();
}

bool TServerMethods1Client::Reabrir(const std::string& conta, const std::string& motivo) {
  return Executa(Command(FReabrirCommand, "TServerMethods1.Reabrir"), conta, motivo).GetBoolean();
}

std::string TServerMethods1Client::Importar(const std::string& tipo, const std::string& linhas,
                                            const std::string& dados) {
  return Executa(Command(FImportarCommand, "TServerMethods1.Importar"), tipo, linhas, dados).GetJSONValue();
}

std::string TServerMethods1Client::DesfazerImportacao(int32_t numero) {
  // numero goes as an int32 JSON number, not as text, through the int32_t overload of Define.
  return Executa(Command(FDesfazerImportacaoCommand, "TServerMethods1.DesfazerImportacao"), numero).GetJSONValue();
}

std::string TServerMethods1Client::GetImportacoes() {
  return Executa(Command(FGetImportacoesCommand, "TServerMethods1.GetImportacoes")).GetJSONValue();
}

std::string TServerMethods1Client::SalvaLayoutImportacao(const std::string& nome, const std::string& tipo,
                                                         const std::string& colunas, const std::string& dc) {
  // Four strings occupy slots 0 to 3, and the list of layouts is read from slot 4.
  return Executa(Command(FSalvaLayoutImportacaoCommand, "TServerMethods1.SalvaLayoutImportacao"), nome, tipo, colunas,
                 dc)
      .GetJSONValue();
}

std::string TServerMethods1Client::GetLayoutsImportacao() {
  return Executa(Command(FGetLayoutsImportacaoCommand, "TServerMethods1.GetLayoutsImportacao")).GetJSONValue();
}

std::string TServerMethods1Client::SaldoInicial(const std::string& conta, const std::string& data,
                                                const std::string& valor) {
  return Executa(Command(FSaldoInicialCommand, "TServerMethods1.SaldoInicial"), conta, data, valor).GetJSONValue();
}

std::string TServerMethods1Client::GetHistorico(const std::string& conta, const std::string& inicio,
                                                const std::string& fim) {
  return Executa(Command(FGetHistoricoCommand, "TServerMethods1.GetHistorico"),
                 conta, inicio, fim).GetJSONValue();
}

bool TServerMethods1Client::Cor_SaldCont_Atualizar(std::string Obj,
                                                   const std::string& Codigo_da_Conta,
                                                   const std::string& Ano_Referencia,
                                                   const std::string& Mes_Referencia) {
  // The object plus three key strings fill slots 0 to 3, and the boolean result is read from slot
  // 4.
  return Executa(Command(FCor_SALDCONT_AtualizarCommand, "TServerMethods1.Cor_SaldCont_Atualizar"),
                 Objeto{std::move(Obj)}, Codigo_da_Conta, Ano_Referencia, Mes_Referencia).GetBoolean();
}

bool TServerMethods1Client::Cor_SaldCont_Inserir(std::string Obj) {
  return Executa(Command(FCor_SALDCONT_InserirCommand, "TServerMethods1.Cor_SaldCont_Inserir"),
                 Objeto{std::move(Obj)}).AsBoolean();
}

bool TServerMethods1Client::Cor_Reg_OFX_Atualizar(std::string Obj, int32_t ID_REG_OFX) {
  // The id is an int32_t, so it goes as a number in slot 1 after the object in slot 0.
  return Executa(Command(FCor_Reg_OFX_AtualizarCommand, "TServerMethods1.Cor_Reg_OFX_Atualizar"),
                 Objeto{std::move(Obj)}, ID_REG_OFX).GetBoolean();
}

bool TServerMethods1Client::Cor_Reg_OFX_Inserir(std::string Obj) {
  return Executa(Command(FCor_Reg_OFX_InserirCommand, "TServerMethods1.Cor_Reg_OFX_Inserir"),
                 Objeto{std::move(Obj)}).GetBoolean();
}

bool TServerMethods1Client::Pag_TITULOS_Atualizar(std::string Obj,
                                                  const std::string& Numero_do_Lancamento) {
  return Executa(Command(FPag_TITULOS_AtualizarCommand, "TServerMethods1.Pag_Titulos_Atualizar"),
                 Objeto{std::move(Obj)}, Numero_do_Lancamento).GetBoolean();
}

std::string TServerMethods1Client::Pag_TITULOS_Inserir(std::string Obj) {
  return Executa(Command(FPag_TITULOS_InserirCommand, "TServerMethods1.Pag_Titulos_Inserir"),
                 Objeto{std::move(Obj)}).GetJSONValue();
}

}  // namespace conciliacao
