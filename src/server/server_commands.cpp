// The five server commands as the command table calls them: the exchange with the settings of
// the environment, its answer as the success value.
#include "server/server_commands.h"

#include "server/exchanges.h"

namespace server {
namespace {

// Copies each ListRow into a JSON array through its JSON conversion, one element per row in order;
// an empty list gives an empty array, not null.
nlohmann::json rows_json(const ListAnswer& rows) {
  nlohmann::json out = nlohmann::json::array();
  for (const ListRow& row : rows) out.push_back(row);
  return out;
}

}  // namespace

// settings_from_environment is called afresh on every command, and the exchange's answer is
// wrapped as a success whatever it holds.
asio::awaitable<shell::Outcome> get_user_data(Credentials credentials) {
  co_return shell::success(co_await one_answer_exchange(
      settings_from_environment(), std::move(credentials), user_data_subjects));
}

asio::awaitable<shell::Outcome> get_missing_timesheets(Credentials credentials) {
  co_return shell::success(co_await one_answer_exchange(
      settings_from_environment(), std::move(credentials), missing_timesheets_subjects));
}

// The final argument is true only here; get_categories passes false.
asio::awaitable<shell::Outcome> get_organizations(Credentials credentials) {
  co_return shell::success(rows_json(co_await list_stream(
      settings_from_environment(), std::move(credentials), organizations_subjects, true)));
}

asio::awaitable<shell::Outcome> get_categories(Credentials credentials) {
  co_return shell::success(rows_json(co_await list_stream(
      settings_from_environment(), std::move(credentials), categories_subjects, false)));
}

// Only the path is handed on; the exchange opens and reads the sheet itself.
asio::awaitable<shell::Outcome> submit_sheet(Credentials credentials, std::string file_path) {
  co_return shell::success(co_await submit_sheet_exchange(
      settings_from_environment(), std::move(credentials), std::move(file_path)));
}

}  // namespace server
