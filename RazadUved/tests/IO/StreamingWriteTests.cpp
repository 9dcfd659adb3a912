// The streaming writer's states over a sink that fails on demand and a real
// atomic target: after every failing or cancelled path the folder holds the
// old destination and no temporary file.
#include "RazadUved/IO/SheetError.h"
#include "RazadUved/IO/StreamingWriting.h"

#include "IOTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace razad {
namespace {

using namespace razad::testing;
using State = StreamingWriter::State;

// Writes each row's plain texts, comma-separated, into the target's
// temporary file; refuses a given row, or the close, when asked to.
class TextSink final : public StreamingRowSink {
public:
    // Opens the path at once. Should that fail, file_ is null and the first appendRow reports the
    // sink as closed.
    explicit TextSink(const std::filesystem::path& file) : file_(std::fopen(file.c_str(), "wb")) {}
    // Goes through cancel(), so destruction raises the cancels count as well; a test has to read
    // it while the sink is alive.
    ~TextSink() override { cancel(); }

    // Rows are counted from 1, so 0 refuses none.
    int refuseRow = 0;
    bool refuseClose = false;
    int cancels = 0;

    void beginSheet(const std::string& name) override {
        throw SheetError::unsupportedFeature("delimited text holds one sheet; a second sheet (" + name +
                                             ") has nowhere to go");
    }
    void appendRow(const std::vector<Cell>& cells) override {
        if (!file_) throw SheetError::invalidWorkbook("closed");
        // The counter goes up before the comparison, so a refused row is counted too and the next
        // attempt has a new number.
        if (++rows_ == refuseRow) throw SheetError::unsupportedFeature("row " + std::to_string(rows_) + " refused");
        std::string line;
        // A cell without a value is written as empty text: "a", nothing and 3 become "a,,3".
        for (const Cell& cell : cells) line += (line.empty() ? "" : ",") + cell.value().value_or(CellValue::text("")).displayText();
        line += "\n";
        std::fwrite(line.data(), 1, line.size(), file_);
        // Gives the tests a warning they can cause at will, by appending an empty row.
        if (cells.empty()) warnings_.push_back(ConversionWarning{ConversionWarning::Kind::dropped,
                                                                 ConversionWarning::Subject::other, std::nullopt,
                                                                 std::nullopt, "an empty row", std::nullopt});
    }
    void close() override {
        // Throws before the file is closed, so file_ is still set and a later cancel() can close
        // it.
        if (refuseClose) throw SheetError::ioFailure("the disk is full");
        std::fclose(file_);
        // Cleared so that cancel(), which the destructor calls as well, does not close the same
        // file twice.
        file_ = nullptr;
    }
    void cancel() noexcept override {
        ++cancels;
        if (file_) std::fclose(file_);
        file_ = nullptr;
    }
    std::vector<ConversionWarning> warnings() const override { return warnings_; }

private:
    std::FILE* file_;
    int rows_ = 0;
    std::vector<ConversionWarning> warnings_;
};

// The members are destroyed in reverse order: the writer first, then this reference to the sink,
// then the folder, so the file is let go before the folder object is.
struct Scene {
    explicit Scene(const char* name) : folder(name) {
        // The old content is there to be lost: a test reads it back to see whether the destination
        // was replaced.
        writeFile(destination(), bytesOf("old\n"));
        auto target = std::make_unique<AtomicFileTarget>(destination());
        // The path is taken before the target is moved into the writer on the next line. The sink
        // is shared, so a test can still set its switches and read its counts.
        sink = std::make_shared<TextSink>(target->url());
        writer = std::make_unique<StreamingWriter>(sink, SheetFormat::csv, std::move(target));
    }
    std::filesystem::path destination() const { return folder / "out.csv"; }
    std::string saved() const { return std::string(asText(readFile(destination()))); }
    std::vector<std::string> listing() const { return folder.listing(); }

