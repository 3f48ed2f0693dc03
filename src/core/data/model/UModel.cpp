/*
 * Holds the description of each model class: its name, its properties in order and a factory for
 * its objects. It also keeps a name registry behind a mutex, which fills itself on the first
 * lookup, and defines objects that store one value per property. Those objects can be written to
 * the JSON object form and read back from it. Lookups by class or property name ignore letter
 * case. Once UnregisterModelClasses has run, lookups find nothing until RegisterModelClasses runs
 * again.
 */
#include "data/model/UModel.h"

#include <cmath>
#include <limits>
#include <mutex>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "data/model/JsonObjectWriter.h"
#include "data/model/ModelTablesInternal.h"
#include "support/Errors.h"
#include "support/Text.h"

namespace conciliacao {

std::string_view PropKindName(TPropKind kind) {
  switch (kind) {
    case TPropKind::pkString: return "string";
    case TPropKind::pkInteger: return "Integer";
    case TPropKind::pkDouble: return "Double";
    case TPropKind::pkDateTime: return "TDateTime";
  }
  // This is reached only for a value outside the listed enumerators.
  return "string";
}

// ---- TClassInfo -------------------------------------------------------------

TClassInfo::TClassInfo(std::string className, std::vector<TPropInfo> properties, Factory factory)
    : class_name_(std::move(className)), properties_(std::move(properties)), factory_(factory) {}

// JSONToObject later keeps only the text after the last dot of this tag.
std::string TClassInfo::TypeTag() const { return std::string(kModelUnit) + "." + class_name_; }

// This is a linear scan, and the first property whose name matches, ignoring letter case, wins.
const TPropInfo* TClassInfo::FindProperty(std::string_view name) const {
  for (const TPropInfo& prop : properties_) {
    if (SameTextAscii(prop.Name, name)) return &prop;
  }
  return nullptr;
}

std::unique_ptr<TClasseBase> TClassInfo::Create() const { return factory_(*this); }

// ---- Classes without typed accessors ----------------------------------------

namespace {

// Object of a class known by name only (and of TClasseBase itself).
class TModeloPorNome final : public TClasseBase {
 public:
  explicit TModeloPorNome(const TClassInfo& info) : TClasseBase(info) {}
};

std::unique_ptr<TClasseBase> MakeByName(const TClassInfo& info) {
  return std::make_unique<TModeloPorNome>(info);
}

const TClassInfo& BaseClassInfo() {
  // This is a function-local static, so it is built once on its first call, and the language makes
  // that start-up safe across threads.
  static const TClassInfo info("TClasseBase", {}, &MakeByName);
  return info;
}

}  // namespace

const TClassInfo* model_tables::Untyped(std::string_view className) {
  // Called only while the class list is built, once; the infos live for the
  // whole program.
  static std::vector<std::unique_ptr<TClassInfo>> storage;
  // Each call adds a new info, so two calls with the same name give two separate descriptions.
  storage.push_back(std::make_unique<TClassInfo>(std::string(className),
                                                 std::vector<TPropInfo>{}, &MakeByName));
  return storage.back().get();
}

// ---- Registry ---------------------------------------------------------------

namespace {

struct Registry {
  std::mutex mutex;
  bool ever_registered = false;
  // Upper-case class name -> class.
  std::unordered_map<std::string, const TClassInfo*> by_name;

