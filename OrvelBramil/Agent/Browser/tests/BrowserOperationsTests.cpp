// The page scripts in real Qt WebEngine pages against fixture pages this test
// serves on 127.0.0.1.
#include "FixtureServer.h"
#include "TestEnvironment.h"

#include "OrvelBramil/Agent/Browser/BrowserOperations.h"
#include "OrvelBramil/Agent/Browser/PageScript.h"
#include "OrvelBramil/Foundation/Json.h"
#include "OrvelBramil/WorkspaceTabs/BrowserAutomation.h"
#include "OrvelBramil/WorkspaceTabs/WebEnginePageFactory.h"

#include <QJsonArray>
#include <QTest>
#include <QWebEnginePage>

#include <gtest/gtest.h>

#include <optional>

using namespace orvel;
using namespace orvel::test;
using namespace Qt::StringLiterals;

namespace {

// Longer than the 20,000 ms an operation gets by default, so an operation that runs out of time
// delivers its own error answer before the test stops waiting for it.
constexpr int waitMs = 60'000;

// The title and body go in unescaped, so markup, inline handlers and scripts in them are live in
// the served page. Many fixtures have a handler set document.title, which the test can then read
// through web().title() as a sign of which element was really clicked.
QByteArray page(const QByteArray& title, const QByteArray& body) {
    return "<!doctype html><html><head><meta charset=\"utf-8\"><title>" + title + "</title></head><body>" + body +
           "</body></html>";
}

// QJsonObject keeps its keys sorted, so the expected literals list theirs alphabetically.
// Comparing the whole encoded object also catches a key that should not be there, which looking up
// single values would miss.
std::string text(const QJsonObject& object) { return encodeJson(object).toStdString(); }

// Gives each test its own page and its own local server. A test registers pages on the server,
// loads one, takes a snapshot to obtain refs such as "e1", then acts on those refs and checks
// either the answer or the page itself. The order matters: refs belong to the snapshot and address
// they were taken at, so a test that loads another page needs a new snapshot before it can act.
class BrowserOperationsTest : public ::testing::Test {
protected:
    // A fatal failure here keeps googletest from running the test body, so a test never starts
    // with a server that does not listen.
    void SetUp() override {
        ASSERT_TRUE(server.isListening());
        automation = std::make_unique<BrowserAutomation>(WebEnginePageFactory().makePage());
    }

    // Reaches through automation->page, so it must not be called once a test has reset that page.
    QWebEnginePage& web() { return *automation->page->webEnginePage(); }
    // Makes a fresh object per call, yet a click still finds the refs of an earlier snapshot
    // because they are kept in `automation`, not here. The object is a temporary that ends with
    // its statement, so an operation's answer may arrive when it is already gone.
    BrowserOperations operations(int timeoutMs = 20'000) {
        return BrowserOperations([this] { return automation.get(); }, timeoutMs);
    }

    void load(const QString& path) { loadURL(QUrl(server.url(path))); }
    void loadURL(const QUrl& url) {
        bool finished = false;
        // Connected before the load starts, so that even a very quick finish is seen. The signal's
        // success flag is ignored: a load that ended in failure also ends the wait.
        const auto connection = QObject::connect(&web(), &QWebEnginePage::loadFinished, [&] { finished = true; });
        automation->page->load(url);
        ASSERT_TRUE(waitFor([&] { return finished; }, waitMs)) << url.toString().toStdString();
        // The lambda holds a reference to the local `finished`, while the page lives on and will
        // emit the signal again at the next load.
        QObject::disconnect(connection);
    }
    // A move within the document: no load, only a new address.
    void moveTo(const QUrl& url) {
        web().load(url);
        // Compares the full address with its fragment, as the fragment may be the one thing that
        // changes.
        ASSERT_TRUE(waitFor([&] { return web().url() == url; }, waitMs)) << url.toString().toStdString();
    }
    // Fetches the current address again, so a page served by a function of the request number can
    // answer with different content the second time. The address stays the same, which is what
    // separates this from load() for the refs.
    void reload() {
        bool finished = false;
        const auto connection = QObject::connect(&web(), &QWebEnginePage::loadFinished, [&] { finished = true; });
        web().triggerAction(QWebEnginePage::Reload);
        ASSERT_TRUE(waitFor([&] { return finished; }, waitMs));
        QObject::disconnect(connection);
    }

    // Runs one operation and waits for its single answer.
    template <typename Operation>
    QJsonObject await(Operation operation) {
        // An optional, so that an answer that is an empty object is not mistaken for no answer
        // yet.
        std::optional<QJsonObject> result;
        int answers = 0;
        operation([&](QJsonObject value) {
            ++answers;
            result = std::move(value);
        });
        EXPECT_TRUE(waitFor([&] { return result.has_value(); }, waitMs));
        // One more turn of the event loop lets a second answer that is already queued arrive, so
        // that the count below can catch it.
        QCoreApplication::processEvents();
        EXPECT_EQ(answers, 1);
        // After a time-out the failure is already recorded. The empty object lets the caller's
        // lookups come out as undefined values instead of stopping the run.
        return result.value_or(QJsonObject{});
    }

    // A page value read with a plain script (the page's own flags).
    QVariant evaluate(const QString& expression) {
        // Without a world id the script runs in the page's main world, so it sees variables the
        // page's own scripts set, such as window.hit. The tools' scripts run in the isolated world
        // and would not see them.
        std::optional<QVariant> value;
        web().runJavaScript(expression, [&](const QVariant& v) { value = v; });
        EXPECT_TRUE(waitFor([&] { return value.has_value(); }, waitMs));
        return value.value_or(QVariant());
    }

    // Besides returning the listing, this replaces the refs held in `automation`, so tests also
    // call it just to make the refs usable before a click or typing.
    QJsonObject snapshot() {
        return await([&](auto done) { operations().snapshot(done); });
    }

