#include "webshell/core/page_bridge.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "webshell/core/file_replacement.h"
#include "webshell/core/json_reader.h"
#include "webshell/core/page_paths.h"
#include "webshell/core/page_permissions.h"
#include "webshell/core/plain_text.h"
#include "webshell/core/regular_file.h"
#include "webshell/core/setup_script.h"

namespace webshell {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

std::optional<std::uint32_t> answer_id(const json& call, const char* key) {
  auto it = call.find(key);
  if (it == call.end() || !it->is_number_unsigned()) return std::nullopt;
  auto id = it->get<std::uint64_t>();
  if (id > UINT32_MAX) return std::nullopt;
  return static_cast<std::uint32_t>(id);
}

// Creates or replaces the file whole (see replace_file): a write that fails or is cut short
// leaves the old file, never a part of the new text. Only a regular file is written: a FIFO
// is refused instead of holding the event loop, and so is a device.
//
// Without waiting for the disk: the pages write the profile cache and the two lists, which
// the program, the user's next step or the next sync writes again, and the rename keeps them
// whole after a kill. The two flushes held the event loop in front of every sheet load (1.4
// ms of a cache replacement's 1.6, median, up to 20 ms on a busy disk). Only a crash of the
// system could leave such a file empty or older, and the pages take a file that cannot be
// read in its shape as a missing one (the sync prompt). A sheet's save still flushes
// (timesheet/sheet_writer): nothing could write the user's punches again.
std::optional<std::string> write_text_file(const std::string& path, const std::string& contents) {
  std::optional<ReplaceFailure> failed = replace_file(
      path, [&](int fd) { return write_all(fd, contents); }, Flush::none);
  if (!failed) return std::nullopt;
  const char* what = failed->step == ReplaceFailure::Step::create ? "created" : "written";
  return "the file " + path + " cannot be " + what + ": " + failed->reason;
}

// One line on standard error, in one write so that lines of other threads never land inside
// it. Whatever of it came from a page has gone through trace_line.
void write_error_line(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stderr);
}

void serve_file_operation(PageBridge& bridge, std::string_view name, const json& args,
                          const Reply& reply) {
  auto ok = [&](json v) { reply(true, std::move(v)); };
  auto fail = [&](std::string text) { reply(false, json(std::move(text))); };
  // Every file operation works on the resolved path that the scope admitted, never on the
  // page's text.
  ScopeCheck admitted = check_file_scope(bridge.settings.file_scope, text_arg(args, "path"));
  if (!admitted) return fail(admitted.refusal);
  const std::string& path = *admitted.path;
  std::error_code ec;
  if (name == "exists") return ok(fs::exists(path, ec));
  if (name == "readTextFile" || name == "readBinaryFile") {
    std::string bytes;
    if (auto reason = read_regular_file(path, bytes))
      return fail("the file " + path + " cannot be read: " + *reason);
    if (name == "readBinaryFile") {
      json array = json::array();
      for (unsigned char c : bytes) array.push_back(c);
      return ok(std::move(array));
    }
    if (!is_utf8(bytes)) return fail("the file " + path + " is not UTF-8 text");
    return ok(std::move(bytes));
  }
  if (name == "writeTextFile") {
    if (auto failed = write_text_file(path, text_arg(args, "contents"))) return fail(*failed);
    return ok(nullptr);
  }
  if (name == "createDir") {
    if (bool_arg(args, "recursive")) {
      fs::create_directories(path, ec);
      if (ec) return fail("the folder " + path + " cannot be created: " + ec.message());
      return ok(nullptr);
    }
    if (fs::exists(path, ec)) return fail("the folder " + path + " already exists");
    fs::create_directory(path, ec);
    if (ec) return fail("the folder " + path + " cannot be created: " + ec.message());
    return ok(nullptr);
  }
  fail("the operation fs." + std::string(name) + " is not known to the shell");
}