  void RegisterAllLocked() {
    // Because emplace never overwrites, names that are equal ignoring case keep the first class
    // registered. The base class is added first, so it beats any later class with the same name.
    by_name.clear();
    // Registering a class registers its ancestors up to the base as well.
    by_name.emplace(UpperAscii(BaseClassInfo().ClassName()), &BaseClassInfo());
    for (const TClassInfo* info : model_tables::AllClasses()) {
      by_name.emplace(UpperAscii(info->ClassName()), info);
    }
    ever_registered = true;
  }
};

Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

}  // namespace

void RegisterModelClasses() {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  r.RegisterAllLocked();
}

void UnregisterModelClasses() {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  r.by_name.clear();
  // The flag stays set so that GetClass does not refill the registry on its own; lookups return
  // null until RegisterModelClasses is called.
  r.ever_registered = true;
}

const TClassInfo* GetClass(std::string_view className) {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  // The registry fills itself on the first lookup, so callers need not register first.
  if (!r.ever_registered) r.RegisterAllLocked();
  auto it = r.by_name.find(UpperAscii(className));
  return it == r.by_name.end() ? nullptr : it->second;
}

const TClassInfo& FindClass(std::string_view className) {
  if (const TClassInfo* info = GetClass(className)) return *info;
  // For example, FindClass("TX") with no such class raises "Class TX not found".
  throw EClassNotFound(Format("Class %s not found", std::string(className)));
}

const TClassInfo& FindClassOfTable(std::string_view tableName) {
  return FindClass("T" + std::string(tableName));
}

std::unique_ptr<TClasseBase> CreateObject(std::string_view className) {
  return FindClass(className).Create();
}

std::vector<const TClassInfo*> RegisteredModelClasses() {
  std::vector<const TClassInfo*> list;
  const std::vector<const TClassInfo*>& all = model_tables::AllClasses();
  list.reserve(all.size());
  for (const TClassInfo* info : all) {
    // A class is listed only if the registry maps its name back to this exact info. This drops
    // every class after UnregisterModelClasses, and all but the winner of classes whose names
    // differ only in case. GetClass takes the lock once per class.
    if (GetClass(info->ClassName()) == info) list.push_back(info);
  }
  return list;
}

// ---- TClasseBase -------------------------------------------------------------

TClasseBase::TClasseBase(const TClassInfo& info) : class_(&info) {
  // Values are stored in property order, and they are later reached by prop.Index, so each
  // property's Index must equal its position in the list.
  values_.reserve(info.Properties().size());
  for (const TPropInfo& prop : info.Properties()) {
    switch (prop.Kind) {
      case TPropKind::pkString: values_.emplace_back(std::string()); break;
      case TPropKind::pkInteger: values_.emplace_back(int32_t{0}); break;
      case TPropKind::pkDouble:
      case TPropKind::pkDateTime: values_.emplace_back(0.0); break;
    }
  }
}

namespace {

const TPropInfo& PropertyOf(const TClassInfo& info, std::string_view name) {
  if (const TPropInfo* prop = info.FindProperty(name)) return *prop;
  throw EPropertyError("Property " + std::string(name) + " not found in class " +
                       info.ClassName());
}

}  // namespace

Variant TClasseBase::GetPropertyValue(std::string_view name) const {
  return GetPropertyValue(PropertyOf(*class_, name));
}

void TClasseBase::SetPropertyValue(std::string_view name, const Variant& value) {
  SetPropertyValue(PropertyOf(*class_, name), value);
}

Variant TClasseBase::GetPropertyValue(const TPropInfo& prop) const {
  // at() raises std::out_of_range when Index lies past the stored values. Date-times are stored as
  // plain doubles and are tagged as dates only here.
  const Value& v = values_.at(prop.Index);
  switch (prop.Kind) {
    case TPropKind::pkString: return Variant(std::get<std::string>(v));
    case TPropKind::pkInteger: return Variant(std::get<int32_t>(v));
    case TPropKind::pkDouble: return Variant(std::get<double>(v));
    case TPropKind::pkDateTime: return Variant::FromDate(std::get<double>(v));
  }
  return {};
}

void TClasseBase::SetPropertyValue(const TPropInfo& prop, const Variant& value) {
  Value& slot = values_.at(prop.Index);
  switch (prop.Kind) {
    case TPropKind::pkString:
      // The value is converted before the assignment, so a failing conversion leaves the old value
      // in place.
      slot = value.AsString();
      break;
    case TPropKind::pkInteger: {
      const int64_t n = value.AsInteger();
      // A silently wrapped number would store a different value than given.
      if (n < std::numeric_limits<int32_t>::min() || n > std::numeric_limits<int32_t>::max()) {
        // For example, setting 3000000000 on an Integer property raises this error and keeps the
        // old value.
        throw EConvertError("Value " + std::to_string(n) + " out of range for " + prop.Name);
      }
      slot = static_cast<int32_t>(n);
      break;
    }
    case TPropKind::pkDouble:
      slot = value.AsFloat();
      break;
    case TPropKind::pkDateTime:
      slot = value.AsDateTime();
      break;
  }
}

// ---- JSON object form ----------------------------------------------------------

void TClasseBase::WriteJSON(JsonObjectWriter& writer) const {
  // An object met before in this marshalling is written only as a reference, with none of its
  // fields.
  if (!writer.BeginObject(this, TypeTag())) return;
  for (const TPropInfo& prop : Properties()) {
    // JSONToObject reads a key back by dropping its leading F (or f) and looking the rest up.
    writer.Key(prop.FieldName());
    const Value& v = values_[prop.Index];
    switch (prop.Kind) {
      case TPropKind::pkString: writer.String(std::get<std::string>(v)); break;
      case TPropKind::pkInteger: writer.Integer(std::get<int32_t>(v)); break;
      case TPropKind::pkDouble:
      // A NaN or infinite value raises an error from JsonNumber and leaves the writer's text
      // unfinished.
      case TPropKind::pkDateTime: writer.Number(std::get<double>(v)); break;
    }
  }
  writer.EndObject();
}

std::string TClasseBase::ObjectToJSON(const TClasseBase* object) {
  // The text "null" reads back as a null pointer through JSONToObject.
  if (object == nullptr) return "null";
  // A fresh writer is used each time, so the top object always gets id 1.
  JsonObjectWriter writer;
  object->WriteJSON(writer);
  return writer.Take();
}

std::unique_ptr<TClasseBase> TClasseBase::JSONToObject(const std::string& json) {
  nlohmann::json parsed;
  try {
    parsed = nlohmann::json::parse(json);
  } catch (const nlohmann::json::exception& e) {
    // Not only syntax errors: a number beyond a double (1e400) is reported
    // as out of range, and is no valid text of this form either.
    throw EPropertyError(std::string("Invalid JSON text: ") + e.what());
  }
  return JSONToObject(parsed);
}

namespace {

[[noreturn]] void BadField(const TClassInfo& info, const std::string& field, const char* expected) {
  throw EPropertyError("Field " + field + " of " + info.ClassName() + ": " + expected +
                       " expected");
}

}  // namespace

std::unique_ptr<TClasseBase> TClasseBase::JSONToObject(const nlohmann::json& json) {
  // A JSON null gives no object, which matches ObjectToJSON(nullptr).
  if (json.is_null()) return nullptr;
  if (!json.is_object()) throw EPropertyError("JSON object expected for a model object");
  auto type = json.find("type");
  if (type == json.end() || !type->is_string()) {
    throw EPropertyError("JSON object without a \"type\" member");
  }
  // A lone object has no earlier objects to point to, so a reference can never be resolved here.
  if (json.contains("ref")) {
    throw EPropertyError("Reference to an earlier object where a whole object was expected");
  }
  const std::string tag = type->get<std::string>();
  const auto dot = tag.rfind('.');
  // "UModel.TCOR_CONTA" gives TCOR_CONTA; a tag without a dot is used whole.
  const std::string className = dot == std::string::npos ? tag : tag.substr(dot + 1);
  const TClassInfo& info = FindClass(className);

  auto fields = json.find("fields");
  if (fields == json.end() || !fields->is_object()) {
    throw EPropertyError("JSON object of " + className + " without a \"fields\" member");
  }
  // Members other than "type" and "fields", such as "id", are ignored. Fields absent from the text
  // keep the defaults set by the constructor. On any later error the unique_ptr frees the
  // half-filled object.
  std::unique_ptr<TClasseBase> object = info.Create();
  for (const auto& [field, value] : fields->items()) {
    // The key must be longer than one character: "F" alone or a key without the leading letter is
    // rejected as an unknown field.
    const TPropInfo* prop =
        field.size() > 1 && (field[0] == 'F' || field[0] == 'f')
            ? info.FindProperty(std::string_view(field).substr(1))
            : nullptr;
    if (prop == nullptr) {
      throw EPropertyError("Field " + field + " not found in class " + className);
    }
    // Values are written straight into storage, not through SetPropertyValue, because the range
    // and type checks are done here.
    Value& slot = object->values_[prop->Index];
    switch (prop->Kind) {
      case TPropKind::pkString:
        if (!value.is_string()) BadField(info, field, "text");
        slot = value.get<std::string>();
        break;
      case TPropKind::pkInteger: {
        if (!value.is_number()) BadField(info, field, "integer");
        // The range is checked on the number as read, before any conversion:
        // converting a double outside the target's range (1e300) to an
        // integer is undefined behaviour, and an unsigned 2^64 - 1 read as
        // signed would pass for -1.
        if (value.is_number_unsigned()) {
          // For example, 4294967295 is rejected here instead of wrapping.
          if (value.get<uint64_t>() > uint64_t{INT32_MAX}) BadField(info, field, "32-bit integer");
          slot = static_cast<int32_t>(value.get<uint64_t>());
        } else if (value.is_number_integer()) {
          const int64_t n = value.get<int64_t>();
          if (n < INT32_MIN || n > INT32_MAX) BadField(info, field, "32-bit integer");
          slot = static_cast<int32_t>(n);
        } else {
          const double d = value.get<double>();
          // The negated test also rejects NaN. After it, 12.0 is stored as 12 and 12.5 is rejected
          // as not an integer.
          if (!(d >= INT32_MIN && d <= INT32_MAX)) BadField(info, field, "32-bit integer");
          if (d != std::trunc(d)) BadField(info, field, "integer");
          slot = static_cast<int32_t>(d);
        }
        break;
      }
      case TPropKind::pkDouble:
      case TPropKind::pkDateTime:
        // Integer JSON numbers are accepted here as well and are converted to double.
        if (!value.is_number()) BadField(info, field, "number");
        slot = value.get<double>();
        break;
    }
  }
  return object;
}

}  // namespace conciliacao
