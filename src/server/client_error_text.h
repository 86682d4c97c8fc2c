// The text that follows "Error: " in an error result: the kind of the failure, then ": " and
// the cause that the NATS client reported, when it adds anything to the kind.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nats/nats.h>

namespace server {

enum class NatsOperation { connect, subscribe, limit, request, flush, publish };

// `last_error` is nats_GetLastError's text, read on the thread that made the failing call.
std::string client_error_text(NatsOperation operation, natsStatus status,
                              std::string_view last_error);

// nats.c's last-error text without the source location it starts with.
std::string_view without_source_location(std::string_view last_error);

// Replaces every occurrence of each non-empty secret with "***", so that no password can reach
// an answer, a line or a log through a library's message.
std::string without_secrets(std::string text, const std::vector<std::string_view>& secrets);

}  // namespace server
