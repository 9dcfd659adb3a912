#include "OrvelBramil/ChatInterface/LiveTailReveal.h"
#include "OrvelBramil/ChatInterface/StreamingReveal.h"
#include "OrvelBramil/Conversation/StreamTail.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QUuid>

using namespace orvel;
namespace SR = StreamingReveal;

namespace {

QString words(int n, int from = 0) {
    QStringList list;
    for (int i = from; i < from + n; ++i)
        list.append(QStringLiteral("w%1").arg(i));
    return list.join(u' ');
}

// Each test gets keys of its own: the table is process-wide.
QString freshKey() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

}  // namespace

TEST(StreamingReveal, TokensCarryUtf16OffsetsAndTrailingSpace) {
    const QString text = QStringLiteral("  Hi\u00A0there 😀ok\n\nend");
    const auto tokens = SR::tokenize(text);
    ASSERT_EQ(tokens.size(), 4);
    // NBSP is white space to ICU's \s, so it ends the first word.
    EXPECT_EQ(tokens[0], (SR::Token{QStringLiteral("Hi\u00A0"), 2, 5}));
    EXPECT_EQ(tokens[1], (SR::Token{QStringLiteral("there "), 5, 11}));
    EXPECT_EQ(tokens[2].text, QStringLiteral("😀ok\n\n"));
    EXPECT_EQ(tokens[2].start, 11);
    EXPECT_EQ(tokens[2].end, 17);  // the emoji is two UTF-16 units
    EXPECT_EQ(tokens[3], (SR::Token{QStringLiteral("end"), 17, 20}));
    EXPECT_TRUE(SR::tokenize(QString()).isEmpty());
    EXPECT_TRUE(SR::tokenize(QStringLiteral(" \n ")).isEmpty());
}

TEST(StreamingReveal, TokensSplitAtUnicodeWhiteSpaceLikeTheRegularExpression) {
    // The tokenizer scans by hand; it must agree with "\\S+\\s*" over Unicode
    // white space for every UTF-16 code unit.
    static const QRegularExpression space(QStringLiteral("\\s"), QRegularExpression::UseUnicodePropertiesOption);
    for (char16_t c = 1; c < 0xFFFF; ++c) {
        // U+180E left Unicode's White_Space in 6.3 (ICU follows); PCRE's table still has it.
        if (QChar::isSurrogate(c) || c == 0x180E)
            continue;
        const QString text = QStringLiteral("a") + QChar(c) + QStringLiteral("b");
        const bool regexSpace = space.match(QString(QChar(c))).hasMatch();
        EXPECT_EQ(SR::tokenize(text).size(), regexSpace ? 2 : 1) << "U+" << std::hex << int(c);
    }
}

TEST(StreamingReveal, FirstSightShowsEverythingWithoutFade) {
    const QString key = freshKey();
    const QString text = words(30);
    for (bool streaming : {true, false}) {
        const QString k = key + (streaming ? "s" : "n");
        const auto s = SR::snapshot(text, streaming, k, 20, 100.0);
        EXPECT_EQ(s.visibleCount, 30);
        EXPECT_EQ(s.revealed, text.size());
        EXPECT_EQ(s.clip, text.size());
        EXPECT_EQ(s.writing, streaming);
        EXPECT_EQ(s.fadeFromWord, 30);
    }
}

TEST(StreamingReveal, LagCapJumpsToTwentyBehindWithoutTip) {
    const QString key = freshKey();
    SR::snapshot(words(5), true, key, 20, 10.0);
    const auto s = SR::snapshot(words(55), true, key, 20, 10.0 + 1.0 / 30);
    EXPECT_EQ(s.visibleCount, 35);
    EXPECT_EQ(s.fadeFromWord, 35);  // equal to visibleCount: no tip word
    EXPECT_TRUE(s.writing);
    // The next frame paces on from there and word 35 becomes the tip.
    const auto next = SR::snapshot(words(55), true, key, 20, 10.0 + 2.0 / 30 + 0.02);
    EXPECT_EQ(next.visibleCount, 36);
    EXPECT_EQ(next.fadeFromWord, 35);
}

TEST(StreamingReveal, LongGapPacesAtMostATenthOfASecond) {
    const QString key = freshKey();
    SR::reset(key, 50.0);
    const auto s = SR::snapshot(words(10), true, key, 20, 52.0);
    EXPECT_EQ(s.visibleCount, 2);
    EXPECT_EQ(s.fadeFromWord, 0);
    EXPECT_EQ(s.clip, 5);  // "w0 w1": the clip leaves out the trailing space
    EXPECT_EQ(s.revealed, 6);
    EXPECT_EQ(s.visibleText, QStringLiteral("w0 w1 "));
}

TEST(StreamingReveal, PacesTwentyWordsASecondAtThirtyFrames) {
    const QString key = freshKey();
    SR::reset(key, 1.0);
    const QString text = words(15);
    double now = 1.0;
    qsizetype shown = 0;
    for (int frame = 0; frame < 10; ++frame) {
        now += 1.0 / 30;
        shown = SR::snapshot(text, true, key, SR::chatPace, now).visibleCount;
    }
    EXPECT_EQ(shown, 6);  // a third of a second at 20 words a second
}

