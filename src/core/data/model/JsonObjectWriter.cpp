/*
 * Turns doubles and strings into JSON text and builds the object form by appending to one output
 * string. Every value method first calls BeforeValue, which uses a stack of "first item" flags,
 * one per open object or array, to decide whether a comma goes before the value; a value right
 * after Key never takes one. BeginObject numbers objects by address through a map that lasts for
 * the whole marshalling, and writes a short reference when an address comes back. Take hands over
 * the text and resets all of this state, so the same writer can start a new marshalling with ids
 * from 1 again.
 */
#include "data/model/JsonObjectWriter.h"

#include <charconv>
#include <cmath>
#include <limits>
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

void AppendJsonNumber(std::string& out, double value) {
  // Subnormal numbers keep fewer digits than 15, so the shortcut below does
  // not hold for them.
  if (!std::isfinite(value) || std::fabs(value) < std::numeric_limits<double>::min()) {
    out += JsonNumber(value);
    return;
  }
  // The shortest text that reads back as `value`. When it has no more than 15
  // significant digits it is also the value rounded to 15 digits (normal
  // doubles keep 15 decimal digits exactly), so it only needs FormatGeneral's
  // layout; the rare longer ones go through FormatGeneral itself.
  char buffer[40];
  // With no precision given, to_chars writes the shortest scientific text that reads back as the
  // value, for example 1234.5 as "1.2345e+03" and 1e20 as "1e+20".
  const auto written =
      std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::scientific);
  char digits[24];
  int count = 0;
  const char* p = buffer;
  // The point is dropped while the digits are collected, so "1.2345" gives 12345 with count 5; a
  // 16th digit sends the value to FormatGeneral.
  for (; p < written.ptr && *p != 'e'; ++p) {
    if (*p != '.') digits[count++] = *p;
    if (count > 15) {
      out += JsonNumber(value);
      return;
    }
  }
  while (count > 1 && digits[count - 1] == '0') --count;
  // to_chars always writes a sign after 'e', and from_chars does not accept '+', so the sign is
  // read by hand and then applied.
  int exp10 = 0;
  ++p;  // past 'e'
  const bool negative_exponent = *p == '-';
  if (*p == '+' || *p == '-') ++p;
  std::from_chars(p, written.ptr, exp10);
  if (negative_exponent) exp10 = -exp10;

  if (value < 0) out += '-';
  // The exponent form starts at 1E15 and below 1E-5: 1e-5 gives exp10 -5 and is written "0.00001",
  // while 1e-6 becomes "1E-6" and 1e20 becomes "1E20".
  if (exp10 >= 15 || exp10 < -5) {
    out += digits[0];
    if (count > 1) {
      out += '.';
      out.append(digits + 1, count - 1);
    }
    out += 'E';
    char exponent[8];
    out.append(exponent, std::to_chars(exponent, exponent + sizeof exponent, exp10).ptr);
    return;
  }
  const int exponent = exp10 + 1;  // digits before the point
  // For 0.0001, exp10 is -4, so exponent is -3 and the text is "0." followed by three zeros and
  // the digit 1.
  if (exponent <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-exponent), '0');
    out.append(digits, count);
  } else if (count <= exponent) {
    out.append(digits, count);
    out.append(static_cast<size_t>(exponent - count), '0');
  } else {
    // For 1234.5, exponent is 4: "1234", then the point, then "5".
    out.append(digits, exponent);
    out += '.';
    out.append(digits + exponent, count - exponent);
  }
}

void AppendJsonString(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  // Unescaped bytes are copied in runs, not one at a time. Bytes from 0x80 up are never escaped,
  // so UTF-8 text passes through unchanged.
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
  // The value that completes a key:value pair must not get a comma.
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
  // A new address takes the current counter, which only goes up once the address is inserted, so a
  // repeated address reuses its first number.
  auto [it, inserted] = ids_.try_emplace(object, next_id_);
  if (!inserted) {
    // No flag is pushed for a reference, which is why EndObject must not follow it.
    out_ += ",\"ref\":";
    out_ += std::to_string(it->second);
    out_ += '}';
    return false;
  }
  ++next_id_;
  out_ += ",\"id\":";
  out_ += std::to_string(it->second);
  out_ += ",\"fields\":{";
  // This flag belongs to the "fields" object, so the first key inside it gets no comma.
  first_.push_back(true);
  return true;
}

void JsonObjectWriter::EndObject() {
  if (first_.empty()) throw std::logic_error("JsonObjectWriter: EndObject without BeginObject");
  first_.pop_back();
  // One brace closes "fields" and the other closes the object itself.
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
