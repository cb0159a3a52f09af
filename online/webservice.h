#pragma once
// What every request to the mail, template and merge web services shares: Basic
// credentials travel only over https or to this computer, and https is verified
// against the system store or the CA file of the settings.

#include <string>

typedef void CURL;

namespace qv {

// True for https, and for http to a loopback address ("localhost", 127.x.x.x, ::1);
// false otherwise and for a URL that does not parse.
bool MayCarryCredentials(const std::string& url);
// Sets the handle's certificate checks from SYS_MAILAPI_CAFILE and the opt-out
// SYS_MAILAPI_TLS_NOVERIFY (logged at each use).
void ApplyWebServiceTLS(CURL* curl, const std::string& url);

} // namespace qv
