/*
 * Pins down the small value types that make up a cell's look and its annotations. One template
 * checks the enumerations against their raw strings, and the remaining tests build fonts, fills,
 * borders, notes and links by hand and compare them with literal results. The tests share no
 * state, so each can run alone.
 */
#include "RazadUved/Model/Alignment.h"
#include "RazadUved/Model/Annotations.h"
#include "RazadUved/Model/Border.h"
#include "RazadUved/Model/Fill.h"
#include "RazadUved/Model/Font.h"

#include <gtest/gtest.h>

using namespace razad;

namespace {

// Takes the expected number of cases and the raw string of the first one, so a case added, dropped
// or moved to the front is noticed. Raw strings must start with a letter: otherwise changing case
// leaves the string as it was, and the rejection check fails.
template <typename E>
void expectRawRoundTrip(std::size_t count, std::string_view first) {
    const auto cases = allCases<E>();
    // A mismatch leaves only this helper, before front() could touch an empty list; the calling
    // test goes on to its next enumeration.
    ASSERT_EQ(cases.size(), count);
    EXPECT_EQ(rawValue(cases.front()), first);
    for (E value : cases) {
        const std::string raw(rawValue(value));
        EXPECT_EQ(fromRawValue<E>(raw), value) << raw;
        std::string flipped = raw;
        // Changes the first letter only, so "thin" becomes "Thin", which must not parse.
        flipped[0] = char(std::isupper((unsigned char)raw[0]) ? std::tolower(raw[0]) : std::toupper(raw[0]));
        EXPECT_EQ(fromRawValue<E>(flipped), std::nullopt) << flipped;
    }
    EXPECT_EQ(fromRawValue<E>(""), std::nullopt);
}

}  // namespace

TEST(StyleEnumerations, RawStringsRoundTripAndRejectCaseVariants) {
    expectRawRoundTrip<PatternFill::PatternType>(19, "none");
    expectRawRoundTrip<Side::Style>(13, "thin");
    expectRawRoundTrip<Alignment::Horizontal>(8, "general");
    expectRawRoundTrip<Alignment::Vertical>(5, "top");
    expectRawRoundTrip<Font::Underline>(4, "single");
    expectRawRoundTrip<Font::Scheme>(2, "major");
    expectRawRoundTrip<Font::VerticalAlignment>(3, "baseline");
    expectRawRoundTrip<GradientFill::Kind>(2, "linear");
    expectRawRoundTrip<PhoneticText::Kind>(4, "halfwidthKatakana");
    expectRawRoundTrip<PhoneticText::Alignment>(4, "noControl");
    expectRawRoundTrip<CellControl::Kind>(4, "checkbox");
    EXPECT_EQ(fromRawValue<Alignment::Horizontal>("centerContinuous"), Alignment::Horizontal::centerContinuous);
    // Unlike pattern types, side styles have no "none" case, so the string is rejected.
    EXPECT_EQ(fromRawValue<Side::Style>("none"), std::nullopt);
    EXPECT_EQ(fromRawValue<Font::Underline>("double"), Font::Underline::double_);
    EXPECT_EQ(fromRawValue<PhoneticText::Kind>("Hiragana"), std::nullopt);
}

// Hash signs go from both ends, letters become upper case, and exactly six remaining characters
// gain an opaque FF prefix. "##00ff00#" becomes 00ff00 and then FF00FF00. A leading space counts
// as a character, so " 00ff00" has seven and gets no prefix.
TEST(ColorArgbHex, Table) {
    struct Case { const char* input; const char* expected; };
    const Case cases[] = {{"#ff8800", "FFFF8800"}, {"ff8800", "FFFF8800"}, {"80ff8800", "80FF8800"},
                          {"##00ff00#", "FF00FF00"}, {"#abc", "ABC"}, {" 00ff00", " 00FF00"}, {"", ""},
                          {"a#b", "A#B"}};
    for (const auto& c : cases) EXPECT_EQ(Color::argbHex(c.input).rgbText(), c.expected) << c.input;
}

// Since -0.0 equals 0.0, both tints must hash alike too, or equal colours could occupy separate
// entries in a hashed container.
TEST(ColorEquality, CaseMattersAndSignedZeroTintsAgree) {
    EXPECT_NE(Color::rgb("ffff0000"), Color::rgb("FFFF0000"));
    EXPECT_EQ(Color::theme(1, -0.0), Color::theme(1, 0.0));
    EXPECT_EQ(std::hash<Color>{}(Color::theme(1, -0.0)), std::hash<Color>{}(Color::theme(1, 0.0)));
    EXPECT_NE(Color::indexed(1), Color::theme(1));
    EXPECT_EQ(Color::automatic(), Color::automatic());
}

TEST(FontDefault, IsCalibriElevenInThemeColourOne) {
    const Font& f = Font::standard();
    EXPECT_EQ(f.name, "Calibri");
    EXPECT_EQ(f.size, 11.0);
    EXPECT_EQ(f.color, Color::theme(1, 0));
    EXPECT_EQ(f.family, 2);
    EXPECT_EQ(f.scheme, Font::Scheme::minor);
    EXPECT_FALSE(f.bold || f.italic || f.strikethrough || f.underline || f.verticalAlignment || f.charset);
}

