// Checking a certificate and key with OpenSSL.
#include "platform/transport/tls_files.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <memory>

namespace platform {
namespace {
// OpenSSL's reason for the last failure, its queue emptied.
std::string openssl_reason() {
  unsigned long code = ERR_get_error();
  char text[256] = "";
  if (code) ERR_error_string_n(code, text, sizeof text);
  ERR_clear_error();
  return code ? text : "unknown error";
}
}  // namespace

// Load both into a context of their own, as a server would.
std::string tls_files_problem(const std::string &cert, const std::string &key) {
  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> ctx(SSL_CTX_new(TLS_server_method()), SSL_CTX_free);
  if (!ctx) return "no TLS context: " + openssl_reason();
  if (SSL_CTX_use_certificate_chain_file(ctx.get(), cert.c_str()) != 1)
    return "the certificate " + cert + " cannot be used (" + openssl_reason() + ")";
  if (SSL_CTX_use_PrivateKey_file(ctx.get(), key.c_str(), SSL_FILETYPE_PEM) != 1)
    return "the key " + key + " cannot be used (" + openssl_reason() + ")";
  if (SSL_CTX_check_private_key(ctx.get()) != 1)
    return "the key " + key + " is not the certificate's (" + openssl_reason() + ")";
  return "";
}

}  // namespace platform
