#pragma once

#include <QJsonObject>
#include <QString>

#include <functional>
#include <optional>

namespace orvel {

class BrowserAutomation;

// The page operations on one browser tab's automation (its page, its snapshot
// refs and the address they were taken at): read the text or HTML, snapshot
// the interactive elements into refs, click, type and scroll by ref.
//
// Each operation first drops refs taken at another address, runs at most one
// page script and hands `done` exactly one result map, later from the event
// loop: the script's answer, or {"error": text} for every failure (never a
// throw, never a hang). The automation is looked up through `locate` before
// the script and again after it, so a tab closed meanwhile is no danger; a
// null answer means the tab is gone. Main thread only. Copies are cheap and
// may be dropped while an operation runs.
class BrowserOperations {
public:
    using Locate = std::function<BrowserAutomation*()>;
    using Done = std::function<void(QJsonObject)>;

    static constexpr int textCap = 48000;
    static constexpr int htmlCap = 64000;
    static constexpr int maxCount = 80;
    static constexpr int defaultScrollPixels = 480;

    // A snapshot reads a page for a quarter of `scriptTimeoutMs` and then
    // answers with what it has read, marked "truncated" (as it is when the
    // page has more elements than maxCount), so a very large page still
    // answers well within the time-out.
    explicit BrowserOperations(Locate locate, int scriptTimeoutMs = 20'000);

    void readText(Done done) const;
    void readHTML(Done done) const;
    void snapshot(Done done) const;
    // Where activating the element would take the page: {"url", "method"} for
    // a link or a control that submits its form (with `typed` standing for
    // its value, for a typed text that submits), {} when it loads nothing
    // known before it runs.
    void destination(const QString& ref, const std::optional<QString>& typed, Done done) const;
    // `expected`, when given, is where the element was found to lead (empty:
    // nowhere); one that leads elsewhere when it is clicked (or submitted) is
    // left alone and the action answers an error.
    void click(const QString& ref, Done done, const std::optional<QString>& expected = std::nullopt) const;
    void type(const QString& ref, const QString& text, bool submit, Done done,
              const std::optional<QString>& expected = std::nullopt) const;
    void scroll(const std::optional<QString>& ref, const std::optional<QString>& direction,
                std::optional<int> pixels, Done done) const;

    // Forgets the refs and their address (before a navigation).
    static void resetRefs(BrowserAutomation& automation);
    // Drops the refs when the page has moved to another address since the snapshot.
    static void dropStaleRefs(BrowserAutomation& automation);

    // The result shaping, public for tests.
    static QJsonObject cappedResult(const QJsonValue& value, const QString& key, int cap);
    static QJsonObject actionResult(const QJsonValue& value);
    static QString staleRefError(const QString& ref);

private:
    void runCapped(const QString& script, const QString& key, int cap, Done done) const;
    void runAction(const QString& script, const QJsonObject& arguments, Done done) const;
    void runWithRef(const QString& ref, const QString& script, QJsonObject arguments, Done done) const;

    Locate locate_;
    int timeoutMs_;
};

}  // namespace orvel