TEST(StreamingReveal, ShrinkingTextKeepsOrSetsShown) {
    const QString key = freshKey();
    SR::snapshot(words(10), true, key, 20, 5.0);
    const auto shrunk = SR::snapshot(words(4), true, key, 20, 5.01);
    EXPECT_EQ(shrunk.visibleCount, 4);
    // Regrowth up to the old count shows at once while streaming.
    EXPECT_EQ(SR::snapshot(words(10), true, key, 20, 5.02).visibleCount, 10);

    const QString other = freshKey();
    SR::snapshot(words(10), false, other, 20, 5.0);
    const auto done = SR::snapshot(words(4), false, other, 20, 5.01);
    EXPECT_EQ(done.visibleCount, 4);
    EXPECT_FALSE(done.writing);
    // shown is now 4: a regrown text paces again instead of showing at once.
    const auto regrown = SR::snapshot(words(10), false, other, 20, 5.02);
    EXPECT_LT(regrown.visibleCount, 10);
    EXPECT_TRUE(regrown.writing);
}

TEST(StreamingReveal, ResetPacesTheNextTextFromTheFirstWord) {
    const QString key = freshKey();
    SR::snapshot(words(50), true, key, 20, 3.0);
    SR::reset(key, 4.0);
    const auto s = SR::snapshot(words(8, 100), true, key, 20, 4.06);
    EXPECT_EQ(s.visibleCount, 1);
    EXPECT_EQ(s.fadeFromWord, 0);
}

TEST(StreamingReveal, NewTurnUnderAReusedLiveKeyStartsFromZero) {
    // The previous turn's reply was cut off while still behind (a steer): its count
    // must not carry over to the next turn's reply under the same key.
    const QString prefix = QStringLiteral("live-tail-") + freshKey();
    const QString key = prefix + "-0";
    SR::snapshot(words(5), true, key, 20, 7.0);
    SR::snapshot(words(40), true, key, 20, 7.1);
    SR::resetKeysWithPrefix(prefix, 8.0);
    const auto s = SR::snapshot(words(12, 500), true, key, 20, 8.0 + 1.0 / 30);
    EXPECT_EQ(s.visibleCount, 0);
    EXPECT_TRUE(s.writing);
}

TEST(StreamingReveal, EmptyOrAbsentKeySharesTheDefaultEntry) {
    SR::reset(std::nullopt, 20.0);
    SR::snapshot(words(10), true, QString(), 20, 20.06);  // advances "__default__" by one word
    const auto viaName = SR::snapshot(words(10), true, QStringLiteral("__default__"), 20, 20.06);
    EXPECT_EQ(viaName.visibleCount, 1);
}

TEST(StreamingReveal, CatchingUpEndsWriting) {
    const QString key = freshKey();
    SR::reset(key, 30.0);
    double now = 30.0;
    SR::Snapshot s;
    for (int i = 0; i < 20; ++i) {
        now += 0.1;
        s = SR::snapshot(words(6), false, key, 20, now);
    }
    EXPECT_FALSE(s.writing);
    EXPECT_EQ(s.visibleCount, 6);
    EXPECT_EQ(s.fadeFrom, words(6).size());
    EXPECT_EQ(s.fadeFromWord, 6);
}

TEST(StreamingReveal, CloseOpenMarkup) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"```a", "```a\n```"},
        {"a `b", "a `b`"},
        {"**a", "**a**"},
        {"***a", "***a**"},
        {"**a** **b**", "**a** **b**"},
        {"````", "````\n````"},  // one fence and a lone backtick
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SR::closeOpenMarkup(QString::fromUtf8(c.in)).toStdString(), c.out) << c.in;
    }
}

// A frame of a long reply reads only what arrived since the last one; what it
// reports is what reading the whole text gives, whatever the text did.
TEST(StreamingReveal, KeptTokensAndMarkupCountsMatchAFreshReading) {
    const QString reply = QStringLiteral(
        "Some **bold** words and `code`.\n\n```\nlet a = `b`\n\n```\n\n***x** y  \u00a0z\tend\n\n- item *one*\n");
    SR::Tokenizer tokenizer;
    SR::MarkupCloser closer;
    for (qsizetype length = 0; length <= reply.size(); ++length) {
        const QString text = reply.left(length);
        EXPECT_EQ(tokenizer.update(text), SR::tokenize(text)) << length;
        EXPECT_EQ(text + closer.closing(text), SR::closeOpenMarkup(text)) << length;
    }
    // A text that changed inside (not only at its end) is read afresh.
    const QString edited = QStringLiteral("Other ``words`` **here** and more");
    EXPECT_EQ(tokenizer.update(edited), SR::tokenize(edited));
    EXPECT_EQ(edited + closer.closing(edited), SR::closeOpenMarkup(edited));
    EXPECT_EQ(tokenizer.update(QString()), SR::tokenize(QString()));
}

TEST(LiveTailReveal, ANewTurnResetsTheLiveKeys) {
    StreamTail tail;
    LiveTailReveal::resetOnNewTurns(tail);
    const QString key = LiveTailReveal::key(0);
    EXPECT_EQ(key, QStringLiteral("live-tail-0"));
    const double now = SR::uptimeNow();
    SR::snapshot(words(5), true, key, 20, now);
    SR::snapshot(words(60), true, key, 20, now + 0.05);  // 40 shown, the turn is cut off here
    tail.start([](quint64, TurnTask) {});
    const auto s = SR::snapshot(words(30, 900), true, key, 20, SR::uptimeNow() + 0.01);
    // The lag cap (30 - 20) and at most a tenth of a second of pacing, nothing of
    // the last turn's 40.
    EXPECT_GE(s.visibleCount, 10);
    EXPECT_LE(s.visibleCount, 12);
    tail.stop();
}
