// The attribute runs kept beside the document: edits of attributes, edits of
// characters, joined runs and announcements.

#include "ScrivletCore/Layout/MarkdownTextStorage.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <random>

using namespace scrivlet;

namespace {

// Checks that attribute runs stay right while attributes and characters are edited. A storage
// starts empty and is told just how many characters go and come, so a test first makes room with
// replaceCharacters, then edits and reads the result back as a string of colour letters. The
// announcement tests attach their signal spy after this set-up, so that it is not counted. The
// random test keeps a plain string as a model, applies the same edit to it and to the storage, and
// compares the two after each step.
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
        // Colours are resolved for the light appearance so that they compare with plain Qt
        // colours. An unexpected colour gives a question mark, which no expected picture contains,
        // so it fails the comparison instead of passing for uncoloured text.
        const QColor c = a.foregroundColor->resolved(Appearance::light);
        out += c == Qt::red ? u'r' : c == Qt::blue ? u'b' : c == Qt::green ? u'g' : u'?';
    }
    return out;
}

TEST(TextStorage, SetAddAndReplaceRuns) {
    MarkdownTextStorage storage;
    // The arguments are the position, the characters removed and the characters added. The ten new
    // characters have no neighbour to take attributes from, so they start with none.
    storage.replaceCharacters(0, 0, 10);
    storage.setAttributes({2, 3}, colour(Qt::red));
    EXPECT_EQ(picture(storage), QStringLiteral("--rrr-----"));
    TextAttributes bold;
    bold.strikethroughStyle = 1;
    // Adding merges: character 4 stays red and gains the strikethrough, because the unset colour
    // in the added attributes leaves the old one alone. Character 3 lies before the range and
    // gains nothing.
    storage.addAttributes({4, 3}, bold);
    EXPECT_EQ(picture(storage), QStringLiteral("--rrr-----"));
    EXPECT_EQ(storage.attributes(4).strikethroughStyle, 1);
    EXPECT_FALSE(storage.attributes(3).strikethroughStyle.has_value());
    // Characters 4 and 5 lie in the replaced range but in neither run. Character 4 was red and
    // struck through until now, so its dash shows that old attributes are dropped in a gap, not
    // left in place.
    storage.replaceRuns({0, 10}, {{{0, 4}, std::make_shared<const TextAttributes>(colour(Qt::blue))},
                                  {{6, 4}, std::make_shared<const TextAttributes>(colour(Qt::green))}});
    EXPECT_EQ(picture(storage), QStringLiteral("bbbb--gggg"));  // a gap keeps no attributes
    TextRange run;
    storage.attributes(7, &run);
    EXPECT_EQ(run, (TextRange{6, 4}));
    // The range would end at 58 but the text ends at 10, so characters 8 and 9 are set, to the
    // green they already have. The three runs are then blue 0 to 3, empty 4 and 5, and green 6 to
    // 9: a stretch without attributes counts as a run too.
    storage.setAttributes({8, 50}, colour(Qt::green));  // clipped to the text
    EXPECT_EQ(storage.length(), 10);
    EXPECT_EQ(storage.runCount(), 3);  // equal neighbours stay one run
    // Reading past the end is allowed and gives empty attributes.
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
    // Six red and three blue characters stand here. Removing 4 to 7 takes two of each colour and
    // leaves four red and one blue.
    storage.replaceCharacters(4, 4, 0);  // across the boundary
    EXPECT_EQ(picture(storage), QStringLiteral("rrrrb"));
    const SharedTextAttributes typing = std::make_shared<const TextAttributes>(colour(Qt::green));
    // Attributes passed with the edit win over those of the neighbour. The red run is split by
    // them: two red, the two new green ones, then the last red.
    storage.replaceCharacters(2, 1, 2, typing);
    EXPECT_EQ(picture(storage), QStringLiteral("rrggrb"));
    storage.replaceCharacters(0, 100, 0);
    EXPECT_EQ(storage.length(), 0);
    EXPECT_EQ(storage.runCount(), 0);
    // With the text emptied no run is left to inherit from, so the new characters are bare and
    // take nothing from the colours removed before.
    storage.replaceCharacters(0, 0, 3);
    EXPECT_EQ(picture(storage), QStringLiteral("---"));
}

