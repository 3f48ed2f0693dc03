// TServerMethods1Client: the client-side proxy of the application server's
// methods (class "TServerMethods1" on the server side). One C++ method per
// server method; each sends its arguments, blocks until the answer arrives
// and returns the result.
//
// Each method has its own command, created from the connection on first use,
// prepared once with the command text "TServerMethods1.<name>" and reused by
// every later call of that method on this proxy.
//
// Values by kind: a TObjSQL goes as the text Serializa makes of it (the proxy
// takes the object over); a model object goes as its JSON text in the object
// form (TClasseBase::ObjectToJSON), "null" for none; JSON answers come back as
// JSON text, "null" when the server stored nothing. GetDados's answer can be
// large: it is read from the answer's text once, never through an
// intermediate document.
//
// Errors of the transport (EConnectionError) and of the server (EServerError,
// carrying the server's message) pass out of every method; the proxy catches
// nothing and its command stays usable for the next call.
//
// Not thread-safe: one thread calls it, one call at a time. The connection
// is shared, not owned: once the connection is closed every call raises
// EConnectionError.
#pragma once

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "data/proxy/DBXConnection.h"
#include "data/sql/uObjSQL.h"

namespace conciliacao {

class TServerMethods1Client {
 public:
  // Raises EInvalidOperation "Connection cannot be nil.  Make sure the
  // connection has been opened." when `connection` is null or closed.
  explicit TServerMethods1Client(std::shared_ptr<TDBXConnection> connection);
  TServerMethods1Client(std::shared_ptr<TDBXConnection> connection, bool instance_owner);
  ~TServerMethods1Client();
  TServerMethods1Client(const TServerMethods1Client&) = delete;
  TServerMethods1Client& operator=(const TServerMethods1Client&) = delete;

  bool InstanceOwner() const { return FInstanceOwner; }
  const std::shared_ptr<TDBXConnection>& Connection() const { return FDBXConnection; }

  // The rows of the command's table meeting its conditions, as a data packet
  // {"fields":[...],"rows":[...]}. Takes `obj_sql` over and releases it.
  [[nodiscard]] nlohmann::json GetDados(std::unique_ptr<TObjSQL> obj_sql);
  // The same call, the packet handed back as the server's text for a reader
  // that takes it straight into a dataset (TClientDataSet::
  // LoadDataPacketText). Raises EConnectionError when the answer holds no
  // packet object; the packet's content is the reader's to check.
  [[nodiscard]] TJSONText GetDadosTexto(std::unique_ptr<TObjSQL> obj_sql);
  bool SetComando(std::unique_ptr<TObjSQL> obj_sql);
  // The server's data folder.
  [[nodiscard]] std::string GetDiretorio();

  bool Cad_FichaCli_Atualizar(std::string Obj, const std::string& Codigo);
  bool Cad_FichaCli_Inserir(std::string Obj);
  [[nodiscard]] std::string Rec_AltBolC_Inserir(std::string Obj);
  [[nodiscard]] std::string Rec_ALTBOLI_Inserir(std::string Obj);
  bool Rec_Duplic_Atualizar(std::string Obj, const std::string& Numero_do_Lancamento);
  [[nodiscard]] std::string Rec_DupliC_Inserir(std::string Obj);
  bool Rec_DupBaixa_Atualizar(std::string Obj, const std::string& Numero_do_Lancamento,
                              const std::string& Sequencia_da_Baixa);
  bool Rec_DupBaixa_Inserir(std::string Obj);
  bool Rec_ConfBol_Atualizar(std::string Obj, int32_t id_ConfBol);
  bool Rec_ConfBol_Excluir(int32_t id_ConfBol);
  [[nodiscard]] std::string Rec_ConfBol_Inserir(std::string Obj);
  bool Rec_Cedente_Atualizar(std::string Obj, const std::string& Codigo_do_Cedente);
  bool Rec_Cedente_Excluir(const std::string& Codigo_do_Cedente);
  [[nodiscard]] std::string Rec_Cedente_Inserir(std::string Obj);
  // True when the row with these keys took the object's values.
  bool Cor_MovCont_Atualizar(std::string Obj, const std::string& Numero_do_Lancamento,
                             const std::string& Codigo_da_Conta);
  // The stored row as a TCOR_MOVCONT object (with the values the server
  // assigned), or "null" when nothing was stored.
  [[nodiscard]] std::string Cor_MovCont_Inserir(std::string Obj);
  // The same two calls, the body unchanged, carrying what the operator saw
  // (`condicao`, a JSON object; see TCondicaoEscrita): the server writes
  // only while it still holds, and raises EEscritaRecusada otherwise.
  bool Cor_MovCont_Atualizar(std::string Obj, const std::string& Numero_do_Lancamento,
                             const std::string& Codigo_da_Conta, const std::string& condicao);
  [[nodiscard]] std::string Cor_MovCont_Inserir(std::string Obj, const std::string& condicao);
  // The record of changes to the account's entries dated from `inicio` to
  // `fim` ("AAAA-MM-DD"), oldest first, as the server's JSON list.
  [[nodiscard]] std::string GetHistorico(const std::string& conta, const std::string& inicio,
                                         const std::string& fim);
  // The server's share of the month's proof of `conta` up to `fim`
  // ("AAAA-MM-DD"); `linhas` is the JSON list of the statement's line ids.
  [[nodiscard]] std::string GetFechamento(const std::string& conta, const std::string& fim,
                                          const std::string& linhas);
  // Records the close of `conta` up to `fim` with the proof's figures (JSON);
  // a refusal raises EEscritaRecusada.
  bool Fechar(const std::string& conta, const std::string& fim, const std::string& valores);
  // Reopens the close in force of `conta`, for `motivo`.
  bool Reabrir(const std::string& conta, const std::string& motivo);
  // A company's books: the rows of one kind (or of every kind, "tudo") read
  // from its file, `dados` the file's name, digest and the options; the
  // server's answer (counts and refused rows) as JSON.
  [[nodiscard]] std::string Importar(const std::string& tipo, const std::string& linhas,
                                     const std::string& dados);
  [[nodiscard]] std::string DesfazerImportacao(int32_t numero);
  [[nodiscard]] std::string GetImportacoes();
  // The import layouts kept on the server: saves (or replaces) `nome`, the
  // `colunas` mapping of kind `tipo` and its D/C sense (banco, contabil or
  // empty); the list of them all as JSON.
  [[nodiscard]] std::string SalvaLayoutImportacao(const std::string& nome, const std::string& tipo,
                                                  const std::string& colunas, const std::string& dc);
  [[nodiscard]] std::string GetLayoutsImportacao();
  // Books the opening balance of `conta` on `data` ("AAAA-MM-DD"), `valor`
  // with a dot and money in the bank positive.
  [[nodiscard]] std::string SaldoInicial(const std::string& conta, const std::string& data,
                                         const std::string& valor);
  bool Cor_SaldCont_Atualizar(std::string Obj, const std::string& Codigo_da_Conta,
                              const std::string& Ano_Referencia,
                              const std::string& Mes_Referencia);
  bool Cor_SaldCont_Inserir(std::string Obj);
  bool Cor_Reg_OFX_Atualizar(std::string Obj, int32_t ID_REG_OFX);
  bool Cor_Reg_OFX_Inserir(std::string Obj);
  bool Pag_TITULOS_Atualizar(std::string Obj, const std::string& Numero_do_Lancamento);
  [[nodiscard]] std::string Pag_TITULOS_Inserir(std::string Obj);

