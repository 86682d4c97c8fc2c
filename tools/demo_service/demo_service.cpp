// tallyhall-demo-service: a stand-in for the organisation's back end, for local runs and tests.
// It answers the requests of the client's five server commands (normal and debug prefix) from a
// data file of its own, and appends every completed sheet to a record file as one JSON line.
//
//   tallyhall-demo-service --server tls://localhost:8343 --user NAME --password-file FILE
//                          --ca CA.pem --data demo_data.json --record sheets.jsonl
//                          [--log requests.jsonl]
//
// The password is read from a file so that it never shows in the process list. With --log,
// every request is appended as one JSON line: its subject and, for the four commands and the new
// sheet, the log-in name and version it carried (never the password).
//
// A user in the data file may carry its own "organizations" and "categories" in place of the
// shared lists, and a "script": for a request part ("get-user-data", "get-organizations",
// "get-categories", "get-missing-timesheets", "new-sheet") a list of steps, one taken per such
// request of that user, after which the usual answers resume. A step may hold
//   "holdUntil"  a file name: answer only once that file exists (looked for at most 9 s, within
//                the client's 10-second waits), so a test decides how long a call is pending;
//   "silent"     true: answer nothing at all, not even the direct response;
//   "direct"     the direct response in place of "OK"; one holding "!ERROR!" ends the answer;
//   "reply"      the one message on the reply subject in place of the usual answer (for a
//                list, the one message before "!DONE!").
// A user may also carry "punchDelayMs": each punch of that user's sheets (and the end marker) is
// answered only after so many milliseconds, as a slow service would, so that a test can act while
// a submission is under way.
#include <signal.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <nats/nats.h>
#include <nlohmann/json.hpp>

#include "server/tls_library.h"

