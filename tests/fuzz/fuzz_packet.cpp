// The data packet reader on any bytes (a server's answer, as the client
// takes it): what it reads must be what the document reader reads from the
// same JSON, refused with the same message otherwise; and what it reads,
// written back as a packet and read again, must come back the same, so
// every value survives the compact rows it is kept in.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "data/dataset/DataPacketDocument.h"
#include "data/dataset/TClientDataSet.h"
#include "support/Errors.h"

namespace {

using conciliacao::EDatabaseError;
using conciliacao::TClientDataSet;
using json = nlohmann::json;

// Names the broken rule before stopping, so a finding says what it found.
#define Require(condition)                                             \
  do {                                                                 \
    if (!(condition)) {                                                \
      std::fprintf(stderr, "fuzz_packet: %s não vale\n", #condition); \
      std::abort();                                                    \
    }                                                                  \
  } while (false)

json Snapshot(const TClientDataSet& ds) {
  json defs = json::array();
  for (const auto& d : ds.FieldDefs()) defs.push_back({d.Name, static_cast<int>(d.DataType), d.Size});
  return {{"defs", defs}, {"packet", ds.ToDataPacket()}, {"count", ds.RecordCount()}};
}

// What the JSON parser makes of `text`; `comparable` is false where the two
// readers may rightly differ: the parser takes a NUL byte for the end of its
// input (the text reader refuses it), and of a member given twice it drops
// the earlier one unseen (the text reader still reads it, and may refuse it).
struct Parsed {
  bool comparable = true;
  bool accepted = true;
  json document;
};

Parsed Parse(std::string_view text) {
  Parsed out;
  if (text.find('\0') != std::string_view::npos) {
    out.comparable = false;
    return out;
  }
  std::vector<std::string> names;
  try {
    out.document = json::parse(text, [&](int depth, json::parse_event_t event, json& value) {
      if (depth == 1 && event == json::parse_event_t::key) {
        const std::string name = value.get<std::string>();
        if (std::find(names.begin(), names.end(), name) != names.end()) out.comparable = false;
        names.push_back(name);
      }
      return true;
    });
  } catch (const json::exception&) {
    out.accepted = false;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  TClientDataSet by_text;
  std::string text_error;
  try {
    by_text.LoadDataPacketText(text);
  } catch (const EDatabaseError& e) {
    text_error = e.what();
  }

  // Text the parser refuses, the text reader refuses too (its message names
  // the character, which the parser counts its own way); what the parser
  // accepts, both readers read alike or refuse with the same message.
  const Parsed parsed = Parse(text);
  if (parsed.comparable && !parsed.accepted) Require(!text_error.empty());
  if (parsed.comparable && parsed.accepted) {
    TClientDataSet by_document;
    std::string document_error;
    try {
      conciliacao::LoadDataPacketDocument(by_document, parsed.document);
    } catch (const EDatabaseError& e) {
      document_error = e.what();
    }
    if (text_error != document_error)
      std::fprintf(stderr, "texto: %s\ndocumento: %s\n", text_error.c_str(), document_error.c_str());
    Require(text_error == document_error);
    if (text_error.empty()) Require(Snapshot(by_text) == Snapshot(by_document));
  }
  if (!text_error.empty()) return 0;

  // Written back and read again: the same packet (a size given to a field
  // that is not text is not written, and means nothing there).
  const json packet = by_text.ToDataPacket();
  TClientDataSet again;
  again.LoadDataPacketText(packet.dump());
  Require(again.ToDataPacket() == packet && again.RecordCount() == by_text.RecordCount());
  return 0;
}
