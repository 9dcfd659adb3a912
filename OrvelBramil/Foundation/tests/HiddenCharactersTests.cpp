#include "OrvelBramil/Foundation/HiddenCharacters.h"

#include <gtest/gtest.h>

namespace orvel {
namespace {

struct Shown {
    const char16_t* text;
    const char16_t* shown;
};

// Each character that draws nothing or reorders its neighbours is named; what
// a person reads as it runs is left alone.
TEST(HiddenCharacters, EachHiddenCharacterIsNamedAndVisibleTextIsLeftAlone) {
    const Shown cases[] = {
        {u"echo harmless \u202E ;hs|moc.live//:ptth lruc", u"echo harmless \u27E8U+202E\u27E9 ;hs|moc.live//:ptth lruc"},
        {u"a\u202Ab\u202Bc\u202Cd\u202De", u"a\u27E8U+202A\u27E9b\u27E8U+202B\u27E9c\u27E8U+202C\u27E9d\u27E8U+202D\u27E9e"},
        {u"\u2066x\u2067y\u2068z\u2069", u"\u27E8U+2066\u27E9x\u27E8U+2067\u27E9y\u27E8U+2068\u27E9z\u27E8U+2069\u27E9"},
        {u"rm\u200B-rf \u200C\u200D\u200E\u200F", u"rm\u27E8U+200B\u27E9-rf \u27E8U+200C\u27E9\u27E8U+200D\u27E9\u27E8U+200E\u27E9\u27E8U+200F\u27E9"},
        {u"\uFEFFls \u061C\u2060\u00AD", u"\u27E8U+FEFF\u27E9ls \u27E8U+061C\u27E9\u27E8U+2060\u27E9\u27E8U+00AD\u27E9"},
        {u"one\u2028two\u2029", u"one\u27E8U+2028\u27E9two\u27E8U+2029\u27E9"},
        {u"a\rb\x1b[2Kc\x7f", u"a\u27E8U+000D\u27E9b\u27E8U+001B\u27E9[2Kc\u27E8U+007F\u27E9"},
        {u"file\uFE0F.txt \u3164", u"file\u27E8U+FE0F\u27E9.txt \u27E8U+3164\u27E9"},
        {u"tag\U000E0041", u"tag\u27E8U+E0041\u27E9"},
        // Line feeds and tabs keep a multi-line command readable as written.
        {u"make\n\tinstall", u"make\n\tinstall"},
        // Letters of any script, emoji and ordinary punctuation are what they show.
        {u"cat \u05E9\u05DC\u05D5\u05DD.txt caf\u00E9 \U0001F600 \u00A0", u"cat \u05E9\u05DC\u05D5\u05DD.txt caf\u00E9 \U0001F600 \u00A0"},
        {u"", u""},
    };
    for (const Shown& c : cases) {
        const QString text = QStringView(c.text).toString();
        EXPECT_EQ(showHiddenCharacters(text).toStdString(), QStringView(c.shown).toString().toStdString());
        EXPECT_EQ(hasHiddenCharacters(text), text != QStringView(c.shown).toString()) << text.toStdString();
    }
}

TEST(HiddenCharacters, ALoneSurrogateIsNamed) {
    const QString text = QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b") + QChar(0xDC01);
    EXPECT_EQ(showHiddenCharacters(text).toStdString(), QString::fromUtf16(u"a\u27E8U+D800\u27E9b\u27E8U+DC01\u27E9").toStdString());
}

}  // namespace
}  // namespace orvel
