// Table controllers: each ties one table of the application server to one
// in-memory dataset (Tabela) and one model object of that table's class
// (Objeto). A controller fills its dataset from the server, copies the
// current row into its model object and back, and sends the model object to
// the server to insert or update the row. Forms read and edit the
// controllers' datasets and call the controllers; they never talk to the
// proxy for table data.
//
// Ownership: a controller owns its model object and its dataset, also a
// dataset handed over afterwards through SetTabela; destroying the controller
// releases the object, then the dataset.
//
// Server calls go through the global ServerMethods (uBaseProxy.h); when there
// is none, they raise EInvalidOperation "Connection cannot be nil.  Make sure
// the connection has been opened.". Errors of the proxy and of the dataset
// pass out of every operation unchanged.
//
// Single-threaded: everything runs on the user-interface thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "data/dataset/TClientDataSet.h"
#include "data/model/UModel.h"
#include "data/sql/uObjSQL.h"

namespace conciliacao {

// Loads the result of `obj_sql` into `tabela`, taking the command over (it is
// released whatever happens). Logs "Aguarde Carregando " + table before and
// table + " carregado" after (table = the command's first table).
//   RecarregaEstrutura true: `tabela` takes the server's columns and rows.
//   false: the server's rows are copied into `tabela`'s existing columns
//   (columns it lacks are dropped) with "Selecao" false in every row.
// A `tabela` that holds rows is emptied and closed first. On an error the
// closing line is not written and the error passes to the caller.
void CarregaDados(TClientDataSet& tabela, std::unique_ptr<TObjSQL> obj_sql,
                  bool RecarregaEstrutura);

class TBaseController {
 public:
  virtual ~TBaseController();
  TBaseController(const TBaseController&) = delete;
  TBaseController& operator=(const TBaseController&) = delete;

  // The controller's dataset; null until one is created or handed over.
  TClientDataSet* Tabela() const { return FTabela.get(); }
  // Takes `tabela` over, releasing the dataset held before.
  void SetTabela(std::unique_ptr<TClientDataSet> tabela) { FTabela = std::move(tabela); }
  // The controller's model object (never null).
  TClasseBase& Objeto() const { return *FObjeto; }
  // REQUIRES: `objeto` is not null.
  void SetObjeto(std::unique_ptr<TClasseBase> objeto);

  // The table the controller lists: its model object's class name without
  // the leading "T" ("COR_CONTA" for TCOR_CONTA).
  std::string NomeTabela() const { return FObjeto->TableName(); }

  // Loads every row of the controller's table into Tabela (a select without
  // conditions, through CarregaDados). Raises EInvalidOperation when the
  // controller has no dataset.
  void ListarTodos(bool RecarregaEstrutura);

  // Copies the current row of Tabela into Objeto: every property with a
  // field of its name (letter case ignored) takes the field's value, or its
  // empty value ("" / 0) when the field is null; other properties keep their
  // value. Reads the row as it stands, also while it is being edited.
  void CarregaObjeto();
  // Copies Objeto into the current row: puts Tabela in edit mode and writes
  // each field whose value differs from its property's (a null field differs
  // from every value). The row stays in edit mode for its caller to post.
  void AtualizaRegistro();

  // The base copies the current row into Objeto (CarregaObjeto) and sends
  // nothing, returning false.
  virtual bool Inserir();

 protected:
  // Creates an empty dataset of its own when `CriaTabela` is true.
  TBaseController(bool CriaTabela, std::unique_ptr<TClasseBase> objeto);

  TClientDataSet& TabelaOuErro() const;

