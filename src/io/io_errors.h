// Foreign error codes turned into the texts the transports log and record, one function
// per source.
#pragma once

#include <string>

namespace fp {

// aContext + ": " + the system's text for aErrno (e.g. "connect: Connection refused").
std::string ErrnoMessage(const std::string& aContext, int aErrno);
// libcurl's message for aCode, with the details of its error buffer when it has any.
std::string CurlMessage(int aCode, const char* aErrorBuffer);
// A failed character conversion between UTF-8 and aCodePage.
std::string IconvMessage(const std::string& aCodePage, int aErrno);
// aURL without the user name and password it may carry ("http://user:pass@host/" gives
// "http://host/", in any scheme or none, whatever "/", "@" or ":" the password holds),
// for logs and messages: credentials never reach either.
std::string UrlWithoutCredentials(const std::string& aURL);

}  // namespace fp
