// The certificate and key checked with OpenSSL, as libwebsockets will load them.
#include "platform/transport/web_tls.h"

#include <arpa/inet.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include <openssl/pem.h>
#include <openssl/x509v3.h>

namespace platform {
namespace {
// Vets a certificate and key pair and collects the names the certificate carries. The check opens
// both files before parsing either, then parses each as PEM, compares the two, and takes the names
// last. An empty result string means success; anything else is the message for whoever set the
// files. The small deleters here let files and OpenSSL objects be released on every early return.
struct FileCloser {
  void operator()(FILE *f) const { std::fclose(f); }
};
struct CertFree {
  void operator()(X509 *c) const { X509_free(c); }
};
struct KeyFree {
  void operator()(EVP_PKEY *k) const { EVP_PKEY_free(k); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// Who this process runs as, for a file it cannot read.
std::string this_user() {
  passwd *pw = getpwuid(geteuid());
  // An account with no passwd entry gives a null pointer, so user id 1234 is then told as "uid
  // 1234".
  return pw ? pw->pw_name : "uid " + std::to_string(geteuid());
}

// The file open for reading, or why not in error.
File open_pem(const std::string &path, const char *what, const char *setting, std::string &error) {
  File f(std::fopen(path.c_str(), "r"));
  if (!f)
    error = std::string("the ") + what + " " + path + " (" + setting + "=) cannot be read by the user " + this_user() +
            ": " + std::strerror(errno);
  return f;
}

// The subject alternative names (DNS names and addresses) and the common name.
std::vector<std::string> names_of(X509 *cert) {
  std::vector<std::string> names;
  // OpenSSL builds a new list here that this function owns; it is null when the certificate has no
  // such extension, and the loop then runs zero times.
  auto *alt = static_cast<GENERAL_NAMES *>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr));
  for (int i = 0; alt && i < sk_GENERAL_NAME_num(alt); ++i) {
    const GENERAL_NAME *n = sk_GENERAL_NAME_value(alt, i);
    if (n->type == GEN_DNS) {
      const ASN1_IA5STRING *dns = n->d.dNSName;
      // The length is passed explicitly, so the name does not depend on a terminating zero.
      names.emplace_back(reinterpret_cast<const char *>(ASN1_STRING_get0_data(dns)),
                         static_cast<size_t>(ASN1_STRING_length(dns)));
    } else if (n->type == GEN_IPADD) {
      const ASN1_OCTET_STRING *ip = n->d.iPAddress;
      char text[INET6_ADDRSTRLEN] = "";
      int length = ASN1_STRING_length(ip);
      if (length == 4 || length == 16)
        inet_ntop(length == 4 ? AF_INET : AF_INET6, ASN1_STRING_get0_data(ip), text, sizeof text);
      if (text[0]) names.emplace_back(text);
    }
  }
  GENERAL_NAMES_free(alt);
  char common[256] = "";
  // A missing common name returns -1 and adds nothing; one that repeats an alternative name is
  // listed twice.
  if (X509_NAME_get_text_by_NID(X509_get_subject_name(cert), NID_commonName, common, sizeof common) > 0)
    names.emplace_back(common);
  return names;
}
}  // namespace

// Both or neither; each readable and what it says it is; the key the certificate's.
std::string check_web_tls(const std::string &cert, const std::string &key, std::vector<std::string> &names) {
  // Cleared before any return, so a failed check or plain http never leaves names from an earlier
  // call.
  names.clear();
  if (cert.empty() && key.empty()) return "";
  if (key.empty())
    return "WebTlsCert= names a certificate but WebTlsKey= names no key: set both for https, or neither for http";
  if (cert.empty())
    return "WebTlsKey= names a key but WebTlsCert= names no certificate: set both for https, or neither for http";
  std::string error;
  File cert_file = open_pem(cert, "certificate", "WebTlsCert", error);
  if (!cert_file) return error;
  File key_file = open_pem(key, "key", "WebTlsKey", error);
  if (!key_file) return error;
  std::unique_ptr<X509, CertFree> x509(PEM_read_X509(cert_file.get(), nullptr, nullptr, nullptr));
  if (!x509) return "the certificate " + cert + " (WebTlsCert=) is no PEM certificate";
  std::unique_ptr<EVP_PKEY, KeyFree> pkey(PEM_read_PrivateKey(key_file.get(), nullptr, nullptr, nullptr));
  if (!pkey) return "the key " + key + " (WebTlsKey=) is no PEM private key without a passphrase";
  // Compares the certificate's public key with the key file's; only 1 means they match.
  if (X509_check_private_key(x509.get(), pkey.get()) != 1)
    return "the key " + key + " (WebTlsKey=) is not the key of the certificate " + cert + " (WebTlsCert=)";
  names = names_of(x509.get());
  return "";
}

}  // namespace platform
