// The outcome of a command body: a JSON value on success, an error text on failure.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace shell {

struct Outcome {
  bool ok = true;
  nlohmann::json value;  // the success value, or the error text as a JSON string
};

inline Outcome success(nlohmann::json value) {
  return Outcome{true, std::move(value)};
}
inline Outcome failure(std::string text) {
  return Outcome{false, nlohmann::json(std::move(text))};
}

}  // namespace shell
