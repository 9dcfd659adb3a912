/*
 * Turns each browser tool call into a page script run and shapes the script's answer into one
 * result map. A snapshot fills the automation's refs, each mapped to that snapshot's id, and
 * records the page address; the ref-based calls later look the id up and send it with the ref, so
 * a snapshot has to come first. runCapped() serves the two reads, while runWithRef() checks the
 * ref and goes on to runAction(). The refs and address live in the tab's automation, not here, and
 * are shared by all operations on that tab.
 */
#include "OrvelBramil/Agent/Browser/BrowserOperations.h"

#include "OrvelBramil/Foundation/AnswerCap.h"
#include "OrvelBramil/Foundation/GraphemeText.h"
#include "OrvelBramil/Agent/Browser/PageScript.h"
#include "OrvelBramil/Conversation/ToolOutcome.h"
#include "OrvelBramil/WorkspaceTabs/BrowserAutomation.h"

#include <QJsonArray>
#include <QTimer>
#include <QUuid>
#include <QWebEnginePage>

#include <cmath>

namespace orvel {

namespace {

QJsonObject errorResult(const QString& text) { return ToolOutcome::failure(text); }

// Hands `result` to `done` from the event loop, like every script answer.
void answerLater(BrowserOperations::Done done, QJsonObject result) {
    // The zero timer keeps `done` from running inside the caller's own call, so callers see the
    // same order of events for an early failure as for a script answer.
    QTimer::singleShot(0, [done = std::move(done), result = std::move(result)] { done(result); });
}

QString tabGone() { return QStringLiteral("Unknown browser tab."); }

// An empty URL counts as no address. The encoded form is used both when the address is stored and
// when it is compared, so the two strings match for the same URL.
std::optional<QString> pageAddress(const WebPage& page) {
    const QUrl url = page.url();
    if (url.isEmpty())
        return std::nullopt;
    return url.toString(QUrl::FullyEncoded);
}

bool isInteger(const QJsonValue& value) {
    return value.isDouble() && std::floor(value.toDouble()) == value.toDouble();
}

// May return null; PageScript::run answers that with a failure of its own, so callers need no
// check.
QWebEnginePage* scriptablePage(BrowserAutomation& automation) {
    return automation.page ? automation.page->webEnginePage() : nullptr;
}

}  // namespace

BrowserOperations::BrowserOperations(Locate locate, int scriptTimeoutMs)
    : locate_(std::move(locate)), timeoutMs_(scriptTimeoutMs) {}

void BrowserOperations::resetRefs(BrowserAutomation& automation) { automation.resetRefs(); }

void BrowserOperations::dropStaleRefs(BrowserAutomation& automation) {
    if (!automation.snapshotURL)
        return;
    // A missing page or an empty address counts as moved, and the refs go. The comparison covers
    // the whole address, so a changed fragment drops them too.
    const std::optional<QString> now = automation.page ? pageAddress(*automation.page) : std::nullopt;
    if (!now || *now != *automation.snapshotURL)
        resetRefs(automation);
}

QString BrowserOperations::staleRefError(const QString& ref) {
    return QStringLiteral("Unknown or stale ref '%1'. Take a fresh browserSnapshot.").arg(ref);
}

// Shapes the answer of a reading script: its text under `key`, cut to `cap`, with the full length
// beside it. An error reported by the script replaces the whole result.
QJsonObject BrowserOperations::cappedResult(const QJsonValue& value, const QString& key, int cap) {
    if (!value.isObject())
        return errorResult(QStringLiteral("Unexpected script result."));
    const QJsonObject map = value.toObject();
    if (map.value(QLatin1String("error")).isString())
        return errorResult(map.value(QLatin1String("error")).toString());
    const QString text = map.value(key).isString() ? map.value(key).toString() : QString();
    const QJsonValue pageLength = map.value(QLatin1String("length"));
    QJsonObject result;
    // The length describes the text before the cut. The page's own count is preferred when it is a
    // whole number; otherwise the grapheme clusters of the received text are counted.
    result.insert(QStringLiteral("length"),
                  isInteger(pageLength) ? pageLength : QJsonValue(double(graphemeClusterCount(text))));
    const AnswerCap::Taken kept = AnswerCap(cap).takeStart(text);
    result.insert(key, kept.text);
    result.insert(QStringLiteral("truncated"), kept.cut);
    // "cap" is present just when something was cut, so its presence agrees with "truncated".
    if (kept.cut)
        result.insert(QStringLiteral("cap"), cap);
    return result;
}

QJsonObject BrowserOperations::actionResult(const QJsonValue& value) {
    if (!value.isObject())
        return errorResult(QStringLiteral("Unexpected script result."));
    const QJsonObject map = value.toObject();
    const QJsonValue error = map.value(QLatin1String("error"));
    // An "error" string makes a failure unless "ok" is exactly true: {"ok": true, "error": "x"}
    // passes through whole, while {"error": "x"} becomes an error result.
    if (!error.isString() || map.value(QLatin1String("ok")) == QJsonValue(true))
        return map;
    return errorResult(error.toString());
}

void BrowserOperations::runCapped(const QString& script, const QString& key, int cap, Done done) const {
    BrowserAutomation* automation = locate_();
    if (!automation)
        return answerLater(std::move(done), errorResult(tabGone()));
    dropStaleRefs(*automation);
    PageScript::run(
        scriptablePage(*automation), script, {},
        [done = std::move(done), key, cap](PageScriptOutcome outcome) {
            // A failure to run the script is told apart from an answer of the script, which
            // cappedResult() may still turn into an error.
            done(outcome.failure.isEmpty() ? cappedResult(outcome.value, key, cap) : errorResult(outcome.failure));
        },
        timeoutMs_);
}

void BrowserOperations::readText(Done done) const {
    runCapped(QStringLiteral("page-text"), QStringLiteral("text"), textCap, std::move(done));
}

void BrowserOperations::readHTML(Done done) const {
    runCapped(QStringLiteral("outer-html"), QStringLiteral("html"), htmlCap, std::move(done));
}

void BrowserOperations::snapshot(Done done) const {
    BrowserAutomation* automation = locate_();
    if (!automation)
        return answerLater(std::move(done), errorResult(tabGone()));
    dropStaleRefs(*automation);
    // A fresh id for each snapshot ties its refs to the elements the page keeps for it, so a ref
    // text that recurs in a later snapshot is not mistaken for the earlier element.
    const QString snapshotId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // The reading budget is a quarter of the time-out, 5000 ms for the default 20000. The callback
    // captures a copy of locate_ rather than `this`, because this object may be gone when the
    // answer comes.
    PageScript::run(
        scriptablePage(*automation), QStringLiteral("snapshot"),
        {{QStringLiteral("maxCount"), maxCount},
         {QStringLiteral("budgetMs"), timeoutMs_ / 4},
         {QStringLiteral("snapshot"), snapshotId}},
        [done = std::move(done), locate = locate_, snapshotId](PageScriptOutcome outcome) {
            if (!outcome.failure.isEmpty())
                return done(errorResult(outcome.failure));
            if (!outcome.value.isObject())
                return done(errorResult(QStringLiteral("Unexpected snapshot result.")));
            const QJsonObject map = outcome.value.toObject();
            if (map.value(QLatin1String("error")).isString())
                return done(errorResult(map.value(QLatin1String("error")).toString()));
            // The tab may have closed while the script ran, so the automation is looked up anew
            // and the earlier pointer is not used. The old refs are replaced after all failure
            // checks, so a failed answer leaves them as they were.
            BrowserAutomation* current = locate();
            if (!current || !current->page)
                return done(errorResult(tabGone()));
            // Each listed ref belongs to this snapshot, whose elements the
            // page keeps in the script world under `snapshotId`.
            current->refs.clear();
            const QJsonValue elements = map.value(QLatin1String("elements"));
            for (const QJsonValue& item : elements.toArray()) {
                const QJsonValue ref = item.toObject().value(QLatin1String("ref"));
                if (ref.isString())
                    current->refs.insert(ref.toString(), snapshotId);
            }
            current->snapshotURL = pageAddress(*current->page);
            QJsonObject result;
            result.insert(QStringLiteral("url"),
                          current->snapshotURL ? QJsonValue(*current->snapshotURL) : QJsonValue(QJsonValue::Null));
            result.insert(QStringLiteral("title"), current->page->title());
            // Without a whole-number count from the script, the number of listed elements stands
            // in, or 0 when there is no list.
            const QJsonValue count = map.value(QLatin1String("count"));
            if (isInteger(count))
                result.insert(QStringLiteral("count"), count);
            else
                result.insert(QStringLiteral("count"), elements.isArray() ? int(elements.toArray().size()) : 0);
            if (map.contains(QLatin1String("elements")))
                result.insert(QStringLiteral("elements"), elements);
            result.insert(QStringLiteral("truncated"), map.value(QLatin1String("truncated")).toBool());
            done(result);
        },
        timeoutMs_);
}

// Does not check refs itself: runWithRef() and scroll() drop stale ones before they call it.
void BrowserOperations::runAction(const QString& script, const QJsonObject& arguments, Done done) const {
    BrowserAutomation* automation = locate_();
    if (!automation)
        return answerLater(std::move(done), errorResult(tabGone()));
    PageScript::run(
        scriptablePage(*automation), script, arguments,
        [done = std::move(done)](PageScriptOutcome outcome) {
            done(outcome.failure.isEmpty() ? actionResult(outcome.value) : errorResult(outcome.failure));
        },
        timeoutMs_);
}

// The common path of all ref-based operations. An unknown ref is answered without running a
// script, with a text that tells the agent to take a new snapshot.
void BrowserOperations::runWithRef(const QString& ref, const QString& script, QJsonObject arguments,
                                   Done done) const {
    BrowserAutomation* automation = locate_();
    if (!automation)
        return answerLater(std::move(done), errorResult(tabGone()));
    dropStaleRefs(*automation);
    const auto snapshot = automation->refs.constFind(ref);
    if (snapshot == automation->refs.constEnd())
        return answerLater(std::move(done), errorResult(staleRefError(ref)));
    // The script needs both values: the id selects the snapshot and the ref the element within it.
    // They are added here so that callers pass just their own arguments.
    arguments.insert(QStringLiteral("snapshot"), *snapshot);
    arguments.insert(QStringLiteral("ref"), ref);
    runAction(script, arguments, std::move(done));
}

void BrowserOperations::destination(const QString& ref, const std::optional<QString>& typed, Done done) const {
    runWithRef(ref, QStringLiteral("destination"),
               {{QStringLiteral("typed"), typed ? QJsonValue(*typed) : QJsonValue(QJsonValue::Null)}},
               [done = std::move(done)](const QJsonObject& result) {
                   // On success the inner "destination" object is handed over without its wrapper,
                   // and it is empty when the script gave none. Any other outcome is passed on
                   // whole, so the error text is kept.
                   const QJsonObject found = result.value(QStringLiteral("destination")).toObject();
                   done(ToolOutcome::read(result).kind == ToolOutcome::Kind::Done ? found : result);
               });
}

namespace {

// Null means that no expectation was given, while an empty string means the element was found to
// lead nowhere; the two must stay distinct for the script.
QJsonValue expectation(const std::optional<QString>& expected) {
    return expected ? QJsonValue(*expected) : QJsonValue(QJsonValue::Null);
}

}  // namespace

void BrowserOperations::click(const QString& ref, Done done, const std::optional<QString>& expected) const {
    runWithRef(ref, QStringLiteral("click"), {{QStringLiteral("expected"), expectation(expected)}}, std::move(done));
}

void BrowserOperations::type(const QString& ref, const QString& text, bool submit, Done done,
                             const std::optional<QString>& expected) const {
    runWithRef(ref, QStringLiteral("type"),
               {{QStringLiteral("text"), text}, {QStringLiteral("submit"), submit},
                {QStringLiteral("expected"), expectation(expected)}},
               std::move(done));
}

void BrowserOperations::scroll(const std::optional<QString>& ref, const std::optional<QString>& direction,
                               std::optional<int> pixels, Done done) const {
    // With a ref, direction and pixels are not passed on; the script gets the element alone.
    if (ref)
        return runWithRef(*ref, QStringLiteral("scroll-element"), {}, std::move(done));
    BrowserAutomation* automation = locate_();
    if (!automation)
        return answerLater(std::move(done), errorResult(tabGone()));
    dropStaleRefs(*automation);
    // Defaults to 480 pixels down. The direction is lowercased, so "Up" and "up" reach the script
    // alike.
    runAction(QStringLiteral("scroll-page"),
              {{QStringLiteral("direction"), direction ? direction->toLower() : QStringLiteral("down")},
               {QStringLiteral("pixels"), pixels.value_or(defaultScrollPixels)}},
              std::move(done));
}

}  // namespace orvel
