// Speed of the in-memory dataset on a ledger of the COR_MOVCONT shape:
// loading a 100,000-row data packet from the text of the server's answer and
// copying it into a prepared structure, through a temporary dataset and as
// CarregaDados takes it today (a packet read on its own), the former road
// through a JSON document for comparison, and marking 10,000 statement lines
// against the ledger with two lookups per line (bank transaction id, then
// the amount).
//
//   bench_dataset [rows] [lines]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "data/dataset/DataPacketDocument.h"
#include "data/dataset/TClientDataSet.h"
#include "data/dataset/uDataSetHelpers.h"
#include "data/proxy/DBXConnection.h"

using namespace conciliacao;
using json = nlohmann::json;

namespace {

double Ms(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

const char* const kTextColumns[] = {
    "Numero_do_Lancamento", "Codigo_da_Conta", "Codigo_da_Empresa", "Nome_Fantasia_Empresa",
    "Tipo_da_Conta", "Descricao_da_Conta", "Tipo_de_Operacao", "Descricao_Operacao",
    "Tipo_Movimento", "Numero_do_Cheque", "Codigo_do_Documento", "Tipo_do_Documento",
    "Serie_do_Documento", "Numero_do_Documento", "Codigo_do_Historico", "Descricao_do_Historico",
    "Sistema_Gerador", "Empresa_Gerador", "Lancamento_Gerador", "Sequencia_Gerador", "Tipo",
    "Codigo_do_EmitDest", "Nome_Fantasia_EmitDest", "Tipo_do_Lancamento",
    "Descricao_do_Lancamento", "Codigo_da_Conta_Trf", "Tipo_da_Conta_Trf",
    "Descricao_da_Conta_Trf", "Codigo_da_Empresa_Trf", "Nome_Fantasia_Empresa_Trf",
    "Codigo_CCusto", "Descricao_CCusto", "Cheque_Pre_Datado", "Serie_do_Cheque", "Razao_Social",
    "Codigo_Plano_Conta", "Descricao_Plano_Conta", "Codigo_Usuario", "Hora_Inclusao",
    "Numero_Controle_Dia", "Codigo_Transacao_Banco"};
const char* const kDateColumns[] = {"Data", "Data_Cheque_Descontado", "Data_Cheque_Pre_Datado",
                                    "Data_Inclusao"};
const char* const kFloatColumns[] = {"Valor", "Valor_do_Desconto", "Valor_do_Juros"};

std::string TransactionId(int i) { return "2011013100" + std::to_string(i); }
double Amount(int i) { return (i % 5000) * 1.25 + 0.5; }

json LedgerPacket(int rows) {
  json fields = json::array();
  for (const char* c : kTextColumns) {
    const bool long_text = std::string(c).find("Descricao") != std::string::npos ||
                           std::string(c).find("Nome") != std::string::npos ||
                           std::string(c) == "Razao_Social";
    fields.push_back({{"name", c}, {"type", "string"}, {"size", long_text ? 60 : 20}});
  }
  for (const char* c : kDateColumns) fields.push_back({{"name", c}, {"type", "date"}});
  for (const char* c : kFloatColumns) fields.push_back({{"name", c}, {"type", "float"}});

  json data = json::array();
  for (int i = 0; i < rows; ++i) {
    json row = json::array();
    for (const char* c : kTextColumns) {
      const std::string name = c;
      if (name == "Codigo_Transacao_Banco") row.push_back(i % 2 ? json(TransactionId(i)) : json());
      else if (name == "Tipo_Movimento") row.push_back(i % 3 ? "S" : "E");
      else if (name.find("Descricao") != std::string::npos)
        row.push_back("Pagamento de fornecedor numero " + std::to_string(i));
      else row.push_back(std::to_string(i % 997));
    }
    for (size_t d = 0; d < std::size(kDateColumns); ++d) row.push_back("2011-01-31");
    row.push_back(Amount(i));
    row.push_back(0.0);
    row.push_back(0.0);
    data.push_back(std::move(row));
  }
  return {{"fields", std::move(fields)}, {"rows", std::move(data)}};
}

// The ledger's prepared structure: the packet's columns plus "Selecao".
void PrepareStructure(const TClientDataSet& like, TClientDataSet& prepared) {
  for (int i = 0; i < like.FieldCount(); ++i) {
    const TField& f = like.Fields(i);
    if (f.DataType() == TFieldType::ftString) CriaCampoString(prepared, f.FieldName(), f.Size());
    else if (f.DataType() == TFieldType::ftDate) CriaCampoData(prepared, f.FieldName());
    else CriaCampoFloat(prepared, f.FieldName(), TFieldKind::fkData);
  }
  CriaCampoBoolean(prepared, "Selecao");
  prepared.CreateDataSet();
}

}  // namespace

int main(int argc, char** argv) {
  const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
  const int lines = argc > 2 ? std::atoi(argv[2]) : 10000;

  auto t = std::chrono::steady_clock::now();
  std::string text;
  size_t columns = 0;
  {
    const json packet = LedgerPacket(rows);
    text = packet.dump();
    columns = packet["fields"].size();
  }
  std::printf("packet: %d rows x %zu columns, %.1f MB of JSON (built in %.0f ms)\n", rows,
              columns, text.size() / 1e6, Ms(t));

  // The ledger loading road as CarregaDados takes it: the packet found in
  // the answer's body {"result":[packet]}, read into a temporary dataset,
  // copied into the prepared structure with "Selecao", the temporary
  // released. Timed twice: the first run also pays for fresh memory.
  const std::string body = "{\"result\":[" + text + "]}";
  TClientDataSet prepared;
  for (int run = 1; run <= 2; ++run) {
    auto road = std::chrono::steady_clock::now();
    double locate = 0, load = 0, copy = 0;
    {
      TClientDataSet temporary;
      t = std::chrono::steady_clock::now();
      size_t offset = 0, length = 0;
      if (!LocateFirstResult(body, offset, length)) return 1;
      locate = Ms(t);
      t = std::chrono::steady_clock::now();
      temporary.LoadDataPacketText(std::string_view(body).substr(offset, length));
      load = Ms(t);
      if (prepared.FieldCount() == 0) PrepareStructure(temporary, prepared);
      prepared.EmptyDataSet();
      t = std::chrono::steady_clock::now();
      CopiaDados(temporary, prepared);
      copy = Ms(t);
    }
    std::printf("body text -> ledger, run %d:  %8.1f ms (packet found %.1f, LoadDataPacketText %.1f, "
                "CopiaDados %.1f; %d rows)\n",
                run, Ms(road), locate, load, copy, prepared.RecordCount());
  }

  // The road CarregaDados takes today: the packet read on its own, then its
  // rows taken by the prepared structure with "Selecao" set.
  for (int run = 1; run <= 2; ++run) {
    auto road = std::chrono::steady_clock::now();
    double read = 0, copy = 0;
    {
      size_t offset = 0, length = 0;
      if (!LocateFirstResult(body, offset, length)) return 1;
      t = std::chrono::steady_clock::now();
      TDataPacket packet = TDataPacket::Read(std::string_view(body).substr(offset, length));
      read = Ms(t);
      prepared.EmptyDataSet();
      t = std::chrono::steady_clock::now();
      CopiaDados(std::move(packet), prepared);
      copy = Ms(t);
    }
    std::printf("body text -> packet -> ledger, run %d:  %8.1f ms (TDataPacket::Read %.1f, CopiaDados %.1f; "
                "%d rows)\n",
                run, Ms(road), read, copy, prepared.RecordCount());
  }

  // The former road, through a JSON document, for comparison.
  {
    t = std::chrono::steady_clock::now();
    const json parsed = json::parse(text);
    std::printf("JSON parse:                 %8.1f ms\n", Ms(t));
    TClientDataSet ledger;
    t = std::chrono::steady_clock::now();
    LoadDataPacketDocument(ledger, parsed);
    std::printf("LoadDataPacket (document):  %8.1f ms\n", Ms(t));
  }

  // Marking: every statement line asks "is its id carried by an entry?" and,
  // when not, "is its reversed amount the value of an entry?".
  int reconciled = 0, found = 0, missing = 0;
  t = std::chrono::steady_clock::now();
  for (int i = 0; i < lines; ++i) {
    const int k = (i * 7919) % (rows + rows / 10);  // some lines match nothing
    if (prepared.Contains("Codigo_Transacao_Banco", TransactionId(k))) ++reconciled;
    else if (prepared.Contains("Valor", Amount(k))) ++found;
    else ++missing;
  }
  std::printf("marking %d lines:          %8.1f ms (%d reconciled, %d value found, %d not found)\n",
              lines, Ms(t), reconciled, found, missing);

  t = std::chrono::steady_clock::now();
  for (int i = 0; i < lines; ++i) {
    const int k = (i * 7919) % (rows + rows / 10);
    (void)prepared.Contains("Codigo_Transacao_Banco", TransactionId(k));
    (void)prepared.Contains("Valor", Amount(k));
  }
  std::printf("marking again (indexes warm): %6.1f ms\n", Ms(t));

  t = std::chrono::steady_clock::now();
  prepared.SetFilter("Tipo_Movimento='S' and Data = '31/01/2011'");
  prepared.SetFiltered(true);
  std::printf("filter to one kind and day: %8.1f ms (%d rows)\n", Ms(t), prepared.RecordCount());
  return 0;
}
