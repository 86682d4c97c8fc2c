/*
 * Runs the scripted side of the exchange tests: it logs in to the test server as "responder",
 * subscribes handlers to subjects, and logs every message it receives. Each subscription has its
 * own heap-allocated Entry, and that Entry is the closure handed to the library. on_message copies
 * the message, appends it to the shared log under the mutex, counts it on its Entry and then calls
 * the handler, which can reply through respond or publish. flush compares those counts with the
 * library's delivered counts, so a received() taken after flush holds all earlier traffic.
 */
#include "responder.h"

#include <chrono>
#include <stdexcept>
#include <thread>

namespace exchange_test {
namespace {

// Turns any status other than NATS_OK into an exception that carries the library's text for the
// status.
void check(natsStatus status, const char* what) {
  if (status != NATS_OK)
    throw std::runtime_error(std::string(what) + ": " + natsStatus_GetText(status));
}

// Runs on the library's delivery threads. The message is copied into a Received and destroyed
// first, so handlers only ever see the copy.
void on_message(natsConnection*, natsSubscription*, natsMsg* message, void* closure) {
  auto* entry = static_cast<Responder::Entry*>(closure);
  Received r;
  r.subject = natsMsg_GetSubject(message);
  if (const char* reply = natsMsg_GetReply(message)) r.reply = reply;
  r.payload.assign(natsMsg_GetData(message),
                   static_cast<std::size_t>(natsMsg_GetDataLength(message)));
  natsMsg_Destroy(message);
  {
    std::lock_guard lock(entry->owner->mutex);
    entry->owner->log.push_back(r);
  }
  // The count goes up only after the message is in the log. flush therefore never finds recorded
  // equal to delivered while the log still lacks a message. The handler may still be running when
  // flush returns.
  ++entry->recorded;
  entry->handler(*entry->owner, r);
}

}  // namespace

Responder::Responder(const TestServer& server) {
  natsOptions* options = nullptr;
  check(natsOptions_Create(&options), "options");
  natsOptions_SetURL(options, server.address().c_str());
  natsOptions_SetUserInfo(options, "responder", server.responder_password.c_str());
  natsOptions_SetSecure(options, true);
  natsOptions_LoadCATrustedCertificates(options, server.certificates.ca_file.c_str());
  natsOptions_SetExpectedHostname(options, "localhost");
  natsStatus status = natsConnection_Connect(&connection, options);
  // The options are freed before the status is checked, so a failed connect leaves nothing behind.
  natsOptions_Destroy(options);
  check(status, "responder connect");
}

Responder::~Responder() {
  // Subscriptions are destroyed before the connection they belong to.
  for (auto& entry : entries) natsSubscription_Destroy(entry->subscription);
  natsConnection_Destroy(connection);
}

void Responder::on(const std::string& subject, Handler handler) {
  auto added = std::make_unique<Entry>();
  added->owner = this;
  added->handler = std::move(handler);
  entries.push_back(std::move(added));
  // The Entry lives behind a unique_ptr, so its address stays fixed as the closure while more
  // entries are added.
  Entry* entry = entries.back().get();
  check(natsConnection_Subscribe(&entry->subscription, connection, subject.c_str(), on_message,
                                 entry),
        "responder subscribe");
  // Waits until the server knows the subscription; messages published after on returns reach the
  // handler.
  flush();
}

void Responder::respond(const Received& request, const std::string& payload) {
  check(natsConnection_Publish(connection, request.reply.c_str(), payload.data(),
                               static_cast<int>(payload.size())),
        "respond");
  natsConnection_Flush(connection);
}

void Responder::publish(const std::string& subject, const std::string& payload) {
  check(natsConnection_Publish(connection, subject.c_str(), payload.data(),
                               static_cast<int>(payload.size())),
        "publish");
  natsConnection_Flush(connection);
}

void Responder::flush() {
  check(natsConnection_FlushTimeout(connection, 5000), "flush");
  // The library counts a message as delivered when it takes it from the queue, before the
  // handler runs; a subscription is through once its queue is empty and every delivered
  // message is recorded.
  const auto through = [](Entry& entry) {
    int pending = 0;
    int bytes = 0;
    std::int64_t delivered = 0;
    check(natsSubscription_GetPending(entry.subscription, &pending, &bytes), "pending");
    check(natsSubscription_GetDelivered(entry.subscription, &delivered), "delivered");
    // For example, delivered 3 and recorded 2 means one handler call has not logged yet, so the
    // caller sleeps 1 ms and checks again.
    return pending == 0 && delivered == entry.recorded;
  };
  // One 5-second limit covers all subscriptions together, not 5 seconds for each.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (auto& entry : entries) {
    while (!through(*entry)) {
      if (std::chrono::steady_clock::now() > limit)
        throw std::runtime_error("flush: the messages of " +
                                 std::string(natsSubscription_GetSubject(entry->subscription)) +
                                 " were not recorded within 5 s");
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
}

std::vector<Received> Responder::received() {
  std::lock_guard lock(mutex);
  // Returns a copy made under the lock, so callers can read it while handlers keep appending.
  return log;
}

std::string request_id_of(const std::string& payload) {
  std::string credentials = payload.substr(0, payload.find('|'));
  // For "anna^'pw'^0.7.0^R1|2026^12^19" the credentials are "anna^'pw'^0.7.0^R1" and the id is
  // "R1". Without "|" the whole payload is searched. Without "^", rfind gives npos, npos + 1 wraps
  // to 0, and the whole credentials come back.
  return credentials.substr(credentials.rfind('^') + 1);
}

}  // namespace exchange_test
