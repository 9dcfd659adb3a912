// How large images are shown: the display-size rules and the alt-text width hint.

#include "ScrivletCore/Configuration/ImageStyle.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace scrivlet;

namespace {

// A block that does not parse counts as one without attributes, the same as an absent block.
MarkdownAttributes attributes(const char* block) {
    return MarkdownAttributes::fromSource(QString::fromUtf8(block)).value_or(MarkdownAttributes());
}

// The rows settle which rule wins. A valid width or a size class beats the hint (.medium with hint
// 300 gives 320), while an unusable width such as abc lets the hint through. The larger of two
// classes wins. Width and height together act as a box: 300 by 100 around a 1000 by 500 image
// gives 200 by 100. Results are capped at the maximum width, and a 30 wide image is raised to 50.
TEST(ImageSizes, DisplaySize) {
    const struct {
        QSizeF natural;
        const char* block;
        std::optional<double> hint;
        double maxWidth;
        QSizeF expected;
    } cases[] = {
        {{0, 100}, "{width=300 .full}", 300, 600, {0, 100}},
        {{1000, 500}, "{}", std::nullopt, 600, {600, 300}},
        {{30, 30}, "{}", std::nullopt, 600, {50, 50}},
        {{1000, 500}, "{width=300 height=100}", std::nullopt, 600, {200, 100}},
        {{1000, 500}, "{width=300px}", std::nullopt, 600, {300, 150}},
        {{100, 50}, "{.large}", std::nullopt, 600, {100, 50}},
        {{100, 50}, "{.full}", std::nullopt, 600, {600, 300}},
        {{200, 100}, "{.icon}", std::nullopt, 600, {40, 20}},
        {{1000, 500}, "{.small .large}", std::nullopt, 1000, {640, 320}},
        {{1000, 500}, "{width=0 .small}", std::nullopt, 1000, {160, 80}},
        {{1000, 500}, "{width=abc}", 250, 1000, {250, 125}},
        {{1000, 500}, "{.medium}", 300, 1000, {320, 160}},
        {{1000, 500}, "{height=100}", std::nullopt, 1000, {200, 100}},
        {{1000, 500}, "{height=100}", 150, 1000, {150, 75}},
        {{1000, 500}, "{.small height=50}", std::nullopt, 1000, {100, 50}},
        {{1000, 500}, "{width=5000}", std::nullopt, 800, {800, 400}},
    };
    const ImageStyle style;
    for (const auto& c : cases) {
        const QSizeF size = style.displaySize(c.natural, attributes(c.block), c.hint, c.maxWidth, 20);
        EXPECT_EQ(size, c.expected) << c.block << " natural " << c.natural.width() << "x" << c.natural.height();
    }
    // Kept out of the table because NaN is unequal even to itself, so an equality check could not
    // pass.
    const QSizeF nan(std::nan(""), 10);
    EXPECT_TRUE(std::isnan(style.displaySize(nan, {}, std::nullopt, 600, 20).width()));
}

// Empty braces stand for no hint. Only the part after the last pipe counts, and an optional height
// is accepted but dropped. Zero, negative, unit-suffixed and overflowing numbers give no hint.
TEST(ImageSizes, WidthHintFromTheAltText) {
    const struct {
        const char* alt;
        std::optional<double> hint;
    } cases[] = {
        {"photo|320", 320},   {"photo|320x200", 320}, {"a|b|64", 64},        {"photo| \t320 ", 320},
        {"photo|+12", 12},    {"photo|x200", {}},     {"photo|0", {}},       {"photo|-5", {}},
        {"photo|320px", {}},  {"photo|320 x 200", {}}, {"photo", {}},        {"photo|", {}},
        {"photo|99999999999999999999", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ImageStyle::widthHint(QString::fromUtf8(c.alt)), c.hint) << c.alt;
}

}  // namespace
