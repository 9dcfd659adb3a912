// The attribute runs kept beside the document: edits of attributes, edits of
// characters, joined runs and announcements.

#include "ScrivletCore/Layout/MarkdownTextStorage.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace scrivlet;

namespace {

TextAttributes colour(Qt::GlobalColor c) {
    TextAttributes a;
    a.foregroundColor = MarkdownColor(QColor(c));
    return a;
}

// The storage as one letter per character: the first letter of the colour's name,
// "-" for none.
QString picture(const MarkdownTextStorage& storage) {
    QString out;
    for (qsizetype i = 0; i < storage.length(); ++i) {
        const TextAttributes& a = storage.attributes(i);
        if (!a.foregroundColor) {
            out += u'-';
            continue;
        }
        const QColor c = a.foregroundColor->resolved(Appearance::light);
        out += c == Qt::red ? u'r' : c == Qt::blue ? u'b' : c == Qt::green ? u'g' : u'?';
    }
    return out;
}

TEST(TextStorage, SetAddAndReplaceRuns) {
    MarkdownTextStorage storage;
    storage.replaceCharacters(0, 0, 10);
    storage.setAttributes({2, 3}, colour(Qt::red));
    EXPECT_EQ(picture(storage), QStringLiteral("--rrr-----"));
    TextAttributes bold;
    bold.strikethroughStyle = 1;
    storage.addAttributes({4, 3}, bold);
    EXPECT_EQ(picture(storage), QStringLiteral("--rrr-----"));
    EXPECT_EQ(storage.attributes(4).strikethroughStyle, 1);
    EXPECT_FALSE(storage.attributes(3).strikethroughStyle.has_value());
    storage.replaceRuns({0, 10}, {{{0, 4}, std::make_shared<const TextAttributes>(colour(Qt::blue))},
                                  {{6, 4}, std::make_shared<const TextAttributes>(colour(Qt::green))}});
    EXPECT_EQ(picture(storage), QStringLiteral("bbbb--gggg"));  // a gap keeps no attributes
    TextRange run;
    storage.attributes(7, &run);
    EXPECT_EQ(run, (TextRange{6, 4}));
    storage.setAttributes({8, 50}, colour(Qt::green));  // clipped to the text
    EXPECT_EQ(storage.length(), 10);
    EXPECT_EQ(storage.runCount(), 3);  // equal neighbours stay one run
    EXPECT_TRUE(storage.attributes(12).isEmpty());
}

TEST(TextStorage, CharacterEditsMoveRunsAndNewCharactersTakeTheirNeighbours) {
    MarkdownTextStorage storage;
    storage.replaceCharacters(0, 0, 6);
    storage.setAttributes({0, 3}, colour(Qt::red));
    storage.setAttributes({3, 3}, colour(Qt::blue));
    storage.replaceCharacters(3, 0, 2);  // typed after the red run
    EXPECT_EQ(picture(storage), QStringLiteral("rrrrrbbb"));
    storage.replaceCharacters(0, 0, 1);  // at the start: the character after
    EXPECT_EQ(picture(storage), QStringLiteral("rrrrrrbbb"));
    storage.replaceCharacters(4, 4, 0);  // across the boundary
    EXPECT_EQ(picture(storage), QStringLiteral("rrrrb"));
    const SharedTextAttributes typing = std::make_shared<const TextAttributes>(colour(Qt::green));
    storage.replaceCharacters(2, 1, 2, typing);
    EXPECT_EQ(picture(storage), QStringLiteral("rrggrb"));
    storage.replaceCharacters(0, 100, 0);
    EXPECT_EQ(storage.length(), 0);
    EXPECT_EQ(storage.runCount(), 0);
    storage.replaceCharacters(0, 0, 3);
    EXPECT_EQ(picture(storage), QStringLiteral("---"));
}

TEST(TextStorage, EditsInsideABracketAreAnnouncedOnceAtItsEnd) {
    MarkdownTextStorage storage;
    storage.replaceCharacters(0, 0, 20);
    QSignalSpy spy(&storage, &MarkdownTextStorage::attributesEdited);
    storage.beginEditing();
    storage.beginEditing();
    storage.setAttributes({2, 2}, colour(Qt::red));
    storage.setAttributes({10, 5}, colour(Qt::blue));
    storage.endEditing();
    EXPECT_EQ(spy.count(), 0);
    storage.endEditing();
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).value<TextRange>(), (TextRange{2, 13}));
    storage.setAttributes({0, 1}, colour(Qt::red));
    EXPECT_EQ(spy.count(), 2);
    storage.replaceCharacters(0, 0, 5);  // character edits are the layout's business
    EXPECT_EQ(spy.count(), 2);
}

// A restyle around one typed character must not lay its paragraph or block out
// again: over any range only the attributes that change are announced.
TEST(TextStorage, OnlyTheAttributesThatChangeAreAnnounced) {
    for (const qsizetype length : {qsizetype(20), qsizetype(10000)}) {
    MarkdownTextStorage storage;
    storage.replaceCharacters(0, 0, length);
    storage.setAttributes({5, 10}, colour(Qt::red));
    QSignalSpy spy(&storage, &MarkdownTextStorage::attributesEdited);
    const auto run = [](TextRange range, Qt::GlobalColor c) {
        return MarkdownTextStorage::Run{range, std::make_shared<const TextAttributes>(colour(c))};
    };
    const auto none = [](TextRange range) {
        return MarkdownTextStorage::Run{range, std::make_shared<const TextAttributes>()};
    };
    // Equal attributes in other objects and other run boundaries: nothing changes.
    storage.replaceRuns({0, length}, {none({0, 5}), run({5, 4}, Qt::red), run({9, 6}, Qt::red), none({15, length - 15})});
    EXPECT_EQ(spy.count(), 0);
    storage.beginEditing();
    storage.replaceRuns({0, length}, {none({0, 5}), run({5, 3}, Qt::red), run({8, 2}, Qt::blue), run({10, 5}, Qt::red),
                                      none({15, length - 15})});
    storage.replaceRuns({length - 5, 5}, {none({length - 5, 5})});
    storage.endEditing();
    ASSERT_EQ(spy.count(), 1) << length;
    EXPECT_EQ(spy.at(0).at(0).value<TextRange>(), (TextRange{8, 2})) << length;
    EXPECT_EQ(picture(storage).left(20), QStringLiteral("-----rrrbbrrrrr-----")) << length;
    }
}

TEST(TextStorage, DrawingKeysAreReadOnlyWithTheirOwnType) {
    EXPECT_TRUE(isTrueFlag(QVariant(true)));
    EXPECT_FALSE(isTrueFlag(QVariant(1)));
    EXPECT_FALSE(isTrueFlag(QVariant(false)));
    EXPECT_EQ(integerValue(QVariant(3)), 3);
    EXPECT_EQ(integerValue(QVariant(qint64(4))), 4);
    EXPECT_EQ(integerValue(QVariant(2.0)), std::nullopt);
    EXPECT_EQ(floatValue(QVariant(2.5)), 2.5);
    EXPECT_EQ(floatValue(QVariant(2)), std::nullopt);
}

}  // namespace
