#include "RowCodec.h"

#include <charconv>
#include <cmath>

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

}  // namespace

std::string WriteDataPacket(const TableDef& table, SqlRows& rows, size_t& rowCount) {
  std::string out;
  AppendDataPacket(out, table, rows, rowCount);
  return out;
}

void AppendDataPacket(std::string& out, const TableDef& table, SqlRows& rows, size_t& rowCount) {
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
  while (rows.Next()) {
    if (rowCount++) out += ',';
    out += '[';
    for (int i = 0; i < columns; ++i) {
      if (i) out += ',';
      if (rows.IsNull(i)) {
        out += "null";
        continue;
      }
      switch (table.Columns[i].Kind) {
        case ColumnKind::Text: AppendJsonString(out, rows.Text(i)); break;
        case ColumnKind::Integer: AppendInteger(out, rows.Integer(i)); break;
        case ColumnKind::Real: {
          double value = rows.Real(i);
          if (std::isfinite(value)) {
            AppendJsonNumber(out, value);
          } else {
            out += "null";
          }
          break;
        }
        case ColumnKind::Date: AppendJsonString(out, DayOf(rows.Text(i))); break;
      }
    }
    out += ']';
  }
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

SqlParam StoredValue(const ColumnDef& column, const TClasseBase& object) {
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

void InsertObject(SqlConnection& connection, const SqlDatabase& database, const TableDef& table,
                  const TClasseBase& object) {
  std::vector<SqlParam> params;
  std::string columns, placeholders;
  for (size_t i = 0; i < table.Columns.size(); ++i) {
    const ColumnDef& column = table.Columns[i];
    params.push_back(StoredValue(column, object));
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
