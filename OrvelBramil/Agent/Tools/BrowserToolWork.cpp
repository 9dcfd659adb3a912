/*
 * Carries out the agent's reading and acting on a browser tab. The reading and action functions
 * first go through showBrowserTab, which checks the tab id, brings the tab forward and makes sure
 * its page exists; destination looks without doing either. The page work then runs through
 * BrowserOperations, whose callbacks add the tab id and other echoed values before they call the
 * reply. Since a tab or the store can go away between those steps, the callbacks hold a guarded
 * store pointer and the tab's id, and look the tab up again instead of keeping a page pointer.
 */
#include "OrvelBramil/Agent/Tools/BrowserToolWork.h"

#include "OrvelBramil/Agent/Browser/BrowserOperations.h"
#include "OrvelBramil/Conversation/ToolOutcome.h"
#include "OrvelBramil/Foundation/Uuid.h"
#include "OrvelBramil/Workspace/WorkspaceStore.h"
#include "OrvelBramil/WorkspaceTabs/BrowserAutomation.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <QWebEnginePage>

namespace orvel::browsertools {

namespace {

QString unknownTab() { return QStringLiteral("Unknown browser tab."); }

// Defers the reply with a zero timer, so a refusal found at once still reaches the caller after
// the function has returned, just as the answers of real page work do.
void replyLater(Reply reply, QJsonObject result) {
    QTimer::singleShot(0, [reply = std::move(reply), result = std::move(result)] { reply(result); });
}

// The browser tab named by `tabId`, brought forward; nullopt when there is none.
std::optional<QUuid> showBrowserTab(WorkspaceStore& store, const QString& tabId) {
    const std::optional<QUuid> id = parseUuid(tabId);
    if (!id)
        return std::nullopt;
    const std::optional<WorkspaceTab> tab = store.tab(*id);
    if (!tab || tab->kind != WorkspaceTab::Kind::browser)
        return std::nullopt;
    store.showTab(*id);
    // Read again after showTab, so the runtime is made from the tab's record as it is now and not
    // from the copy taken before it was shown.
    const std::optional<WorkspaceTab> shown = store.tab(*id);
    if (!shown)
        return std::nullopt;
    store.runtimes().automation(*shown);  // makes the page and starts its load the first time
    return id;
}

// Gives the operations a lookup instead of a page pointer. It is resolved when they ask for the
// page, so a store destroyed in the meantime yields nullptr and not a dangling reference. It looks
// for an existing page and does not make one, which is why showBrowserTab has to run first for
// actions.
BrowserOperations operationsFor(WorkspaceStore& store, const QUuid& id) {
    QPointer<WorkspaceStore> guard(&store);
    return BrowserOperations([guard, id]() -> BrowserAutomation* {
        return guard ? guard->runtimes().existingAutomation(id) : nullptr;
    });
}

// Records where the page is in the tab, as the tab's view does when shown, so
// the tab list says what the model was just told.
void recordAddress(WorkspaceStore& store, const QUuid& id, const WebPage& page) {
    // A page without an address yet leaves the tab's recorded address and title as they were.
    if (!page.url().isEmpty())
        store.updateBrowserTab(id, page.url(), page.title());
}

// Merges one read's result into the common answer under names that cannot clash with the other
// read's. With prefix and key "html", {"html": "<p>", "truncated": true, "length": 9000} becomes
// "html", "htmlTruncated" and "htmlLength", while a failed read adds just "htmlError". A failure
// of one part thus leaves the other part in the answer.
void copyPrefixed(QJsonObject& into, const QJsonObject& from, const QString& prefix, const QString& key) {
    if (const ToolOutcome::Reading part = ToolOutcome::read(from); part.kind == ToolOutcome::Kind::Failed) {
        into.insert(prefix + QStringLiteral("Error"), part.reason);
        return;
    }
    if (from.contains(key))
        into.insert(key, from.value(key));
    if (from.contains(QLatin1String("truncated")))
        into.insert(prefix + QStringLiteral("Truncated"), from.value(QLatin1String("truncated")));
    if (from.contains(QLatin1String("length")))
        into.insert(prefix + QStringLiteral("Length"), from.value(QLatin1String("length")));
}

// Runs an action operation on the tab and adds the echoed arguments.
void act(WorkspaceStore& store, const QString& tabId, const std::optional<QString>& ref, Reply reply,
         const std::function<void(const BrowserOperations&, BrowserOperations::Done)>& operation) {
    const std::optional<QUuid> id = showBrowserTab(store, tabId);
    if (!id)
        return replyLater(std::move(reply), ToolOutcome::failure(unknownTab()));
    // The tab id is echoed as the model wrote it, not in the normalised form that readBrowser and
    // snapshot give.
    operation(operationsFor(store, *id), [reply = std::move(reply), tabId, ref](QJsonObject result) {
        result.insert(QStringLiteral("tabId"), tabId);
        if (ref)
            result.insert(QStringLiteral("ref"), *ref);
        reply(result);
    });
}

}  // namespace

QString controlSummary(const QString& action) {
    return QStringLiteral("Allow the agent to control this browser tab \u2014 ") + action;
}

namespace {

// Whether the page is still on its way to the address it was asked for: it
// loads, or a load was asked for that has not started yet.
bool pageStillLoading(QWebEnginePage& web) {
    // A redirect can leave url() different from requestedUrl() after the load has ended, so the
    // difference alone does not count: url() must also still be empty. A new address asked for on
    // a page that already shows one is recognised by isLoading().
    return web.isLoading() || (!web.requestedUrl().isEmpty() && web.url() != web.requestedUrl() && web.url().isEmpty());
}

// Runs `then` once the page has loaded, or at the latest after loadWaitMs
// (a page that never ends loading is read as it is), or when it is gone.
void afterPageLoad(QWebEnginePage* web, std::function<void()> then) {
    if (!web || !pageStillLoading(*web))
        return then();
    // Shared by the two signal handlers and the timer, whichever comes first. The later ones find
    // `then` empty and do nothing.
    struct Waiting {
        std::function<void()> then;
        QList<QMetaObject::Connection> connections;
        void finish() {
            if (!then)
                return;
            // Disconnecting also releases the handlers' shared references to this object; the
            // timer keeps its own until it fires.
            for (const QMetaObject::Connection& connection : std::as_const(connections))
                QObject::disconnect(connection);
            // Emptied before the call, so a signal raised from inside `then` cannot run it a
            // second time.
            std::exchange(then, nullptr)();
        }
    };
    auto waiting = std::make_shared<Waiting>();
    waiting->then = std::move(then);
    // The success flag is ignored: a failed load ends the wait too, and the page is read as it
    // stands.
    waiting->connections.append(QObject::connect(web, &QWebEnginePage::loadFinished, [waiting](bool) { waiting->finish(); }));
    waiting->connections.append(QObject::connect(web, &QObject::destroyed, [waiting] { waiting->finish(); }));
    // The timer's context is the application and not the page, so the limit holds even when the
    // page is deleted first.
    QTimer::singleShot(loadWaitMs, QCoreApplication::instance(), [waiting] { waiting->finish(); });
}

void readLoaded(WorkspaceStore& store, const QUuid& id, bool includeHtml, Published published, Reply reply);

}  // namespace

void readBrowser(WorkspaceStore& store, const QString& tabId, bool includeHtml, Published published, Reply reply) {
    const std::optional<QUuid> id = showBrowserTab(store, tabId);
    if (!id)
        return replyLater(std::move(reply), ToolOutcome::failure(unknownTab()));
    const std::optional<WorkspaceTab> tab = store.tab(*id);
    // Without a page the wait is skipped and the read goes on at once.
    const std::shared_ptr<WebPage> page = tab ? store.runtimes().page(*tab) : nullptr;
    QPointer<WorkspaceStore> guarded(&store);
    // A page read while it loads has no text yet: a read right after the tab
    // was opened or sent elsewhere reads what it loads.
    afterPageLoad(page ? page->webEnginePage() : nullptr, [guarded, id = *id, includeHtml, published, reply] {
        if (!guarded)
            return reply(ToolOutcome::failure(unknownTab()));
        readLoaded(*guarded, id, includeHtml, published, reply);
    });
}

namespace {

// Reads the text first and the HTML after it when asked, then builds one answer from both in
// `finish`. The tab is looked up again there because it may have been closed while the page was
// working.
void readLoaded(WorkspaceStore& store, const QUuid& id, bool includeHtml, Published published, Reply reply) {
    const BrowserOperations operations = operationsFor(store, id);
    QPointer<WorkspaceStore> guard(&store);
    auto finish = [guard, id, published, reply](const QJsonObject& text, const std::optional<QJsonObject>& html) {
        // Runs before the tab is checked, so the tool part is published even when the answer turns
        // out to be a failure.
        if (published)
            published();
        const std::optional<WorkspaceTab> tab = guard ? guard->tab(id) : std::nullopt;
        if (!tab)
            return reply(ToolOutcome::failure(unknownTab()));
        const std::shared_ptr<WebPage> page = guard->runtimes().page(*tab);
        QJsonObject result;
        result.insert(QStringLiteral("tabId"), uuidText(id));
        const QUrl url = page->url();
        result.insert(QStringLiteral("url"), url.isEmpty() ? QJsonValue(QJsonValue::Null)
                                                           : QJsonValue(url.toString(QUrl::FullyEncoded)));
        result.insert(QStringLiteral("title"), page->title());
        // Can be true in the answer, since the wait before the read gives up after loadWaitMs.
        result.insert(QStringLiteral("isLoading"), page->webEnginePage() && page->webEnginePage()->isLoading());
        recordAddress(*guard, id, *page);
        copyPrefixed(result, text, QStringLiteral("text"), QStringLiteral("text"));
        if (html)
            copyPrefixed(result, *html, QStringLiteral("html"), QStringLiteral("html"));
        reply(result);
    };
    // The callback captures a copy of `operations`, because the second read starts after this
    // function has returned.
    operations.readText([operations, includeHtml, finish](QJsonObject text) {
        if (!includeHtml)
            return finish(text, std::nullopt);
        operations.readHTML([finish, text](QJsonObject html) { finish(text, html); });
    });
}

}  // namespace

// Unlike readBrowser it does not wait for a load, so the snapshot shows the page as it is at that
// moment. A tab closed meanwhile skips the address record, but the operation's result is still
// passed on.
void snapshot(WorkspaceStore& store, const QString& tabId, Published published, Reply reply) {
    const std::optional<QUuid> id = showBrowserTab(store, tabId);
    if (!id)
        return replyLater(std::move(reply), ToolOutcome::failure(unknownTab()));
    QPointer<WorkspaceStore> guard(&store);
    operationsFor(store, *id).snapshot([guard, id = *id, published, reply](QJsonObject result) {
        if (published)
            published();
        if (const auto page = guard ? guard->runtimes().existingPage(id) : nullptr)
            recordAddress(*guard, id, *page);
        result.insert(QStringLiteral("tabId"), uuidText(id));
        reply(result);
    });
}

// Looks without touching: it neither brings the tab forward nor makes a page, so a tab whose page
// has not been made yet answers nullopt.
void destination(WorkspaceStore& store, const QString& tabId, const QString& ref, const std::optional<QString>& typed,
                 std::function<void(std::optional<QUrl>)> answer) {
    const std::optional<QUuid> id = parseUuid(tabId);
    const std::optional<WorkspaceTab> tab = id ? store.tab(*id) : std::nullopt;
    if (!tab || tab->kind != WorkspaceTab::Kind::browser || !store.runtimes().existingAutomation(*id)) {
        QTimer::singleShot(0, [answer = std::move(answer)] { answer(std::nullopt); });
        return;
    }
    operationsFor(store, *id).destination(ref, typed, [answer = std::move(answer)](const QJsonObject& result) {
        // A result without "url", such as a failure, reads as an empty string here and so becomes
        // nullopt.
        const QString url = result.value(QStringLiteral("url")).toString();
        answer(url.isEmpty() ? std::nullopt : std::optional<QUrl>(QUrl(url)));
    });
}

namespace {

// The address a checked action loads, told in its result.
BrowserOperations::Done telling(const std::optional<QUrl>& checked, BrowserOperations::Done done) {
    // Added to a result that is Done and to no other, so a refused or failed action does not claim
    // to have loaded the address.
    return [url = checked ? checked->toString(QUrl::FullyEncoded) : QString(), done = std::move(done)](QJsonObject result) {
        if (!url.isEmpty() && ToolOutcome::read(result).kind == ToolOutcome::Kind::Done)
            result.insert(QStringLiteral("url"), url);
        done(result);
    };
}

// Uses the same encoding as telling(), so the address expected and the address reported have the
// same spelling. An empty text stands for an action that leads nowhere.
QString expected(const std::optional<QUrl>& checked) {
    return checked ? checked->toString(QUrl::FullyEncoded) : QString();
}

}  // namespace

void click(WorkspaceStore& store, const QString& tabId, const QString& ref, const std::optional<QUrl>& checked,
           Reply reply) {
    act(store, tabId, ref, std::move(reply), [ref, checked](const BrowserOperations& operations, BrowserOperations::Done done) {
        operations.click(ref, telling(checked, std::move(done)), expected(checked));
    });
}

void type(WorkspaceStore& store, const QString& tabId, const QString& ref, const QString& text, bool submit,
          const std::optional<QUrl>& checked, Reply reply) {
    act(store, tabId, ref, std::move(reply), [ref, text, submit, checked](const BrowserOperations& operations, auto done) {
        // Typing without submitting passes nullopt, which is distinct from the empty text that a
        // submit leading nowhere passes.
        operations.type(ref, text, submit, telling(checked, std::move(done)), submit ? std::optional(expected(checked)) : std::nullopt);
    });
}

void scroll(WorkspaceStore& store, const QString& tabId, const std::optional<QString>& ref,
            const std::optional<QString>& direction, std::optional<int> amount, Reply reply) {
    // act() gets no ref, so the result does not echo one, though the operation itself still
    // receives it.
    act(store, tabId, std::nullopt, std::move(reply),
        [ref, direction, amount](const BrowserOperations& operations, auto done) {
            operations.scroll(ref, direction, amount, done);
        });
}

}  // namespace orvel::browsertools
