// PagePermissions: for every operation of the page interface, whether a page may call it, and
// the text with which a refused call fails. Modules and operations are named as the page-side
// module names them (docs/page-interface.md): module "fs", operation "readTextFile"; module
// "window", operation "setSize".
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace webshell {

// The further check that an allowed operation needs before it runs.
enum class PermissionScope {
  none,
  file,  // every path argument must pass check_file_scope
  open,  // the address must pass check_open_scope
};

struct PageOperation {
  std::string_view module;
  std::string_view operation;
  bool allowed = false;
  std::string_view refusal_key;  // for a refused operation, e.g. "window > setSize"
  PermissionScope scope = PermissionScope::none;
};

// Every operation that the page interface knows, allowed and refused.
std::span<const PageOperation> page_operations();

// Modules that pages cannot use at all: "process", "os", "cli", "http", "clipboard".
std::span<const std::string_view> absent_page_modules();

struct PermissionCheck {
  bool allowed = false;
  PermissionScope scope = PermissionScope::none;  // when allowed
  std::string refusal;                            // when refused
};

// Whether a page may call module.operation. A refused operation fails with a text holding its
// key and saying it is not permitted; an absent or unknown module with a text naming the
// module and saying it is not enabled; an unknown operation of a known module with the
// module's name as its key ("window" for an unknown window operation).
PermissionCheck check_page_permission(std::string_view module, std::string_view operation);

}  // namespace webshell