void serve_path_operation(PageBridge& bridge, std::string_view name, const json& args,
                          const Reply& reply) {
  auto ok = [&](json v) { reply(true, std::move(v)); };
  if (name == "documentDir") {
    if (bridge.settings.documents_folder.empty())
      return reply(false, json("the Documents folder is not known"));
    return ok(bridge.settings.documents_folder);
  }
  if (name == "join") return ok(join_paths(texts_arg(args, "paths")));
  if (name == "resolve") {
    std::unique_ptr<char, decltype(&std::free)> cwd(getcwd(nullptr, 0), &std::free);
    return ok(resolve_paths(texts_arg(args, "paths"), cwd ? cwd.get() : "/"));
  }
  std::string path = text_arg(args, "path");
  if (name == "normalize") return ok(normalize_path(path));
  if (name == "dirname") return ok(path_dirname(path));
  if (name == "extname") return ok(path_extname(path));
  if (name == "basename") return ok(path_basename(path, text_arg(args, "ext")));
  if (name == "isAbsolute") return ok(path_is_absolute(path));
  reply(false, json("the operation path." + std::string(name) + " is not known to the shell"));
}

}  // namespace

bool is_own_page_address(std::string_view address) {
  std::string_view origin = page_origin;
  return address == origin || (address.size() > origin.size() && address.starts_with(origin) &&
                               address[origin.size()] == '/');
}

