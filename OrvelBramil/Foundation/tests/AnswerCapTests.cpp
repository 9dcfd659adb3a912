#include "OrvelBramil/Foundation/AnswerCap.h"
#include "OrvelBramil/Foundation/GraphemeText.h"

#include <gtest/gtest.h>

namespace orvel {
namespace {

using namespace Qt::StringLiterals;

QString repeated(const QString& piece, qsizetype times) { return piece.repeated(times); }

// No surrogate of a pair is left without its partner.
bool wholePairs(const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isHighSurrogate() && (i + 1 == text.size() || !text[i + 1].isLowSurrogate()))
            return false;
        if (text[i].isLowSurrogate() && (i == 0 || !text[i - 1].isHighSurrogate()))
            return false;
    }
    return true;
}

const QString kAcute = u"\u0301"_s;
const QString kEmoji = u"\U0001F600"_s;                 // one character, two units
const QString kFlag = u"\U0001F1E9\U0001F1EA"_s;        // one character, four units
const QString kAstralMark = u"\U0001D167"_s;            // a combining mark of two units

// A cap of 5 characters carries at most 10 code units, from either end.
TEST(AnswerCap, CountsCharactersAndCodeUnitsAndCutsBetweenCharacters) {
    struct Case {
        const char* name;
        QString text;
        QString start;
        QString end;
    };
    const Case cases[] = {
        {"short", u"abc"_s, u"abc"_s, u"abc"_s},
        {"exactly the cap", u"abcde"_s, u"abcde"_s, u"abcde"_s},
        {"longer", u"abcdefg"_s, u"abcde"_s, u"cdefg"_s},
        {"emoji fill the units exactly", repeated(kEmoji, 5), repeated(kEmoji, 5), repeated(kEmoji, 5)},
        {"one emoji too many", repeated(kEmoji, 6), repeated(kEmoji, 5), repeated(kEmoji, 5)},
        {"flags meet the units first", repeated(kFlag, 3), repeated(kFlag, 2), repeated(kFlag, 2)},
        {"a letter with marks is kept whole or left out", u"xyz"_s + u"e"_s + repeated(kAcute, 7),
         u"xyz"_s, u"yze"_s + repeated(kAcute, 7)},
        {"a character too long for any answer is cut inside", u"e"_s + repeated(kAcute, 20),
         u"e"_s + repeated(kAcute, 9), repeated(kAcute, 10)},
        {"after a start that fits", u"ab"_s + u"e"_s + repeated(kAcute, 20), u"abe"_s + repeated(kAcute, 7),
         repeated(kAcute, 10)},
        {"empty", QString(), QString(), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AnswerCap::Taken start = AnswerCap(5).takeStart(c.text);
        EXPECT_EQ(start.text, c.start);
        EXPECT_EQ(start.cut, c.start != c.text);
        const AnswerCap::Taken end = AnswerCap(5).takeEnd(c.text);
        EXPECT_EQ(end.text, c.end);
        EXPECT_EQ(end.cut, c.end != c.text);
    }
}

TEST(AnswerCap, ACutInsideACharacterNeverSplitsASurrogatePair) {
    // Marks of two units after one of one: every cut at the units' limit
    // would fall between the halves of a pair at one end or the other.
    for (const QString& text : {u"a"_s + repeated(kAstralMark, 30), repeated(kAstralMark, 30) + u"\u0301"_s,
                                u"ab"_s + u"e"_s + repeated(kAstralMark, 30)}) {
        for (const AnswerCap::Taken& taken : {AnswerCap(5).takeStart(text), AnswerCap(5).takeEnd(text)}) {
            EXPECT_TRUE(taken.cut);
            EXPECT_TRUE(wholePairs(taken.text)) << taken.text.size();
            EXPECT_LE(taken.text.size(), 10);
            EXPECT_GE(taken.text.size(), 8) << "as much as the cap holds";
        }
    }
}

TEST(AnswerCap, TextsOfOneAnswerShareTheCap) {
    AnswerCap cap(5);
    EXPECT_EQ(cap.takeStart(u"abc"_s).text, u"abc"_s);
    const AnswerCap::Taken second = cap.takeStart(u"defg"_s);
    EXPECT_EQ(second.text, u"de"_s);
    EXPECT_TRUE(second.cut);
    EXPECT_FALSE(cap.takeStart(QString()).cut);
    EXPECT_EQ(cap.takeStart(u"h"_s).text, QString());

    // Units are shared too: four emoji leave one character in two units, which
    // a character too long for any answer fills.
    AnswerCap units(5);
    EXPECT_EQ(units.takeStart(repeated(kEmoji, 4)).text, repeated(kEmoji, 4));
    EXPECT_EQ(units.takeStart(u"e"_s + repeated(kAcute, 30)).text, u"e"_s + kAcute);
    EXPECT_EQ(units.takeStart(u"x"_s).text, QString());
}

TEST(AnswerCap, TheAgentsReadCapHoldsWhatIsSent) {
    // One letter under 300,000 accents is one character, but never 300,001 units.
    const QString cell = u"a"_s + repeated(kAcute, 300000);
    const AnswerCap::Taken taken = AnswerCap(48000).takeStart(cell);
    EXPECT_TRUE(taken.cut);
    EXPECT_EQ(taken.text.size(), 96000);
    EXPECT_TRUE(taken.text.startsWith(u"a"_s));
    // 48,000 emoji are 48,000 characters in 96,000 units: sent whole.
    const QString emoji = repeated(kEmoji, 48000);
    EXPECT_FALSE(AnswerCap(48000).takeStart(emoji).cut);
    EXPECT_FALSE(AnswerCap(48000).takeEnd(emoji).cut);
}

}  // namespace
}  // namespace orvel
