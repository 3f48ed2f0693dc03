// Shared by the registry and the generated class tables; not for other
// modules.
#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "data/model/UModel.h"

namespace conciliacao::model_tables {

template <class T>
std::unique_ptr<TClasseBase> MakeTyped(const TClassInfo&) {
  return std::make_unique<T>();
}

// Description of a class registered by name only, without properties.
const TClassInfo* Untyped(std::string_view className);

// Every model class in registration order.
const std::vector<const TClassInfo*>& AllClasses();

}  // namespace conciliacao::model_tables
