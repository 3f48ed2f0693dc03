// The in-memory dataset: a table held in memory with typed fields, a cursor
// over the rows that pass the filter, browse/edit/insert states, searching,
// filtering, change notifications and the data packets the server sends.
//
// Not thread-safe: one dataset is used from one thread. Fields are owned by
// their dataset; a TField reference stays valid until the structure changes
// (Close + new fields, LoadDataPacket, ClearFields).
//
// Errors (EDatabaseError) carry the text the operator will read in the log,
// e.g. "Field 'Valor' not found", "Dataset not in edit or insert mode".
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "support/Regional.h"
#include "support/Variant.h"

namespace conciliacao {

class EDatabaseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class TFieldType {
  ftString, ftMemo, ftSmallint, ftInteger, ftLargeint, ftFloat, ftCurrency, ftDate,
  ftDateTime, ftBoolean
};
enum class TFieldKind { fkData, fkCalculated, fkLookup, fkInternalCalc, fkAggregate };
enum class TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert };

// What a notification is about.
enum class TDataEvent {
  deDataSetChange,  // rows added, removed, reloaded, re-filtered: re-read everything
  deRecordChange,   // the values of the current row changed (post, field set)
  deDataSetScroll,  // the current row moved
  deLayoutChange,   // fields added/removed, dataset opened or closed
  deUpdateState,    // browse/edit/insert state changed
};

class TClientDataSet;

namespace dataset_storage {
struct PacketContent;
}

struct TFieldDef {
  std::string Name;
  TFieldType DataType = TFieldType::ftString;
  int Size = 0;
};

class TField {
 public:
  TField(TClientDataSet& owner, std::string name, TFieldType type, int size, TFieldKind kind);

  const std::string& FieldName() const { return name_; }
  TFieldType DataType() const { return type_; }
  TFieldKind FieldKind() const { return kind_; }
  int Size() const { return size_; }
  int Index() const { return index_; }
  TClientDataSet& DataSet() const { return owner_; }

  std::string DisplayLabel;   // defaults to the field name
  std::string DisplayFormat;  // e.g. ",0.00;-,0.00"; empty for the default text
  std::string ComponentName;  // the name of the field as a component
  bool ProviderFlagsCleared = false;

  // Value of the current row (of the row being edited in edit/insert state).
  bool IsNull() const;
  Variant Value() const;
  // Converts to the field's type; text longer than Size is cut. A value that
  // cannot be converted raises EConvertError. Needs edit or insert state.
  void SetValue(const Variant& value);
  void Clear();  // makes it null
  std::string AsString() const;
  double AsFloat() const;
  int64_t AsInteger() const;
  TDateTime AsDateTime() const;
  bool AsBoolean() const;
  // Text as a grid shows it: DisplayFormat for numbers, dd/mm/yyyy for dates.
  std::string DisplayText() const;

  // Called after the field's value changed through SetValue/Clear.
  std::function<void(TField&)> OnChange;

 private:
  friend class TClientDataSet;
  TClientDataSet& owner_;
  std::string name_;
  TFieldType type_;
  int size_;
  TFieldKind kind_;
  int index_ = -1;
};

// Converts `value` to what a field of `type`/`size` stores (null stays null).
// Raises EConvertError when it cannot.
Variant ConvertForField(const Variant& value, TFieldType type, int size);

// A data packet read from its text and not yet taken by a dataset: reading
// it first lets a caller keep a dataset's rows until the new ones are known
// to be good.
class TDataPacket {
 public:
  // Reads `text` (TClientDataSet::LoadDataPacketText's form). Raises
  // EDatabaseError on a malformed packet, naming where reading stopped.
  // The rows need no room for fields of the dataset that will take them: a
  // stored row reads the fields past its own cells as null.
  static TDataPacket Read(std::string_view text);
  TDataPacket(TDataPacket&&) noexcept;
  TDataPacket& operator=(TDataPacket&&) noexcept;
  ~TDataPacket();
  int RowCount() const;

 private:
  friend class TClientDataSet;
  TDataPacket();
  std::unique_ptr<dataset_storage::PacketContent> content_;
};

