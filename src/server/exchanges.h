// The five exchanges with their settings given explicitly; server_commands.cpp calls them with
// the settings of the environment.
#pragma once

#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "server/exchange_frame.h"

namespace server {

// Request part and reply part of a command's subjects, after the prefix.
struct ExchangeSubjects {
  const char* request;  // e.g. ".get-user-data"
  const char* reply;    // e.g. ".send-user-data."
};

inline constexpr ExchangeSubjects user_data_subjects{".get-user-data", ".send-user-data."};
inline constexpr ExchangeSubjects missing_timesheets_subjects{".get-missing-timesheets",
                                                              ".send-missing-timesheets."};
inline constexpr ExchangeSubjects organizations_subjects{".get-organizations",
                                                         ".send-organizations."};
inline constexpr ExchangeSubjects categories_subjects{".get-categories", ".send-categories."};

// One message on a subscription limited to one; its "|" fields are the answer.
asio::awaitable<Answer> one_answer_exchange(ExchangeSettings settings, Credentials credentials,
                                            ExchangeSubjects subjects);

using ListRow = std::vector<std::string>;  // [value, text]
using ListAnswer = std::vector<ListRow>;   // the rows, or one error result as the only row

// Rows until a message contains "!DONE!"; organisations reorder their rows afterwards.
asio::awaitable<ListAnswer> list_stream(ExchangeSettings settings, Credentials credentials,
                                        ExchangeSubjects subjects, bool is_organizations);

// New sheet, transaction id, one request per punch line, end marker.
asio::awaitable<Answer> submit_sheet_exchange(ExchangeSettings settings, Credentials credentials,
                                              std::string file_path);

}  // namespace server
