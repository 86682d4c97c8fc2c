// The process's use of OpenSSL beneath nats.c: OpenSSL's state kept until the process is gone,
// and the TLS context that nats.c makes for a connection, caught as OpenSSL creates it.
#pragma once

#include <openssl/types.h>

namespace server {

// Tells OpenSSL not to free its state when the process exits. A call that has given up on a
// stalled connect leaves that connect unwinding on a thread of its own, inside nats.c and
// OpenSSL; by default OpenSSL frees its locks and tables in an exit handler, and a thread still
// in the library then crashed the process as it ended. Left alone, the state goes with the
// process. Only the first initialisation of OpenSSL in a process decides this, so it must come
// before anything else in the process uses OpenSSL: every process that links the exchange's
// connect runs it before main (tls_library.cpp); one that uses nats.c without it (the demo
// service) calls it first thing. Idempotent.
void keep_tls_library_until_exit();

// While it lives, notes the TLS context that OpenSSL creates on this thread, as nats.c does
// when TLS is switched on for its options: nats.c gives no other hold on its context. Other
// threads' contexts are not seen. `context` is nullptr when none was created (or OpenSSL could
// not report it).
class CaughtTlsContext {
 public:
  CaughtTlsContext();
  CaughtTlsContext(const CaughtTlsContext&) = delete;
  CaughtTlsContext& operator=(const CaughtTlsContext&) = delete;
  ~CaughtTlsContext();

  SSL_CTX* context = nullptr;

 private:
  CaughtTlsContext* outer_;
};

}  // namespace server
