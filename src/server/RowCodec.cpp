#include "RowCodec.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

#include "ServerErrors.h"
#include "data/model/JsonObjectWriter.h"
#include "support/Text.h"

namespace conciliacao::server {
namespace {

const char* PacketType(ColumnKind kind) {
  switch (kind) {
    case ColumnKind::Text: return "string";
    case ColumnKind::Integer: return "integer";
    case ColumnKind::Real: return "float";
    case ColumnKind::Date: return "date";
  }
  return "string";
}

// Dates are kept as "YYYY-MM-DD"; anything longer written by other tools is
// cut to its day, which is what the date column holds.
std::string_view DayOf(std::string_view text) { return text.substr(0, 10); }

// Dates the packet and the object form can carry (years 1 to 9999).
constexpr TDateTime kFirstDay = -693593;   // 1 January 0001
constexpr TDateTime kLastDay = 2958466;    // 31 December 9999, exclusive end

void AppendInteger(std::string& out, int64_t value) {
  char buffer[24];
  auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  out.append(buffer, end);
}

// The rows of a packet are tens of millions of small pieces: each is written
// with a plain store into a block on the stack, and the block goes to the
// answer in one append, instead of each piece checking and growing the text.
// The bytes are those of AppendJsonString, AppendInteger and AppendJsonNumber.
class PacketWriter {
 public:
  PacketWriter(std::string& out, const AnswerRoom& room) : out_(out), room_(room) {}
  PacketWriter(const PacketWriter&) = delete;
  PacketWriter& operator=(const PacketWriter&) = delete;

  // Room for `bytes` more without another check.
  void Reserve(size_t bytes) {
    if (static_cast<size_t>(block_ + sizeof block_ - end_) < bytes) Flush();
  }
  void Flush() {
    Charge(static_cast<size_t>(end_ - block_));
    out_.append(block_, end_);
    end_ = block_;
  }
  // Takes room for `more` bytes of answer before they are written. Past its
  // capacity the text moves to a new buffer, and the old one is held until
  // the copy is done.
  void Charge(size_t more) {
    if (!room_) return;
    const size_t after = out_.size() + more;
    const size_t need = after > out_.capacity() ? out_.size() + after : after;
    if (need <= charged_) return;
    constexpr size_t kStep = size_t{1} << 20;  // in megabytes: few calls
    charged_ = (need + kStep - 1) / kStep * kStep;
    room_(charged_);
  }
  // REQUIRES (these three): room reserved for them.
  void Put(char c) { *end_++ = c; }
  template <size_t N>
  void Put(const char (&text)[N]) {
    std::memcpy(end_, text, N - 1);
    end_ += N - 1;
  }
  void Integer(int64_t value) { end_ = std::to_chars(end_, end_ + 24, value).ptr; }
  // A finite number; it takes its own room.
  void Number(double value) {
    number_.clear();
    AppendJsonNumber(number_, value);
    Reserve(number_.size());
    std::memcpy(end_, number_.data(), number_.size());
    end_ += number_.size();
  }

  // Escaped as AppendJsonString escapes it. The room it takes is its own
  // business: a text escapes to at most six bytes for each of its bytes.
  void String(std::string_view text) {
    if (text.size() > kLongText) {
      Flush();
      Charge(text.size() * 6 + 2);
      AppendJsonString(out_, text);
      return;
    }
    Reserve(text.size() * 6 + 2);
    static constexpr char kHex[] = "0123456789abcdef";
    char* to = end_;
    *to++ = '"';
    for (const char c : text) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte >= 0x20 && byte != '"' && byte != '\\') {
        *to++ = c;
        continue;
      }
      *to++ = '\\';
      switch (byte) {
        case '"': *to++ = '"'; break;
        case '\\': *to++ = '\\'; break;
        case '\b': *to++ = 'b'; break;
        case '\f': *to++ = 'f'; break;
        case '\n': *to++ = 'n'; break;
        case '\r': *to++ = 'r'; break;
        case '\t': *to++ = 't'; break;
        default:
          *to++ = 'u';
          *to++ = '0';
          *to++ = '0';
          *to++ = kHex[byte >> 4];
          *to++ = kHex[byte & 0xF];
      }
    }
    *to++ = '"';
    end_ = to;
  }

 private:
  // Texts longer than this go straight to the answer.
  static constexpr size_t kLongText = 4096;

  std::string& out_;
  const AnswerRoom& room_;
  size_t charged_ = 0;
  std::string number_;
  char block_[64 * 1024];
  char* end_ = block_;
};

// Room taken before a row (its comma and bracket) and before a cell (its
// comma and an integer or "null"; texts and numbers take their own).
constexpr size_t kRowBytes = 2;
constexpr size_t kCellBytes = 24;

}  // namespace

std::string WriteDataPacket(const TableDef& table, SqlRows& rows, size_t& rowCount) {
  std::string out;
  AppendDataPacket(out, table, rows, rowCount, {});
  return out;
}

