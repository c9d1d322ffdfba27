#pragma once

#include <cstdlib>
#include <string>

namespace lumetra {

/// The environment variable `name`'s value; empty when it is not set.
inline std::string EnvironmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

}  // namespace lumetra
