/*
 * Turns a parsed statement into two in-memory datasets and reads one line row back as an item.
 * DefineCamposExtrato runs once on the empty, already named datasets. After that, CopiaExtrato can
 * run for each statement loaded, closing and recreating both datasets so nothing of the previous
 * statement remains. LinhaAtualDoExtrato reads whatever row the lines' cursor is on. The three
 * routines share the field names, so renaming a field in one means changing the others.
 */
#include "reconciliation/DadosExtrato.h"

#include <string>

#include "reconciliation/CarregaExtrato.h"

namespace conciliacao {

namespace {

// Adds one field and names its component after the dataset followed by the field, so a dataset
// named cdsLinhas with "Value" gives cdsLinhasValue. An empty format leaves the field's own
// display.
void Campo(TClientDataSet& ds, const std::string& nome, TFieldType tipo, int tamanho,
           const std::string& formato = std::string()) {
  TField& f = ds.AddField(nome, tipo, tamanho);
  f.ComponentName = ds.Name + nome;
  f.DisplayFormat = formato;
}

// Closes `ds` with no rows, ready to be created anew.
void Esvazia(TClientDataSet& ds) {
  // A dataset that was never opened has no rows to drop and is left alone. An open one is emptied
  // and closed, so the CreateDataSet that follows starts from the field definitions alone.
  if (!ds.Active()) return;
  ds.EmptyDataSet();
  ds.Close();
}

}  // namespace

void DefineCamposExtrato(TClientDataSet& cabeca, TClientDataSet& linhas) {
  Campo(cabeca, "BankID", TFieldType::ftString, 3);
  Campo(cabeca, "AccountID", TFieldType::ftString, 20);
  Campo(cabeca, "AccountType", TFieldType::ftString, 20);
  Campo(cabeca, "InitialBalance", TFieldType::ftFloat, 0, ",0.00;-,0.00");
  Campo(cabeca, "FinalBalance", TFieldType::ftFloat, 0, ",0.00;-,0.00");
  Campo(cabeca, "DtStart", TFieldType::ftDate, 0);
  Campo(cabeca, "DtEnd", TFieldType::ftDate, 0);

  Campo(linhas, "MovType", TFieldType::ftString, 20);
  Campo(linhas, "MovDate", TFieldType::ftDate, 0);
  Campo(linhas, "Value", TFieldType::ftFloat, 0);
  Campo(linhas, "ID", TFieldType::ftString, 20);
  Campo(linhas, "Document", TFieldType::ftString, 20);
  Campo(linhas, "Desc", TFieldType::ftString, 40);
}

void CopiaExtrato(const TOFXReader& reader, TClientDataSet& cabeca, TClientDataSet& linhas) {
  Esvazia(cabeca);
  cabeca.CreateDataSet();
  cabeca.Append();
  // NumeroDoBanco normalises the reader's bank code before it goes into the three-character BankID
  // field.
  cabeca.FieldByName("BankID").SetValue(Variant(NumeroDoBanco(reader.BankID)));
  cabeca.FieldByName("AccountID").SetValue(Variant(reader.AccountID));
  cabeca.FieldByName("AccountType").SetValue(Variant(reader.AccountType));
  cabeca.FieldByName("InitialBalance").SetValue(reader.HasBalance ? Variant(reader.InitialBalance) : Variant());
  cabeca.FieldByName("FinalBalance").SetValue(reader.HasBalance ? Variant(reader.FinalBalance) : Variant());
  cabeca.FieldByName("DtStart").SetValue(Variant::FromDate(reader.DtStart));
  cabeca.FieldByName("DtEnd").SetValue(Variant::FromDate(reader.DtEnd));
  cabeca.Post();

  Esvazia(linhas);
  linhas.CreateDataSet();
  linhas.DisableControls();
  try {
    // The field references are fetched once, outside the loop, so each row costs only the six sets
    // and the Post.
    TField& tipo = linhas.FieldByName("MovType");
    TField& data = linhas.FieldByName("MovDate");
    TField& valor = linhas.FieldByName("Value");
    TField& id = linhas.FieldByName("ID");
    TField& documento = linhas.FieldByName("Document");
    TField& descricao = linhas.FieldByName("Desc");
    for (int i = 0; i < reader.Count(); ++i) {
      const TOFXItem& item = reader.Get(i);
      linhas.Append();
      tipo.SetValue(Variant(item.MovType));
      data.SetValue(Variant::FromDate(item.MovDate));
      valor.SetValue(Variant(item.Value));
      id.SetValue(Variant(item.ID));
      documento.SetValue(Variant(item.Document));
      descricao.SetValue(Variant(item.Desc));
      linhas.Post();
    }
    linhas.First();
  } catch (...) {
    linhas.EnableControls();
    throw;
  }
  linhas.EnableControls();
}

TOFXItem LinhaAtualDoExtrato(const TClientDataSet& linhas) {
  TOFXItem item;
  // Each member is read by field name from the current row, through the field's text, date or
  // float form.
  item.MovType = linhas.FieldByName("MovType").AsString();
  item.MovDate = linhas.FieldByName("MovDate").AsDateTime();
  item.Value = linhas.FieldByName("Value").AsFloat();
  item.ID = linhas.FieldByName("ID").AsString();
  item.Document = linhas.FieldByName("Document").AsString();
  item.Desc = linhas.FieldByName("Desc").AsString();
  return item;
}

}  // namespace conciliacao
