// The permission table of the page interface, written once as data.
#include "webshell/core/page_permissions.h"

#include <algorithm>
#include <array>

namespace webshell {

namespace {

// An allowed entry carries no refusal key. Its scope says which further check the caller must
// make: only the fs entries use file, and only shell open uses open.
constexpr PageOperation allow(std::string_view module, std::string_view operation,
                              PermissionScope scope = PermissionScope::none) {
  return PageOperation{module, operation, true, {}, scope};
}

// The key is quoted in the refusal text that the page receives. A refused entry always has scope
// none, so nothing scoped is reachable through it.
constexpr PageOperation refuse(std::string_view module, std::string_view operation,
                               std::string_view key) {
  return PageOperation{module, operation, false, key, PermissionScope::none};
}

constexpr PermissionScope file = PermissionScope::file;

// The lookup is a linear scan that returns at the first match of module and operation, so a
// duplicate entry would be shadowed by the earlier one. Keys need not follow "module > operation":
// toggleMaximize names two keys, and the last three window entries use just "window".
constexpr auto kOperations = std::to_array<PageOperation>({
    allow("app", "getName"),
    allow("app", "getVersion"),
    allow("app", "getShellVersion"),
    refuse("app", "show", "app > show"),
    refuse("app", "hide", "app > hide"),

    allow("fs", "readBinaryFile", file),
    allow("fs", "readTextFile", file),
    allow("fs", "writeTextFile", file),
    allow("fs", "createDir", file),
    allow("fs", "exists", file),
    refuse("fs", "readDir", "fs > readDir"),
    refuse("fs", "copyFile", "fs > copyFile"),
    refuse("fs", "removeDir", "fs > removeDir"),
    refuse("fs", "removeFile", "fs > removeFile"),
    refuse("fs", "renameFile", "fs > renameFile"),

    allow("path", "documentDir"),
    allow("path", "resolve"),
    allow("path", "normalize"),
    allow("path", "join"),
    allow("path", "dirname"),
    allow("path", "extname"),
    allow("path", "basename"),
    allow("path", "isAbsolute"),

    allow("window", "scaleFactor"),
    allow("window", "innerPosition"),
    allow("window", "outerPosition"),
    allow("window", "innerSize"),
    allow("window", "outerSize"),
    allow("window", "title"),
    allow("window", "theme"),
    allow("window", "currentMonitor"),
    allow("window", "primaryMonitor"),
    allow("window", "availableMonitors"),
    allow("window", "isFullscreen"),
    allow("window", "isMinimized"),
    allow("window", "isMaximized"),
    allow("window", "isFocused"),
    allow("window", "isDecorated"),
    allow("window", "isResizable"),
    allow("window", "isMaximizable"),
    allow("window", "isMinimizable"),
    allow("window", "isClosable"),
    allow("window", "isVisible"),
    allow("window", "setTitle"),
    allow("window", "close"),
    allow("window", "setFocus"),
    allow("window", "openDevtools"),
    allow("window", "closeDevtools"),
    // Listening to a window's own focus and close-request events, like any event listener.
    allow("window", "onFocusChanged"),
    allow("window", "onCloseRequested"),
    refuse("window", "create", "window > create"),
    refuse("window", "center", "window > center"),
    refuse("window", "requestUserAttention", "window > requestUserAttention"),
    refuse("window", "setResizable", "window > setResizable"),
    refuse("window", "maximize", "window > maximize"),
    refuse("window", "unmaximize", "window > unmaximize"),
    refuse("window", "toggleMaximize", "window > maximize and window > unmaximize"),
    refuse("window", "minimize", "window > minimize"),
    refuse("window", "unminimize", "window > unminimize"),
    refuse("window", "show", "window > show"),
    refuse("window", "hide", "window > hide"),
    refuse("window", "setDecorations", "window > setDecorations"),
    refuse("window", "setAlwaysOnTop", "window > setAlwaysOnTop"),
    refuse("window", "setContentProtected", "window > setContentProtected"),
    refuse("window", "setSize", "window > setSize"),
    refuse("window", "setMinSize", "window > setMinSize"),
    refuse("window", "setMaxSize", "window > setMaxSize"),
    refuse("window", "setPosition", "window > setPosition"),
    refuse("window", "setFullscreen", "window > setFullscreen"),
    refuse("window", "setIcon", "window > setIcon"),
    refuse("window", "setSkipTaskbar", "window > setSkipTaskbar"),
    refuse("window", "setCursorGrab", "window > setCursorGrab"),
    refuse("window", "setCursorVisible", "window > setCursorVisible"),
    refuse("window", "setCursorIcon", "window > setCursorIcon"),
    refuse("window", "setCursorPosition", "window > setCursorPosition"),
    refuse("window", "setIgnoreCursorEvents", "window > setIgnoreCursorEvents"),
    refuse("window", "startDragging", "window > startDragging"),
    refuse("window", "print", "window > print"),
    refuse("window", "setMaximizable", "window"),
    refuse("window", "setMinimizable", "window"),
    refuse("window", "setClosable", "window"),

    allow("shell", "open", PermissionScope::open),
    refuse("shell", "execute", "shell > execute or shell > sidecar"),
    refuse("shell", "writeStdin", "shell > execute or shell > sidecar"),
    refuse("shell", "kill", "shell > execute or shell > sidecar"),

    allow("event", "listen"),
    allow("event", "once"),
    allow("event", "unlisten"),
    allow("event", "emit"),

    allow("dialog", "open"),
    allow("dialog", "save"),
    allow("dialog", "message"),
    allow("dialog", "ask"),
    allow("dialog", "confirm"),

    allow("notification", "requestPermission"),
    allow("notification", "isPermissionGranted"),
    refuse("notification", "sendNotification", "notification > all"),

    allow("globalShortcut", "register"),
    allow("globalShortcut", "registerAll"),
    allow("globalShortcut", "unregister"),
    allow("globalShortcut", "unregisterAll"),
    allow("globalShortcut", "isRegistered"),

    // One line on the program's standard error, for failures that a user would otherwise never
    // hear of: the program has no console, and a page's console reaches none.
    allow("log", "error"),
});

// None of these modules appear in kOperations, so check_page_permission reaches its unknown-module
// path for them. This list only feeds absent_page_modules.
constexpr auto kAbsentModules = std::to_array<std::string_view>({
    "process",
    "os",
    "cli",
    "http",
    "clipboard",
});

// The key "fs > readDir" gives "the operation fs > readDir is not permitted".
PermissionCheck refused(std::string_view key) {
  return PermissionCheck{false, PermissionScope::none,
                         "the operation " + std::string(key) + " is not permitted"};
}

}  // namespace

std::span<const PageOperation> page_operations() {
  return kOperations;
}

std::span<const std::string_view> absent_page_modules() {
  return kAbsentModules;
}

// One pass suffices because known_module is set for every entry of the module, even when the
// operation differs. After the loop, that flag tells an unknown module from an unknown operation
// of a known one.
PermissionCheck check_page_permission(std::string_view module, std::string_view operation) {
  bool known_module = false;
  for (const auto& entry : kOperations) {
    if (entry.module != module) continue;
    known_module = true;
    if (entry.operation != operation) continue;
    if (!entry.allowed) return refused(entry.refusal_key);
    // An allowed result carries an empty refusal; the scope is passed on so the caller can apply
    // the file or open check.
    return PermissionCheck{true, entry.scope, {}};
  }
  // A module outside the table, absent ones included, is one that the shell does not offer.
  if (!known_module) {
    // ("clipboard", "readText") gives "the module clipboard is not enabled".
    return PermissionCheck{false, PermissionScope::none,
                           "the module " + std::string(module) + " is not enabled"};
  }
  // An unknown operation of a known module uses the module name as its key: ("window", "foo")
  // gives "the operation window is not permitted".
  return refused(module);
}

}  // namespace webshell