TEST(TextStorage, EditsInsideABracketAreAnnouncedOnceAtItsEnd) {
    MarkdownTextStorage storage;
    storage.replaceCharacters(0, 0, 20);
    QSignalSpy spy(&storage, &MarkdownTextStorage::attributesEdited);
    storage.beginEditing();
    // Brackets nest: the inner end stays silent and the outer one sends the signal.
    storage.beginEditing();
    storage.setAttributes({2, 2}, colour(Qt::red));
    storage.setAttributes({10, 5}, colour(Qt::blue));
    storage.endEditing();
    EXPECT_EQ(spy.count(), 0);
    storage.endEditing();
    ASSERT_EQ(spy.count(), 1);
    // One range spans both edits: it starts at 2 and ends at 10 + 5 = 15, which makes 13
    // characters, the untouched 4 to 9 included.
    EXPECT_EQ(spy.at(0).at(0).value<TextRange>(), (TextRange{2, 13}));
    storage.setAttributes({0, 1}, colour(Qt::red));
    EXPECT_EQ(spy.count(), 2);
    storage.replaceCharacters(0, 0, 5);  // character edits are the layout's business
    EXPECT_EQ(spy.count(), 2);
}

// A restyle around one typed character must not lay its paragraph or block out
// again: over any range only the attributes that change are announced.
TEST(TextStorage, OnlyTheAttributesThatChangeAreAnnounced) {
    // The announced range must be the same in a short and in a long text, so the size of the
    // replaced range may not leak into it.
    for (const qsizetype length : {qsizetype(20), qsizetype(10000)}) {
    MarkdownTextStorage storage;
    storage.replaceCharacters(0, 0, length);
    storage.setAttributes({5, 10}, colour(Qt::red));
    QSignalSpy spy(&storage, &MarkdownTextStorage::attributesEdited);
    // A new attribute object is made at each call, so a comparison of pointers would take
    // unchanged runs for changed ones. The storage has to compare the values.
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
    // Red covered 5 to 14 before. The new runs differ from that at 8 and 9 alone, hence the {8, 2}
    // expected below.
    storage.replaceRuns({0, length}, {none({0, 5}), run({5, 3}, Qt::red), run({8, 2}, Qt::blue), run({10, 5}, Qt::red),
                                      none({15, length - 15})});
    // The last five characters are bare already. If this call counted as a change, the announced
    // range would stretch from 8 to the end of the text.
    storage.replaceRuns({length - 5, 5}, {none({length - 5, 5})});
    storage.endEditing();
    ASSERT_EQ(spy.count(), 1) << length;
    EXPECT_EQ(spy.at(0).at(0).value<TextRange>(), (TextRange{8, 2})) << length;
    EXPECT_EQ(picture(storage).left(20), QStringLiteral("-----rrrbbrrrrr-----")) << length;
    }
}

