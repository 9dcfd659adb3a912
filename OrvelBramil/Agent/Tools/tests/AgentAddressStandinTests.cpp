/*
 * Runs a table of address texts through resolveAgentAddressStandin: a row with a url expects
 * exactly that address fully encoded, a row with nullptr expects no url and a non-empty error.
 */
#include "OrvelBramil/Agent/Tools/AgentAddressStandin.h"

#include <gtest/gtest.h>

using namespace orvel;

TEST(AgentAddress, ResolvesWebAddressesAndRefusesLocalOnes) {
    struct Case { const char* text; const char* url; };
    // An inner space turns the text into a search with a percent-encoded query, so "a&b c" gives
    // q=a%26b%20c.
    const Case cases[] = {
        {"example", "https://example"},
        {"  http://127.0.0.1:8080/a?b=c \n", "http://127.0.0.1:8080/a?b=c"},
        {"two words", "https://www.google.com/search?q=two%20words"},
        {"a&b c", "https://www.google.com/search?q=a%26b%20c"},
        {"about:blank", "about:blank"},
        {"", nullptr},
        {"   ", nullptr},
        {"file:///etc/passwd", nullptr},
        {"file://localhost/etc/passwd", nullptr},
        {"javascript://x/%0aalert(1)", nullptr},
        {"ftp://host/file", nullptr},
    };
    for (const Case& c : cases) {
        const AgentAddressStandin address = resolveAgentAddressStandin(QString::fromUtf8(c.text));
        if (c.url) {
            ASSERT_TRUE(address.url) << c.text;
            EXPECT_EQ(address.url->toString(QUrl::FullyEncoded).toStdString(), c.url) << c.text;
        } else {
            // The message is evaluated only when the expectation fails, so address.url holds a
            // value whenever it is dereferenced here.
            EXPECT_FALSE(address.url) << c.text << " gave " << address.url->toString().toStdString();
            EXPECT_FALSE(address.error.isEmpty()) << c.text;
        }
    }
}
