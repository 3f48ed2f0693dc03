// Ledger entries of the demo company written and read behind the client's
// back: new entries through the real server, rows removed or read straight
// from the server's SQLite file (as another workstation would have changed
// them meanwhile).
#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "data/controllers/uBaseController.h"
#include "support/Regional.h"

namespace teste {

struct NovoLancamento {
  std::string Tipo;  // "E" or "S"
  double Valor;
  int Ano, Mes, Dia;
  std::string Operacao = "02";
  std::string TipoLancamento = "B";
  std::string Descricao = "LANCAMENTO DE TESTE";
};

// Stores the entry for account 0001 through the server; its number.
inline int InsereLancamento(conciliacao::TCOR_MOVCONTController& c, const NovoLancamento& n) {
  using conciliacao::Variant;
  conciliacao::TClientDataSet& ds = *c.Tabela();
  ds.Append();
  auto campo = [&](const char* nome, const Variant& v) { ds.FieldByName(nome).SetValue(v); };
  campo("Codigo_da_Conta", Variant("0001"));
  campo("Codigo_da_Empresa", Variant("0001"));
  campo("Tipo_Movimento", Variant(n.Tipo));
  campo("Tipo_de_Operacao", Variant(n.Operacao));
  campo("Tipo_do_Lancamento", Variant(n.TipoLancamento));
  campo("Descricao_do_Historico", Variant(n.Descricao));
  campo("Data", Variant::FromDate(conciliacao::EncodeDate(n.Ano, n.Mes, n.Dia)));
  campo("Valor", Variant(n.Valor));
  ds.Post();
  if (!c.Inserir()) throw std::runtime_error("entrada recusada");
  if (ds.State() != conciliacao::TDataSetState::dsBrowse) ds.Post();
  const int numero = static_cast<int>(ds.FieldByName("Numero_do_Lancamento").AsInteger());
  ds.Delete();
  return numero;
}

class BancoDemo {
 public:
  explicit BancoDemo(const std::filesystem::path& pasta) {
    if (sqlite3_open((pasta / "conciliacao.db").string().c_str(), &db_) != SQLITE_OK)
      throw std::runtime_error("banco de demonstração");
    sqlite3_busy_timeout(db_, 5000);
  }
  ~BancoDemo() { sqlite3_close(db_); }

  void Executa(const std::string& sql) {
    char* erro = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &erro) != SQLITE_OK) {
      std::string m = erro ? erro : "?";
      sqlite3_free(erro);
      throw std::runtime_error(m);
    }
  }
  // A column of one entry as text ("" for null).
  std::string Coluna(int numero, const std::string& coluna) {
    sqlite3_stmt* st = nullptr;
    const std::string sql = "SELECT \"" + coluna +
                            "\" FROM \"COR_MOVCONT\" WHERE \"Numero do Lancamento\" = " +
                            std::to_string(numero);
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
      throw std::runtime_error(sqlite3_errmsg(db_));
    std::string r = "<sem linha>";
    if (sqlite3_step(st) == SQLITE_ROW) {
      const unsigned char* t = sqlite3_column_text(st, 0);
      r = t ? reinterpret_cast<const char*>(t) : "";
    }
    sqlite3_finalize(st);
    return r;
  }
  int Conta(const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
      throw std::runtime_error(sqlite3_errmsg(db_));
    int n = -1;
    if (sqlite3_step(st) == SQLITE_ROW) n = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
    return n;
  }

 private:
  sqlite3* db_ = nullptr;
};

}  // namespace teste
