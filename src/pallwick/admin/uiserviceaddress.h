// The service address a person types into the administration sign-in:
// "service" for the in-process server, "service@host[:port]" for another
// host, an IPv6 host in brackets ("service@[::1]:6000").
#pragma once

#include "pallwick/pallwick_export.h"

#include <string>

/// The port a host without ":port" is reached on.
inline constexpr int UI_DEFAULT_SERVER_PORT = 49588;

/// One parsed address. Regular value type.
struct UIServiceAddress {
    std::string service; ///< the service name, never empty when valid
    std::string host;    ///< empty for the in-process server; IPv6 without brackets
    int port = 0;        ///< 0 for the in-process server, else 1..65535
    std::string error;   ///< empty when valid, else the text shown to the person

    bool isValid() const { return error.empty(); }
    bool operator==(const UIServiceAddress &) const = default;
};

/// Parses `text` (taken as it stands, blanks included). Errors, in `error`:
/// "Input not valid. Please retry!" for an empty text; "No closing bracket
/// found for ipv6 address" for a host that opens "[" without "]"; "Invalid
/// service" for more than one "@", an empty name or host around "@", more
/// than one ":" in a host without brackets, anything but ":port" after "]",
/// and a port that is not all digits or lies outside 1..65535.
PALLWICK_EXPORT UIServiceAddress parseServiceAddress(const std::string &text);