std::string text_arg(const json& args, const char* key) {
  auto it = args.find(key);
  return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool bool_arg(const json& args, const char* key) {
  auto it = args.find(key);
  return it != args.end() && it->is_boolean() && it->get<bool>();
}

std::vector<std::string> texts_arg(const json& args, const char* key) {
  std::vector<std::string> out;
  auto it = args.find(key);
  if (it == args.end()) return out;
  if (it->is_string()) out.push_back(it->get<std::string>());
  if (it->is_array())
    for (const auto& v : *it)
      if (v.is_string()) out.push_back(v.get<std::string>());
  return out;
}

PageCallRead read_page_call(std::string_view message, std::string_view invoke_key,
                            std::string_view page_address) {
  PageCallRead read;
  JsonRead parsed = read_json(message);
  if (!parsed || !parsed.value->is_object()) {
    read.dropped = parsed ? "a page message that is not a JSON object"
                          : "a page message that cannot be read: " + parsed.error;
    return read;
  }
  json& call = *parsed.value;
  auto key = call.find("key");
  if (key == call.end() || !key->is_string() || key->get_ref<const std::string&>() != invoke_key) {
    read.dropped = "a page message without the invoke key";
    return read;
  }
  auto success_id = answer_id(call, "callback");
  auto error_id = answer_id(call, "error");
  if (!success_id || !error_id) {
    read.dropped = "a page message without answer identifiers";
    return read;
  }
  if (!is_own_page_address(page_address)) {
    read.refused.emplace(*error_id, "the address " + std::string(page_address) +
                                        " is not one of the program's pages and may not call "
                                        "the shell");
    return read;
  }
  PageCall page_call;
  page_call.success_id = *success_id;
  page_call.error_id = *error_id;
  if (auto a = call.find("args"); a != call.end() && a->is_object()) page_call.args = std::move(*a);
  if (auto op = call.find("op"); op != call.end() && op->is_string()) {
    page_call.operation = op->get<std::string>();
  } else if (auto cmd = call.find("cmd"); cmd != call.end() && cmd->is_string()) {
    page_call.command = cmd->get<std::string>();
  } else {
    read.refused.emplace(*error_id, "a page call names neither a command nor an operation");
    return read;
  }
  read.call = std::move(page_call);
  return read;
}

bool receive_page_message(PageBridge& bridge, const WindowRef& caller,
                          std::string_view page_address, std::string_view message) {
  PageCallRead read = read_page_call(message, bridge.invoke_key, page_address);
  if (read.refused) {
    bridge.shell->deliver_answer(caller, read.refused->first, json(read.refused->second));
    return true;
  }
  if (!read.call) {
    std::fprintf(stderr, "tallyhall: dropped %s\n", read.dropped.c_str());
    return false;
  }
  PageCall& call = *read.call;
  if (!call.operation.empty()) {
    Shell* shell = bridge.shell;
    serve_page_operation(
        bridge, caller, call.operation, call.args,
        [shell, caller, success = call.success_id, error = call.error_id](bool ok, json value) {
          shell->deliver_answer(caller, ok ? success : error, std::move(value));
        });
    return true;
  }
  shell::CommandMessage m;
  m.name = std::move(call.command);
  m.arguments = std::move(call.args);
  m.app = bridge.shell;
  m.caller = caller;
  shell::AnswerHandle answer{bridge.shell, caller, call.success_id, call.error_id};
  if (!bridge.commands) {
    bridge.shell->deliver_answer(caller, call.error_id, json("no command handler is installed"));
    return true;
  }
  bridge.commands(std::move(m), answer);
  return true;
}

void serve_page_operation(PageBridge& bridge, const WindowRef& caller, std::string_view operation,
                          const json& args, Reply reply) {
  auto dot = operation.find('.');
  std::string_view module = operation.substr(0, dot);
  std::string_view name =
      dot == std::string_view::npos ? std::string_view() : operation.substr(dot + 1);
  // The shell's own bookkeeping between its setup script and the backend; never a page
  // operation, so no permission applies.
  if (module == "internal" && name == "loadRefused") {
    // The web view refused a load that left the shell's scheme (page_content_policy). A
    // refused address can be a data: text of any length; its first 200 bytes are told.
    write_error_line("tallyhall: refused to load " +
                     trace_line(text_arg(args, "address").substr(0, 200)) + " in window `" +
                     trace_line(caller.label) + "` (" +
                     trace_line(text_arg(args, "directive").substr(0, 200)) + ")\n");
    return reply(true, nullptr);
  }
  if (module == "internal")
    return bridge.native.serve(caller, module, name, args, std::move(reply));
  PermissionCheck permission = check_page_permission(module, name);
  if (!permission.allowed) return reply(false, json(permission.refusal));
  auto ok = [&](json v) { reply(true, std::move(v)); };
  auto fail = [&](std::string text) { reply(false, json(std::move(text))); };

  if (module == "event" && name == "emit") {
    std::string event = text_arg(args, "event");
    if (event.empty()) return fail("an event needs a name");
    std::optional<json> payload;
    if (auto p = args.find("payload"); p != args.end()) payload = *p;
    bridge.native.emit_from_page(caller, std::move(event), std::move(payload));
    return ok(nullptr);
  }
  if (module == "fs") return serve_file_operation(bridge, name, args, reply);
  if (module == "path") return serve_path_operation(bridge, name, args, reply);
  if (module == "app") {
    if (name == "getName") return ok(bridge.settings.app_name);
    if (name == "getVersion") return ok(bridge.settings.app_version);
    if (name == "getShellVersion") return ok(bridge.settings.shell_version);
  }
  if (module == "notification") {
    if (name == "requestPermission") return ok("denied");
    if (name == "isPermissionGranted") return ok(false);
  }
  if (module == "log" && name == "error") {
    write_error_line("tallyhall: page " + trace_line(caller.label) + ": " +
                     trace_line(text_arg(args, "text")) + "\n");
    return ok(nullptr);
  }
  if (module == "shell" && name == "open") {
    std::string address = text_arg(args, "path");
    if (auto refused = check_open_scope(bridge.settings.open_scope, address)) return fail(*refused);
    if (auto failed = bridge.native.open_address(address)) return fail(*failed);
    return ok(nullptr);
  }
  if (module == "dialog" || module == "window" || module == "globalShortcut")
    return bridge.native.serve(caller, module, name, args, std::move(reply));
  fail("the operation " + std::string(operation) + " is not known to the shell");
}

}  // namespace webshell