class TClientDataSet {
 public:
  TClientDataSet();
  ~TClientDataSet();
  TClientDataSet(const TClientDataSet&) = delete;
  TClientDataSet& operator=(const TClientDataSet&) = delete;

  std::string Name;  // for messages and logs ("cdsCor_MovCont")

  // ---- Structure ----
  // Adds a field; refused (EDatabaseError "Duplicate field name '%s'") when
  // the name exists (letter case ignored) or the dataset is open.
  TField& AddField(const std::string& name, TFieldType type, int size = 0,
                   TFieldKind kind = TFieldKind::fkData);
  std::vector<TFieldDef>& FieldDefs() { return field_defs_; }
  const std::vector<TFieldDef>& FieldDefs() const { return field_defs_; }
  // Creates storage from the definitions (adding fields for definitions that
  // have none), empty, and opens the dataset.
  void CreateDataSet();
  // Removes every field and definition (dataset must be closed).
  void ClearFields();
  int FieldCount() const;
  TField& Fields(int index) const;
  TField* FindField(const std::string& name) const;  // letter case ignored
  TField& FieldByName(const std::string& name) const;  // "Field '%s' not found"

  // ---- Opening ----
  void Open();   // needs fields; keeps rows loaded before
  void Close();  // cancels an edit; rows are kept unless EmptyDataSet
  bool Active() const { return active_; }
  void EmptyDataSet();  // removes every row, keeps the structure

  // ---- Cursor (over the filtered view) ----
  void First();
  void Last();
  void Next();
  void Prior();
  void MoveBy(int distance);
  bool Eof() const;
  bool Bof() const;
  bool IsEmpty() const { return RecordCount() == 0; }
  int RecordCount() const;
  int RecNo() const;            // 1-based; 0 when empty
  void SetRecNo(int recno);     // 1-based; posts an edit first

  // ---- Editing ----
  TDataSetState State() const { return state_; }
  void Append();  // new row at the end, insert state
  void Insert();  // same as Append here (rows have no physical order to keep)
  void Edit();
  void Post();    // raises when a conversion fails; the row stays in edit
  void Cancel();
  void Delete();  // deletes the current row
  // Whether a field was set since Edit/Append. Moving off an unmodified
  // appended row cancels it instead of posting an empty row.
  bool Modified() const;

  // ---- Searching ----
  // Moves to the first row (in the filtered view) whose fields equal the
  // values. `fields` may name several fields separated by ";". Values are
  // converted to each field's type first; one that cannot be converted raises
  // EConvertError. Returns false and leaves the cursor when none matches.
  bool Locate(const std::string& fields, const std::vector<Variant>& values);
  bool Locate(const std::string& field, const Variant& value);
  // Whether a row of the filtered view has `field` equal to `value`, without
  // moving the cursor. Served by an index that the dataset keeps current, so
  // a lookup costs O(1) on average however many rows there are. Text compares
  // exactly (letter case counts); a null value finds null fields only and an
  // empty text finds empty texts only. Sees posted rows, not the row being
  // edited. A value that cannot be converted raises EConvertError.
  bool Contains(const std::string& field, const Variant& value) const;
  // How many rows of the filtered view have `field` equal to `value`; served
  // by the same index as Contains, without moving the cursor.
  int CountEqual(const std::string& field, const Variant& value) const;
  // How many rows of the filtered view have both fields equal to their
  // values (same rules as above); its own index, kept current alike.
  int CountEqual(const std::string& field1, const Variant& value1, const std::string& field2,
                 const Variant& value2) const;

  // ---- Filtering ----
  // Expressions: comparisons (= <> < > <= >=) of a field with a quoted
  // literal or a number, joined by and/or with parentheses; a quoted
  // literal compared with a date field is read as a regional date.
  void SetFilter(const std::string& expression);
  const std::string& Filter() const { return filter_text_; }
  void SetFiltered(bool filtered);
  bool Filtered() const { return filtered_; }

  // ---- Row access without the cursor (for views) ----
  // `row` is 0-based in the filtered view.
  Variant ValueAt(int row, int field_index) const;
  std::string DisplayTextAt(int row, int field_index) const;

