// The column attribute of model properties.
#pragma once

#include <string>
#include <utility>

namespace conciliacao {

// Attached to a property of a model class: the column's name as the server's
// table spells it ("Numero do Lancamento", "Cheque Pre-Datado") and its
// display title. Plain value type; copies are independent.
class TCampoModel {
 public:
  TCampoModel(std::string aName, std::string aTitulo)
      : FName(std::move(aName)), FTitulo(std::move(aTitulo)) {}

  const std::string& Name() const { return FName; }
  void SetName(std::string value) { FName = std::move(value); }
  const std::string& Titulo() const { return FTitulo; }
  void SetTitulo(std::string value) { FTitulo = std::move(value); }

  bool operator==(const TCampoModel&) const = default;

 private:
  std::string FName;
  std::string FTitulo;
};

}  // namespace conciliacao
