// The table model classes: one class per server table, named "T" + table
// name (COR_MOVCONT -> TCOR_MOVCONT), whose objects hold one row each, one
// property per column in column order.
//
// Every class is reachable by name through the registry (FindClass,
// CreateObject) and every property through reflection (TClassInfo::
// Properties, GetPropertyValue, SetPropertyValue), so the controllers, the
// column-kind lookup and the server work with any table without knowing its
// class at compile time. The classes the client works with also have typed
// accessors (TCOR_MOVCONT::Valor(), SetValor(...)).
//
// Objects travel as JSON in the compact object form (ObjectToJSON /
// JSONToObject; see JsonObjectWriter.h for the form).
//
// The registry is filled on first use and is read-only afterwards, so lookups
// are safe from several threads; a model object itself is not thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "data/model/uAttributes.h"
#include "support/Regional.h"
#include "support/Variant.h"

namespace conciliacao {

// Unit name in every model type tag ("UModel.TCOR_MOVCONT").
inline constexpr std::string_view kModelUnit = "UModel";

// Raised by the class look-up: "Class TXYZ not found".
class EClassNotFound : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A property name that the object's class does not have, or a JSON text that
// is not a model object of the expected shape.
class EPropertyError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class TPropKind { pkString, pkInteger, pkDouble, pkDateTime };

// "string", "Integer", "Double", "TDateTime": the kind name reflection reports.
std::string_view PropKindName(TPropKind kind);

struct TPropInfo {
  std::string Name;  // column identifier: "Numero_do_Lancamento"
  TPropKind Kind = TPropKind::pkString;
  // The column attribute, on the classes that carry one.
  std::optional<TCampoModel> Attribute;
  // Position in the class, from 0; also the position of its field.
  size_t Index = 0;

  std::string_view KindName() const { return PropKindName(Kind); }
  // "F" + Name: the field name of the JSON object form.
  std::string FieldName() const { return "F" + Name; }
};

class TClasseBase;
class JsonObjectWriter;

// The registry's description of one model class.
class TClassInfo {
 public:
  using Factory = std::unique_ptr<TClasseBase> (*)(const TClassInfo&);

  TClassInfo(std::string className, std::vector<TPropInfo> properties, Factory factory);

  const std::string& ClassName() const { return class_name_; }  // "TCOR_MOVCONT"
  std::string TableName() const { return class_name_.substr(1); }  // "COR_MOVCONT"
  std::string TypeTag() const;                                  // "UModel.TCOR_MOVCONT"
  // Properties in declaration order (empty for classes registered without
  // columns).
  const std::vector<TPropInfo>& Properties() const { return properties_; }
  // The property of that name, compared without regard to ASCII letter case
  // as the platform's reflection does; nullptr when there is none.
  const TPropInfo* FindProperty(std::string_view name) const;
  // A new object of this class with every property empty ("" or 0).
  std::unique_ptr<TClasseBase> Create() const;

 private:
  std::string class_name_;
  std::vector<TPropInfo> properties_;
  Factory factory_;
};

// ---- Registry -------------------------------------------------------------

// The class registered under `className` (letter case ignored). Raises
// EClassNotFound "Class <className> not found" when there is none.
const TClassInfo& FindClass(std::string_view className);
// Same, returning nullptr instead of raising.
const TClassInfo* GetClass(std::string_view className);
// The model class of a table: FindClass("T" + tableName).
const TClassInfo& FindClassOfTable(std::string_view tableName);
// A new empty object of the class named `className`; EClassNotFound otherwise.
std::unique_ptr<TClasseBase> CreateObject(std::string_view className);
// Every registered model class, in registration order (TClasseBase itself is
// registered too but not listed).
std::vector<const TClassInfo*> RegisteredModelClasses();

// The program registers every model class at start and unregisters them at
// the end. Lookups made before RegisterModelClasses register them on first
// use, so tools and tests need not call it; after UnregisterModelClasses
// every lookup fails until the next RegisterModelClasses.
void RegisterModelClasses();
void UnregisterModelClasses();

// ---- Model objects --------------------------------------------------------

// Base of every model class. Holds the property values in declaration order;
// the typed accessors of derived classes read and write the same storage as
// reflection does.
class TClasseBase {
 public:
  using Value = std::variant<std::string, int32_t, double>;

  virtual ~TClasseBase() = default;
  TClasseBase(const TClasseBase&) = default;
  TClasseBase& operator=(const TClasseBase&) = default;

  const TClassInfo& ClassInfo() const { return *class_; }
  const std::string& ClassName() const { return class_->ClassName(); }
  std::string TypeTag() const { return class_->TypeTag(); }
  std::string TableName() const { return class_->TableName(); }
  const std::vector<TPropInfo>& Properties() const { return class_->Properties(); }

  // The value as a variant: text as a string, Integer as an integer, Double
  // as a floating point value, TDateTime as a date-time. EPropertyError when
  // the class has no property of that name.
  Variant GetPropertyValue(std::string_view name) const;
  // Converts `value` to the property's kind: text through the value's text
  // form, Integer and Double through numeric conversion, TDateTime from a
  // date-time, a number of days or a regional date text; null gives the empty
  // value. EPropertyError for an unknown name; EConvertError when the value
  // cannot be converted (the property keeps its value then).
  void SetPropertyValue(std::string_view name, const Variant& value);
  Variant GetPropertyValue(const TPropInfo& prop) const;
  void SetPropertyValue(const TPropInfo& prop, const Variant& value);

  // The object in the compact JSON object form; "null" for no object.
  static std::string ObjectToJSON(const TClasseBase* object);
  // Writes the object into an ongoing marshalling (for objects that hold
  // model objects).
  void WriteJSON(JsonObjectWriter& writer) const;
  // A new object of the class that the "type" member names (whatever class
  // the caller expected), its properties filled from "fields" by field name.
  // JSON null gives nullptr. Raises EClassNotFound for an unknown class and
  // EPropertyError for text that is not an object of this form, an unknown
  // field or a value of the wrong kind.
  static std::unique_ptr<TClasseBase> JSONToObject(const std::string& json);
  static std::unique_ptr<TClasseBase> JSONToObject(const char* json) {
    return JSONToObject(std::string(json));
  }
  static std::unique_ptr<TClasseBase> JSONToObject(const nlohmann::json& json);

 protected:
  explicit TClasseBase(const TClassInfo& info);

  // Typed storage access for the derived classes' accessors.
  const std::string& StringAt(size_t index) const { return std::get<std::string>(values_[index]); }
  int32_t IntegerAt(size_t index) const { return std::get<int32_t>(values_[index]); }
  double DoubleAt(size_t index) const { return std::get<double>(values_[index]); }
  void Put(size_t index, Value value) { values_[index] = std::move(value); }

 private:
  const TClassInfo* class_;
  std::vector<Value> values_;
};

// JSONToObject with the result's class checked: nullptr for JSON null,
// EPropertyError when "type" names a class that is not T.
template <class T>
std::unique_ptr<T> JSONToObjectAs(const std::string& json) {
  std::unique_ptr<TClasseBase> object = TClasseBase::JSONToObject(json);
  if (!object) return nullptr;
  if (auto* typed = dynamic_cast<T*>(object.get())) {
    object.release();
    return std::unique_ptr<T>(typed);
  }
  throw EPropertyError("JSON object of class " + object->ClassName() +
                       " where another class was expected");
}

}  // namespace conciliacao

// The classes the client works with, with typed accessors.
#include "data/model/UModelClasses.h"