  // ---- Bookmarks ----
  using TBookmark = int64_t;  // identifies a row for as long as it exists
  TBookmark GetBookmark() const;
  bool BookmarkValid(TBookmark bookmark) const;
  void GotoBookmark(TBookmark bookmark);

  // ---- Notifications ----
  // What listeners receive:
  //   deDataSetScroll  the current row changed (First/Next/Locate/...), not
  //                    sent when a move lands on the same row; AfterScroll too
  //   deRecordChange   a field was set (with that field), or the current row
  //                    was posted or cancelled in place (null field)
  //   deDataSetChange  rows appeared or went away or were re-filtered: post
  //                    of a new row, Delete, a post that took the row out of
  //                    the filtered view, EmptyDataSet, filter changes, and
  //                    the outermost EnableControls
  //   deLayoutChange   Open, Close, LoadDataPacket, CreateDataSet
  //   deUpdateState    Edit, Append, Post, Cancel
  using Listener = std::function<void(TDataEvent, TField*)>;
  int AddListener(Listener listener);  // returns an id for RemoveListener
  void RemoveListener(int id);
  void DisableControls();  // nests; notifications are held back
  void EnableControls();   // at the outermost call, one deDataSetChange
  bool ControlsDisabled() const;
  // How many listeners are attached (AddListener).
  int ListenerCount() const;
  std::function<void(TClientDataSet&)> AfterScroll;

  // ---- Data packets ----
  // Replaces structure and rows with those of a data packet
  // {"fields":[{"name","type","size"}...],"rows":[[...]...]} and opens,
  // read from its JSON text straight into the dataset's storage without
  // building a JSON document first. Raises EDatabaseError on a malformed
  // packet, also for text that is not well-formed JSON, naming the row, the
  // field and the character where reading stopped; the dataset is then left
  // as it was. Of repeated members the last one counts; each is
  // still read, so a malformed earlier one refuses the packet.
  void LoadDataPacketText(std::string_view text);
  // The same with a packet already read, which this dataset takes.
  void LoadDataPacket(TDataPacket&& packet);
  // The current structure and all rows (unfiltered) as a data packet.
  nlohmann::json ToDataPacket() const;

  // ---- Bulk append ----
  // Appends a copy of every row of `source`'s filtered view, as Append, a
  // SetValue of each field and Post would for each row, without going
  // through the edit buffer: target field i takes the value of source field
  // `source_fields[i]` converted to its type (-1: it stays null), then each
  // (field index, value) of `fixed` is set. Field change handlers are not
  // called. The cursor ends on the last appended row that passes the filter,
  // and one deDataSetChange is sent when rows were added. A value that
  // cannot be converted raises EConvertError; the rows appended before it
  // stay. `source` may not be this dataset.
  // REQUIRES: this dataset is open and in browse state; source_fields has
  // one entry per field.
  void AppendRows(const TClientDataSet& source, const std::vector<int>& source_fields,
                  const std::vector<std::pair<int, Variant>>& fixed);
  // The same for the rows of a data packet, which this dataset takes: field
  // i takes the packet's field of the same name (letter case ignored; none:
  // it stays null), converted to its type, then `fixed` is set; the packet
  // keeps no rows afterwards. Rows go straight into this dataset's storage,
  // each packet row let go as soon as it is copied, so a large packet is
  // never held twice. REQUIRES: open and in browse state.
  void AppendRows(TDataPacket&& packet, const std::vector<std::pair<int, Variant>>& fixed);

 private:
  struct Impl;
  friend class TField;
  friend void LoadDataPacketDocument(TClientDataSet& dataset, const nlohmann::json& packet);
  // Replaces structure and rows with a packet's and opens.
  void TakePacket(dataset_storage::PacketContent&& content);
  // The fixed values of a bulk append by field, converted as SetValue
  // converts; their fields are set to -1 (not copied) in `copied`.
  std::vector<std::pair<size_t, Variant>> ValoresFixos(const std::vector<std::pair<int, Variant>>& fixed,
                                                       std::vector<int>& copied) const;
  bool active_ = false;
  TDataSetState state_ = TDataSetState::dsInactive;
  bool filtered_ = false;
  std::string filter_text_;
  std::vector<TFieldDef> field_defs_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace conciliacao
