// The page side of the Tallyhall window shell. Every call goes to the program, which decides
// what a page may do; nothing is checked or refused only here. Built on the object that the
// shell's setup script puts into every page of its own before the page's scripts run.
const shell = window.__tallyhall;

function missing() {
  return Promise.reject("this page was not loaded by the Tallyhall shell");
}

const op = (name, args) => (shell ? shell.op(name, args) : missing());

export function invoke(cmd, args = {}) {
  return shell ? shell.invoke(cmd, args) : missing();
}

// Listeners stay in the page: the shell delivers every event to every window, and the page
// picks out what it listens to. The returned function stops listening.
function listen(name, handler, once) {
  if (!shell) return () => {};
  return shell.listen(name, handler, once);
}

export const event = {
  listen: (name, handler) => listen(name, handler, false),
  once: (name, handler) => listen(name, handler, true),
  emit: (name, payload) =>
    op("event.emit", payload === undefined ? { event: name } : { event: name, payload }),
};

export const fs = {
  exists: (path) => op("fs.exists", { path }),
  readTextFile: (path) => op("fs.readTextFile", { path }),
  readBinaryFile: (path) => op("fs.readBinaryFile", { path }).then((bytes) => Uint8Array.from(bytes)),
  writeTextFile: (path, contents) => op("fs.writeTextFile", { path, contents: String(contents) }),
  createDir: (path, options = {}) =>
    op("fs.createDir", { path, recursive: !!(options && options.recursive) }),
  readDir: (path) => op("fs.readDir", { path }),
  copyFile: (source, destination) => op("fs.copyFile", { path: source, destination }),
  removeDir: (path) => op("fs.removeDir", { path }),
  removeFile: (path) => op("fs.removeFile", { path }),
  renameFile: (oldPath, newPath) => op("fs.renameFile", { path: oldPath, newPath }),
};

export const path = {
  sep: shell ? shell.sep : "/",
  documentDir: () => op("path.documentDir"),
  join: (...paths) => op("path.join", { paths }),
  resolve: (...paths) => op("path.resolve", { paths }),
  normalize: (p) => op("path.normalize", { path: p }),
  dirname: (p) => op("path.dirname", { path: p }),
  extname: (p) => op("path.extname", { path: p }),
  basename: (p, ext) => op("path.basename", ext === undefined ? { path: p } : { path: p, ext }),
  isAbsolute: (p) => op("path.isAbsolute", { path: p }),
};

function dialogOptions(options) {
  if (typeof options === "string") return { title: options };
  return options && typeof options === "object" ? options : {};
}

export const dialog = {
  message: (message, options) =>
    op("dialog.message", Object.assign({}, dialogOptions(options), { message: String(message) })),
  ask: (message, options) =>
    op("dialog.ask", Object.assign({}, dialogOptions(options), { message: String(message) })),
  confirm: (message, options) =>
    op("dialog.confirm", Object.assign({}, dialogOptions(options), { message: String(message) })),
  open: (options = {}) => op("dialog.open", dialogOptions(options)),
  save: (options = {}) => op("dialog.save", dialogOptions(options)),
};

// Shortcut text -> handler, for the shortcuts this page registered.
const shortcutHandlers = new Map();
listen("tallyhall://shortcut", (e) => {
  const handler = shortcutHandlers.get(e.payload);
  if (handler) handler(e.payload);
});

export const globalShortcut = {
  register: (shortcut, handler) =>
    op("globalShortcut.register", { shortcut }).then(() => {
      shortcutHandlers.set(shortcut, handler);
    }),
  registerAll: (shortcuts, handler) =>
    op("globalShortcut.registerAll", { shortcuts }).then(() => {
      for (const s of shortcuts) shortcutHandlers.set(s, handler);
    }),
  unregister: (shortcut) =>
    op("globalShortcut.unregister", { shortcut }).then(() => {
      shortcutHandlers.delete(shortcut);
    }),
  unregisterAll: () =>
    op("globalShortcut.unregisterAll").then(() => {
      shortcutHandlers.clear();
    }),
  isRegistered: (shortcut) => op("globalShortcut.isRegistered", { shortcut }),
};

// One line on the program's standard error, which the page's console does not reach.
export const log = {
  error: (text) => op("log.error", { text: String(text) }),
};

export const app = {
  getName: () => op("app.getName"),
  getVersion: () => op("app.getVersion"),
  getShellVersion: () => op("app.getShellVersion"),
  show: () => op("app.show"),
  hide: () => op("app.hide"),
};

// Window operations a page may not call; they are sent all the same, so that the program
// refuses them with the text that names each one.
const refusedWindowOperations = [
  "center", "requestUserAttention", "setResizable", "maximize", "unmaximize", "toggleMaximize",
  "minimize", "unminimize", "show", "hide", "setDecorations", "setAlwaysOnTop",
  "setContentProtected", "setSize", "setMinSize", "setMaxSize", "setPosition", "setFullscreen",
  "setIcon", "setSkipTaskbar", "setCursorGrab", "setCursorVisible", "setCursorIcon",
  "setCursorPosition", "setIgnoreCursorEvents", "startDragging", "print", "setMaximizable",
  "setMinimizable", "setClosable",
];

const windowQueries = [
  "scaleFactor", "innerPosition", "outerPosition", "innerSize", "outerSize", "title", "theme",
  "currentMonitor", "primaryMonitor", "availableMonitors", "isFullscreen", "isMinimized",
  "isMaximized", "isFocused", "isDecorated", "isResizable", "isMaximizable", "isMinimizable",
  "isClosable", "isVisible", "setFocus", "close", "openDevtools", "closeDevtools",
];

export class WindowHandle {
  constructor(label) {
    this.label = label === "" || label === undefined ? (shell ? shell.label : "") : label;
  }
  setTitle(title) {
    return op("window.setTitle", { label: this.label, title: String(title) });
  }
  onFocusChanged(handler) {
    return listen("tallyhall://focus-changed", (e) => {
      if (e.windowLabel === this.label) handler({ event: e.event, windowLabel: e.windowLabel, payload: e.payload, id: e.id });
    }, false);
  }
  // The shell asks only the page of a window that holds its close request; handlers may be
  // async, and the window closes when none of them called preventDefault().
  onCloseRequested(handler) {
    if (!shell || this.label !== shell.label) {
      return () => {};
    }
    return listen("tallyhall://close-requested", handler, false);
  }
}
for (const name of windowQueries.concat(refusedWindowOperations)) {
  WindowHandle.prototype[name] = function (args) {
    return op(`window.${name}`, Object.assign({}, args, { label: this.label }));
  };
}

export const appWindow = new WindowHandle(shell ? shell.label : "");

export function getWindow(label) {
  return new WindowHandle(label);
}

export function getCurrent() {
  return appWindow;
}

export function shellOpen(address) {
  return op("shell.open", { path: String(address) });
}

export const notification = {
  requestPermission: () => op("notification.requestPermission"),
  isPermissionGranted: () => op("notification.isPermissionGranted"),
  sendNotification: (options) => op("notification.sendNotification", { options }),
};
