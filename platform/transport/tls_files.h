// The browser page's certificate and key, checked as OpenSSL will load
// them, so that a renewed pair that cannot serve (a key of another
// certificate, a file half written, unreadable) is refused before it
// replaces the pair that works.
#pragma once
#include <string>

namespace platform {

// "" when the PEM certificate chain and its private key load and match; else why not.
std::string tls_files_problem(const std::string &cert, const std::string &key);

}  // namespace platform
