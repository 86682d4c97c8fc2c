// PagePermissions: the refusal text of every refused operation and module, and the further
// scope check of the allowed file and open operations.
#include <gtest/gtest.h>

#include <set>

#include "webshell/core/page_permissions.h"

namespace {

using webshell::PermissionScope;

// One expected refusal: the module and operation asked for, and the exact refusal text.
struct Refusal {
  std::string module;
  std::string operation;
  std::string text;
};

// The cases show four forms of text. A refused operation may name its own "module > operation"
// key. Some operations share a key: shell kill names execute or sidecar, toggleMaximize names both
// maximize keys, and sendNotification names notification > all. Other window and fs operations,
// such as setClosable or setSomethingNew, name only the module. A module outside the list is "not
// enabled". Names match case by case: "SetSize" falls to the module-only text, and "Window" is
// refused as a module even though setTitle is allowed under "window".
TEST(PagePermissions, RefusedOperationsFailWithTheirKey) {
  const std::vector<Refusal> cases = {
      {"app", "show", "the operation app > show is not permitted"},
      {"app", "hide", "the operation app > hide is not permitted"},
      {"fs", "readDir", "the operation fs > readDir is not permitted"},
      {"fs", "copyFile", "the operation fs > copyFile is not permitted"},
      {"fs", "removeDir", "the operation fs > removeDir is not permitted"},
      {"fs", "removeFile", "the operation fs > removeFile is not permitted"},
      {"fs", "renameFile", "the operation fs > renameFile is not permitted"},
      {"shell", "execute", "the operation shell > execute or shell > sidecar is not permitted"},
      {"shell", "kill", "the operation shell > execute or shell > sidecar is not permitted"},
      {"notification", "sendNotification", "the operation notification > all is not permitted"},
      {"window", "create", "the operation window > create is not permitted"},
      {"window", "center", "the operation window > center is not permitted"},
      {"window", "requestUserAttention",
       "the operation window > requestUserAttention is not permitted"},
      {"window", "setResizable", "the operation window > setResizable is not permitted"},
      {"window", "maximize", "the operation window > maximize is not permitted"},
      {"window", "unmaximize", "the operation window > unmaximize is not permitted"},
      {"window", "toggleMaximize",
       "the operation window > maximize and window > unmaximize is not permitted"},
      {"window", "minimize", "the operation window > minimize is not permitted"},
      {"window", "unminimize", "the operation window > unminimize is not permitted"},
      {"window", "show", "the operation window > show is not permitted"},
      {"window", "hide", "the operation window > hide is not permitted"},
      {"window", "setDecorations", "the operation window > setDecorations is not permitted"},
      {"window", "setAlwaysOnTop", "the operation window > setAlwaysOnTop is not permitted"},
      {"window", "setContentProtected",
       "the operation window > setContentProtected is not permitted"},
      {"window", "setSize", "the operation window > setSize is not permitted"},
      {"window", "setMinSize", "the operation window > setMinSize is not permitted"},
      {"window", "setMaxSize", "the operation window > setMaxSize is not permitted"},
      {"window", "setPosition", "the operation window > setPosition is not permitted"},
      {"window", "setFullscreen", "the operation window > setFullscreen is not permitted"},
      {"window", "setIcon", "the operation window > setIcon is not permitted"},
      {"window", "setSkipTaskbar", "the operation window > setSkipTaskbar is not permitted"},
      {"window", "setCursorGrab", "the operation window > setCursorGrab is not permitted"},
      {"window", "setCursorVisible", "the operation window > setCursorVisible is not permitted"},
      {"window", "setCursorIcon", "the operation window > setCursorIcon is not permitted"},
      {"window", "setCursorPosition", "the operation window > setCursorPosition is not permitted"},
      {"window", "setIgnoreCursorEvents",
       "the operation window > setIgnoreCursorEvents is not permitted"},
      {"window", "startDragging", "the operation window > startDragging is not permitted"},
      {"window", "print", "the operation window > print is not permitted"},
      {"window", "setMaximizable", "the operation window is not permitted"},
      {"window", "setMinimizable", "the operation window is not permitted"},
      {"window", "setClosable", "the operation window is not permitted"},
      {"window", "setSomethingNew", "the operation window is not permitted"},
      {"window", "SetSize", "the operation window is not permitted"},
      {"fs", "writeToSomewhere", "the operation fs is not permitted"},
      {"process", "exit", "the module process is not enabled"},
      {"os", "platform", "the module os is not enabled"},
      {"cli", "getMatches", "the module cli is not enabled"},
      {"http", "fetch", "the module http is not enabled"},
      {"clipboard", "readText", "the module clipboard is not enabled"},
      {"updater", "check", "the module updater is not enabled"},
      {"Window", "setTitle", "the module Window is not enabled"},
  };
  // Both the flag and the whole text are compared, so any change to a key's wording fails here.
  for (const auto& c : cases) {
    auto check = webshell::check_page_permission(c.module, c.operation);
    EXPECT_FALSE(check.allowed) << c.module << "." << c.operation;
    EXPECT_EQ(check.refusal, c.text) << c.module << "." << c.operation;
  }
}

// An allowed operation still carries a scope for its caller to check. It is file for the fs reads,
// writes, createDir and exists, open for shell open, and none for every other case listed.
TEST(PagePermissions, AllowedOperationsCarryTheirScopeCheck) {
  const std::vector<std::tuple<std::string, std::string, PermissionScope>> cases = {
      {"fs", "readTextFile", PermissionScope::file},
      {"fs", "readBinaryFile", PermissionScope::file},
      {"fs", "writeTextFile", PermissionScope::file},
      {"fs", "createDir", PermissionScope::file},
      {"fs", "exists", PermissionScope::file},
      {"shell", "open", PermissionScope::open},
      {"path", "documentDir", PermissionScope::none},
      {"path", "join", PermissionScope::none},
      {"window", "setTitle", PermissionScope::none},
      {"window", "close", PermissionScope::none},
      {"window", "setFocus", PermissionScope::none},
      {"window", "innerPosition", PermissionScope::none},
      {"window", "isMaximized", PermissionScope::none},
      {"window", "openDevtools", PermissionScope::none},
      {"event", "emit", PermissionScope::none},
      {"dialog", "open", PermissionScope::none},
      {"globalShortcut", "register", PermissionScope::none},
      {"notification", "isPermissionGranted", PermissionScope::none},
      {"app", "getVersion", PermissionScope::none},
  };
  // On failure the refusal text is printed, so a wrongly refused operation shows which key refused
  // it.
  for (const auto& [module, operation, scope] : cases) {
    auto check = webshell::check_page_permission(module, operation);
    EXPECT_TRUE(check.allowed) << module << "." << operation << ": " << check.refusal;
    // The scope is compared even when it is none, so giving an operation a check it did not have
    // also fails.
    EXPECT_EQ(check.scope, scope) << module << "." << operation;
  }
}

// The operation table must keep three rules. Each module and operation pair appears once. An entry
// is allowed exactly when its refusal key is empty. No entry belongs to a module listed as absent.
TEST(PagePermissions, TheTableNamesEachOperationOnceAndNoAbsentModule) {
  std::set<std::pair<std::string_view, std::string_view>> seen;
  for (const auto& entry : webshell::page_operations()) {
    // std::set::insert gives false in second when the pair was already seen, which marks a
    // duplicate.
    EXPECT_TRUE(seen.insert({entry.module, entry.operation}).second)
        << entry.module << "." << entry.operation << " appears twice";
    EXPECT_EQ(entry.allowed, entry.refusal_key.empty()) << entry.module << "." << entry.operation;
    for (auto absent : webshell::absent_page_modules()) EXPECT_NE(entry.module, absent);
  }
}

}  // namespace
