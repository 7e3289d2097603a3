// The sign-in's service address: the in-process service, a host with and
// without a port, an IPv6 host in brackets, and every refused form with the
// text the person reads.
#include "pallwick/admin/uiserviceaddress.h"

#include <gtest/gtest.h>

// Runs parseServiceAddress over accepted and refused texts and compares every field, so a refusal
// must also leave service and host empty and the port 0, with no half-parsed rest.
TEST(UIServiceAddressTest, ParsesEachForm)
{
    struct Case {
        const char *text;
        UIServiceAddress expected;
    };
    // A host without a port gets 49588, while a service alone keeps port 0 and no host. Brackets
    // are stripped from the host. Ports run from 1 to 65535 and may have leading zeros, so "00080"
    // is 80. 4294967297 is 2^32 + 1 and would wrap to 1 in 32 bits, so the range must be checked
    // before narrowing.
    const Case cases[] = {
        {"svc", {"svc", "", 0, ""}},
        {"svc@host", {"svc", "host", 49588, ""}},
        {"svc@host:5000", {"svc", "host", 5000, ""}},
        {"svc@h:1", {"svc", "h", 1, ""}},
        {"svc@h:65535", {"svc", "h", 65535, ""}},
        {"svc@[::1]", {"svc", "::1", 49588, ""}},
        {"svc@[::1]:6000", {"svc", "::1", 6000, ""}},
        {"svc@127.0.0.1:00080", {"svc", "127.0.0.1", 80, ""}},
        {"svc@[::1", {"", "", 0, "No closing bracket found for ipv6 address"}},
        {"a@b@c", {"", "", 0, "Invalid service"}},
        {"svc@h:1:2", {"", "", 0, "Invalid service"}},
        {"svc@h:0", {"", "", 0, "Invalid service"}},
        {"svc@h:x", {"", "", 0, "Invalid service"}},
        {"svc@h:12x", {"", "", 0, "Invalid service"}},
        {"svc@h:-1", {"", "", 0, "Invalid service"}},
        {"svc@h:", {"", "", 0, "Invalid service"}},
        {"svc@h:65536", {"", "", 0, "Invalid service"}},
        {"svc@h:4294967297", {"", "", 0, "Invalid service"}},
        {"svc@[::1]x1", {"", "", 0, "Invalid service"}},
        {"svc@[::1]:", {"", "", 0, "Invalid service"}},
        {"svc@[]", {"", "", 0, "Invalid service"}},
        {"svc@:5000", {"", "", 0, "Invalid service"}},
        {"svc@", {"", "", 0, "Invalid service"}},
        {"@host", {"", "", 0, "Invalid service"}},
        {"", {"", "", 0, "Input not valid. Please retry!"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const UIServiceAddress got = parseServiceAddress(c.text);
        EXPECT_EQ(got.service, c.expected.service);
        EXPECT_EQ(got.host, c.expected.host);
        EXPECT_EQ(got.port, c.expected.port);
        EXPECT_EQ(got.error, c.expected.error);
        // Validity follows from the error text alone: an address is valid exactly when that text
        // is empty.
        EXPECT_EQ(got.isValid(), c.expected.error.empty());
    }
}
