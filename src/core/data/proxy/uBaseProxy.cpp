#include "data/proxy/uBaseProxy.h"

namespace conciliacao {

std::unique_ptr<TServerMethods1Client> ServerMethods;

TServerMethods1Client::TServerMethods1Client(std::shared_ptr<TDBXConnection> connection)
    : TServerMethods1Client(std::move(connection), true) {}

TServerMethods1Client::TServerMethods1Client(std::shared_ptr<TDBXConnection> connection,
                                             bool instance_owner)
    : FDBXConnection(std::move(connection)), FInstanceOwner(instance_owner) {
  if (!FDBXConnection || !FDBXConnection->IsOpen()) {
    throw EInvalidOperation("Connection cannot be nil.  Make sure the connection has been opened.");
  }
}

TServerMethods1Client::~TServerMethods1Client() = default;

TDBXCommand& TServerMethods1Client::Command(CommandField& field, const char* text) {
  if (!field) {
    auto command = FDBXConnection->CreateCommand();
    command->CommandType = TDBXCommand::kServerMethodType;
    command->Text = text;
    command->Prepare();
    field = std::move(command);
  }
  return *field;
}

nlohmann::json TServerMethods1Client::GetDados(std::unique_ptr<TObjSQL> obj_sql) {
  TDBXCommand& c = Command(FGetDadosCommand, "TServerMethods1.GetDados");
  c.KeepResultText = true;
  c.Parameters(0).SetWideString(Serializa(std::move(obj_sql)));
  c.ExecuteUpdate();
  return c.Parameters(1).AsVariant();
}

TJSONText TServerMethods1Client::GetDadosTexto(std::unique_ptr<TObjSQL> obj_sql) {
  TDBXCommand& c = Command(FGetDadosCommand, "TServerMethods1.GetDados");
  c.KeepResultText = true;
  c.Parameters(0).SetWideString(Serializa(std::move(obj_sql)));
  c.ExecuteUpdate();
  TJSONText packet = c.Parameters(1).TakeResultText();
  if (packet.View().empty() || packet.View().front() != '{') {
    throw EConnectionError("Resposta inválida do servidor em GetDados: esperado um pacote de dados");
  }
  return packet;
}

bool TServerMethods1Client::SetComando(std::unique_ptr<TObjSQL> obj_sql) {
  TDBXCommand& c = Command(FSetComandoCommand, "TServerMethods1.SetComando");
  c.Parameters(0).SetWideString(Serializa(std::move(obj_sql)));
  c.ExecuteUpdate();
  return c.Parameters(1).AsBoolean();
}

std::string TServerMethods1Client::GetDiretorio() {
  TDBXCommand& c = Command(FGetDiretorioCommand, "TServerMethods1.GetDiretorio");
  c.ExecuteUpdate();
  return c.Parameters(0).AsString();
}

bool TServerMethods1Client::Cad_FichaCli_Atualizar(std::string Obj, const std::string& Codigo) {
  TDBXCommand& c = Command(FCad_FichaCli_AtualizarCommand, "TServerMethods1.Cad_FichaCli_Atualizar");
  c.Parameters(0).SetJSONValue(std::move(Obj));
  c.Parameters(1).SetWideString(Codigo);
  c.ExecuteUpdate();
  return c.Parameters(2).AsBoolean();
}

bool TServerMethods1Client::Cad_FichaCli_Inserir(std::string Obj) {
  TDBXCommand& c = Command(FCad_FichaCli_InserirCommand, "TServerMethods1.Cad_FichaCli_Inserir");
  c.Parameters(0).SetJSONValue(std::move(Obj));
  c.ExecuteUpdate();
  return c.Parameters(1).AsBoolean();
}

std::string TServerMethods1Client::Rec_AltBolC_Inserir(std::string Obj) {
  TDBXCommand& c = Command(FRec_AltBolC_InserirCommand, "TServerMethods1.Rec_AltBolC_Inserir");
  c.Parameters(0).SetJSONValue(std::move(Obj));
  c.ExecuteUpdate();
  return c.Parameters(1).GetJSONValue();
}

std::string TServerMethods1Client::Rec_ALTBOLI_Inserir(std::string Obj) {
  TDBXCommand& c = Command(FRec_ALTBOLI_InserirCommand, "TServerMethods1.Rec_AltBolI_Inserir");
  c.Parameters(0).SetJSONValue(std::move(Obj));
  c.ExecuteUpdate();
  return c.Parameters(1).GetJSONValue();
}

bool TServerMethods1Client::Rec_Duplic_Atualizar(std::string Obj,
                                                 const std::string& Numero_do_Lancamento) {
  TDBXCommand& c = Command(FRec_DUPLIC_AtualizarCommand, "TServerMethods1.Rec_Duplic_Atualizar");
  c.Parameters(0).SetJSONValue(std::move(Obj));
  c.Parameters(1).SetString(Numero_do_Lancamento);
  c.ExecuteUpdate();
  return c.Parameters(2).GetBoolean();
}

std::string TServerMethods1Client::Rec_DupliC_Inserir(std::string Obj) {
  TDBXCommand& c = Command(FRec_DUPLIC_InserirCommand, "TServerMethods1.Rec_DupliC_Inserir");
  c.Parameters(0).SetJSONValue(std::move(Obj));
  c.ExecuteUpdate();
  return c.Parameters(1).GetJSONValue();
}

bool TServerMethods1Client::Rec_DupBaixa_Atualizar(std::string Obj,
                                                   const std::string& Numero_do_Lancamento,
                                                   const std::string& Sequencia_da_Baixa) {
  TDBXCommand& c = Command(FRec_DUPBAIXA_AtualizarCommand, "TServerMethods1.Rec_DupBaixa_Atualizar");
  c.Parameters(0).SetJSONValue(std::move(Obj));
  c.Parameters(1).SetString(Numero_do_Lancamento);
  c.Parameters(2).SetString(Sequencia_da_Baixa);
  c.ExecuteUpdate();
  return c.Parameters(3).GetBoolean();
}

bool TServerMethods1Client::Rec_DupBaixa_Inserir(std::string Obj) {
  TDBXCommand& c = Command(FRec_DUPBAIXA_InserirCommand, "TServerMethods1.Rec_DupBaixa_Inserir");
  c.Parameters(0).SetJSONValue(std::move(Obj));
  c.ExecuteUpdate();
  return c.Parameters(1).AsBoolean();
}

bool TServerMethods1Client::Rec_ConfBol_Atualizar(std::string Obj, int32_t id_ConfBol) {
  TDBXCommand& c = Command(FRec_CONFBOL_AtualizarCommand, "TServerMethods1.Rec_ConfBol_Atualizar");
  c.Parameters(0).SetJSONValue(std::move(Obj));
  c.Parameters(1).SetInt32(id_ConfBol);
  c.ExecuteUpdate();
  return c.Parameters(2).GetBoolean();
}

bool TServerMethods1Client::Rec_ConfBol_Excluir(int32_t id_ConfBol) {
  TDBXCommand& c = Command(FRec_CONFBOL_ExcluirCommand, "TServerMethods1.Rec_ConfBol_Excluir");
  c.Parameters(0).SetInt32(id_ConfBol);
  c.ExecuteUpdate();
  return c.Parameters(1).GetBoolean();
}

std::string TServerMethods1Client::Rec_ConfBol_Inserir(std::string Obj) {
  TDBXCommand& c = Command(FRec_CONFBOL_InserirCommand, "TServerMethods1.Rec_ConfBol_Inserir");
  c.Parameters(0).SetJSONValue(std::move(Obj));
  c.ExecuteUpdate();
  return c.Parameters(1).GetJSONValue();
}

bool TServerMethods1Client::Rec_Cedente_Atualizar(std::string Obj,
                                                  const std::string& Codigo_do_Cedente) {
  TDBXCommand& c = Command(FRec_CEDENTE_AtualizarCommand, "TServerMethods1.Rec_Cedente_Atualizar");
  c.Parameters(0).SetJSONValue(std::move(Obj));
  c.Parameters(1).SetWideString(Codigo_do_Cedente);
  c.ExecuteUpdate();
  return c.Parameters(2).GetBoolean();
}

bool TServerMethods1Client::Rec_Cedente_Excluir(const std::string& Codigo_do_Cedente) {
  TDBXCommand& c = Command(FRec_CEDENTE_ExcluirCommand, "TServerMethods1.Rec_Cedente_Excluir");
  c.Parameters(0).SetWideString(Codigo_do_Cedente);
  c.ExecuteUpdate();
  return c.Parameters(1).GetBoolean();
}

std::string TServerMethods1Client::Rec_Cedente_Inserir(std::string Obj) {
  TDBXCommand& c = Command(FRec_CEDENTE_InserirCommand, "TServerMethods1.Rec_Cedente_Inserir");
  c.Parameters(0).SetJSONValue(std::move(Obj));
  c.ExecuteUpdate();
  return c.Parameters(1).GetJSONValue();
}

bool TServerMethods1Client::Cor_MovCont_Atualizar(std::string Obj,
                                                  const std::string& Numero_do_Lancamento,
                                                  const std::string& Codigo_da_Conta) {
  return Cor_MovCont_Atualizar(std::move(Obj), Numero_do_Lancamento, Codigo_da_Conta, std::string());
}

bool TServerMethods1Client::Cor_MovCont_Atualizar(std::string Obj,
                                                  const std::string& Numero_do_Lancamento,
                                                  const std::string& Codigo_da_Conta,
                                                  const std::string& condicao) {
  TDBXCommand& c = Command(FCor_MovCont_AtualizarCommand, "TServerMethods1.Cor_MovCont_Atualizar");
  c.Condicao = condicao;
  c.Parameters(0).SetJSONValue(std::move(Obj));
  c.Parameters(1).SetString(Numero_do_Lancamento);
  c.Parameters(2).SetString(Codigo_da_Conta);
  c.ExecuteUpdate();
  return c.Parameters(3).GetBoolean();
}

std::string TServerMethods1Client::Cor_MovCont_Inserir(std::string Obj) {
  return Cor_MovCont_Inserir(std::move(Obj), std::string());
}

std::string TServerMethods1Client::Cor_MovCont_Inserir(std::string Obj, const std::string& condicao) {
  TDBXCommand& c = Command(FCor_MovCont_InserirCommand, "TServerMethods1.Cor_MovCont_Inserir");
  c.Condicao = condicao;
  c.Parameters(0).SetJSONValue(std::move(Obj));
  c.ExecuteUpdate();
  return c.Parameters(1).GetJSONValue();
}

std::string TServerMethods1Client::GetFechamento(const std::string& conta, const std::string& fim,
                                                 const std::string& linhas) {
  TDBXCommand& c = Command(FGetFechamentoCommand, "TServerMethods1.GetFechamento");
  c.Parameters(0).SetWideString(conta);
  c.Parameters(1).SetWideString(fim);
  c.Parameters(2).SetWideString(linhas);
  c.ExecuteUpdate();
  return c.Parameters(3).GetJSONValue();
}

bool TServerMethods1Client::Fechar(const std::string& conta, const std::string& fim, const std::string& valores) {
  TDBXCommand& c = Command(FFecharCommand, "TServerMethods1.Fechar");
  c.Parameters(0).SetWideString(conta);
  c.Parameters(1).SetWideString(fim);
  c.Parameters(2).SetWideString(valores);
  c.ExecuteUpdate();
  return c.Parameters(3).GetBoolean();
}

bool TServerMethods1Client::Reabrir(const std::string& conta, const std::string& motivo) {
  TDBXCommand& c = Command(FReabrirCommand, "TServerMethods1.Reabrir");
  c.Parameters(0).SetWideString(conta);
  c.Parameters(1).SetWideString(motivo);
  c.ExecuteUpdate();
  return c.Parameters(2).GetBoolean();
}

std::string TServerMethods1Client::GetHistorico(const std::string& conta, const std::string& inicio,
                                                const std::string& fim) {
  TDBXCommand& c = Command(FGetHistoricoCommand, "TServerMethods1.GetHistorico");
  c.Parameters(0).SetWideString(conta);
  c.Parameters(1).SetWideString(inicio);
  c.Parameters(2).SetWideString(fim);
  c.ExecuteUpdate();
  return c.Parameters(3).GetJSONValue();
}

bool TServerMethods1Client::Cor_SaldCont_Atualizar(std::string Obj,
                                                   const std::string& Codigo_da_Conta,
                                                   const std::string& Ano_Referencia,
                                                   const std::string& Mes_Referencia) {
  TDBXCommand& c = Command(FCor_SALDCONT_AtualizarCommand, "TServerMethods1.Cor_SaldCont_Atualizar");
  c.Parameters(0).SetJSONValue(std::move(Obj));
  c.Parameters(1).SetWideString(Codigo_da_Conta);
  c.Parameters(2).SetWideString(Ano_Referencia);
  c.Parameters(3).SetWideString(Mes_Referencia);
  c.ExecuteUpdate();
  return c.Parameters(4).GetBoolean();
}

bool TServerMethods1Client::Cor_SaldCont_Inserir(std::string Obj) {
  TDBXCommand& c = Command(FCor_SALDCONT_InserirCommand, "TServerMethods1.Cor_SaldCont_Inserir");
  c.Parameters(0).SetJSONValue(std::move(Obj));
  c.ExecuteUpdate();
  return c.Parameters(1).AsBoolean();
}

bool TServerMethods1Client::Cor_Reg_OFX_Atualizar(std::string Obj, int32_t ID_REG_OFX) {
  TDBXCommand& c = Command(FCor_Reg_OFX_AtualizarCommand, "TServerMethods1.Cor_Reg_OFX_Atualizar");
  c.Parameters(0).SetJSONValue(std::move(Obj));
  c.Parameters(1).SetInt32(ID_REG_OFX);
  c.ExecuteUpdate();
  return c.Parameters(2).GetBoolean();
}

bool TServerMethods1Client::Cor_Reg_OFX_Inserir(std::string Obj) {
  TDBXCommand& c = Command(FCor_Reg_OFX_InserirCommand, "TServerMethods1.Cor_Reg_OFX_Inserir");
  c.Parameters(0).SetJSONValue(std::move(Obj));
  c.ExecuteUpdate();
  return c.Parameters(1).GetBoolean();
}

bool TServerMethods1Client::Pag_TITULOS_Atualizar(std::string Obj,
                                                  const std::string& Numero_do_Lancamento) {
  TDBXCommand& c = Command(FPag_TITULOS_AtualizarCommand, "TServerMethods1.Pag_Titulos_Atualizar");
  c.Parameters(0).SetJSONValue(std::move(Obj));
  c.Parameters(1).SetString(Numero_do_Lancamento);
  c.ExecuteUpdate();
  return c.Parameters(2).GetBoolean();
}

std::string TServerMethods1Client::Pag_TITULOS_Inserir(std::string Obj) {
  TDBXCommand& c = Command(FPag_TITULOS_InserirCommand, "TServerMethods1.Pag_Titulos_Inserir");
  c.Parameters(0).SetJSONValue(std::move(Obj));
  c.ExecuteUpdate();
  return c.Parameters(1).GetJSONValue();
}

}  // namespace conciliacao
