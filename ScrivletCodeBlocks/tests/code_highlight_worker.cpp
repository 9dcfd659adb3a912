// The highlight worker alone, with scripts that stand in for highlight.js: only
// the latest text of a block is coloured, and the worker goes cleanly with a
// script running that would never end.

#include "ScrivletCodeBlocks/HighlightWorker.h"

#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <atomic>
#include <future>

using namespace scrivlet;

namespace {

const QString fakeScript = QStringLiteral(OB_TEST_DATA_DIR "/fake-highlight.js");

// A job in the fake script's only language.
HighlightWorker::Job job(const void* owner, const QString& code, std::function<void(HighlightWorker::Result)> done) {
    HighlightWorker::Job j;
    j.owner = owner;
    j.code = code;
    j.language = QStringLiteral("known");
    j.done = std::move(done);
    return j;
}

}  // namespace

// While the worker is held in a job, five keys into one block, an edit of another
// block and the same text from another owner are queued: the block's last text
// is coloured, once, and every other job in the order given.
TEST(HighlightWorker, OnlyTheLatestTextOfABlockIsColoured) {
    HighlightWorker worker(fakeScript);
    std::mutex lock;
    QStringList coloured;
    const auto record = [&](const QString& code) {
        return [&, code](HighlightWorker::Result result) {
            std::lock_guard guard(lock);
            coloured.append(result.colouring ? code : QStringLiteral("nothing for ") + code);
        };
    };
    std::promise<void> held;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    HighlightWorker::Job first = job(&worker, QStringLiteral("first"), record(QStringLiteral("first")));
    first.started = [&held, released] {
        held.set_value();
        released.wait();
    };
    worker.submit(std::move(first));
    held.get_future().wait();

    const int owners[2] = {};
    const QString block = QStringLiteral("line one\nline two\nline three\n");
    const QString otherBlock = QStringLiteral("something else entirely, long enough\n");
    QString typed = block;
    for (const QChar key : QStringLiteral("abcde")) {
        typed.insert(9, key);
        worker.submit(job(&owners[0], typed, record(typed)));
    }
    worker.submit(job(&owners[0], otherBlock, record(otherBlock)));
    worker.submit(job(&owners[1], typed, record(QStringLiteral("other owner"))));
    std::promise<void> last;
    worker.submit(job(&owners[1], QStringLiteral("last"), [&](HighlightWorker::Result) { last.set_value(); }));
    release.set_value();
    last.get_future().wait();

    std::lock_guard guard(lock);
    EXPECT_EQ(coloured, (QStringList{QStringLiteral("first"), typed, otherBlock, QStringLiteral("other owner")}));
}

// The worker goes while its script runs forever (and, in the same run, with
// jobs queued behind it): the script is stopped, no job reports, nothing leaks.
TEST(HighlightWorker, GoingWithAJobRunningStopsItCleanly) {
    QTemporaryFile endless;
    ASSERT_TRUE(endless.open());
    endless.write("this.ScrivletHighlight = {\n"
                  "  highlight: function (code, language) { for (;;) {} },\n"
                  "  highlightAuto: function (code) { for (;;) {} },\n"
                  "};\n");
    endless.flush();
    auto worker = std::make_unique<HighlightWorker>(endless.fileName());
    std::atomic<int> reported{0};
    std::promise<void> started;
    HighlightWorker::Job running = job(nullptr, QStringLiteral("int x;"), [&](HighlightWorker::Result) { ++reported; });
    running.started = [&started] { started.set_value(); };
    worker->submit(std::move(running));
    worker->submit(job(nullptr, QStringLiteral("queued"), [&](HighlightWorker::Result) { ++reported; }));
    started.get_future().wait();
    worker.reset();  // returns only once the script stopped
    EXPECT_EQ(reported, 0);
}

// A job whose script never ends is stopped at its deadline and gives nothing;
// the job after it is coloured, by an engine loaded anew.
TEST(HighlightWorker, AJobPastItsDeadlineGivesNothingAndTheNextIsColoured) {
    QTemporaryFile script;
    ASSERT_TRUE(script.open());
    script.write("this.ScrivletHighlight = {\n"
                 "  highlight: function (code, language) {\n"
                 "    if (code.indexOf('hang') >= 0) for (;;) {}\n"
                 "    return {html: code, language: language};\n"
                 "  },\n"
                 "  highlightAuto: function (code) { return null; },\n"
                 "};\n");
    script.flush();
    HighlightWorker worker(script.fileName());
    const int owners[2] = {};
    std::promise<HighlightWorker::Result> hung;
    std::promise<HighlightWorker::Result> next;
    HighlightWorker::Job endless =
        job(&owners[0], QStringLiteral("hang here"), [&](HighlightWorker::Result r) { hung.set_value(std::move(r)); });
    endless.deadline = std::chrono::milliseconds(50);
    worker.submit(std::move(endless));
    worker.submit(job(&owners[1], QStringLiteral("fine"), [&](HighlightWorker::Result r) { next.set_value(std::move(r)); }));

    const HighlightWorker::Result stopped = hung.get_future().get();
    EXPECT_TRUE(stopped.overDeadline);
    EXPECT_FALSE(stopped.colouring);
    const HighlightWorker::Result coloured = next.get_future().get();
    EXPECT_FALSE(coloured.overDeadline);
    ASSERT_TRUE(coloured.colouring);
    EXPECT_EQ(coloured.colouring->coloured.text, QStringLiteral("fine"));
}
