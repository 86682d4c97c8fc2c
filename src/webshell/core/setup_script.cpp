/*
 * Builds the script that each page of the shell's scheme runs at document start, and the texts
 * through which the shell later calls into that page. setup_script puts the invoke key, window
 * label and separator in front of a fixed body as constants local to one function that runs at
 * once, so they never become globals of the page. In the page, each post takes two fresh random
 * nonzero ids, one that resolves and one that rejects. Each id's entry names the other, so answer
 * with either id removes both. The shell sends events and answers by calling the two fixed
 * function bodies with JSON text as arguments. The payload helpers build that JSON array text, and
 * make_invoke_key makes the key the page sends with every message.
 */
#include "webshell/core/setup_script.h"

#include <sys/random.h>

#include <array>
#include <cstdio>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace webshell {
namespace {

// Kept apart from the values so that the script reads as one piece. The page-side module
// /assets/shell.js builds the public API on the frozen object `window.__tallyhall`.
constexpr const char* script_body = R"JS(
  if (location.protocol !== "tallyhall:" || window.__tallyhall) return;
  const channel = window.webkit && window.webkit.messageHandlers &&
                  window.webkit.messageHandlers.tallyhall;
  const pending = new Map();    // answer id -> {resolve, reject, other}
  const listeners = new Map();  // event name -> Map(listener id -> {handler, once})
  let nextListener = 1;
  const random = new Uint32Array(1);
  function freshId() {
    do { crypto.getRandomValues(random); } while (random[0] === 0 || pending.has(random[0]));
    return random[0];
  }
  function post(fields) {
    return new Promise((resolve, reject) => {
      const callback = freshId();
      pending.set(callback, null);
      const error = freshId();
      pending.set(callback, { resolve, reject: null, other: error });
      pending.set(error, { resolve: null, reject, other: callback });
      channel.postMessage(JSON.stringify(Object.assign({}, fields, { key, callback, error })));
    });
  }
  function answer(id, value) {
    const entry = pending.get(id);
    if (!entry) {
      console.warn(`tallyhall: no answer function is registered under ${id}`);
      return;
    }
    pending.delete(id);
    pending.delete(entry.other);
    if (entry.resolve) entry.resolve(value); else entry.reject(value);
  }
  function listen(name, handler, once) {
    if (!listeners.has(name)) listeners.set(name, new Map());
    const id = nextListener++;
    listeners.get(name).set(id, { handler, once: !!once });
    return () => { const m = listeners.get(name); if (m) m.delete(id); };
  }
  function event(name, windowLabel, payload) {
    const m = listeners.get(name);
    if (!m) return;
    for (const [id, l] of [...m]) {
      if (l.once) m.delete(id);
      try {
        l.handler({ event: name, windowLabel, payload, id });
      } catch (e) {
        console.error(e);
      }
    }
  }
  // The window's close request: every handler runs (each may be async); the window closes
  // unless one of them prevented it.
  async function closeRequested() {
    let prevented = false;
    const m = listeners.get("tallyhall://close-requested");
    const handlers = m ? [...m.values()].map((l) => l.handler) : [];
    const request = {
      event: "tallyhall://close-requested", windowLabel: label, payload: null,
      preventDefault() { prevented = true; },
      isPreventDefault() { return prevented; },
    };
    for (const h of handlers) {
      try { await h(request); } catch (e) { console.error(e); }
    }
    return post({ op: "internal.closeRequestDone", args: { allow: !prevented } });
  }
  const shell = Object.freeze({
    label, sep,
    invoke: (cmd, args) => post({ cmd, args: args === undefined ? {} : args }),
    op: (op, args) => post({ op, args: args === undefined ? {} : args }),
    listen, answer, event, closeRequested,
  });
  Object.defineProperty(window, "__tallyhall",
                        { value: shell, writable: false, configurable: false, enumerable: false });
  // The page's content policy refuses every load that leaves the shell's scheme; each refusal
  // is reported to the shell, which writes it on standard error. Registered before any script
  // of the page, so this listener runs first.
  window.addEventListener("securitypolicyviolation", (e) => {
    post({ op: "internal.loadRefused",
           args: { address: String(e.blockedURI), directive: String(e.effectiveDirective) } });
  }, true);
  window.alert = (text) => { shell.op("dialog.message", { message: String(text) }); };
  window.confirm = (text) => shell.op("dialog.confirm", { message: String(text) });
)JS";

}  // namespace

std::string setup_script(const std::string& invoke_key, const std::string& window_label,
                         const std::string& separator) {
  using nlohmann::json;
  // dump writes each value as a quoted, escaped JSON string, which the script reads as a string
  // literal: a label main becomes const label = "main";.
  std::string s = "(() => {\n  const key = " + json(invoke_key).dump() +
                  ";\n  const label = " + json(window_label).dump() +
                  ";\n  const sep = " + json(separator).dump() + ";";
  // The body starts with a bare return for pages outside the scheme or already set up; that return
  // is only valid because this text sits inside the function opened here.
  s += script_body;
  // The closing brace ends the wrapping arrow function, and () runs it at once.
  s += "})();\n";
  return s;
}

// An empty source becomes a null window label, meaning the back end. The payloads are parsed once,
// and each is delivered as its own event in array order.
const char* const event_function_body = R"JS(
  const s = window.__tallyhall;
  if (!s) return;
  const from = source === "" ? null : source;
  for (const payload of JSON.parse(payloads)) s.event(name, from, payload);
)JS";

// The value arrives as JSON text and is parsed in the page before answer looks up the id.
const char* const answer_function_body = R"JS(
  const s = window.__tallyhall;
  if (s) s.answer(id, JSON.parse(value));
  else console.warn(`tallyhall: no answer function is registered under ${id}`);
)JS";

void append_payload(std::string& payloads, std::string_view payload_json) {
  // The first call opens the array, later ones add a comma: appending 1 and then {} gives "[1,{}"
  // before close_payloads.
  payloads += payloads.empty() ? '[' : ',';
  payloads.append(payload_json);
}

void close_payloads(std::string& payloads) {
  // With nothing appended the result is "[]", an empty run of payloads rather than a lone "]".
  payloads += payloads.empty() ? "[]" : "]";
}

std::string single_payload(std::string_view payload_json) {
  std::string payloads;
  append_payload(payloads, payload_json);
  close_payloads(payloads);
  return payloads;
}

std::string make_invoke_key() {
  std::array<unsigned char, 32> bytes{};
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    // getrandom may fill fewer bytes than asked, so the loop continues from where it stopped until
    // all 32 are set; a failure throws.
    ssize_t n = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (n < 0) throw std::runtime_error("the system's random source cannot be read");
    filled += static_cast<std::size_t>(n);
  }
  std::string hex;
  hex.reserve(bytes.size() * 2);
  char pair[3];
  for (unsigned char b : bytes) {
    // Two lower-case hex digits per byte, so the key is 64 characters; pair holds the two digits
    // and the NUL.
    std::snprintf(pair, sizeof pair, "%02x", b);
    hex += pair;
  }
  return hex;
}

}  // namespace webshell
