// Stand-ins until the message-server exchange is built.
#include "server/server_commands.h"

namespace server {
namespace {
// Builds the failure that every command here returns, naming the command, for example "command
// get_categories is not available in this build".
shell::Outcome unbuilt(const char* name) {
  return shell::failure(std::string("command ") + name + " is not available in this build");
}
}  // namespace

// The arguments are unnamed and ignored; each command completes at once with that failure, without
// suspending.
asio::awaitable<shell::Outcome> get_user_data(Credentials) { co_return unbuilt("get_user_data"); }
asio::awaitable<shell::Outcome> get_missing_timesheets(Credentials) {
  co_return unbuilt("get_missing_timesheets");
}
asio::awaitable<shell::Outcome> get_organizations(Credentials) {
  co_return unbuilt("get_organizations");
}
asio::awaitable<shell::Outcome> get_categories(Credentials) { co_return unbuilt("get_categories"); }
asio::awaitable<shell::Outcome> submit_sheet(Credentials, std::string) {
  co_return unbuilt("submit_sheet");
}

}  // namespace server