namespace {

using nlohmann::json;

struct Options {
  std::string server, user, password_file, ca, data, record, log;
};

struct OpenSheet {
  std::string user;
  std::string week_end_date;
  std::vector<std::string> punches;
};

struct Service {
  Options options;
  json data;
  natsConnection* connection = nullptr;
  std::mutex mutex;                                // guards sheets, scripts and the two files
  std::map<std::string, OpenSheet> sheets;         // by transaction id
  std::map<std::string, std::size_t> steps_taken;  // by user + " " + request part
};

// The request's credential payload: user ^'pass'^ version ^ request id [| extra].
struct Login {
  std::string user, pass, version, request_id, extra;
};

// Read by position rather than by the quote rule, so that a password holding "'" or "^" (sent
// unchanged by the client) still reads back whole: the password runs from the first "^'" to
// the last "'^".
Login read_login(const std::string& payload) {
  Login login;
  std::size_t open = payload.find("^'");
  std::size_t close = payload.rfind("'^");
  if (open == std::string::npos || close == std::string::npos || close < open + 2) return login;
  login.user = payload.substr(0, open);
  login.pass = payload.substr(open + 2, close - open - 2);
  std::string rest = payload.substr(close + 2);  // version ^ request id [| extra]
  std::size_t bar = rest.find('|');
  std::string head = rest.substr(0, bar);
  if (bar != std::string::npos) login.extra = rest.substr(bar + 1);
  std::size_t caret = head.rfind('^');
  if (caret == std::string::npos) return Login{};
  login.version = head.substr(0, caret);
  login.request_id = head.substr(caret + 1);
  return login;
}

const json* find_user(const Service& s, const Login& login) {
  for (const auto& u : s.data["users"])
    if (u.value("user", "") == login.user && u.value("password", "") == login.pass) return &u;
  return nullptr;
}

void send(natsConnection* nc, const std::string& subject, const std::string& payload) {
  natsConnection_Publish(nc, subject.c_str(), payload.data(), static_cast<int>(payload.size()));
}

std::string transaction_id() {
  static constexpr std::string_view digits = "0123456789ABCDEF";
  std::random_device source;
  std::string id = "T";
  for (int i = 0; i < 12; ++i) id += digits[source() % digits.size()];
  return id;
}

// The user's next scripted step for this request part, or an empty object once the script has
// run out (or there is none): the usual answer.
json next_step(Service& s, const json& user, const std::string& what) {
  const json* script = user.contains("script") ? &user["script"] : nullptr;
  if (script == nullptr || !script->contains(what)) return json::object();
  std::lock_guard lock(s.mutex);
  std::size_t& taken = s.steps_taken[user.value("user", "") + " " + what];
  const json& steps = (*script)[what];
  return taken < steps.size() ? steps[taken++] : json::object();
}

// How long this user's punches wait for their answer (0: at once).
std::int64_t punch_delay_ms(const Service& s, const std::string& user_name) {
  for (const auto& u : s.data["users"])
    if (u.value("user", "") == user_name) return u.value("punchDelayMs", std::int64_t{0});
  return 0;
}

const json& list_of(const Service& s, const json& user, const std::string& name) {
  return user.contains(name) ? user[name] : s.data[name];
}

void log_request(Service& s, const std::string& subject, const Login* login) {
  if (s.options.log.empty()) return;
  json line = {{"subject", subject}};
  if (login != nullptr) {
    line["user"] = login->user;
    line["version"] = login->version;
  }
  std::lock_guard lock(s.mutex);
  std::ofstream(s.options.log, std::ios::app) << line.dump() << "\n";
}

void record_sheet(Service& s, const std::string& id, const OpenSheet& sheet) {
  json line = {{"transaction", id},
               {"user", sheet.user},
               {"weekEndDate", sheet.week_end_date},
               {"punches", sheet.punches}};
  std::ofstream(s.options.record, std::ios::app) << line.dump() << "\n";
}

void on_request(natsConnection* nc, natsSubscription*, natsMsg* msg, void* closure) {
  auto& s = *static_cast<Service*>(closure);
  std::string subject = natsMsg_GetSubject(msg);
  std::string reply = natsMsg_GetReply(msg) ? natsMsg_GetReply(msg) : "";
  std::string payload(natsMsg_GetData(msg), static_cast<std::size_t>(natsMsg_GetDataLength(msg)));
  natsMsg_Destroy(msg);

  std::size_t dot = subject.find('.');
  std::string prefix = subject.substr(0, dot);
  std::string what = subject.substr(dot + 1);

  if (what.starts_with("new-punch.")) {
    log_request(s, subject, nullptr);
    std::string id = subject.substr(subject.rfind('-') + 1);
    std::int64_t delay_ms = 0;
    {
      std::lock_guard lock(s.mutex);
      if (auto sheet = s.sheets.find(id); sheet != s.sheets.end())
        delay_ms = punch_delay_ms(s, sheet->second.user);
    }
    if (delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    std::lock_guard lock(s.mutex);
    auto sheet = s.sheets.find(id);
    if (sheet == s.sheets.end()) {
      if (!reply.empty()) send(nc, reply, "!ERROR!|UNKNOWN_TRANSACTION");
      return;
    }
    if (payload == "!DONE!|") {
      record_sheet(s, id, sheet->second);
      s.sheets.erase(sheet);
    } else if (payload.starts_with("!PUNCH!|")) {
      sheet->second.punches.push_back(payload.substr(8));
    }
    if (!reply.empty()) send(nc, reply, "OK");
    return;
  }

  Login login = read_login(payload);
  log_request(s, subject, &login);
  const json* user = find_user(s, login);
  if (reply.empty()) return;
  if (user == nullptr) {
    send(nc, reply, "!ERROR!|INVALID_LOGIN");
    return;
  }
  json step = next_step(s, *user, what);
  if (step.contains("holdUntil")) {
    std::string file = step["holdUntil"].get<std::string>();
    for (int i = 0; i < 180 && !std::filesystem::exists(file); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (step.value("silent", false)) return;
  std::string direct = step.value("direct", "OK");
  send(nc, reply, direct);
  if (direct.find("!ERROR!") != std::string::npos) {
    natsConnection_Flush(nc);
    return;
  }
  auto reply_subject = [&](const std::string& part) {
    return prefix + "." + part + "." + login.user + "-" + login.request_id;
  };
  auto scripted = [&](const std::string& usual) { return step.value("reply", usual); };
  if (what == "get-user-data") {
    send(nc, reply_subject("send-user-data"),
         scripted("0|" + user->value("lastName", "") + "|" + user->value("firstName", "") + "|" +
                  user->value("email", "")));
  } else if (what == "get-missing-timesheets") {
    std::string weeks;
    for (const auto& w : (*user)["missingWeeks"])
      weeks += (weeks.empty() ? "" : "^") + w.get<std::string>();
    send(nc, reply_subject("send-missing-timesheets"), scripted("OK|" + weeks));
  } else if (what == "get-organizations" || what == "get-categories") {
    bool organizations = what == "get-organizations";
    std::string subject_out =
        reply_subject(organizations ? "send-organizations" : "send-categories");
    if (step.contains("reply")) {
      send(nc, subject_out, step["reply"].get<std::string>());
    } else {
      for (const auto& row : list_of(s, *user, organizations ? "organizations" : "categories"))
        send(nc, subject_out, "0|" + row[0].get<std::string>() + "|" + row[1].get<std::string>());
    }
    send(nc, subject_out, "!DONE!");
  } else if (what == "new-sheet") {
    std::string result = step.value("reply", "");
    if (result.empty()) {
      std::string id = transaction_id();
      {
        std::lock_guard lock(s.mutex);
        s.sheets[id] = OpenSheet{login.user, login.extra, {}};
      }
      result = "OK|" + id;
    }
    send(nc, reply_subject("new-sheet-result"), result);
  }
  natsConnection_Flush(nc);
}

bool parse_options(int argc, char** argv, Options& o) {
  std::map<std::string, std::string*> keys = {
      {"--server", &o.server}, {"--user", &o.user}, {"--password-file", &o.password_file},
      {"--ca", &o.ca},         {"--data", &o.data}, {"--record", &o.record},
      {"--log", &o.log}};
  for (int i = 1; i + 1 < argc; i += 2) {
    auto key = keys.find(argv[i]);
    if (key == keys.end()) return false;
    *key->second = argv[i + 1];
  }
  for (const auto& [name, value] : keys)
    if (value->empty() && name != "--log") return false;
  return argc % 2 == 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Before nats.c first touches OpenSSL: a request still being answered on the client library's
  // thread when the service stops must not meet OpenSSL's clean-up at exit.
  server::keep_tls_library_until_exit();
  Service s;
  if (!parse_options(argc, argv, s.options)) {
    std::cerr << "usage: tallyhall-demo-service --server URL --user NAME --password-file FILE "
                 "--ca CA.pem --data DATA.json --record SHEETS.jsonl [--log REQUESTS.jsonl]\n";
    return 2;
  }
  std::ifstream data_file(s.options.data);
  s.data = json::parse(data_file, nullptr, false);
  if (s.data.is_discarded()) {
    std::cerr << "demo service: cannot read " << s.options.data << "\n";
    return 1;
  }
  std::string password;
  std::getline(std::ifstream(s.options.password_file), password);

  // The signals are taken by sigwait below, not by the library's threads.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  natsOptions* opts = nullptr;
  natsOptions_Create(&opts);
  natsOptions_SetURL(opts, s.options.server.c_str());
  natsOptions_SetUserInfo(opts, s.options.user.c_str(), password.c_str());
  natsOptions_SetSecure(opts, true);
  natsOptions_LoadCATrustedCertificates(opts, s.options.ca.c_str());
  natsStatus status = natsConnection_Connect(&s.connection, opts);
  natsOptions_Destroy(opts);
  if (status != NATS_OK) {
    natsStatus ignored;
    std::cerr << "demo service: cannot connect: " << nats_GetLastError(&ignored) << "\n";
    return 1;
  }
  std::vector<natsSubscription*> subscriptions;
  for (const char* subject :
       {"timesheet.*", "dbg-timesheet.*", "timesheet.new-punch.>", "dbg-timesheet.new-punch.>"}) {
    natsSubscription* sub = nullptr;
    natsConnection_Subscribe(&sub, s.connection, subject, on_request, &s);
    subscriptions.push_back(sub);
  }
  natsConnection_Flush(s.connection);
  std::cout << "demo service ready" << std::endl;

  int received = 0;
  sigwait(&stop_signals, &received);
  for (auto* sub : subscriptions) natsSubscription_Destroy(sub);
  natsConnection_Destroy(s.connection);
  return 0;
}
