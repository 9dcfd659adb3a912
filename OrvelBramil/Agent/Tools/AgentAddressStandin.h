#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace orvel {

// Stand-in for the tab views' address resolution, with the agent's limit:
// until the shared resolver lands, the navigation tools resolve here.
//
// The text is trimmed; an address with a scheme and "//" is taken unchanged,
// a text holding a space becomes a web search, anything else gets "https://"
// in front. The agent may only go to http, https and about:blank: an empty
// text, a local file or any other scheme gives an error sentence instead.
struct AgentAddressStandin {
    std::optional<QUrl> url;
    QString error;
};
AgentAddressStandin resolveAgentAddressStandin(const QString& text);

}  // namespace orvel