void AppendDataPacket(std::string& out, const TableDef& table, SqlRows& rows, size_t& rowCount,
                      const AnswerRoom& room) {
  out += "{\"fields\":[";
  for (size_t i = 0; i < table.Columns.size(); ++i) {
    const ColumnDef& column = table.Columns[i];
    if (i) out += ',';
    out += "{\"name\":";
    AppendJsonString(out, column.Identifier);
    out += ",\"type\":\"";
    out += PacketType(column.Kind);
    out += '"';
    if (column.Kind == ColumnKind::Text) {
      out += ",\"size\":";
      AppendInteger(out, column.Size);
    }
    out += '}';
  }
  out += "],\"rows\":[";
  rowCount = 0;
  const int columns = static_cast<int>(table.Columns.size());
  std::vector<ColumnKind> kinds;
  for (const ColumnDef& column : table.Columns) kinds.push_back(column.Kind);
  std::vector<SqlValue> values(table.Columns.size());
  PacketWriter writer(out, room);
  while (rows.Next()) {
    rows.ReadRow(kinds.data(), values.data(), columns);
    writer.Reserve(kRowBytes);
    if (rowCount++) writer.Put(',');
    writer.Put('[');
    for (int i = 0; i < columns; ++i) {
      const SqlValue& value = values[i];
      writer.Reserve(kCellBytes);
      if (i) writer.Put(',');
      if (value.Null) {
        writer.Put("null");
        continue;
      }
      switch (kinds[i]) {
        case ColumnKind::Text: writer.String(value.Text); break;
        case ColumnKind::Integer: writer.Integer(value.Integer); break;
        case ColumnKind::Real:
          if (std::isfinite(value.Real)) {
            writer.Number(value.Real);
          } else {
            writer.Put("null");
          }
          break;
        case ColumnKind::Date: writer.String(DayOf(value.Text)); break;
      }
    }
    writer.Reserve(1);
    writer.Put(']');
  }
  writer.Flush();
  out += "]}";
}

std::unique_ptr<TClasseBase> ReadObject(const TableDef& table, const SqlRows& rows) {
  std::unique_ptr<TClasseBase> object = table.Class->Create();
  for (size_t i = 0; i < table.Columns.size(); ++i) {
    const ColumnDef& column = table.Columns[i];
    const int index = static_cast<int>(i);
    if (rows.IsNull(index)) continue;  // a new object already holds the empty value
    switch (column.Kind) {
      case ColumnKind::Text:
        object->SetPropertyValue(*column.Property, Variant(std::string(rows.Text(index))));
        break;
      case ColumnKind::Integer:
        object->SetPropertyValue(*column.Property, Variant(rows.Integer(index)));
        break;
      case ColumnKind::Real:
        object->SetPropertyValue(*column.Property, Variant(rows.Real(index)));
        break;
      case ColumnKind::Date:
        if (auto day = TryISOToDateTime(std::string(DayOf(rows.Text(index))))) {
          object->SetPropertyValue(*column.Property, Variant::FromDate(*day));
        }
        break;
    }
  }
  return object;
}

namespace {

// StoredValue without the limit of amounts.
SqlParam ObjectValue(const ColumnDef& column, const TClasseBase& object) {
  const Variant value = object.GetPropertyValue(*column.Property);
  switch (column.Kind) {
    case ColumnKind::Text: {
      std::string text = value.AsString();
      if (text.empty()) return std::monostate{};
      if (!IsValidUtf8(text)) throw RequestError("texto inválido (não é UTF-8) na coluna " + column.Name);
      RefuseNul(text, "coluna " + column.Name);
      if (Utf8Length(text) > static_cast<size_t>(column.Size)) {
        throw RequestError("texto longo demais na coluna " + column.Name + ": " +
                           std::to_string(Utf8Length(text)) + " caracteres, máximo " +
                           std::to_string(column.Size));
      }
      return text;
    }
    case ColumnKind::Integer:
      return value.AsInteger();
    case ColumnKind::Real: {
      double number = value.AsFloat();
      if (!std::isfinite(number)) throw RequestError("número inválido na coluna " + column.Name);
      return number;
    }
    case ColumnKind::Date: {
      TDateTime date = value.AsDateTime();
      if (date == 0) return std::monostate{};
      if (!std::isfinite(date) || date < kFirstDay || date >= kLastDay) {
        throw RequestError("data fora do intervalo na coluna " + column.Name);
      }
      return DateToISO(DateOf(date));
    }
  }
  return std::monostate{};
}

}  // namespace

SqlParam StoredValue(const ColumnDef& column, const TClasseBase& object) {
  SqlParam stored = ObjectValue(column, object);
  // Every real column is an amount, and the books sum amounts in cents as
  // 64-bit integers: a larger one would be stored and then break the
  // month's proof (a wrong balance, or an overflow in the database).
  if (const double* number = std::get_if<double>(&stored); number && std::fabs(*number) > kLargestAmount) {
    char text[32];
    const std::string shown(text, std::to_chars(text, text + sizeof text, *number).ptr);
    throw RequestError("valor fora do limite na coluna " + column.Name + ": " + shown +
                       " (o máximo é 10.000.000.000.000,00 em módulo)");
  }
  return stored;
}

void InsertObject(SqlConnection& connection, const SqlDatabase& database, const TableDef& table,
                  const TClasseBase& object) {
  std::vector<SqlParam> params;
  std::string columns, placeholders;
  for (size_t i = 0; i < table.Columns.size(); ++i) {
    const ColumnDef& column = table.Columns[i];
    params.push_back(ObjectValue(column, object));
    if (i) {
      columns += ", ";
      placeholders += ", ";
    }
    columns += column.Quoted();
    placeholders += database.Placeholder(static_cast<int>(i) + 1, column.Kind);
  }
  connection.Execute("INSERT INTO " + table.Quoted() + " (" + columns + ") VALUES (" +
                         placeholders + ")",
                     params);
}

}  // namespace conciliacao::server
