#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace orvel {

// The host of the web search that a text with spaces becomes; the address is
// "https://<host>/search?q=<text>". Read from the setting
// "orvel.browser.searchHost", "www.google.com" when unset.
QString defaultSearchHost();

// Turns the text of an address field into the address to load, or nullopt for
// a text that is empty or cannot become an address. In order: a URL with a
// scheme and an authority ("//", even an empty host) comes back unchanged; a
// text holding a space becomes a search; a text that begins with another
// scheme ("data:…", "FILE:/x"; not a host and port such as "localhost:3000")
// is none; anything else gets "https://" in front. Inside the search value "&", "+", "=" and ";" are escaped too, so the
// engine searches for exactly the text typed. Pure; any thread.
std::optional<QUrl> resolveAddress(const QString& text, const QString& searchHost = defaultSearchHost());

// Where the agent may send a browser tab: http, https and about:blank. The
// person may type any address; the agent may not open local files or hand
// addresses to other programs.
bool isAgentNavigable(const QUrl& url);
// The sentence that refuses the agent an address it may not open.
QString agentRefusal(const QUrl& url);
QString agentRefusal(const QString& address);

// What the agent's browser tools load for an address they are given: the
// resolved address when the agent may go there, else an error sentence for
// the tool's result. "about:blank" is taken as it is.
struct AgentAddress {
    std::optional<QUrl> url;
    QString error;
    bool refused = false;  // a real address, in a scheme the agent may not open
};
AgentAddress resolveAgentAddress(const QString& text, const QString& searchHost = defaultSearchHost());

// Links clicked in a document that open without asking: http, https, mailto.
bool opensWithoutAsking(const QUrl& url);

}  // namespace orvel