    ScratchFolder folder;
    std::shared_ptr<TextSink> sink;
    std::unique_ptr<StreamingWriter> writer;
};

// Takes any standard exception and gives its text, so that a sequence of errors can be joined and
// compared as one string.
std::string failure(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "(no error)";
}

// Comparing a listing with this shows both that the destination is there and that no temporary
// file is left beside it.
const std::vector<std::string> onlyTheDestination{"out.csv"};
// The writer's three end states refuse with different texts, so a message also tells which state
// the writer was in.
const std::string finishedRefusal =
    "invalid workbook: this writer has finished: the file is saved, and rows cannot be added to a saved file";
const std::string cancelledRefusal = "invalid workbook: this writer was cancelled and saved nothing; make another one";
const std::string failedRefusal = "invalid workbook: this writer failed and saved nothing; make another one";
const std::string managedRefusal =
    "invalid workbook: withStreamingWriter ends the writer itself; close() and cancel() are not the closure's to call";

TEST(StreamingWrite, ClosingSavesTheFileOnce) {
    Scene s("streaming-close");
    s.writer->appendRow(std::vector<std::optional<CellValue>>{CellValue::text("a"), std::nullopt, CellValue::integer(3)});
    // The type is spelled out because appendRow takes cells or optional values, and a bare {}
    // could mean either.
    s.writer->appendRow(std::vector<Cell>{});
    EXPECT_EQ(s.writer->warnings().size(), 1u);  // live from the sink
    EXPECT_EQ(s.listing().size(), 2u);           // the destination and the temporary file
    const StreamingWriteResult result = s.writer->close();
    EXPECT_EQ(result.format, SheetFormat::csv);
    EXPECT_EQ(result.warnings.size(), 1u);
    EXPECT_EQ(s.writer->state(), State::finished);
    EXPECT_EQ(s.saved(), "a,,3\n\n");
    EXPECT_EQ(s.listing(), onlyTheDestination);
    // Closing again returns the stored result and does not fail, unlike adding a row or a sheet to
    // a finished writer.
    EXPECT_EQ(s.writer->close(), result);
    EXPECT_EQ(s.writer->warnings(), result.warnings);
    EXPECT_EQ(failure([&] { s.writer->appendRow(std::vector<Cell>{}); }), finishedRefusal);
    EXPECT_EQ(failure([&] { s.writer->beginSheet("B"); }), finishedRefusal);
    s.writer->cancel();  // does nothing now
    EXPECT_EQ(s.writer->state(), State::finished);
    EXPECT_EQ(s.saved(), "a,,3\n\n");
}

TEST(StreamingWrite, ValuesBecomeCellsWithTheirDefaultFormats) {
    Scene s("streaming-values");
    std::vector<Cell> seen;
    // Keeps the cells of the latest row, so that the test sees what the writer passes on. A local
    // class cannot use the function's variables, hence the pointer.
    struct Spy final : StreamingRowSink {
        std::vector<Cell>* seen;
        void beginSheet(const std::string&) override {}
        void appendRow(const std::vector<Cell>& cells) override { *seen = cells; }
        void close() override {}
        void cancel() noexcept override {}
        std::vector<ConversionWarning> warnings() const override { return {}; }
    };
    auto spy = std::make_shared<Spy>();
    spy->seen = &seen;
    StreamingWriter writer(spy, SheetFormat::csv, std::make_unique<AtomicFileTarget>(s.folder / "values.csv"));
    // A plain value is wrapped in a cell, and a date brings its own number format. A missing value
    // still takes up a cell, with neither value nor style, so later columns keep their place.
    writer.appendRow(std::vector<std::optional<CellValue>>{CellValue::date(CivilDate{2026, 3, 1}), std::nullopt});
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].numberFormat(), "yyyy-mm-dd");
    EXPECT_FALSE(seen[1].value());
    EXPECT_FALSE(seen[1].hasStyle());
    writer.cancel();
}

