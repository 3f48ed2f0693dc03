// Helpers over in-memory datasets used by the table controllers and the SQL
// command objects: adding typed fields to a dataset whose structure the
// client builds itself, copying rows between datasets by field name, and
// learning a column's kind, server name and title from its model class.
#pragma once

#include <memory>
#include <string>

#include "data/dataset/TClientDataSet.h"
#include "data/model/UTipos.h"

namespace conciliacao {

// Each routine adds one field (its display label and component name set to
// the field name, its provider flags cleared) and a matching field
// definition. The dataset must be closed; a name the dataset already has
// (letter case ignored) raises EDatabaseError "Duplicate field name '%s'" and
// adds nothing. The storage is created afterwards (CreateDataSet).
void CriaCampoString(TClientDataSet& ds, const std::string& name, int size);
void CriaCampoBoolean(TClientDataSet& ds, const std::string& name);
void CriaCampoData(TClientDataSet& ds, const std::string& name);
// The definition is a 32-bit integer one whatever the field's kind.
void CriaCampoInteger(TClientDataSet& ds, const std::string& name, TFieldKind kind);
void CriaCampoFloat(TClientDataSet& ds, const std::string& name, TFieldKind kind);

// Appends every row of `source` (from its first row, over its filtered view)
// to `target`, opening `target` when closed and keeping its fields: each
// target field takes the value of the source field of the same name (letter
// case ignored; null stays null), fields the source lacks stay empty, and a
// target field "Selecao" is set false. Leaves `source` past its last row.
// A failing row raises the dataset's error; rows posted before stay and the
// failing row is dropped, leaving the target in browse state. Sends the
// target one change notice at the end, not one per row.
void CopiaDados(TClientDataSet& source, TClientDataSet& target);
// The same from a data packet's rows, which go straight into `target`'s
// storage when nobody would see the steps of a row by row copy (see
// TClientDataSet::AppendRows); otherwise through a dataset of their own.
void CopiaDados(TDataPacket&& source, TClientDataSet& target);

// What the model class of a table says about one of its columns.
class TEstruturaCampo {
 public:
  // The column's name as the server's table spells it; empty when the
  // property has no column attribute.
  const std::string& Nome() const { return FNome; }
  void SetNome(std::string value) { FNome = std::move(value); }
  // The column's title; empty when the property has no attribute.
  const std::string& Titulo() const { return FTitulo; }
  void SetTitulo(std::string value) { FTitulo = std::move(value); }
  // The column's kind; tpcString when the column is not found.
  TTipoCampo Tipo() const { return FTipo; }
  void SetTipo(TTipoCampo value) { FTipo = value; }

  // Looks the column `aCampo` (blanks, "/" and "-" read as "_"; letter case
  // counts) up among the properties of the model class "T" + `aTabela`.
  // Raises EClassNotFound "Class T<aTabela> not found" for a table without a
  // model class.
  [[nodiscard]] static std::unique_ptr<TEstruturaCampo> GetEstrutura(const std::string& aTabela,
                                                                     const std::string& aCampo);

 private:
  std::string FNome;
  std::string FTitulo;
  TTipoCampo FTipo = TTipoCampo::tpcString;
};

}  // namespace conciliacao
