/*
 * Checks that sendDraft empties a draft once the sink accepts it and leaves it alone otherwise. A
 * recording sink notes what it is offered and answers with a settable flag, so a test can tell
 * refused text from text that was not offered.
 */
#include "OrvelBramil/ChatInterface/MessageSink.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <QStringList>

using namespace orvel;

namespace {

struct RecordingSink : MessageSink {
    bool accept = true;
    QStringList received;
    bool send(const QString& text, const QString& modelID) override {
        received.append(text + "|" + modelID);
        return accept;
    }
};

}  // namespace

TEST(SendDraft, RefusedTextStaysInTheDraft) {
    RecordingSink sink;
    sink.accept = false;
    QString draft = QStringLiteral("answer while an approval waits");
    EXPECT_FALSE(sendDraft(draft, sink, QStringLiteral("m")));
    EXPECT_EQ(draft, QStringLiteral("answer while an approval waits"));
    // One offer reached the sink, so the false above is its refusal, not an earlier check.
    EXPECT_EQ(sink.received.size(), 1);

    sink.accept = true;
    EXPECT_TRUE(sendDraft(draft, sink, QStringLiteral("m")));
    EXPECT_TRUE(draft.isEmpty());
}

TEST(SendDraft, BlankDraftIsNotSent) {
    RecordingSink sink;
    QString draft = QStringLiteral(" \n\t ");
    EXPECT_FALSE(sendDraft(draft, sink, QStringLiteral("m")));
    EXPECT_TRUE(sink.received.isEmpty());
    EXPECT_EQ(draft, QStringLiteral(" \n\t "));
}
