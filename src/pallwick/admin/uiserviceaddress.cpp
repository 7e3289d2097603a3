/*
 * Splits a typed address from left to right and answers either a filled UIServiceAddress or one
 * that carries just an error text. The "@" decides between the in-process form and the host form,
 * then a leading "[" decides how host and port are parted. Both host forms hand on their port as
 * text, so one check at the end serves them both.
 */
#include "pallwick/admin/uiserviceaddress.h"

#include "cmtext.h"

#include <vector>

namespace {

const char *const INVALID_SERVICE = "Invalid service";

// The port of `text`: all digits and 1..65535, else 0.
int parsePort(const std::string &text)
{
    // Five characters at most keep the value at or below 99999, so the int cannot overflow;
    // "00080" passes as 80.
    if (text.empty() || text.size() > 5)
        return 0;
    int port = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return 0;
        port = port * 10 + (c - '0');
    }
    return port <= 65535 ? port : 0;
}

UIServiceAddress refused(const char *error)
{
    UIServiceAddress address;
    address.error = error;
    return address;
}

} // namespace

UIServiceAddress parseServiceAddress(const std::string &text)
{
    if (text.empty())
        return refused("Input not valid. Please retry!");
    const std::vector<std::string> parts = splitString(text, "@");
    if (parts.size() == 1) {
        UIServiceAddress address;
        address.service = text;
        return address;
    }
    if (parts.size() != 2 || parts[0].empty() || parts[1].empty())
        return refused(INVALID_SERVICE);
    UIServiceAddress address;
    address.service = parts[0];
    const std::string &spec = parts[1];
    std::string portText;
    bool hasPort = false;
    if (spec.front() == '[') {
        const std::size_t close = spec.find(']');
        if (close == std::string::npos)
            return refused("No closing bracket found for ipv6 address");
        // For "[::1]:6000" the bracket closes at index 4, so the host is the 3 characters "::1"
        // and the rest is ":6000".
        address.host = spec.substr(1, close - 1);
        const std::string rest = spec.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':')
                return refused(INVALID_SERVICE);
            portText = rest.substr(1);
            // Tells "[::1]:" from "[::1]": the first has an empty port text, which parsePort turns
            // into 0 and so into a refusal.
            hasPort = true;
        }
    } else {
        const std::vector<std::string> hostPort = splitString(spec, ":");
        if (hostPort.size() > 2)
            return refused(INVALID_SERVICE);
        address.host = hostPort[0];
        if (hostPort.size() == 2) {
            portText = hostPort[1];
            hasPort = true;
        }
    }
    if (address.host.empty())
        return refused(INVALID_SERVICE);
    address.port = UI_DEFAULT_SERVER_PORT;
    if (hasPort) {
        address.port = parsePort(portText);
        if (address.port == 0)
            return refused(INVALID_SERVICE);
    }
    return address;
}
