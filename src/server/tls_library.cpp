#include "server/tls_library.h"

#include <openssl/crypto.h>
#include <openssl/ssl.h>

namespace server {
namespace {

// Before main, ahead of every other use of OpenSSL in a process that links the exchange: the
// first initialisation of OpenSSL decides whether it registers its exit handler.
const bool kept_until_exit = (keep_tls_library_until_exit(), true);

thread_local CaughtTlsContext* catching = nullptr;

// OpenSSL calls this for every TLS context it creates, on the creating thread.
void on_new_tls_context(void* parent, void*, CRYPTO_EX_DATA*, int, long, void*) {
  if (catching != nullptr) catching->context = static_cast<SSL_CTX*>(parent);
}

// Registers the callback once per process; false when OpenSSL refused it.
bool watching_new_contexts() {
  static const bool registered = CRYPTO_get_ex_new_index(CRYPTO_EX_INDEX_SSL_CTX, 0, nullptr,
                                                         on_new_tls_context, nullptr, nullptr) >= 0;
  return registered;
}

}  // namespace

void keep_tls_library_until_exit() {
  OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
}

CaughtTlsContext::CaughtTlsContext() : outer_(catching) {
  (void)kept_until_exit;
  if (watching_new_contexts()) catching = this;
}

CaughtTlsContext::~CaughtTlsContext() {
  catching = outer_;
}

}  // namespace server
