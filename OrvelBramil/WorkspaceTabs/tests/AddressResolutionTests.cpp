#include "OrvelBramil/WorkspaceTabs/AddressResolution.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

namespace orvel {
namespace {

const QString kHost = QStringLiteral("search.example");

std::string resolved(const QString& text) {
    const std::optional<QUrl> url = resolveAddress(text, kHost);
    return url ? url->toString(QUrl::FullyEncoded).toStdString() : std::string("<none>");
}

TEST(ResolveAddress, UrlsHostsAndNothing) {
    const std::vector<std::pair<QString, std::string>> cases = {
        {"", "<none>"},
        {" \t\n\u2028\u00A0", "<none>"},
        {"example.com", "https://example.com"},
        {"  example.com/path?x=1  ", "https://example.com/path?x=1"},
        {"http://localhost:8080/app", "http://localhost:8080/app"},
        {"localhost:3000", "https://localhost:3000"},
        {"news", "https://news"},
        {"file:///tmp/x", "file:///tmp/x"},
        {"HTTPS://Example.com/A", "https://example.com/A"},
        {"about:blank", "<none>"},
        // A scheme of its own, without "//": neither a host nor a user name.
        {"FILE:/tmp/x", "<none>"},
        {"file:/x", "<none>"},
        {"mailto:ann@example.com", "<none>"},
        {"data:text/html,<b>hi</b>", "<none>"},
        {"javascript:alert(1)", "<none>"},
        // A scheme the engine knows is one by its name, also before a number.
        {"javascript:1", "<none>"},
        {"JavaScript:1/x", "<none>"},
        {"file:3000/x", "<none>"},
        {"data:0", "<none>"},
        {"view-source:80", "<none>"},
        {"javascript:", "<none>"},
        // A host and port is not a scheme.
        {"example.com:8080/x", "https://example.com:8080/x"},
        {"localhost:3000?q=1", "https://localhost:3000?q=1"},
        // An address without its scheme keeps its own slashes.
        {"//127.0.0.1/x", "https://127.0.0.1/x"},
        {"//example.com:8080/a?b=1", "https://example.com:8080/a?b=1"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(resolved(text), expected) << "text: " << text.toStdString();
}

TEST(ResolveAddress, TextsWithSpacesBecomeSearchesWithTheValueEncoded) {
    // Expected values from data/search_oracle.py (Python's urllib.parse.quote).
    const std::vector<std::pair<QString, QString>> cases = {
        {"how to bake bread", "how%20to%20bake%20bread"},
        {"a+b c", "a%2Bb%20c"},
        {"C++ tips", "C%2B%2B%20tips"},
        {"a&b c", "a%26b%20c"},
        {"x=1; y", "x%3D1%3B%20y"},
        {"100% sure", "100%25%20sure"},
        {"naïve café ✓", "na%C3%AFve%20caf%C3%A9%20%E2%9C%93"},
        {"what? /path @me", "what?%20/path%20@me"},
    };
    for (const auto& [text, value] : cases) {
        EXPECT_EQ(resolved(text), ("https://search.example/search?q=" + value).toStdString())
            << "text: " << text.toStdString();
        const std::optional<QUrl> url = resolveAddress(text, kHost);
        ASSERT_TRUE(url);
        // The engine reads back exactly the text typed.
        EXPECT_EQ(QUrl::fromPercentEncoding(url->query(QUrl::FullyEncoded).mid(2).toUtf8()), text);
    }
}

TEST(ResolveAddress, OnlyTheSpaceCharacterMakesASearch) {
    // A tab inside the text goes on to the https rule (and fails to parse).
    EXPECT_EQ(resolved("a\tb"), "<none>");
    EXPECT_EQ(resolved("a\u00A0b"), "<none>");
}

TEST(AgentNavigation, OnlyHttpHttpsAndAboutBlank) {
    EXPECT_TRUE(isAgentNavigable(QUrl("https://example.com/x")));
    EXPECT_TRUE(isAgentNavigable(QUrl("http://127.0.0.1:8080/")));
    EXPECT_TRUE(isAgentNavigable(QUrl("about:blank")));
    EXPECT_FALSE(isAgentNavigable(QUrl("file:///etc/passwd")));
    EXPECT_FALSE(isAgentNavigable(QUrl("javascript:alert(1)")));
    EXPECT_FALSE(isAgentNavigable(QUrl("about:config")));
    EXPECT_FALSE(isAgentNavigable(QUrl("ftp://example.com/")));
}

TEST(AgentNavigation, ResolvesLikeThePersonButRefusesOtherSchemes) {
    EXPECT_EQ(resolveAgentAddress(" example.com ", kHost).url, QUrl("https://example.com"));
    EXPECT_EQ(resolveAgentAddress("about:blank", kHost).url, QUrl("about:blank"));
    EXPECT_EQ(resolveAgentAddress("two words", kHost).url, QUrl("https://search.example/search?q=two%20words"));
    const AgentAddress file = resolveAgentAddress("file:///home/ann/.ssh/id_ed25519", kHost);
    EXPECT_FALSE(file.url.has_value());
    EXPECT_EQ(file.error, QStringLiteral("The agent can open only http and https addresses and about:blank, not "
                                         "“file:///home/ann/.ssh/id_ed25519”."));
    EXPECT_FALSE(resolveAgentAddress("   ", kHost).url.has_value());
    EXPECT_FALSE(resolveAgentAddress("   ", kHost).refused);
    // The person may still type any scheme.
    EXPECT_EQ(resolveAddress("file:///tmp/x", kHost), QUrl("file:///tmp/x"));
}

// Every other scheme is refused by name, with or without "//" and spaces,
// never searched for or taken for a host.
TEST(AgentNavigation, AddressesInOtherSchemesAreRefusedAsSuch) {
    for (const QString text : {"data:text/html,<p>Hello world</p>", "javascript:alert('a b')",
                               "view-source:https://example.com/", "blob:https://example.com/0b6e",
                               "filesystem:https://example.com/temporary/x", "FILE:/tmp/x", "file:/x",
                               " about:config ", "mailto:ann@example.com", "ftp://example.com/x", "javascript:1",
                               "file:3000/x", "FILE:3000"}) {
        const AgentAddress address = resolveAgentAddress(text, kHost);
        EXPECT_FALSE(address.url.has_value()) << text.toStdString();
        EXPECT_TRUE(address.refused) << text.toStdString();
        EXPECT_EQ(address.error, agentRefusal(text.trimmed())) << text.toStdString();
    }
    // A colon in a search or after a host is not a scheme.
    EXPECT_EQ(resolveAgentAddress("note: buy milk", kHost).url, QUrl("https://search.example/search?q=note:%20buy%20milk"));
    EXPECT_EQ(resolveAgentAddress("localhost:3000/app", kHost).url, QUrl("https://localhost:3000/app"));
    EXPECT_EQ(resolveAgentAddress("HTTPS://Example.com/A", kHost).url, QUrl("https://example.com/A"));
}

TEST(DocumentLinks, OpenWithoutAskingOnlyForWebAndMail) {
    EXPECT_TRUE(opensWithoutAsking(QUrl("https://example.com")));
    EXPECT_TRUE(opensWithoutAsking(QUrl("HTTP://example.com")));
    EXPECT_TRUE(opensWithoutAsking(QUrl("mailto:ann@example.com")));
    EXPECT_FALSE(opensWithoutAsking(QUrl("file:///bin/sh")));
    EXPECT_FALSE(opensWithoutAsking(QUrl("vscode://open")));
}

}  // namespace
}  // namespace orvel