 private:
  using CommandField = std::unique_ptr<TDBXCommand>;
  // The method's command, created and prepared on first use.
  TDBXCommand& Command(CommandField& field, const char* text);

  std::shared_ptr<TDBXConnection> FDBXConnection;
  bool FInstanceOwner = true;
  CommandField FGetDadosCommand;
  CommandField FSetComandoCommand;
  CommandField FGetDiretorioCommand;
  CommandField FCad_FichaCli_AtualizarCommand;
  CommandField FCad_FichaCli_InserirCommand;
  CommandField FRec_AltBolC_InserirCommand;
  CommandField FRec_ALTBOLI_InserirCommand;
  CommandField FRec_CONFBOL_InserirCommand;
  CommandField FRec_CONFBOL_ExcluirCommand;
  CommandField FRec_CONFBOL_AtualizarCommand;
  CommandField FRec_CEDENTE_InserirCommand;
  CommandField FRec_CEDENTE_ExcluirCommand;
  CommandField FRec_CEDENTE_AtualizarCommand;
  CommandField FRec_DUPLIC_InserirCommand;
  CommandField FRec_DUPLIC_AtualizarCommand;
  CommandField FRec_DUPBAIXA_InserirCommand;
  CommandField FRec_DUPBAIXA_AtualizarCommand;
  CommandField FCor_MovCont_InserirCommand;
  CommandField FCor_MovCont_AtualizarCommand;
  CommandField FGetHistoricoCommand;
  CommandField FGetFechamentoCommand;
  CommandField FFecharCommand;
  CommandField FReabrirCommand;
  CommandField FImportarCommand;
  CommandField FDesfazerImportacaoCommand;
  CommandField FGetImportacoesCommand;
  CommandField FSalvaLayoutImportacaoCommand;
  CommandField FGetLayoutsImportacaoCommand;
  CommandField FSaldoInicialCommand;
  CommandField FCor_Reg_OFX_InserirCommand;
  CommandField FCor_Reg_OFX_AtualizarCommand;
  CommandField FCor_SALDCONT_InserirCommand;
  CommandField FCor_SALDCONT_AtualizarCommand;
  CommandField FPag_TITULOS_InserirCommand;
  CommandField FPag_TITULOS_AtualizarCommand;
};

// The application's proxy: replaced by the data module at every successful
// connection (the previous one is destroyed) and destroyed with it; null
// before the first connection. The table controllers call it.
extern std::unique_ptr<TServerMethods1Client> ServerMethods;

// ServerMethods for a call to the server. Raises EInvalidOperation
// "Connection cannot be nil.  Make sure the connection has been opened."
// before the first connection.
TServerMethods1Client& Proxy();

}  // namespace conciliacao
