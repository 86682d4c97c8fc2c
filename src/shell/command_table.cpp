/*
 * Holds the table of the pages' 24 commands and finds one by name for the dispatcher. Each entry
 * pairs a command's keys, in reading order, with a body that takes the read values by position.
 * For example, `period_keys` puts "period" at index 0 and "date" at index 1, so the body reads
 * `text(a, 0)` and `text(a, 1)`. At-once entries give a synchronous body and a null task. Task
 * entries do the reverse, and the dispatcher picks between them by `runs`.
 */
#include "shell/command_table.h"

#include <array>

#include "pages/window_commands.h"
#include "server/server_commands.h"
#include "timesheet/timesheet_commands.h"

namespace shell {
namespace {

using K = ArgumentKind;

// Each accessor expects the kind that the entry's KeySpec at index i declares; `std::get` throws
// `bad_variant_access` if the index and the kind disagree.
const std::string_view& view(Arguments& a, std::size_t i) {
  return std::get<std::string_view>(a[i]);
}
std::string& text(Arguments& a, std::size_t i) {
  return std::get<std::string>(a[i]);
}
webshell::Shell& app(Arguments& a, std::size_t i) {
  return *std::get<webshell::Shell*>(a[i]);
}

// C++ allows no zero-length array, so this one placeholder only gives `none` something to take an
// empty span from.
constexpr KeySpec no_keys[] = {{"", K::app_handle}};  // never read: spans below use size 0
constexpr KeySpec date_keys[] = {{"date", K::string}};
constexpr KeySpec period_keys[] = {{"period", K::string}, {"date", K::string}};
constexpr KeySpec calculate_keys[] = {{"startTime", K::string_view}, {"endTime", K::string_view}};
constexpr KeySpec convert_keys[] = {{"timeProvided", K::string_view}, {"format", K::string_view}};
constexpr KeySpec overlap_keys[] = {{"startTimeA", K::string_view},
                                    {"endTimeA", K::string_view},
                                    {"startTimeB", K::string_view},
                                    {"endTimeB", K::string_view}};
constexpr KeySpec write_keys[] = {{"rows", K::string_array}, {"filePath", K::string}};
constexpr KeySpec read_keys[] = {{"handle", K::app_handle}, {"filePath", K::string}};
constexpr KeySpec position_keys[] = {
    {"handle", K::app_handle}, {"windowName", K::string}, {"axis", K::string}};
constexpr KeySpec close_keys[] = {{"handle", K::app_handle}, {"windowName", K::string}};
constexpr KeySpec open_keys[] = {{"handle", K::app_handle}, {"x", K::int32}, {"y", K::int32}};
constexpr KeySpec server_keys[] = {
    {"user", K::string}, {"pass", K::string}, {"version", K::string}, {"debugServer", K::boolean}};
constexpr KeySpec submit_keys[] = {{"user", K::string},
                                   {"pass", K::string},
                                   {"version", K::string},
                                   {"filePath", K::string},
                                   {"debugServer", K::boolean}};

// A template on the prompt, so each table entry gets its own plain function pointer;
// `CommandSpec::task` can hold no captured state.
template <pages::Prompt prompt>
asio::awaitable<Outcome> open_prompt(Arguments a) {
  // Follows `open_keys`: index 0 is the window's application handle, 1 is x and 2 is y.
  co_return pages::open_prompt(app(a, 0), prompt, std::get<std::int32_t>(a[1]),
                               std::get<std::int32_t>(a[2]));
}

// Moves user, pass and version out of indices 0 to 2. The flag comes from the last value, because
// "debugServer" is last in both key lists: it is index 3 of `server_keys` and index 4 of
// `submit_keys`.
server::Credentials credentials(Arguments& a) {
  return server::Credentials{std::move(text(a, 0)), std::move(text(a, 1)), std::move(text(a, 2)),
                             std::get<bool>(a.back())};
}

using Exchange = asio::awaitable<Outcome> (*)(server::Credentials);
// Like `open_prompt`, one instantiation per exchange function, so each table entry stays a plain
// pointer.
template <Exchange exchange>
asio::awaitable<Outcome> one_exchange(Arguments a) {
  co_return co_await exchange(credentials(a));
}

asio::awaitable<Outcome> submit(Arguments a) {
  // Index 3 is "filePath" in `submit_keys`; `credentials` touches only indices 0 to 2 and the
  // last, so this string is still whole here.
  std::string path = std::move(text(a, 3));
  co_return co_await server::submit_sheet(credentials(a), std::move(path));
}

// An empty span for commands that read no keys at all.
constexpr std::span<const KeySpec> none = std::span<const KeySpec>(no_keys).first(0);

// Captureless lambdas convert to the `at_once` function pointers. Keys of kind `string_view`
// appear only on at-once entries, whose bodies run inside the dispatcher's call, while the message
// they point into is still alive.
const std::array<CommandSpec, 24> table{{
    {"get_date", Runs::at_once, none, [](Arguments&) { return timesheet::get_date(); }, nullptr},
    {"get_timestamp", Runs::at_once, none, [](Arguments&) { return timesheet::get_timestamp(); },
     nullptr},
    {"get_weekday", Runs::at_once, date_keys,
     [](Arguments& a) { return timesheet::get_weekday(text(a, 0)); }, nullptr},
    {"is_sunday", Runs::at_once, date_keys,
     [](Arguments& a) { return timesheet::is_sunday(text(a, 0)); }, nullptr},
    {"get_week_end_date", Runs::at_once, none,
     [](Arguments&) { return timesheet::get_week_end_date(); }, nullptr},
    {"is_within_period", Runs::at_once, period_keys,
     [](Arguments& a) { return timesheet::is_within_period(text(a, 0), text(a, 1)); }, nullptr},
    {"calculate_time", Runs::at_once, calculate_keys,
     [](Arguments& a) { return timesheet::calculate_time(view(a, 0), view(a, 1)); }, nullptr},
    {"convert_time", Runs::at_once, convert_keys,
     [](Arguments& a) { return timesheet::convert_time(view(a, 0), view(a, 1)); }, nullptr},
    {"is_time_overlapping", Runs::at_once, overlap_keys,
     [](Arguments& a) {
       // Indices 0 to 3 follow `overlap_keys`: start and end of A, then start and end of B.
       return timesheet::is_time_overlapping(view(a, 0), view(a, 1), view(a, 2), view(a, 3));
     },
     nullptr},
    {"write_to_file", Runs::at_once, write_keys,
     [](Arguments& a) {
       // Index 0 is the "rows" array, which may be empty; index 1 is "filePath".
       return timesheet::write_to_file(std::get<std::vector<std::string>>(a[0]), text(a, 1));
     },
     nullptr},
    {"read_from_file", Runs::at_once, read_keys,
     [](Arguments& a) { return timesheet::read_from_file(app(a, 0), text(a, 1)); }, nullptr},
    {"get_window_position", Runs::at_once, position_keys,
     [](Arguments& a) { return pages::get_window_position(app(a, 0), text(a, 1), text(a, 2)); },
     nullptr},
    {"close_window", Runs::at_once, close_keys,
     [](Arguments& a) { return pages::close_window(app(a, 0), text(a, 1)); }, nullptr},
    {"open_settings", Runs::task, open_keys, nullptr, open_prompt<pages::Prompt::settings>},
    {"open_sync_data", Runs::task, open_keys, nullptr, open_prompt<pages::Prompt::sync_data>},
    {"open_submit_sheet", Runs::task, open_keys, nullptr, open_prompt<pages::Prompt::submit_sheet>},
    {"open_missing_timesheets_prompt", Runs::task, open_keys, nullptr,
     open_prompt<pages::Prompt::missing_timesheets>},
    {"open_modify_punch", Runs::task, open_keys, nullptr, open_prompt<pages::Prompt::modify_punch>},
    {"open_file_creation_prompt", Runs::task, open_keys, nullptr,
     open_prompt<pages::Prompt::file_creation>},
    {"get_user_data", Runs::task, server_keys, nullptr, one_exchange<server::get_user_data>},
    {"get_missing_timesheets", Runs::task, server_keys, nullptr,
     one_exchange<server::get_missing_timesheets>},
    {"get_organizations", Runs::task, server_keys, nullptr,
     one_exchange<server::get_organizations>},
    {"get_categories", Runs::task, server_keys, nullptr, one_exchange<server::get_categories>},
    {"submit_sheet", Runs::task, submit_keys, nullptr, submit, true},
}};

}  // namespace

// A span over the static table, valid for the whole run.
std::span<const CommandSpec> command_table() {
  return table;
}

const CommandSpec* find_command(std::string_view name) {
  // The names are 8 to 30 bytes long; any other length is out before a byte is compared.
  if (name.size() < 8 || name.size() > 30) return nullptr;
  for (const CommandSpec& c : table) {
    // A linear scan over 24 entries; "get_date", for example, matches the first entry after one
    // 8-byte comparison.
    if (c.name.size() == name.size() && c.name == name) return &c;
  }
  // A null result makes the dispatcher answer "command … not found".
  return nullptr;
}

}  // namespace shell
