// The browser port's certificate and key (WebTlsCert=, WebTlsKey=), read
// before the gateway listens, so that a setting that cannot work stops the
// start with what is wrong instead of serving plain http or a vague "cannot
// listen": one of the two missing, a file this user cannot read, a file that
// is no PEM certificate or key, a key of another certificate. The names the
// certificate is for are the names the board answers to under TLS.
#pragma once
#include <string>
#include <vector>

namespace platform {

// "" when both files are given and usable, or neither is; else why not,
// naming the setting. names gets the certificate's host names and addresses.
std::string check_web_tls(const std::string &cert, const std::string &key, std::vector<std::string> &names);

}  // namespace platform
