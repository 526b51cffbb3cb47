// Passwords in addresses, masked for whatever shows them.
#ifndef ZR_HOST_RECORD_MASK_PASSWORDS_H
#define ZR_HOST_RECORD_MASK_PASSWORDS_H

#include <string>
#include <string_view>

namespace host {

// The text with "***" in place of each password: of "SCHEME://USER:PASSWORD@HOST", of the parameters
// "?password=" and "&password=", and of the connection string's "password=", quoted or not; sslpassword
// counts too. `text` is one address, or one argument of a command line: a password may contain blanks and
// "@", so that where it ends cannot be found once arguments are joined. In doubt more is masked than needed.
std::string maskPasswords(std::string_view text);

}  // namespace host

#endif