 private:
  std::unique_ptr<TClientDataSet> FTabela;
  std::unique_ptr<TClasseBase> FObjeto;
};

class TCAD_HISTORICController : public TBaseController {
 public:
  explicit TCAD_HISTORICController(bool CriaTabela)
      : TBaseController(CriaTabela, std::make_unique<TCAD_HISTORIC>()) {}
};

class TCAD_TPLANCController : public TBaseController {
 public:
  explicit TCAD_TPLANCController(bool CriaTabela)
      : TBaseController(CriaTabela, std::make_unique<TCAD_TPLANC>()) {}
};

class TCOR_CCUSTOController : public TBaseController {
 public:
  explicit TCOR_CCUSTOController(bool CriaTabela)
      : TBaseController(CriaTabela, std::make_unique<TCOR_CCUSTO>()) {}
};

class TCOR_CONTAController : public TBaseController {
 public:
  explicit TCOR_CONTAController(bool CriaTabela)
      : TBaseController(CriaTabela, std::make_unique<TCOR_CONTA>()) {}
};

class TCOR_PLCONTASController : public TBaseController {
 public:
  explicit TCOR_PLCONTASController(bool CriaTabela)
      : TBaseController(CriaTabela, std::make_unique<TCOR_PLCONTAS>()) {}
};

// What the operator saw of an entry when asking to change it, so that the
// server writes only while the entry still holds it (another workstation or
// program may have changed it since it was loaded), and what the change is
// for, for the server's record of changes.
struct TCondicaoEscrita {
  std::string Operacao;  // "conciliar", "desfazer" or "gerar"
  // Column identifier and the value loaded ("Codigo_Transacao_Banco" = "",
  // "Valor" = -315.5).
  std::vector<std::pair<std::string, Variant>> Esperado;
  // The only columns to write; empty: all of them.
  std::vector<std::string> Campos;
  // For a reconcile: the entries ("Numero_do_Lancamento") that carry the
  // line as the operator saw it, plus those this reconcile stored already;
  // the server stores it only while the line has exactly these, so two
  // workstations cannot give one line two different entries. Unset: not
  // sent.
  std::optional<std::vector<std::string>> LancamentosDaLinha;
  std::string Linha;    // the statement line's id
  std::string Arquivo;  // the statement file's name
  // The X-Conciliacao-Condicao header: compact JSON, ASCII only.
  std::string ParaCabecalho() const;
};

class TCOR_MOVCONTController : public TBaseController {
 public:
  explicit TCOR_MOVCONTController(bool CriaTabela)
      : TBaseController(CriaTabela, std::make_unique<TCOR_MOVCONT>()) {}

  // The file name of the statement being worked on, sent with every
  // conditional write for the server's record.
  std::string ArquivoExtrato;

  // Inserir and Atualizar carrying `condicao`: the server stores only while
  // it holds, and raises EEscritaRecusada (nothing stored, the row left as
  // it was) otherwise.
  bool Inserir(const TCondicaoEscrita& condicao);
  [[nodiscard]] bool Atualizar(const TCondicaoEscrita& condicao);

  // Sends the current row as a new ledger entry (Cor_MovCont_Inserir). When
  // the server stores it, its answer becomes Objeto and is written into the
  // current row (so the row gets the entry number the server assigned), and
  // the result is true. When the server answers null, Objeto and the row are
  // left as they were and the result is false.
  bool Inserir() override;
  // Sends the current row as an update of the entry with its
  // "Numero_do_Lancamento" and "Codigo_da_Conta" (Cor_MovCont_Atualizar);
  // the server's answer. Nothing is posted, cancelled or reloaded.
  [[nodiscard]] bool Atualizar();
  // Builds Tabela's structure from the server's ledger columns (asked with a
  // select of "Numero do Lancamento" = -1, whose rows are ignored) plus the
  // local Boolean column "Selecao", and leaves Tabela open and empty. Kept
  // types: text and memo (as text of the received size), small and 32-bit
  // integers, floating point and currency, dates; other columns are left out.
  // Fields already present are kept and none is added twice.
  void CarregaEstruturaTabela();
};

class TCOR_REG_OFXController : public TBaseController {
 public:
  explicit TCOR_REG_OFXController(bool CriaTabela)
      : TBaseController(CriaTabela, std::make_unique<TCOR_REG_OFX>()) {}

  // Sends the current row as a new registration (Cor_Reg_OFX_Inserir); true
  // when the server stored it.
  bool Inserir() override;
  // Sends the current row as an update of the registration with its
  // "ID_REG_OFX" (Cor_Reg_OFX_Atualizar); the server's answer.
  [[nodiscard]] bool Atualizar();
};

}  // namespace conciliacao
