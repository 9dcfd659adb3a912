#pragma once

#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace orvel {

class WorkspaceStore;

// The work of the browser reading and element tools once any approval is
// settled: find the browser tab, bring it forward, run the page operation and
// shape the result. Approval, the agent-controlled tab and the tool parts of
// the asking tools are the tool protocol's business. readBrowser and snapshot
// also record the page's address and title in the tab, as its view does when
// shown, so the tab list agrees with what the model read.
//
// Every function answers `reply` exactly once, later from the event loop.
// `tabId` is the argument text as the model sent it. The store must outlive
// the call or be destroyed only after its reply. Main thread only.
namespace browsertools {

using Reply = std::function<void(QJsonObject)>;
// Called once the page work is done and before the result is built (the
// read tools show their part then); may be empty.
using Published = std::function<void()>;

// readBrowser first waits, at most loadWaitMs, for a page that is still
// loading: read right after openBrowser or a navigation, it has no text yet.
inline constexpr int loadWaitMs = 15'000;
void readBrowser(WorkspaceStore& store, const QString& tabId, bool includeHtml, Published published, Reply reply);
void snapshot(WorkspaceStore& store, const QString& tabId, Published published, Reply reply);
// Where a click on the element (or typing `typed` into it and submitting, when
// given) would take the page: a link's address, the address a form is sent
// to. nullopt when it loads nothing known before it runs (the page's own
// script may still move it), for an unknown tab and a stale ref. Answers later,
// from the event loop.
void destination(WorkspaceStore& store, const QString& tabId, const QString& ref, const std::optional<QString>& typed,
                 std::function<void(std::optional<QUrl>)> answer);
// `checked`: where the person was told the action leads (nullopt: nowhere);
// an element that leads elsewhere by the time it is clicked is not clicked.
// A result tells the address it loaded as "url".
void click(WorkspaceStore& store, const QString& tabId, const QString& ref, const std::optional<QUrl>& checked,
           Reply reply);
void type(WorkspaceStore& store, const QString& tabId, const QString& ref, const QString& text, bool submit,
          const std::optional<QUrl>& checked, Reply reply);
void scroll(WorkspaceStore& store, const QString& tabId, const std::optional<QString>& ref,
            const std::optional<QString>& direction, std::optional<int> amount, Reply reply);

// The summaries the person approves.
QString controlSummary(const QString& action);  // "Allow the agent to control this browser tab — " + action

}  // namespace browsertools
}  // namespace orvel
