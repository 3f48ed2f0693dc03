// Reading a data packet from a JSON document the caller already parsed. The
// program reads packets from their text (TClientDataSet::LoadDataPacketText);
// this second reader is kept for the tests and the benchmark that hold the
// text reader to the same results, errors included.
#pragma once

#include <nlohmann/json.hpp>

#include "data/dataset/TClientDataSet.h"

namespace conciliacao {

// Replaces the structure and rows of `dataset` with those of `packet`, as
// LoadDataPacketText does with the packet's text. Raises EDatabaseError on a
// malformed packet and leaves the dataset as it was.
void LoadDataPacketDocument(TClientDataSet& dataset, const nlohmann::json& packet);

}  // namespace conciliacao
