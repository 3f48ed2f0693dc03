#include "data/model/JsonObjectWriter.h"

#include <cmath>
#include <stdexcept>

#include "support/Errors.h"
#include "support/Regional.h"

namespace conciliacao {

std::string JsonNumber(double value) {
  // JSON has no form for these; writing "NAN" would make the whole text
  // unreadable on the other end.
  if (!std::isfinite(value)) {
    throw EConvertError("Invalid floating point value for JSON: " + FormatGeneral(value, '.'));
  }
  return FormatGeneral(value, '.');
}

void AppendJsonString(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  size_t plain = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.data() + plain, i - plain);
    plain = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
  }
  out.append(text.data() + plain, text.size() - plain);
  out += '"';
}

std::string JsonString(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  AppendJsonString(out, text);
  return out;
}

void JsonObjectWriter::BeforeValue() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (!first_.empty()) {
    if (!first_.back()) out_ += ',';
    first_.back() = false;
  }
}

bool JsonObjectWriter::BeginObject(const void* object, std::string_view typeTag) {
  BeforeValue();
  out_ += "{\"type\":";
  out_ += JsonString(typeTag);
  auto [it, inserted] = ids_.try_emplace(object, next_id_);
  if (!inserted) {
    out_ += ",\"ref\":";
    out_ += std::to_string(it->second);
    out_ += '}';
    return false;
  }
  ++next_id_;
  out_ += ",\"id\":";
  out_ += std::to_string(it->second);
  out_ += ",\"fields\":{";
  first_.push_back(true);
  return true;
}

void JsonObjectWriter::EndObject() {
  if (first_.empty()) throw std::logic_error("JsonObjectWriter: EndObject without BeginObject");
  first_.pop_back();
  out_ += "}}";
}

void JsonObjectWriter::Key(std::string_view name) {
  BeforeValue();
  out_ += JsonString(name);
  out_ += ':';
  after_key_ = true;
}

void JsonObjectWriter::String(std::string_view text) {
  BeforeValue();
  out_ += JsonString(text);
}

void JsonObjectWriter::Integer(int64_t value) {
  BeforeValue();
  out_ += std::to_string(value);
}

void JsonObjectWriter::Number(double value) {
  BeforeValue();
  out_ += JsonNumber(value);
}

void JsonObjectWriter::Boolean(bool value) {
  BeforeValue();
  out_ += value ? "true" : "false";
}

void JsonObjectWriter::Null() {
  BeforeValue();
  out_ += "null";
}

void JsonObjectWriter::Raw(std::string_view json) {
  BeforeValue();
  out_ += json;
}

void JsonObjectWriter::BeginArray() {
  BeforeValue();
  out_ += '[';
  first_.push_back(true);
}

void JsonObjectWriter::EndArray() {
  if (first_.empty()) throw std::logic_error("JsonObjectWriter: EndArray without BeginArray");
  first_.pop_back();
  out_ += ']';
}

std::string JsonObjectWriter::Take() {
  std::string result = std::move(out_);
  out_.clear();
  first_.clear();
  after_key_ = false;
  ids_.clear();
  next_id_ = 1;
  return result;
}

}  // namespace conciliacao
