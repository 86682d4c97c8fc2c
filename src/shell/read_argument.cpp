// Reading one argument of a page call by key and kind, with the texts that refuse a call.
#include <limits>

#include "shell/command_message.h"

namespace shell {
namespace {

// What a JSON value is, as the type messages say it.
std::string describe_value(const nlohmann::json& v) {
  // Gives the text that follows "the value is " in type messages; strings and numbers appear as
  // their JSON dump, so a string shows with its quotes.
  switch (v.type()) {
    case nlohmann::json::value_t::null:
      return "null";
    case nlohmann::json::value_t::boolean:
      return std::string("the boolean ") + (v.get<bool>() ? "true" : "false");
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
      return "the integer " + v.dump();
    // A JSON number such as 2.0 or 1e3 is parsed as a float, so it is named a number with a
    // fraction or an exponent, never an integer.
    case nlohmann::json::value_t::number_float:
      return "the number " + v.dump() + " with a fraction or an exponent";
    case nlohmann::json::value_t::string:
      return "the string " + v.dump();
    case nlohmann::json::value_t::array:
      return "an array";
    case nlohmann::json::value_t::object:
      return "an object";
    default:
      return "a value of another kind";
  }
}

std::string type_message(const nlohmann::json& v, const char* expected) {
  return "wrong type: the value is " + describe_value(v) + ", but " + expected + " is expected";
}

// E.g. key "id", command "save" and a reason R give "invalid args `id` for command `save`: R".
std::string argument_error(std::string_view key, std::string_view command,
                           std::string_view reason) {
  std::string text = "invalid args `";
  text.append(key).append("` for command `").append(command).append("`: ").append(reason);
  return text;
}

// Every refusal leaves the value empty and puts the full text in error.
ArgumentRead fail(const CommandMessage& m, std::string_view key, std::string_view reason) {
  return ArgumentRead{std::nullopt, argument_error(key, m.name, reason)};
}

}  // namespace

ArgumentRead read_argument(const CommandMessage& message, std::string_view key, ArgumentKind kind) {
  // The app handle comes from the message itself and needs no key, so it is answered before the
  // key is looked at.
  if (kind == ArgumentKind::app_handle) return ArgumentRead{ArgumentValue{message.app}, {}};
  if (key.empty()) {
    return fail(
        message, key,
        "command " + message.name + " has an argument with no name with a non-optional value");
  }
  const nlohmann::json& args = message.arguments;
  // find is called only on an object; for any other arguments value the iterator is set to end,
  // and both cases take the missing-key answer.
  auto it = args.is_object() ? args.find(key) : args.end();
  if (!args.is_object() || it == args.end()) {
    std::string reason = "command " + message.name + " missing required key ";
    reason.append(key);
    return fail(message, key, reason);
  }
  const nlohmann::json& v = *it;
  switch (kind) {
    case ArgumentKind::string:
      if (!v.is_string()) return fail(message, key, type_message(v, "a string"));
      return ArgumentRead{ArgumentValue{v.get<std::string>()}, {}};
    case ArgumentKind::string_view:
      if (!v.is_string()) return fail(message, key, type_message(v, "a string"));
      // The view refers to the string held in message.arguments, so it stays valid only while that
      // JSON lives unchanged.
      return ArgumentRead{ArgumentValue{std::string_view(v.get_ref<const std::string&>())}, {}};
    case ArgumentKind::string_array: {
      if (!v.is_array()) return fail(message, key, type_message(v, "an array of strings"));
      std::vector<std::string> texts;
      texts.reserve(v.size());
      for (const auto& element : v) {
        // The first non-string element refuses the whole array, and the message names that
        // element's type, not the array's.
        if (!element.is_string()) return fail(message, key, type_message(element, "a string"));
        texts.push_back(element.get<std::string>());
      }
      return ArgumentRead{ArgumentValue{std::move(texts)}, {}};
    }
    case ArgumentKind::int32: {
      constexpr auto lo = std::numeric_limits<std::int32_t>::min();
      constexpr auto hi = std::numeric_limits<std::int32_t>::max();
      // A non-negative integer is stored unsigned, so only the upper bound applies; e.g.
      // 3000000000 exceeds 2147483647 and is refused.
      if (v.is_number_unsigned()) {
        auto n = v.get<std::uint64_t>();
        if (n > static_cast<std::uint64_t>(hi))
          return fail(message, key,
                      "out of range: the integer " + v.dump() + " does not fit a 32-bit integer");
        return ArgumentRead{ArgumentValue{static_cast<std::int32_t>(n)}, {}};
      }
      // Negative integers are stored signed and are checked against both bounds; e.g. -2147483649
      // is below lo.
      if (v.is_number_integer()) {
        auto n = v.get<std::int64_t>();
        if (n < lo || n > hi)
          return fail(message, key,
                      "out of range: the integer " + v.dump() + " does not fit a 32-bit integer");
        return ArgumentRead{ArgumentValue{static_cast<std::int32_t>(n)}, {}};
      }
      // Floats are refused even with an integral value such as 2.0, as are all other kinds.
      return fail(message, key, type_message(v, "a 32-bit integer"));
    }
    case ArgumentKind::boolean:
      if (!v.is_boolean()) return fail(message, key, type_message(v, "a boolean"));
      return ArgumentRead{ArgumentValue{v.get<bool>()}, {}};
    case ArgumentKind::app_handle:
      break;
  }
  return ArgumentRead{ArgumentValue{message.app}, {}};
}

// A handle with no app sends nothing; otherwise ok picks success_id, else error_id, and the value
// is moved out to the caller.
void send_answer(const AnswerHandle& answer, Outcome outcome) {
  if (answer.app == nullptr) return;
  answer.app->deliver_answer(answer.caller, outcome.ok ? answer.success_id : answer.error_id,
                             std::move(outcome.value));
}

}  // namespace shell
