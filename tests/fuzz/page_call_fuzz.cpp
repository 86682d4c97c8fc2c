// A page's message through the page bridge, as every backend runs it: the raw text as a page
// could post it, and, when it is a JSON object, the same object carrying the invoke key, so
// that the operations and the command arguments behind the checks are reached too. Commands
// have their arguments read but no body run; file operations reach only a temporary
// Documents folder.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "shell/command_table.h"
#include "shell/read_arguments.h"
#include "webshell/core/json_reader.h"
#include "webshell/core/page_bridge.h"
#include "webshell/core/setup_script.h"
#include "webshell/headless/headless_shell.h"

namespace {

struct Page {
  webshell::HeadlessShell app{{}, false};
  std::string root;

  Page() {
    // The bridge's line for each dropped message would be most of the fuzzer's work. Only the
    // stream goes: a sanitizer's report is written to descriptor 2, which stays.
    stderr = std::fopen("/dev/null", "w");
    char name[] = "/tmp/page-call-fuzz-XXXXXX";
    if (mkdtemp(name) == nullptr) std::abort();
    root = name;
    std::string documents = root + "/Documents";
    std::filesystem::create_directories(documents + "/Quillmar/tallyhall/config");
    webshell::PageInterfaceSettings settings;
    settings.documents_folder = documents + "/";
    settings.file_scope = webshell::make_file_scope(documents);
    settings.open_scope = webshell::make_open_scope();
    app.serve_pages(
        [](shell::CommandMessage m, shell::AnswerHandle a) {
          const shell::CommandSpec* command = shell::find_command(m.name);
          std::string error =
              command == nullptr ? "not found" : shell::read_arguments(*command, m).error;
          a.app->deliver_answer(a.caller, error.empty() ? a.success_id : a.error_id,
                                nlohmann::json(error));
        },
        std::move(settings));
    for (const char* label : {"main", "settings"}) {
      webshell::WindowDescription d;
      d.label = label;
      d.page = std::string(label) == "main" ? "index.html" : "settings.html";
      app.open_window(d, {});
    }
  }
  ~Page() {
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Page page;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  webshell::read_page_call(text, page.app.invoke_key(),
                           std::string(webshell::page_origin) + "/index.html");
  page.app.receive_page_message("main", text);
  webshell::JsonRead read = webshell::read_json(text);
  if (read && read.value->is_object()) {
    (*read.value)["key"] = page.app.invoke_key();
    page.app.receive_page_message("main", read.value->dump());
  }
  page.app.run_pending();
  // A page may close a window; the next input finds both again.
  for (const char* label : {"main", "settings"}) {
    if (page.app.window(label) != nullptr) continue;
    webshell::WindowDescription d;
    d.label = label;
    d.page = "index.html";
    page.app.open_window(d, {});
  }
  return 0;
}
