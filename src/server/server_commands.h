// The five commands that talk to the organisation's service through the message server.
// Each runs as a task; failures of the exchange come back inside the success value.
#pragma once

#include <string>

#include <asio/awaitable.hpp>

#include "shell/command_outcome.h"

namespace server {

// The person's own log-in and the call's settings, as the page sent them.
struct Credentials {
  std::string user;
  std::string pass;
  std::string version;
  bool debug_server = false;
};

asio::awaitable<shell::Outcome> get_user_data(Credentials credentials);
asio::awaitable<shell::Outcome> get_missing_timesheets(Credentials credentials);
asio::awaitable<shell::Outcome> get_organizations(Credentials credentials);
asio::awaitable<shell::Outcome> get_categories(Credentials credentials);
asio::awaitable<shell::Outcome> submit_sheet(Credentials credentials, std::string file_path);

}  // namespace server