TEST(FillQueries, GradientStopsSortStablyAndPatternColours) {
    const Color red = Color::rgb("FFFF0000"), blue = Color::rgb("FF0000FF"), green = Color::rgb("FF00FF00");
    // The stops are given out of order; sorting by position puts blue at 0.2 first, which makes it
    // the representative colour.
    const Fill gradient(GradientFill(GradientFill::Kind::linear, 0, 0, 0, 0, 0, {{0.7, red}, {0.2, blue}}));
    EXPECT_EQ(gradient.representativeColor(), blue);
    EXPECT_EQ(gradient.secondaryColor(), red);
    // With equal positions, the stops must keep the order they were given in.
    const GradientFill ties(GradientFill::Kind::linear, 0, 0, 0, 0, 0, {{0.5, red}, {0.5, green}, {0.5, blue}});
    EXPECT_EQ(ties.stops[0].color, red);
    EXPECT_EQ(ties.stops[2].color, blue);
    const Fill empty(GradientFill{});
    EXPECT_EQ(empty.representativeColor(), std::nullopt);
    EXPECT_EQ(empty.secondaryColor(), std::nullopt);
    // A gradient without stops has no colours to report, yet does not count as an empty fill.
    EXPECT_FALSE(empty.isEmpty());
    EXPECT_EQ(empty.patternType(), PatternFill::PatternType::none);

    PatternFill noneWithColour;
    noneWithColour.foregroundColor = red;
    // A colour alone keeps a fill from being empty, even with pattern type none.
    EXPECT_FALSE(Fill(noneWithColour).isEmpty());
    EXPECT_EQ(Fill(noneWithColour).representativeColor(), red);
    EXPECT_TRUE(Fill::none().isEmpty());
    EXPECT_EQ(Fill(), Fill::none());
    const Fill white = Fill::solid(Color::white());
    EXPECT_EQ(white.patternType(), PatternFill::PatternType::solid);
    EXPECT_EQ(white.patternFill()->backgroundColor, Color::rgb("FFFFFFFF"));
    const auto path = GradientFill::path(red, blue, 0.25);
    EXPECT_EQ(path.top, 0.25);
    EXPECT_EQ(path.stops.size(), 2u);
}

TEST(BorderMerge, SidesAndFlagsCombine) {
    Border thin, thickRed;
    thin.left.style = Side::Style::thin;
    thin.outline = false;
    thickRed.left = Side{Side::Style::thick, Color::rgb("FFFF0000")};
    const Border merged = thin.merged(thickRed);
    // The receiver's thin style wins over thick, while its missing colour is taken from the
    // argument.
    EXPECT_EQ(merged.left, (Side{Side::Style::thin, Color::rgb("FFFF0000")}));
    EXPECT_TRUE(merged.outline);
    EXPECT_TRUE(Border::standard().outline);
    EXPECT_EQ(Border::all(thickRed.left).bottom, thickRed.left);
    // The four-sided helper leaves the diagonal unset.
    EXPECT_TRUE(Border::all(thickRed.left).diagonal.isEmpty());
    EXPECT_EQ(Alignment::standard(), (Alignment{std::nullopt, std::nullopt, false, false, 0, 0}));
}

TEST(Annotations, NotesThreadsPhoneticsControls) {
    EXPECT_EQ(CellNote("x", "a").width, 144);
    EXPECT_EQ(CellNote("x", "a").height, 79);
    // Either the text prefix or a "tc=" author marks a placeholder. Both matches are anchored at
    // the start and case-sensitive, so a leading space or "TC=" fails.
    EXPECT_TRUE(CellNote("[Threaded comment] hi", "").isThreadedCommentPlaceholder());
    EXPECT_TRUE(CellNote("anything", "tc=123").isThreadedCommentPlaceholder());
    EXPECT_FALSE(CellNote(" [Threaded comment]", "").isThreadedCommentPlaceholder());
    EXPECT_FALSE(CellNote("x", "TC=1").isThreadedCommentPlaceholder());

    CommentThread thread{"ann", "Opening", std::nullopt, false, {}};
    EXPECT_EQ(thread.flattenedText(), "Opening");
    thread.replies.push_back({"bob", "", std::nullopt});
    // Each reply follows a blank line as author, colon and text; an empty reply still shows its
    // author.
    EXPECT_EQ(thread.flattenedText(), "Opening\n\nbob: ");

    const auto bmp = PhoneticText::covering("reading", "\xE4\xB8\xAD\xE6\x96\x87", PhoneticText::Kind::hiragana,
                                            PhoneticText::Alignment::left, std::nullopt);
    // Ranges count UTF-16 units: these two characters take one unit each, while the single one
    // below needs a surrogate pair and so also ends at 2.
    EXPECT_EQ(bmp.runs[0].rangeEnd, 2);
    const auto astral = PhoneticText::covering("r", "\xF0\xA0\x80\x80", PhoneticText::Kind::hiragana,
                                               PhoneticText::Alignment::left, std::nullopt);
    EXPECT_EQ(astral.runs[0].rangeStart, 0);
    EXPECT_EQ(astral.runs[0].rangeEnd, 2);

    Hyperlink external{"https://example.org", std::nullopt, std::nullopt, false};
    Hyperlink internal = external;
    internal.isInternal = true;
    EXPECT_NE(external, internal);
    // The same target string is reported as a location only when the link is marked internal.
    EXPECT_EQ(external.location(), std::nullopt);
    EXPECT_EQ(internal.location(), "https://example.org");
    EXPECT_EQ(CellControl::ratingPreset(), (CellControl{CellControl::Kind::rating, 0, 5, 1}));
}
