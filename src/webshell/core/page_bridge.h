// The bridge between a page and the program, the same for every backend: it reads and checks
// each message that a page posts (the invoke key, the answer identifiers, the page's origin),
// hands commands to the command handler, and serves the page interface's operations after
// their PagePermissions, FileScope and OpenScope checks. Files, paths, events and the
// application's name are served here; the backend supplies only what needs the platform
// (dialogs, window operations, global shortcuts, handing an address to the system).
//
// Threads: everything here runs on the event-loop thread, where pages' messages arrive.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/command_message.h"
#include "webshell/core/file_scope.h"
#include "webshell/core/open_scope.h"
#include "webshell/core/shell.h"

namespace webshell {

// The one handler of page calls that are not operations of the page interface.
using CommandHandler = std::function<void(shell::CommandMessage, shell::AnswerHandle)>;

// Answers one operation: a value, or an error text as a JSON string. Called once, at once or
// when a dialog has been answered.
using Reply = std::function<void(bool ok, nlohmann::json value)>;

struct PageInterfaceSettings {
  std::string app_name;
  std::string app_version;
  std::string shell_version;
  std::string documents_folder;  // ends with the separator; empty when there is none
  FileScope file_scope;          // grows with picked and dropped files
  OpenScope open_scope;
};

// What only the platform can do. Each is called on the event-loop thread.
struct NativeOperations {
  // A page's event, delivered to every open window through the event loop's queue, with the
  // sending window's label.
  std::function<void(const WindowRef& from, std::string event,
                     std::optional<nlohmann::json> payload)>
      emit_from_page;
  // Hands an address that OpenScope admitted to the system; gives the failure text.
  std::function<std::optional<std::string>(const std::string& address)> open_address;
  // The modules "dialog", "window" and "globalShortcut" after their permission check, and the
  // shell's own "internal" bookkeeping between its setup script and the backend.
  std::function<void(const WindowRef& caller, std::string_view module, std::string_view name,
                     const nlohmann::json& args, Reply reply)>
      serve;
};

struct PageBridge {
  Shell* shell = nullptr;  // answers are delivered through it
  std::string invoke_key;  // the per-process key of the setup script (make_invoke_key)
  CommandHandler commands;
  PageInterfaceSettings settings;
  NativeOperations native;
};

// One page message, read and checked.
struct PageCall {
  std::uint32_t success_id = 0;  // the page's "callback"
  std::uint32_t error_id = 0;    // the page's "error"
  std::string operation;         // "module.name" of the page interface, or empty
  std::string command;           // a command for the handler, when there is no operation
  nlohmann::json args = nlohmann::json::object();
};

struct PageCallRead {
  std::optional<PageCall> call;  // a call to serve
  // A message that is answered with an error and goes no further (a page that is not ours):
  // the error identifier and the text.
  std::optional<std::pair<std::uint32_t, std::string>> refused;
  std::string dropped;  // otherwise: why the message is dropped without an answer
};

// Whether an address is one of the program's own pages (the shell's origin). Only these may
// call the shell, and the windows show nothing else.
bool is_own_page_address(std::string_view address);

// `page_address` is the calling view's current address; only the program's own origin may call.
PageCallRead read_page_call(std::string_view message, std::string_view invoke_key,
                            std::string_view page_address);

// Reads one message of `caller`'s page and serves it; every call that passes the checks is
// answered exactly once through the bridge's shell. A dropped message gets a line on standard
// error and no answer; gives false for it.
bool receive_page_message(PageBridge& bridge, const WindowRef& caller,
                          std::string_view page_address, std::string_view message);

// Serves one operation of the page interface for `caller` after its permission check.
void serve_page_operation(PageBridge& bridge, const WindowRef& caller, std::string_view operation,
                          const nlohmann::json& args, Reply reply);

// The text arguments of an operation, as the page-side module sends them: a missing key or one
// of another type reads as empty (or false, or no texts).
std::string text_arg(const nlohmann::json& args, const char* key);
bool bool_arg(const nlohmann::json& args, const char* key);
std::vector<std::string> texts_arg(const nlohmann::json& args, const char* key);

}  // namespace webshell
