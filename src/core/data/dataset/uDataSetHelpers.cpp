#include "data/dataset/uDataSetHelpers.h"

#include <vector>

#include "data/model/UModel.h"
#include "support/Text.h"
#include "support/uBibliot.h"

namespace conciliacao {

namespace {

void CriaCampo(TClientDataSet& ds, const std::string& name, TFieldType type, int size,
               TFieldKind kind) {
  TField& field = ds.AddField(name, type, size, kind);
  field.DisplayLabel = field.FieldName();
  field.ComponentName = field.FieldName();
  field.ProviderFlagsCleared = true;
  ds.FieldDefs().push_back({name, type, size});
}

// Makes sure the target's notifications resume however the copy ends.
class ControlsDisabled {
 public:
  explicit ControlsDisabled(TClientDataSet& ds) : ds_(ds) { ds_.DisableControls(); }
  ~ControlsDisabled() { ds_.EnableControls(); }
  ControlsDisabled(const ControlsDisabled&) = delete;
  ControlsDisabled& operator=(const ControlsDisabled&) = delete;

 private:
  TClientDataSet& ds_;
};

}  // namespace

void CriaCampoString(TClientDataSet& ds, const std::string& name, int size) {
  CriaCampo(ds, name, TFieldType::ftString, size, TFieldKind::fkData);
}

void CriaCampoBoolean(TClientDataSet& ds, const std::string& name) {
  CriaCampo(ds, name, TFieldType::ftBoolean, 0, TFieldKind::fkData);
}

void CriaCampoData(TClientDataSet& ds, const std::string& name) {
  CriaCampo(ds, name, TFieldType::ftDate, 0, TFieldKind::fkData);
}

void CriaCampoInteger(TClientDataSet& ds, const std::string& name, TFieldKind kind) {
  CriaCampo(ds, name, TFieldType::ftInteger, 0, kind);
}

void CriaCampoFloat(TClientDataSet& ds, const std::string& name, TFieldKind kind) {
  CriaCampo(ds, name, TFieldType::ftFloat, 0, kind);
}

namespace {

// Whether the rows can be copied in one go with the result of the row by row
// copy: nobody would see the steps in between (no listener or scroll handler
// on the source, no field change handler on the target) and the target has
// no row in edit that Append would post first.
bool TakesRowsInBulk(const TClientDataSet& target) {
  if (target.State() != TDataSetState::dsBrowse) return false;
  for (int i = 0; i < target.FieldCount(); ++i)
    if (target.Fields(i).OnChange) return false;
  return true;
}

bool CopiesInBulk(const TClientDataSet& source, const TClientDataSet& target) {
  if (source.ListenerCount() > 0 || source.AfterScroll) return false;
  return TakesRowsInBulk(target);
}

}  // namespace

void CopiaDados(TClientDataSet& source, TClientDataSet& target) {
  source.First();
  if (!target.Active()) target.Open();

  // Field pairs are matched once, not per row.
  std::vector<std::pair<TField*, TField*>> pairs;  // target, source (or null)
  for (int i = 0; i < target.FieldCount(); ++i) {
    TField& t = target.Fields(i);
    pairs.emplace_back(&t, source.FindField(t.FieldName()));
  }
  TField* selecao = target.FindField("Selecao");

  // One change notice at the end instead of one per copied row.
  ControlsDisabled quiet(target);
  if (CopiesInBulk(source, target)) {
    std::vector<int> source_fields;
    for (auto& [t, s] : pairs) source_fields.push_back(s ? s->Index() : -1);
    std::vector<std::pair<int, Variant>> fixed;
    if (selecao) fixed.emplace_back(selecao->Index(), Variant(false));
    target.AppendRows(source, source_fields, fixed);
    if (!source.IsEmpty()) source.Last();  // past its last row, as Next leaves it
    return;
  }
  while (!source.Eof()) {
    target.Append();
    try {
      for (auto& [t, s] : pairs) {
        if (!s) continue;
        if (s->IsNull()) t->Clear();
        else t->SetValue(s->Value());
      }
      if (selecao) selecao->SetValue(false);
    } catch (...) {
      // The half-filled row is dropped, not left for a later Post.
      target.Cancel();
      throw;
    }
    target.Post();
    source.Next();
  }
}

void CopiaDados(TDataPacket&& source, TClientDataSet& target) {
  if (!target.Active()) target.Open();
  if (!TakesRowsInBulk(target)) {
    TClientDataSet temporaria;
    temporaria.LoadDataPacket(std::move(source));
    CopiaDados(temporaria, target);
    return;
  }
  std::vector<std::pair<int, Variant>> fixed;
  if (TField* selecao = target.FindField("Selecao")) fixed.emplace_back(selecao->Index(), Variant(false));
  ControlsDisabled quiet(target);
  target.AppendRows(std::move(source), fixed);
}

std::unique_ptr<TEstruturaCampo> TEstruturaCampo::GetEstrutura(const std::string& aTabela,
                                                               const std::string& aCampo) {
  auto result = std::make_unique<TEstruturaCampo>();
  // The class description is enough: no object of the class is needed.
  const TClassInfo& info = FindClass("T" + aTabela);
  const std::string campo = TrocaSeparadores(aCampo);
  for (const TPropInfo& prop : info.Properties()) {
    if (prop.Name != campo) continue;  // letter case counts here
    if (prop.Attribute) {
      result->SetNome(prop.Attribute->Name());
      result->SetTitulo(prop.Attribute->Titulo());
    }
    const std::string kind = UpperAscii(prop.KindName());
    if (kind == "STRING") result->SetTipo(TTipoCampo::tpcString);
    else if (kind == "TDATETIME") result->SetTipo(TTipoCampo::tpcData);
    else if (kind == "DOUBLE") result->SetTipo(TTipoCampo::tpcDouble);
    else if (kind == "INTEGER") result->SetTipo(TTipoCampo::tpcInteger);
    break;
  }
  return result;
}

}  // namespace conciliacao