TEST(StreamingWrite, EveryFailingOrCancelledPathKeepsTheOldFile) {
    // A path drives the writer and returns the errors it met, joined by "|". The loop below then
    // checks what must hold for all of them: the expected state, the old content and no temporary
    // file.
    const struct {
        const char* what;
        std::function<std::string(Scene&)> path;  // returns the errors it met, joined
        State state;
        std::string expected;
    } cases[] = {
        {"cancelled while open",
         [](Scene& s) {
             s.writer->appendRow(std::vector<Cell>{Cell(CellValue::text("x"))});
             s.writer->cancel();
             s.writer->cancel();  // a second cancel discards nothing more
             std::string errors = failure([&] { s.writer->appendRow(std::vector<Cell>{}); });
             // Closing a cancelled writer is refused like appending to it, so it cannot be
             // mistaken for a save.
             return errors + "|" + failure([&] { s.writer->close(); });
         },
         State::cancelled, cancelledRefusal + "|" + cancelledRefusal},
        {"a refused row, then cancelled",
         [](Scene& s) {
             // The first error is the sink's own. The next append would be row 3, which the sink
             // would accept, so that refusal comes from the writer's failed state.
             s.sink->refuseRow = 2;
             s.writer->appendRow(std::vector<Cell>{Cell(CellValue::text("x"))});
             std::string errors = failure([&] { s.writer->appendRow(std::vector<Cell>{}); });
             errors += "|" + failure([&] { s.writer->appendRow(std::vector<Cell>{}); });
             errors += "|" + failure([&] { s.writer->close(); });
             // A failed writer keeps its temporary file until cancelled.
             errors += "|" + std::to_string(s.listing().size());
             // Cancelling a failed writer is allowed: it removes the temporary file and moves the
             // state from failed to cancelled.
             s.writer->cancel();
             return errors;
         },
         State::cancelled, "unsupported: row 2 refused|" + failedRefusal + "|" + failedRefusal + "|2"},
        {"a second sheet refused",
         [](Scene& s) {
             const std::string error = failure([&] { s.writer->beginSheet("Two"); });
             s.writer->cancel();
             return error;
         },
         State::cancelled, "unsupported: delimited text holds one sheet; a second sheet (Two) has nowhere to go"},
        {"the sink cannot close",
         [](Scene& s) {
             // A failure in close() cleans up by itself: the state stays failed and no cancel
             // follows, yet the temporary file must be gone. A refused row, by contrast, leaves it
             // until the cancel.
             s.sink->refuseClose = true;
             s.writer->appendRow(std::vector<Cell>{Cell(CellValue::text("x"))});
             std::string errors = failure([&] { s.writer->close(); });
             return errors + "|" + failure([&] { s.writer->close(); });
         },
         State::failed, "input/output failure: the disk is full|" + failedRefusal},
        {"the target cannot commit",
         [](Scene& s) {
             // target() gives read access, so the cast is needed to plant the fault. Here the sink
             // closes normally and the replacement of the destination fails.
             const_cast<AtomicFileTarget&>(s.writer->target()).faults.commit = SheetError::ioFailure("cannot replace out.csv: busy");
             return failure([&] { s.writer->close(); });
         },
         State::failed, "input/output failure: cannot replace out.csv: busy"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Scene s("streaming-paths");
        EXPECT_EQ(c.path(s), c.expected);
        EXPECT_EQ(s.writer->state(), c.state);
        EXPECT_EQ(s.listing(), onlyTheDestination);
        EXPECT_EQ(s.saved(), "old\n");
    }
}

TEST(StreamingWrite, ReleasingAnOpenOrFailedWriterSavesNothing) {
    for (const bool fail : {false, true}) {
        Scene s("streaming-release");
        s.sink->refuseRow = fail ? 1 : 0;
        // The returned text is dropped on purpose; failure() serves to swallow the refusal, and
        // the state is checked next.
        failure([&] { s.writer->appendRow(std::vector<Cell>{Cell(CellValue::text("x"))}); });
        EXPECT_EQ(s.writer->state(), fail ? State::failed : State::open);
        s.writer.reset();
        // The scene still holds the sink, so its destructor has not run and the one cancel counted
        // here came from releasing the writer.
        EXPECT_EQ(s.sink->cancels, 1);
        EXPECT_EQ(s.listing(), onlyTheDestination);
        EXPECT_EQ(s.saved(), "old\n");
    }
}

TEST(StreamingWrite, ACommitAndADiscardThatBothFailAreReportedTogether) {
    Scene s("streaming-cleanup");
    // The writer owns the target, so this reference is good as long as the writer lives. It is
    // used again after the failed close.
    auto& target = const_cast<AtomicFileTarget&>(s.writer->target());
    target.faults.commit = SheetError::ioFailure("cannot replace out.csv: busy");
    target.faults.discard = SheetError::ioFailure("cannot remove the unfinished file: busy");
    try {
        s.writer->close();
        // Reached when close() does not throw, which would otherwise let the test pass unnoticed.
        FAIL() << "expected a failure";
    } catch (const StreamingCleanupError& error) {
        EXPECT_STREQ(error.what(),
                     "input/output failure: cannot replace out.csv: busy \u2014 and cleaning up after it failed: "
                     "input/output failure: cannot remove the unfinished file: busy");
        // The commit's failure is the main error; the list holds just what went wrong while
        // cleaning up.
        EXPECT_EQ(error.cleanupErrors().size(), 1u);
    }
    EXPECT_EQ(s.writer->state(), State::failed);
    EXPECT_EQ(s.saved(), "old\n");
    // With the faults lifted, a cancel after the failure tries the cleanup again and removes the
    // file left behind.
    target.faults = {};
    s.writer->cancel();
    EXPECT_EQ(s.listing(), onlyTheDestination);
}

TEST(StreamingWrite, AManagedWriterEndsItself) {
    const struct {
        const char* what;
        std::function<void(StreamingWriter&)> body;
        std::string error;  // "" when the file is saved
    } cases[] = {
        {"a body that returns saves the file",
         [](StreamingWriter& w) { w.appendRow(std::vector<Cell>{Cell(CellValue::text("new"))}); }, ""},
        {"closing inside is refused", [](StreamingWriter& w) { w.close(); }, managedRefusal},
        {"a caught refusal still fails",
         [](StreamingWriter& w) {
             // Swallowing the refusal does not rescue the run: the writer remembers it, and
             // runManaged throws it once the body has returned.
             try {
                 w.cancel();
             } catch (const SheetError&) {
             }
         },
         managedRefusal},
        {"the body's own error", [](StreamingWriter&) { throw SheetError::invalidWorkbook("the body gave up"); },
         "invalid workbook: the body gave up"},
        {"a caught sink failure still fails",
         [](StreamingWriter& w) {
             // The same rule for an error from the sink: caught inside the body, it still comes
             // out of runManaged with its original text.
             try {
                 w.beginSheet("Two");
             } catch (const SheetError&) {
             }
         },
         "unsupported: delimited text holds one sheet; a second sheet (Two) has nowhere to go"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Scene s("streaming-managed");
        const std::string error = failure([&] {
            const StreamingWriteResult result = s.writer->runManaged(c.body);
            // Runs when the body succeeded; in the other cases runManaged throws and failure()
            // picks up the text.
            EXPECT_EQ(result.format, SheetFormat::csv);
        });
        // The managed mark must be taken off on both ways out, by return and by error.
        EXPECT_FALSE(s.writer->managed());
        EXPECT_EQ(s.listing(), onlyTheDestination);
        if (c.error.empty()) {
            EXPECT_EQ(error, "(no error)");
            EXPECT_EQ(s.writer->state(), State::finished);
            EXPECT_EQ(s.saved(), "new\n");
        } else {
            EXPECT_EQ(error, c.error);
            // A failed run ends as cancelled and not as failed, since runManaged cancels the
            // writer itself; that is also why no temporary file is left.
            EXPECT_EQ(s.writer->state(), State::cancelled);
            EXPECT_EQ(s.saved(), "old\n");
        }
    }
}

}  // namespace
}  // namespace razad
