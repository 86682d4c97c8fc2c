#include "responder.h"

#include <stdexcept>

namespace exchange_test {
namespace {

void check(natsStatus status, const char* what) {
  if (status != NATS_OK)
    throw std::runtime_error(std::string(what) + ": " + natsStatus_GetText(status));
}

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
  natsOptions_Destroy(options);
  check(status, "responder connect");
}

Responder::~Responder() {
  for (auto& entry : entries) natsSubscription_Destroy(entry->subscription);
  natsConnection_Destroy(connection);
}

void Responder::on(const std::string& subject, Handler handler) {
  entries.push_back(std::make_unique<Entry>(Entry{this, std::move(handler)}));
  Entry* entry = entries.back().get();
  check(natsConnection_Subscribe(&entry->subscription, connection, subject.c_str(), on_message,
                                 entry),
        "responder subscribe");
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
}

std::vector<Received> Responder::received() {
  std::lock_guard lock(mutex);
  return log;
}

std::string request_id_of(const std::string& payload) {
  std::string credentials = payload.substr(0, payload.find('|'));
  return credentials.substr(credentials.rfind('^') + 1);
}

}  // namespace exchange_test