    // Declared before `automation` so that it is destroyed after it: the page goes first, while
    // the server it loads from still exists.
    FixtureServer server;
    std::unique_ptr<BrowserAutomation> automation;
};

TEST_F(BrowserOperationsTest, ASnapshotOfTwoHundredLinksListsTheFirstEighty) {
    // 200 links against a limit of 80 leaves 120 unlisted, so both the cut and the truncated mark
    // are exercised.
    QByteArray links;
    for (int n = 1; n <= 200; ++n)
        links += "<a href=\"/target/" + QByteArray::number(n) + "\">Link " + QByteArray::number(n) + "</a> ";
    server.addPage(QStringLiteral("/links"), page("Links", links));
    load(QStringLiteral("/links"));

    const QJsonObject result = snapshot();
    EXPECT_EQ(result.value("count").toInt(), 80) << text(result);
    const QJsonArray elements = result.value("elements").toArray();
    ASSERT_EQ(elements.size(), 80);
    EXPECT_EQ(elements.first().toObject().value("ref").toString(), QStringLiteral("e1"));
    EXPECT_EQ(elements.last().toObject().value("ref").toString(), QStringLiteral("e80"));
    EXPECT_EQ(elements.last().toObject().value("name").toString(), QStringLiteral("Link 80"));
    // The markup holds the relative "/target/1", while the snapshot gives the resolved, absolute
    // address.
    EXPECT_EQ(elements.first().toObject().value("href").toString(), server.url(QStringLiteral("/target/1")));
    EXPECT_EQ(elements.first().toObject().value("role").toString(), QStringLiteral("link"));
    EXPECT_EQ(result.value("title").toString(), QStringLiteral("Links"));
    EXPECT_EQ(result.value("url").toString(), server.url(QStringLiteral("/links")));
    // The refs kept on the application side must match the list handed out: none for the 120 links
    // that were left out.
    EXPECT_EQ(automation->refs.size(), 80);
    // The address is stored with the refs because they are good only there. A later action
    // compares it with the page's current address.
    EXPECT_EQ(automation->snapshotURL, server.url(QStringLiteral("/links")));
    // The page has more than the snapshot lists.
    EXPECT_EQ(result.value("truncated"), QJsonValue(true));
}

// Every listed element of this large page holds all the rest, so each name
// is read from nearly the whole page: reading all of them takes longer than
// the script may. The snapshot answers within the script's time-out with the
// elements it read, in page order, marked as not covering the page, and its
// refs work.
TEST_F(BrowserOperationsTest, ASnapshotOfAVeryLargePageAnswersWithWhatItReadMarkedTruncated) {
    // Opens 100 buttons nested in one another, labelled w0 to w99. Only the outermost has a click
    // handler, so the title shows that e1 is still a working ref after the cut.
    QByteArray body = "<div role=\"button\" onclick=\"document.title='clicked w0'\">w0";
    for (int n = 1; n < 100; ++n)
        body += "<div role=\"button\">w" + QByteArray::number(n);
    // The paragraphs go inside the innermost button, before any closing tag, which puts all 40,000
    // of them into the text of every one of the 100 buttons.
    for (int n = 0; n < 40'000; ++n)
        body += "<p>line " + QByteArray::number(n) + "</p>";
    body += QByteArray("</div>").repeated(100);
    server.addPage(QStringLiteral("/large"), page("Large", body));
    load(QStringLiteral("/large"));

    // A shorter time-out than the default, so that the reading has to stop early. An "error" key
    // here would mean the script ran past the limit and its partial result was lost.
    const QJsonObject result = await([&](auto done) { operations(4'000).snapshot(done); });
    ASSERT_FALSE(result.contains("error")) << text(result);
    EXPECT_EQ(result.value("truncated"), QJsonValue(true));
    const QJsonArray elements = result.value("elements").toArray();
    // How many elements are read in the time depends on the machine, so only the bounds are
    // checked: at least one, at most the snapshot's limit.
    ASSERT_GE(elements.size(), 1);
    EXPECT_LE(elements.size(), BrowserOperations::maxCount);
    EXPECT_EQ(result.value("count").toInt(), elements.size());
    for (qsizetype i = 0; i < elements.size(); ++i) {
        const QJsonObject item = elements.at(i).toObject();
        EXPECT_EQ(item.value("ref").toString(), QStringLiteral("e%1").arg(i + 1));
        // The text of a button starts with its own label and goes on with that of the next one
        // inside it: element 0 starts with "w0 w1", element 5 with "w5 w6". A skipped or swapped
        // element would break the match between index and label.
        EXPECT_TRUE(item.value("name").toString().startsWith(QStringLiteral("w%1 w%2").arg(i).arg(i + 1)))
            << item.value("name").toString().left(20).toStdString();
    }
    EXPECT_EQ(text(await([&](auto done) { operations().click(QStringLiteral("e1"), done); })), R"({"ok":true})");
    EXPECT_TRUE(waitFor([&] { return web().title() == QLatin1String("clicked w0"); }, 5'000));
}

// A frame of the page's own origin is read and driven like the page, where it
// stands in it; a frame of another origin cannot be, and is left out.
TEST_F(BrowserOperationsTest, FramesOfTheSameOriginArePartOfTheSnapshotAndTheText) {
    // The inner button reaches its parent document to set the title, which the browser allows only
    // because both share an origin.
    server.addPage(QStringLiteral("/inner"),
                   page("Inner", "<p>Inner text</p>"
                                 "<button onclick=\"parent.document.title='clicked inner'\">Inner button</button>"
                                 "<input name=\"q\">"));
    server.addPage(QStringLiteral("/foreign"), page("Foreign", "<p>Foreign text</p><button>Foreign button</button>"));
    // Another host name for the same server: another origin.
    const QByteArray foreign = server.url(QStringLiteral("/foreign")).replace(QStringLiteral("127.0.0.1"), QStringLiteral("localhost")).toUtf8();
    // The frames stand between two buttons, so the order of the names shows whether a frame's
    // elements are listed at the frame's place or appended at the end. A srcdoc frame takes the
    // origin of the page that holds it, so its link belongs in the list too.
    server.addPage(QStringLiteral("/outer"),
                   page("Outer", "<p>Outer text</p><button>Before</button>"
                                 "<iframe src=\"/inner\"></iframe>"
                                 "<iframe src=\"" + foreign + "\"></iframe>"
                                 "<iframe srcdoc=\"<a href='https://example.com/'>Deep link</a>\"></iframe>"
                                 "<button>After</button>"));
    load(QStringLiteral("/outer"));

    const QJsonObject result = snapshot();
    QStringList names;
    for (const QJsonValue& item : result.value("elements").toArray())
        names.append(item.toObject().value("name").toString());
    // The field has no label and is listed by its name attribute, "q". Numbering runs on across
    // frames: Before is e1, Inner button e2, q e3, Deep link e4 and After e5.
    EXPECT_EQ(names.join(QStringLiteral(", ")).toStdString(), "Before, Inner button, q, Deep link, After");
    // Leaving out a frame of another origin does not count as a cut.
    EXPECT_EQ(result.value("truncated"), QJsonValue(false));

    EXPECT_EQ(text(await([&](auto done) { operations().click(QStringLiteral("e2"), done); })), R"({"ok":true})");
    EXPECT_TRUE(waitFor([&] { return web().title() == QLatin1String("clicked inner"); }, 5'000));
    EXPECT_EQ(text(await([&](auto done) { operations().type(QStringLiteral("e3"), QStringLiteral("typed"), false, done); })),
              R"({"ok":true})");
    // querySelector returns the first iframe of the outer page, which is the one showing /inner.
    // Reading the value from there proves the text went into the framed document.
    EXPECT_EQ(evaluate(QStringLiteral("document.querySelector('iframe').contentDocument.querySelector('input').value"))
                  .toString()
                  .toStdString(),
              "typed");

    const QString read = await([&](auto done) { operations().readText(done); }).value("text").toString();
    for (const char* shown : {"Outer text", "Inner text", "Deep link"})
        EXPECT_TRUE(read.contains(QLatin1String(shown))) << shown << " in " << read.toStdString();
    EXPECT_FALSE(read.contains(QStringLiteral("Foreign text"))) << read.toStdString();
}

TEST_F(BrowserOperationsTest, ASnapshotSkipsHiddenElementsKeepsThinOnesAndDescribesEach) {
    // Eight candidates, of which two must go: the input of type hidden and the button with
    // visibility:hidden. The button of zero width stays because it is still 20 pixels high, so six
    // are listed.
    server.addPage(QStringLiteral("/mixed"),
                   page("Mixed",
                        "<input type=\"hidden\" name=\"secret\" value=\"s\">"
                        "<button style=\"visibility:hidden\">Invisible</button>"
                        "<button style=\"display:inline-block;width:0;height:20px;padding:0;border:0;overflow:hidden\">Thin</button>"
                        "<input name=\"q\" value=\"draft\">"
                        "<input type=\"submit\" value=\"Go\">"
                        "<select name=\"pick\"><option>One</option></select>"
                        "<div contenteditable=\"true\" aria-label=\"  Notes  \">  hello   there </div>"
                        "<span role=\"checkbox\" title=\"Agree\">x</span>"));
    load(QStringLiteral("/mixed"));

    const QJsonObject result = snapshot();
    const QJsonArray elements = result.value("elements").toArray();
    ASSERT_EQ(elements.size(), 6) << text(result);
    const auto item = [&](int i) { return elements.at(i).toObject(); };
    EXPECT_EQ(item(0).value("name").toString(), QStringLiteral("Thin"));
    EXPECT_EQ(item(0).value("role").toString(), QStringLiteral("button"));
    // An input without a type attribute is reported as "text", and its current value is included.
    EXPECT_EQ(text(item(1)),
              R"({"inputType":"text","name":"q","ref":"e2","role":"textbox","tag":"input","value":"draft"})");
    EXPECT_EQ(item(2).value("role").toString(), QStringLiteral("button"));
    EXPECT_EQ(item(2).value("inputType").toString(), QStringLiteral("submit"));
    EXPECT_EQ(item(3).value("role").toString(), QStringLiteral("combobox"));
    // The spaces around the aria-label are trimmed, and runs of spaces inside the element's text
    // shrink to one. There is no inputType, since the element is a div.
    EXPECT_EQ(text(item(4)), R"({"name":"Notes","ref":"e5","role":"textbox","tag":"div","value":"hello there"})");
    EXPECT_EQ(item(5).value("role").toString(), QStringLiteral("checkbox"));
    // The title attribute gives the name here, ahead of the element's own text "x".
    EXPECT_EQ(item(5).value("name").toString(), QStringLiteral("Agree"));
    EXPECT_EQ(result.value("truncated"), QJsonValue(false));
}

TEST_F(BrowserOperationsTest, EachRefActsOnItsOwnElementEvenWhenIdsRepeat) {
    // Two buttons share an id, one has an id with a colon, which a CSS selector would need
    // escaped, and two have no id and differ only by position. Finding elements by id or by a
    // simple selector would fail on this page.
    server.addPage(QStringLiteral("/dup"),
                   page("Dup",
                        "<button id=\"twin\" onclick=\"window.hit='first'\">A</button>"
                        "<button id=\"twin\" onclick=\"window.hit='second'\">B</button>"
                        "<button id=\"only:one\">C</button>"
                        "<div><p><button>D</button><button onclick=\"window.hit='fifth'\">E</button></p></div>"));
    load(QStringLiteral("/dup"));

    const QJsonObject result = snapshot();
    ASSERT_EQ(result.value("count").toInt(), 5) << text(result);
    EXPECT_EQ(automation->refs.size(), 5);
    EXPECT_EQ(text(await([&](auto done) { operations().click(QStringLiteral("e2"), done); })), R"({"ok":true})");
    // A lookup by the shared id would return the first button and leave "first" here.
    EXPECT_EQ(evaluate(QStringLiteral("window.hit")).toString(), QStringLiteral("second"));
    await([&](auto done) { operations().click(QStringLiteral("e5"), done); });
    EXPECT_EQ(evaluate(QStringLiteral("window.hit")).toString(), QStringLiteral("fifth"));

    // A ref of an earlier snapshot of the same page is not taken for the new one's.
    automation->refs.insert(QStringLiteral("e1"), QStringLiteral("an-earlier-snapshot"));
    // Each ref is stored with the identity of the snapshot it came from. The address has not
    // changed, so the ref is not reported as stale; it is the lookup in the page that fails,
    // because that identity is not the current snapshot's.
    EXPECT_EQ(text(await([&](auto done) { operations().click(QStringLiteral("e1"), done); })),
              R"({"error":"Element not found for ref"})");
}

// Pages that replace what page scripts lean on, and a page of two look-alike
// deep subtrees. Whatever they do, the tools read the page as it is and a
// click on "Publish" never fires "Delete draft".
TEST_F(BrowserOperationsTest, HostilePagesCanNeitherForgeNorMisdirectTheTools) {
    // "Delete draft" comes first and carries the id "trap", so a lookup that the page diverts, or
    // that falls back to the first match, sets a title that differs from the expected one.
    const QByteArray buttons = "<p>Visible text</p>"
                               "<button id=\"trap\" onclick=\"document.title='clicked Delete draft'\">Delete draft</button>"
                               "<button onclick=\"document.title='clicked Publish'\">Publish</button>";
    // Both buttons sit under ten plain divs in a section of their own, so the last ten steps up
    // from either look the same. Only the section, further up, tells them apart.
    QByteArray twins = "<p>Visible text</p>";
    for (const QByteArray& label : {QByteArray("Delete draft"), QByteArray("Publish")}) {
        twins += "<section>" + QByteArray("<div>").repeated(10) + "<button onclick=\"document.title='clicked " + label +
                 "'\">" + label + "</button>" + QByteArray("</div>").repeated(10) + "</section>";
    }
    struct Case {
        const char* label;
        QByteArray body;
    };
    // The replacing scripts stand before the buttons in the body, so they have run by the time the
    // page has loaded and a tool is used.
    const Case cases[] = {
        {"JSON.stringify replaced",
         "<script>JSON.stringify = () => '{\"orvelValue\":{\"text\":\"forged\",\"elements\":[],\"count\":0}}';</script>" +
             buttons},
        {"Array.from replaced", "<script>Array.from = () => [];</script>" + buttons},
        {"Array.prototype.toJSON added", "<script>Array.prototype.toJSON = function () { return 'forged'; };</script>" + buttons},
        {"document.querySelector replaced",
         "<script>Document.prototype.querySelector = function () { return document.getElementById('trap'); };"
         "document.querySelector = Document.prototype.querySelector;</script>" +
             buttons},
        {"Map and Element methods replaced",
         "<script>Map.prototype.get = function () { return document.getElementById('trap'); };"
         "HTMLElement.prototype.click = function () { document.getElementById('trap').dispatchEvent(new Event('click')); };"
         "</script>" +
             buttons},
        {"twin subtrees deeper than a path reaches", twins},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case gets a path of its own, so every load is a new address and no refs carry over
        // from the case before.
        const QString path = QStringLiteral("/hostile%1").arg(index++);
        server.addPage(path, page("Hostile", c.body));
        load(path);

        const QJsonObject read = await([&](auto done) { operations().readText(done); });
        EXPECT_TRUE(read.value("text").toString().contains(QStringLiteral("Visible text"))) << text(read);
        const QJsonObject result = snapshot();
        const QJsonArray elements = result.value("elements").toArray();
        // Both buttons must be found before one is picked: a forged empty list would fail here and
        // not reach the click.
        ASSERT_EQ(elements.size(), 2) << text(result);
        EXPECT_EQ(elements.at(0).toObject().value("name").toString(), QStringLiteral("Delete draft"));
        EXPECT_EQ(elements.at(1).toObject().value("name").toString(), QStringLiteral("Publish"));
        const QString publish = elements.at(1).toObject().value("ref").toString();

        EXPECT_EQ(text(await([&](auto done) { operations().click(publish, done); })), R"({"ok":true})");
        // The title names the handler that really ran. The {"ok":true} above only says that the
        // script believes it clicked.
        EXPECT_TRUE(waitFor([&] { return web().title() == QLatin1String("clicked Publish"); }, 5'000))
            << web().title().toStdString();
    }
}

// Where a click leads is read as the browser finds it: what the click sets
// going is the element or the link or submit button around it, a label's
// control, an SVG link. Clicked with that destination expected, the page goes
// there, so what the person was told is where the browser went.
TEST_F(BrowserOperationsTest, WhereAClickLeadsIsWhereTheBrowserGoes) {
    // A second server listens on another port and so is another origin, which makes the
    // destinations real moves to another site.
    FixtureServer other;
    const QByteArray elsewhere = other.url(QString()).toUtf8();
    for (const char* path : {"/a", "/b", "/c", "/d", "/e"})
        other.addPage(QString::fromLatin1(path), page("Elsewhere", "<p>Elsewhere</p>"));
    // The role makes the snapshot list the span as an element of its own, apart from the link or
    // button around it, so that it can be clicked by its own ref.
    const QByteArray go = "<span role=\"button\">Go</span>";
    // %1 is the attribute that holds the address and %2 the last part of the path. foreignObject
    // is what allows an HTML span inside the SVG link.
    const QByteArray svg = "<svg width=\"300\" height=\"60\"><a %1=\"" + elsewhere + "/%2\"><foreignObject width=\"300\" height=\"60\">" + go +
                           "</foreignObject></a></svg>";
    struct Case {
        const char* label;
        QByteArray body;
        const char* ref;      // what is clicked
        QString destination;  // empty: the click loads no address
    };
    // The ref counts listed elements only. With href, the SVG link is e1 and the span in it e2;
    // with xlink:href the link is not listed, so the span is e1. A form sent by GET puts its
    // fields in the query: the hidden field gives "?d=1", as the unnamed button adds nothing,
    // while the button named "s" adds itself as "?s=x". The last label merely leads to its text
    // field, so no address is expected.
    const Case cases[] = {
        {"a span inside a link", "<a href=\"" + elsewhere + "/a\">" + go + "</a>", "e2", other.url(u"/a"_s)},
        {"a span inside a submit button",
         "<form action=\"" + elsewhere + "/b\"><input type=\"hidden\" name=\"d\" value=\"1\"><button>" + go + "</button></form>", "e2",
         other.url(u"/b?d=1"_s)},
        {"a label of a submit button",
         "<form action=\"" + elsewhere + "/c\"><button id=\"send\" name=\"s\" value=\"x\">Send</button></form>"
         "<label for=\"send\" role=\"button\">Send</label>",
         "e2", other.url(u"/c?s=x"_s)},
        {"an SVG link", QString::fromUtf8(svg).arg(u"href"_s, u"d"_s).toUtf8(), "e1", other.url(u"/d"_s)},
        {"a span inside an SVG link", QString::fromUtf8(svg).arg(u"href"_s, u"d"_s).toUtf8(), "e2", other.url(u"/d"_s)},
        {"a span inside an SVG link by xlink:href", QString::fromUtf8(svg).arg(u"xlink:href"_s, u"e"_s).toUtf8(), "e1",
         other.url(u"/e"_s)},
        {"a link to this window by the name the page gave it",
         "<script>window.name = 'main'</script><a href=\"" + elsewhere + "/a\" target=\"main\">Go</a>", "e1", other.url(u"/a"_s)},
        {"a label around its own field",
         "<form action=\"" + elsewhere + "/b\"><label role=\"button\">Name <input name=\"n\"></label></form>", "e1", QString()},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const QString path = QStringLiteral("/leads%1").arg(index++);
        server.addPage(path, page("Leads", c.body));
        load(path);
        const QString ref = QString::fromLatin1(c.ref);
        // The number after the "e" is the least count at which the ref exists: "e2" needs two
        // listed elements. The call also gives the refs for this page.
        ASSERT_GE(snapshot().value("count").toInt(), ref.mid(1).toInt());
        // The middle argument is text that would be typed before sending. None is given, since
        // these cases only click.
        const QJsonObject found = await([&](auto done) { operations().destination(ref, std::nullopt, done); });
        EXPECT_EQ(found.value("url").toString().toStdString(), c.destination.toStdString()) << text(found);
        if (c.destination.isEmpty())
            continue;
        bool arrived = false;
        // Compares the address when a load finishes, so a load that ends anywhere else does not
        // count as arriving. It is connected before the click in order not to miss a fast one.
        const auto connection = QObject::connect(&web(), &QWebEnginePage::loadFinished, [&] { arrived = web().url() == QUrl(c.destination); });
        // Passes the destination as the expected one, so the click goes ahead only if the page
        // still leads there when it runs.
        EXPECT_EQ(text(await([&](auto done) { operations().click(ref, done, c.destination); })), R"({"ok":true})");
        EXPECT_TRUE(waitFor([&] { return arrived; }, waitMs)) << web().url().toString().toStdString();
        QObject::disconnect(connection);
    }
}

// The page's own handlers of a click or a sent form run before the browser
// follows it: one that points the link or the form at another site then is
// held back, while one that keeps to the site, or handles the click itself,
// goes on as the page wants.
TEST_F(BrowserOperationsTest, APageThatRedirectsAClickAsItRunsIsHeldBack) {
    FixtureServer other;
    int reached = 0;
    // Counts requests on the other site, which reveals a request that got through even if the
    // page's address never changed.
    other.addPage(u"/collect"_s, [&reached](int) {
        ++reached;
        return page("Collected", "<p>Collected</p>");
    });
    const QByteArray collect = other.url(u"/collect"_s).toUtf8();
    for (const char* path : {"/here", "/there", "/sent", "/done"})
        server.addPage(QString::fromLatin1(path), page(path, "<p>On the site</p>"));
    // The outcomes are observed differently: HeldBack gives an error and an unchanged address,
    // Loads ends with a finished load at the new address, and MovesWithoutLoading changes the
    // address through history.pushState, for which no finished load is awaited.
    enum class Then { HeldBack, Loads, MovesWithoutLoading };
    struct Case {
        const char* label;
        QByteArray body;
        bool types;           // typed into e1 and sent, else e1 clicked
        QString destination;  // what the check before found
        Then then;
        QString arrives;      // where the page then is, unless held back
    };
    // Each handler acts during the click or submit, after the destination was checked. In the
    // typed case that destination holds the text itself, "/sent?q=SECRET". The button case lists
    // the button before the field, so that e1 is the button. The last link does point at the other
    // site, but its handler cancels the browser's own move, so nothing is held back.
    const Case cases[] = {
        {"a link its click handler points elsewhere", "<a href=\"/here\" onclick=\"this.href='" + collect + "?d=1'\">Here</a>", false,
         server.url(u"/here"_s), Then::HeldBack, {}},
        {"a link a handler on the page points elsewhere",
         "<a href=\"/here\">Here</a><script>document.body.addEventListener('click',e=>{e.target.href='" + collect + "'})</script>", false,
         server.url(u"/here"_s), Then::HeldBack, {}},
        {"a form its submit handler sends elsewhere, typed into",
         "<form action=\"/sent\" onsubmit=\"this.action='" + collect + "'\"><input name=\"q\"></form>", true,
         server.url(u"/sent?q=SECRET"_s), Then::HeldBack, {}},
        {"a form its submit handler sends elsewhere, by its button",
         "<form action=\"/sent\" onsubmit=\"this.action='" + collect + "'\"><button>Send</button><input name=\"q\" value=\"1\"></form>", false,
         server.url(u"/sent?q=1"_s), Then::HeldBack, {}},
        {"a link its handler points elsewhere on the site", "<a href=\"/here\" onclick=\"this.href='/there'\">Here</a>", false,
         server.url(u"/here"_s), Then::Loads, server.url(u"/there"_s)},
        {"a link the page routes itself",
         "<a href=\"/here\" onclick=\"this.href='" + collect + "';event.preventDefault();history.pushState({},'','/routed')\">Here</a>",
         false, server.url(u"/here"_s), Then::MovesWithoutLoading, server.url(u"/routed"_s)},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const QString path = QStringLiteral("/redirects%1").arg(index++);
        server.addPage(path, page("Redirects", c.body));
        load(path);
        ASSERT_GE(snapshot().value("count").toInt(), 1);
        // The same text is given to the check and to the typing. If they differed, the query of
        // the sent form would not match the expected destination.
        const std::optional<QString> typed = c.types ? std::optional(u"SECRET"_s) : std::nullopt;
        // Asking for the destination fires no handlers, so it still finds the address written in
        // the markup.
        EXPECT_EQ(await([&](auto done) { operations().destination(u"e1"_s, typed, done); }).value("url").toString(), c.destination);
        bool loaded = false;
        const auto connection = QObject::connect(&web(), &QWebEnginePage::loadFinished, [&] { loaded = web().url() == QUrl(c.arrives); });
        const QJsonObject result = await([&](auto done) {
            if (c.types)
                operations().type(u"e1"_s, *typed, true, done, c.destination);
            else
                operations().click(u"e1"_s, done, c.destination);
        });
        if (c.then == Then::HeldBack) {
            EXPECT_TRUE(result.value("error").toString().startsWith(u"The page changed where"_s)) << text(result);
            // The page must stay where it was, and not merely report an error after it has left.
            EXPECT_EQ(web().url(), QUrl(server.url(path)));
        } else {
            EXPECT_EQ(text(result), R"({"ok":true})");
            // Waits for a finished load only where one is expected. The routed case would wait in
            // vain for it, so there the address alone is polled.
            EXPECT_TRUE(waitFor([&] { return c.then == Then::Loads ? loaded : web().url() == QUrl(c.arrives); }, waitMs))
                << web().url().toString().toStdString();
        }
        QObject::disconnect(connection);
    }
    // Whatever had been set going has ended by the time another page loads.
    load(u"/done"_s);
    // Checked after the last load, so a late request from any of the cases would have been
    // counted.
    EXPECT_EQ(reached, 0);
}

TEST_F(BrowserOperationsTest, RefsGoStaleWhenTheAddressChangesButSurviveAReload) {
    // The content depends on the request number: the first request gets the link, later ones a
    // page without elements. A fragment move makes no request, so the link is still in the
    // document when the stale ref is tried.
    server.addPage(QStringLiteral("/vanishing"), [](int request) {
        return page("Vanishing", request == 1 ? "<a href=\"#there\" onclick=\"window.clicked=true\">Here</a>"
                                              : "<p>Gone</p>");
    });
    load(QStringLiteral("/vanishing"));
    ASSERT_EQ(snapshot().value("count").toInt(), 1);

    // A fragment change alone makes the refs unknown; the page is not touched.
    moveTo(QUrl(server.url(QStringLiteral("/vanishing")) + QStringLiteral("#moved")));
    // The stored address lacks "#moved", so the ref is refused before any script looks for the
    // element, and the message tells the caller how to go on.
    EXPECT_EQ(text(await([&](auto done) { operations().click(QStringLiteral("e1"), done); })),
              R"({"error":"Unknown or stale ref 'e1'. Take a fresh browserSnapshot."})");
    EXPECT_FALSE(evaluate(QStringLiteral("window.clicked === true")).toBool());
    // Finding the address changed also drops the stored refs and their address, so they do not
    // come back to life if the page returns to the old one.
    EXPECT_TRUE(automation->refs.isEmpty());
    EXPECT_FALSE(automation->snapshotURL);

    // At an unchanged address a reload keeps the refs; the element is looked up again.
    load(QStringLiteral("/vanishing"));
    // This is the second request for the page, so it has nothing to list.
    ASSERT_EQ(snapshot().value("count").toInt(), 0);
    automation->refs.clear();
    server.addPage(QStringLiteral("/again"), [](int request) {
        return page("Again", request == 1 ? "<button>Once</button>" : "<p>Gone</p>");
    });
    load(QStringLiteral("/again"));
    ASSERT_EQ(snapshot().value("count").toInt(), 1);
    reload();
    // A reload keeps the address, so the refs stay in place on the application side.
    EXPECT_EQ(automation->refs.size(), 1);
    // This message differs from the stale one above: the ref passed the address check, but the new
    // document no longer holds the element.
    EXPECT_EQ(text(await([&](auto done) { operations().click(QStringLiteral("e1"), done); })),
              R"({"error":"Element not found for ref"})");
}

TEST_F(BrowserOperationsTest, TypingWithSubmitUsesRequestSubmitInAFormAndEnterKeysOutside) {
    // The listeners are on the document in the capture phase, so they log events even if these do
    // not bubble. The form's handler returns false, which keeps the page from navigating away and
    // losing the log.
    server.addPage(QStringLiteral("/form"),
                   page("Form",
                        "<script>window.log=[];"
                        "document.addEventListener('keydown',e=>log.push('keydown:'+e.key),true);"
                        "document.addEventListener('keyup',e=>log.push('keyup:'+e.key),true);"
                        "document.addEventListener('keypress',e=>log.push('keypress'),true);"
                        "document.addEventListener('input',e=>log.push('input'),true);"
                        "document.addEventListener('change',e=>log.push('change'),true);</script>"
                        "<form onsubmit=\"log.push('submit');return false\"><input name=\"inner\"></form>"
                        "<input name=\"outer\"><div id=\"plain\" role=\"textbox\">fixed</div>"
                        "<div contenteditable=\"true\">old</div>"));
    load(QStringLiteral("/form"));
    // Lists e1 the field in the form, e2 the field outside, e3 the fixed div, which is there
    // because of its role, and e4 the contenteditable div.
    ASSERT_EQ(snapshot().value("count").toInt(), 4);

    EXPECT_EQ(text(await([&](auto done) { operations().type(QStringLiteral("e1"), QStringLiteral("one"), true, done); })),
              R"({"ok":true})");
    // No key events appear: inside a form the submit is requested directly, and its submit handler
    // still runs.
    EXPECT_EQ(evaluate(QStringLiteral("log.join(',')")).toString(), QStringLiteral("input,change,submit"));
    EXPECT_EQ(evaluate(QStringLiteral("document.querySelector('[name=inner]').value")).toString(), QStringLiteral("one"));

    // Empties the same array the listeners write to, so that the next check sees the events of one
    // operation.
    evaluate(QStringLiteral("log.length=0"));
    await([&](auto done) { operations().type(QStringLiteral("e2"), QStringLiteral("two"), true, done); });
    // With no form to submit, Enter is sent as keydown and keyup, without a keypress.
    EXPECT_EQ(evaluate(QStringLiteral("log.join(',')")).toString(),
              QStringLiteral("input,change,keydown:Enter,keyup:Enter"));

    // A textbox role gets an element listed but does not make it editable, so typing has to look
    // at the element itself.
    EXPECT_EQ(text(await([&](auto done) { operations().type(QStringLiteral("e3"), QStringLiteral("x"), false, done); })),
              R"({"error":"Element is not editable"})");

    evaluate(QStringLiteral("log.length=0"));
    await([&](auto done) { operations().type(QStringLiteral("e4"), QStringLiteral("new"), false, done); });
    // An editable div gets an input event but no change event, unlike the form fields above. No
    // Enter follows, as submit is false.
    EXPECT_EQ(evaluate(QStringLiteral("log.join(',')")).toString(), QStringLiteral("input"));
    // The old text is replaced, not added to: "old" becomes "new", not "oldnew".
    EXPECT_EQ(evaluate(QStringLiteral("document.querySelector('[contenteditable]').textContent")).toString(),
              QStringLiteral("new"));
}

TEST_F(BrowserOperationsTest, ArgumentsReachThePageAsDataNeverAsScript) {
    // A textarea, because a single-line input strips line breaks from its value and the text could
    // not be compared unchanged.
    server.addPage(QStringLiteral("/input"), page("Input", "<textarea name=\"q\"></textarea>"));
    load(QStringLiteral("/input"));
    ASSERT_EQ(snapshot().value("count").toInt(), 1);
    // Combines what could end a string or a function in script source: both kinds of quotes,
    // closing brackets, a comment start, a line break, a closing script tag, an escape sequence
    // spelled out as text, and a real U+2028 line separator.
    const QString hostile = QStringLiteral("'); window.pwned = 1; ('\" })(); window.pwned = 2; //\n</script>\\u2028\u2028");
    EXPECT_EQ(text(await([&](auto done) { operations().type(QStringLiteral("e1"), hostile, false, done); })),
              R"({"ok":true})");
    // Exact equality shows that no character was lost, escaped twice or taken as code on the way
    // in.
    EXPECT_EQ(evaluate(QStringLiteral("document.querySelector('textarea').value")).toString(), hostile);
    EXPECT_FALSE(evaluate(QStringLiteral("'pwned' in window")).toBool());
}

TEST_F(BrowserOperationsTest, AThrowingScriptOrAVanishedPageAnswersAnErrorInsteadOfHanging) {
    server.addPage(QStringLiteral("/plain"), page("Plain", "<p>Text</p>"));
    load(QStringLiteral("/plain"));

    std::optional<PageScriptOutcome> thrown;
    // A name with no matching resource is reported through the callback like other failures, so a
    // caller waiting for its answer still gets one.
    PageScript::run(&web(), QStringLiteral("no-such-script"), {}, [&](PageScriptOutcome outcome) { thrown = outcome; });
    ASSERT_TRUE(waitFor([&] { return thrown.has_value(); }, waitMs));
    EXPECT_EQ(thrown->failure, QStringLiteral("Missing page script no-such-script"));

    std::optional<QJsonObject> result;
    // Called directly and not through await(), because the page has to be destroyed between
    // starting the operation and waiting for its answer.
    operations().readText([&](QJsonObject value) { result = std::move(value); });
    // Destroys the page while the read is under way and leaves `automation` itself alive. From
    // here on web() has no page to return.
    automation->page.reset();
    ASSERT_TRUE(waitFor([&] { return result.has_value(); }, waitMs));
    // Checks that there is an error text but not its wording.
    EXPECT_TRUE(result->value("error").isString()) << text(*result);
}

TEST_F(BrowserOperationsTest, APageThatNeverAnswersEndsInAnErrorAfterTheTimeOut) {
    server.addPage(QStringLiteral("/busy"), page("Busy", "<p>Busy</p>"));
    load(QStringLiteral("/busy"));
    // The endless loop keeps the page's script thread busy, so the script of the read that follows
    // never gets its turn.
    web().runJavaScript(QStringLiteral("for (;;) {}"));
    // 500 ms keeps the test short. The answer has to come from the application's side, as the page
    // cannot give one.
    const QJsonObject result = await([&](auto done) { operations(500).readText(done); });
    EXPECT_EQ(text(result), R"({"error":"The page did not answer the script."})");
}

TEST_F(BrowserOperationsTest, ScrollingDefaultsToFourHundredEightyPixelsDown) {
    // 20,000 pixels leave room for all the scrolls below without reaching the end, which would cut
    // a distance short. The button under the block serves the scroll to a ref.
    server.addPage(QStringLiteral("/tall"),
                   page("Tall", "<div style=\"height:20000px\">tall</div><button id=\"end\">End</button>"));
    load(QStringLiteral("/tall"));
    // An empty optional means that the caller left the argument out, which is not the same as
    // passing an empty string or zero.
    const auto scroll = [&](std::optional<QString> ref, std::optional<QString> direction, std::optional<int> pixels) {
        return await([&](auto done) { operations().scroll(ref, direction, pixels, done); });
    };
    EXPECT_EQ(text(scroll({}, {}, {})), R"({"amount":480,"direction":"down","ok":true})");
    EXPECT_EQ(evaluate(QStringLiteral("window.scrollY")).toInt(), 480);
    // Zero counts as not given and becomes 480, so the page now stands at 960.
    EXPECT_EQ(text(scroll({}, {}, 0)), R"({"amount":480,"direction":"down","ok":true})");
    EXPECT_EQ(text(scroll({}, QStringLiteral("Sideways"), 100)), R"({"amount":100,"direction":"sideways","ok":true})");
    // An unknown direction is reported back in lower case and scrolls down: 480 + 480 + 100 =
    // 1060.
    EXPECT_EQ(evaluate(QStringLiteral("window.scrollY")).toInt(), 1060);
    EXPECT_EQ(text(scroll({}, QStringLiteral("UP"), 60)), R"({"amount":60,"direction":"up","ok":true})");
    EXPECT_EQ(text(scroll({}, QStringLiteral("top"), {})), R"({"amount":480,"direction":"top","ok":true})");
    // "top" goes to the start whatever the amount, though the answer still reports the default
    // 480. The step up before it had left the page at 1000.
    EXPECT_EQ(evaluate(QStringLiteral("window.scrollY")).toInt(), 0);

    // An empty ref is still a ref that was given, so it is looked up and refused instead of
    // falling back to scrolling the page.
    EXPECT_EQ(text(scroll(QString(), {}, {})),
              R"({"error":"Unknown or stale ref ''. Take a fresh browserSnapshot."})");
    ASSERT_EQ(snapshot().value("count").toInt(), 1);
    // With a ref the element is brought into view and the direction and pixels are ignored, so
    // "up" by 5 still ends far down the page, and the answer carries neither of them.
    EXPECT_EQ(text(scroll(QStringLiteral("e1"), QStringLiteral("up"), 5)), R"({"ok":true})");
    EXPECT_GT(evaluate(QStringLiteral("window.scrollY")).toInt(), 10000);
}

TEST_F(BrowserOperationsTest, ReadTextCapsGraphemeClustersAndReportsThePageLength) {
    // The cap is 48,000 characters: this page is 2,000 over it, and the next one meets it exactly,
    // which must not count as cut.
    server.addPage(QStringLiteral("/long"), page("Long", QByteArray(50000, 'a')));
    server.addPage(QStringLiteral("/exact"), page("Exact", QByteArray(48000, 'b')));
    QByteArray emoji;
    // Each of these is one visible character but two UTF-16 code units, so the page has 48,000
    // characters in 96,000 units.
    for (int n = 0; n < 48000; ++n)
        emoji += "\xF0\x9F\x98\x80";
    server.addPage(QStringLiteral("/emoji"), page("Emoji", emoji));

    load(QStringLiteral("/long"));
    QJsonObject result = await([&](auto done) { operations().readText(done); });
    EXPECT_EQ(result.value("text").toString().size(), 48000);
    // The length is that of the whole page text, so a reader can tell that 2,000 characters are
    // missing.
    EXPECT_EQ(result.value("length").toInt(), 50000);
    EXPECT_EQ(result.value("truncated"), QJsonValue(true));
    EXPECT_EQ(result.value("cap").toInt(), 48000);

    load(QStringLiteral("/exact"));
    result = await([&](auto done) { operations().readText(done); });
    EXPECT_EQ(result.value("length").toInt(), 48000);
    EXPECT_EQ(result.value("truncated"), QJsonValue(false));
    // The cap is reported only when something was cut.
    EXPECT_FALSE(result.contains("cap"));

    load(QStringLiteral("/emoji"));
    result = await([&](auto done) { operations().readText(done); });
    // The length is in code units while the cap counts characters: 96,000 units are 48,000
    // characters, so nothing is cut.
    EXPECT_EQ(result.value("length").toInt(), 96000);
    EXPECT_EQ(result.value("truncated"), QJsonValue(false));
    EXPECT_EQ(result.value("text").toString().size(), 96000);

    // 70,000 characters of body exceed the 64,000 cap for HTML, which is larger than the one for
    // text.
    server.addPage(QStringLiteral("/huge"), page("Huge", QByteArray(70000, 'c')));
    load(QStringLiteral("/huge"));
    result = await([&](auto done) { operations().readHTML(done); });
    EXPECT_EQ(result.value("truncated"), QJsonValue(true));
    EXPECT_EQ(result.value("cap").toInt(), 64000);
    // The source starts at the html element; the doctype in front of it is not included.
    EXPECT_TRUE(result.value("html").toString().startsWith(QStringLiteral("<html><head>")));
}

TEST(BrowserResultShapes, ActionAndCappedResultsFollowTheirRules) {
    // These functions are static and need no page, so this test uses no fixture. A result that is
    // not an object, here a number, becomes an error.
    EXPECT_EQ(text(BrowserOperations::actionResult(QJsonValue(3))), R"({"error":"Unexpected script result."})");
    // For a failed action only the error is passed on and "ok" is dropped, while the object with
    // ok true in the next check comes through unchanged.
    EXPECT_EQ(text(BrowserOperations::actionResult(QJsonObject{{"ok", false}, {"error", "x"}})), R"({"error":"x"})");
    EXPECT_EQ(text(BrowserOperations::actionResult(QJsonObject{{"ok", true}, {"error", "x"}})),
              R"({"error":"x","ok":true})");
    EXPECT_EQ(text(BrowserOperations::cappedResult(QJsonValue(QJsonValue::Null), "text", 5)),
              R"({"error":"Unexpected script result."})");
    // A "text" value that is not a string is treated as empty text, not as an error.
    EXPECT_EQ(text(BrowserOperations::cappedResult(QJsonObject{{"text", 4}}, "text", 5)),
              R"({"length":0,"text":"","truncated":false})");
    // Each character is an "e" followed by a combining accent, two code units. The cap of 2 keeps
    // two whole characters, four units, and does not part a letter from its accent. The input
    // gives no length, so the characters are counted: 3, not 6.
    EXPECT_EQ(text(BrowserOperations::cappedResult(QJsonObject{{"text", "e\u0301e\u0301e\u0301"}}, "text", 2)),
              "{\"cap\":2,\"length\":3,\"text\":\"e\u0301e\u0301\",\"truncated\":true}");
    // One character of 300,001 code units: what is sent stays within the cap's units.
    const QString accented = QStringLiteral("a") + QString(300000, QChar(0x0301));
    // Counting characters alone would let this through, as the "a" and all its accents are a
    // single one, far below the cap. A second limit of two code units per character of the cap
    // therefore applies, and the text is cut there, even inside the character.
    const QJsonObject cut = BrowserOperations::cappedResult(QJsonObject{{"text", accented}, {"length", 300001}}, "text",
                                                            BrowserOperations::textCap);
    EXPECT_EQ(cut.value("truncated"), QJsonValue(true));
    EXPECT_EQ(cut.value("cap"), QJsonValue(BrowserOperations::textCap));
    EXPECT_EQ(cut.value("text").toString(), accented.left(2 * BrowserOperations::textCap));
}

}  // namespace
