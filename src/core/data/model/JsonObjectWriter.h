// Writer of the compact JSON object form shared by the model objects and the
// SQL command objects:
//
//   {"type":"UModel.TCOR_MOVCONT","id":1,"fields":{"FNumero_do_Lancamento":"",...}}
//
// Objects are numbered 1, 2, 3, ... in the order one marshalling first meets
// them (depth first: an object takes its number before its fields are
// written); an object met again is written {"type":...,"ref":N}. Floating
// point numbers use the general form with up to 15 significant digits and "."
// (40544, 1234.5, 1E20). Strings are UTF-8 with only what JSON requires
// escaped (quote, backslash, control characters).
//
// One writer is one marshalling; it is not thread-safe.
//
// Example:
//   JsonObjectWriter w;
//   if (w.BeginObject(&obj, "UModel.TCOR_CONTA")) {
//     w.Key("FCredito"); w.Number(12.5);
//     w.EndObject();
//   }
//   std::string text = w.Take();
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace conciliacao {

// 12.5 -> "12.5", 40544 -> "40544", 1e20 -> "1E20". Raises EConvertError for
// NaN or an infinity, which JSON cannot carry.
std::string JsonNumber(double value);
// The same, appended to `out` in place, without building the text apart.
void AppendJsonNumber(std::string& out, double value);
// "a\"b" -> "\"a\\\"b\"": the quoted, escaped JSON string of a UTF-8 text.
std::string JsonString(std::string_view text);
// The same, appended to `out` in place (data packets hold millions of values).
void AppendJsonString(std::string& out, std::string_view text);

class JsonObjectWriter {
 public:
  // Starts an object in the object form for `object` (its identity is the
  // address). The first time an address is met it writes
  // {"type":<typeTag>,"id":N,"fields":{ and returns true: write the fields
  // with Key + a value and then call EndObject. When the address was met
  // before it writes the complete {"type":<typeTag>,"ref":N} and returns
  // false: write nothing more for it and do not call EndObject.
  [[nodiscard]] bool BeginObject(const void* object, std::string_view typeTag);
  // Closes the "fields" member and the object opened by BeginObject.
  void EndObject();

  // Name of the next member inside "fields" (or inside a plain object).
  void Key(std::string_view name);

  void String(std::string_view text);
  void Integer(int64_t value);
  void Number(double value);
  void Boolean(bool value);
  void Null();
  // Appends already formed JSON text as one value.
  void Raw(std::string_view json);

  void BeginArray();
  void EndArray();

  // The text written so far; the writer is left empty.
  std::string Take();

 private:
  void BeforeValue();

  std::string out_;
  // One entry per open object or array: true until its first item is written.
  std::vector<bool> first_;
  bool after_key_ = false;
  std::unordered_map<const void*, int> ids_;
  int next_id_ = 1;
};

}  // namespace conciliacao