// Character and attribute edits at random, mostly at a caret that types on and
// now and then far from it (the entries after an edit move lazily), against one
// letter per character: every character, every run and every range read agree.
TEST(TextStorage, RunsFollowEditsLikeOneAttributePerCharacter) {
    // The fixed seed repeats the same numbers in each run, so the round and step printed by a
    // failure can be reached again.
    std::mt19937 rng(4813);
    // The order must match palette: one index picks the letter for the model and the attributes
    // for the storage.
    const QString letters = QStringLiteral("rbg-");
    const SharedTextAttributes palette[] = {std::make_shared<const TextAttributes>(colour(Qt::red)),
                                            std::make_shared<const TextAttributes>(colour(Qt::blue)),
                                            std::make_shared<const TextAttributes>(colour(Qt::green)),
                                            std::make_shared<const TextAttributes>()};
    for (int round = 0; round < 20; ++round) {
        MarkdownTextStorage storage;
        QString plain;
        qsizetype caret = 0;
        for (int step = 0; step < 600; ++step) {
            const qsizetype length = plain.size();
            if (rng() % 20 == 0)
                caret = qsizetype(rng() % (length + 1));
            // The remainder is taken by length + 1 so that the position after the last character
            // can be drawn, and so that an empty text does not divide by zero.
            const qsizetype at = rng() % 4 != 0 ? std::min(caret, length) : qsizetype(rng() % (length + 1));
            const int colour = int(rng() % 4);
            switch (rng() % 6) {
            case 0: case 1: case 2: {  // characters: typed, replaced or removed
                const qsizetype removed = rng() % 3 == 0 ? std::min<qsizetype>(length - at, rng() % 4) : 0;
                // Nothing is added only when something was removed, so a character edit is never
                // empty.
                const qsizetype added = rng() % 5 == 0 && removed > 0 ? 0 : 1 + qsizetype(rng() % 3);
                const bool given = rng() % 3 == 0;
                // The model's rule for new characters: given attributes first, then the character
                // before, then the first one kept after the removed part, then none. It has to be
                // read before plain is changed. Replacing the first letter of rb without given
                // attributes therefore takes b.
                QChar taken = letters[colour];
                if (!given)
                    taken = at > 0 ? plain[at - 1] : (at + removed < length ? plain[at + removed] : QChar(u'-'));
                storage.replaceCharacters(at, removed, added, given ? palette[colour] : SharedTextAttributes());
                plain.replace(at, removed, QString(added, taken));
                caret = at + added;
                break;
            }
            case 3: {  // one colour over a range
                const qsizetype count = std::min<qsizetype>(length - at, rng() % 12);
                storage.setAttributes({at, count}, *palette[colour]);
                for (qsizetype i = at; i < at + count; ++i)
                    plain[i] = letters[colour];
                break;
            }
            default: {  // a restyle: runs tiling a range
                const qsizetype count = std::min<qsizetype>(length - at, rng() % 40);
                QList<MarkdownTextStorage::Run> runs;
                for (qsizetype p = at; p < at + count;) {
                    // Pieces of 1 to 6 characters, the last cut to fit, tile the range without
                    // gaps. Neighbours may draw the same colour, so the storage also meets equal
                    // runs side by side.
                    const qsizetype piece = std::min<qsizetype>(at + count - p, 1 + rng() % 6);
                    const int c = int(rng() % 4);
                    runs.append({{p, piece}, palette[c]});
                    for (qsizetype i = p; i < p + piece; ++i)
                        plain[i] = letters[c];
                    p += piece;
                }
                storage.replaceRuns({at, count}, runs);
                break;
            }
            }
            ASSERT_EQ(storage.length(), plain.size());
            ASSERT_EQ(picture(storage), plain) << round << " " << step;
            // The probe may be the end of the text, where the read must still work but there is no
            // letter to compare.
            const qsizetype probe = qsizetype(rng() % (plain.size() + 1));
            TextRange run;
            storage.attributes(probe, &run);
            if (probe < plain.size()) {
                ASSERT_TRUE(run.contains(probe) || run.location == probe) << probe;
                ASSERT_EQ(plain.mid(run.location, run.length), QString(run.length, plain[probe])) << probe;
            }
            const TextRange range{probe, std::min<qsizetype>(plain.size() - probe, rng() % 30)};
            // Runs must come in order, without gap or overlap, and be cut to the range asked for.
            // Bare characters have to be reported as runs too, or covered would fall behind.
            qsizetype covered = range.location;
            for (const MarkdownTextStorage::Run& r : storage.runs(range)) {
                ASSERT_EQ(r.range.location, covered);
                const TextAttributes& a = *r.attributes;
                const QChar letter = !a.foregroundColor ? u'-'
                                     : a.foregroundColor->resolved(Appearance::light) == Qt::red  ? u'r'
                                     : a.foregroundColor->resolved(Appearance::light) == Qt::blue ? u'b'
                                                                                                   : u'g';
                ASSERT_EQ(plain.mid(r.range.location, r.range.length), QString(r.range.length, letter));
                covered = r.range.end();
            }
            ASSERT_EQ(covered, range.end());
        }
    }
}

// Values are not converted between types, as QVariant itself would do: an integer 1 is no true
// flag, 2.0 is no integer and an integer 2 is no float. Both widths of integer are accepted.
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
