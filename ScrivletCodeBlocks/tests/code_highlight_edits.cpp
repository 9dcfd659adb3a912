// Colouring a block again after an edit: a key typed into a long block colours
// only the lines around it, and after each of a seeded run of random edits the
// colours are those of the whole block coloured from scratch, in every language
// of the samples; coloured at once or on the worker, whose colours stand in the
// meantime for the current text only.

#include "ScrivletCodeBlocks/CodeHighlightBridge.h"
#include "ScrivletCodeBlocks/HighlightMarkup.h"

#include "Sanitizers.h"
#include "ScrivletAppearance.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <limits>
#include <random>

using namespace scrivlet;

namespace {

const QString themeName = QStringLiteral("atom-one-light");

struct Sample {
    QString file;
    QString language;
    QString code;
};

// The samples in a named language (data/samples/<name>.<language>), each repeated
// to `lines` lines or more; all of them, or those named.
QList<Sample> longSamples(int lines, const QStringList& names = {}) {
    QList<Sample> list;
    const QDir folder(QStringLiteral(OB_TEST_DATA_DIR "/samples"));
    for (const QFileInfo& info : folder.entryInfoList(QDir::Files, QDir::Name)) {
        const QString language = info.suffix();
        if (language == u"auto" || language == u"notalanguage" || (!names.isEmpty() && !names.contains(info.fileName())))
            continue;
        QFile file(info.filePath());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << info.filePath().toStdString();
        QString one = QString::fromUtf8(file.readAll());
        if (!one.endsWith(u'\n'))
            one += u'\n';
        QString code;
        while (code.count(u'\n') < lines)
            code += one;
        list.append({info.fileName(), language, code});
    }
    return list;
}

// Where two colourings first differ, told for a failure message; empty when
// they agree.
std::string difference(const AttributedText& got, const AttributedText& want) {
    if (got.text != want.text)
        return "the texts differ";
    const auto describe = [](const AttributedText& coloured, qsizetype i) {
        const AttributedText::Run& run = coloured.runs[i];
        return QStringLiteral("[%1, %2) %3 \"%4\"")
            .arg(run.range.location)
            .arg(run.range.end())
            .arg(run.format.foreground().color().name())
            .arg(coloured.text.mid(run.range.location, std::min<qsizetype>(run.range.length, 40)))
            .toStdString();
    };
    for (qsizetype i = 0; i < std::min(got.runs.size(), want.runs.size()); ++i) {
        const AttributedText::Run& a = got.runs[i];
        const AttributedText::Run& b = want.runs[i];
        if (a.range.location != b.range.location || a.range.length != b.range.length || a.format != b.format)
            return "run " + std::to_string(i) + ": got " + describe(got, i) + ", want " + describe(want, i);
    }
    if (got.runs.size() != want.runs.size())
        return "got " + std::to_string(got.runs.size()) + " runs, want " + std::to_string(want.runs.size());
    return {};
}

class CodeEditsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        engine = HighlightEngine::shared();
        theme = HighlightTheme::load(HighlightEngine::defaultThemesFolder(), themeName);
    }
    static void TearDownTestSuite() { engine.reset(); }
    static inline std::shared_ptr<HighlightEngine> engine;
    static inline std::optional<HighlightTheme> theme;

    void SetUp() override {
        ASSERT_TRUE(engine->isLoaded()) << "the highlight.js bundle did not load: run setup/bootstrap.sh install";
        ASSERT_TRUE(theme);
    }

    // Edits of blocks from `backgroundFrom` code units on coloured on the worker.
    std::unique_ptr<CodeHighlightBridge> bridge(qsizetype backgroundFrom = CodeHighlightBridge::defaultBackgroundFrom) {
        CodeHighlightBridge::Setup setup;
        setup.center = &centre;
        setup.backgroundFrom = backgroundFrom;
        return std::make_unique<CodeHighlightBridge>(themeName, QStringLiteral("atom-one-dark"), false, std::nullopt,
                                                     std::nullopt, QStringList{}, std::move(setup));
    }

    // The bridge's colours for `code`: when they are for now, checked to fit the
    // text, and asked again once the worker's have arrived.
    std::optional<AttributedText> settled(const CodeHighlightBridge& b, const QString& code, const QString& language) {
        std::optional<AttributedText> got = b.highlight(code, language);
        if (!got || b.isCached(b.cacheKey(code, language)))
            return got;
        EXPECT_EQ(fitsItsText(*got), "");
        bool arrived = false;
        QObject context;
        centre.observe(scrivletHighlighterDidColour, &context, [&](const QVariantMap& userInfo) {
            arrived = arrived || userInfo.value(QStringLiteral("code")).toString() == code;
        });
        while (!arrived)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        return b.highlight(code, language);
    }

    // Empty when the runs lie in order inside the text without overlapping.
    static std::string fitsItsText(const AttributedText& coloured) {
        qsizetype end = 0;
        for (const AttributedText::Run& run : coloured.runs) {
            if (run.range.location < end || run.range.length <= 0 || run.range.end() > coloured.text.size())
                return "run [" + std::to_string(run.range.location) + ", " + std::to_string(run.range.end()) +
                       ") in a text of " + std::to_string(coloured.text.size());
            end = run.range.end();
        }
        return {};
    }

    // The whole of `code` coloured at once, by the engine and the markup reader
    // alone.
    static std::optional<AttributedText> fromScratch(const QString& code, const QString& language) {
        const std::optional<HighlightResult> result = engine->highlight(code, language);
        if (!result)
            return std::nullopt;
        return attributedHighlight(result->html, code, *theme);
    }

    orvel::test::AppearanceScope appearance{Appearance::light};
    MarkdownNotificationCenter centre;
};

// The two ways an edited block is coloured.
struct Mode {
    const char* name;
    qsizetype backgroundFrom;
};
const Mode modes[] = {{"at once", std::numeric_limits<qsizetype>::max()}, {"on the worker", 0}};


// Keys into a line in the middle of 300 lines: each key gives the engine a
// small part of the block (whether its colours are right, the test below tells).
TEST_F(CodeEditsTest, AKeyTypedIntoALongBlockColoursOnlyTheLinesAroundIt) {
    const QStringList names = {QStringLiteral("fibonacci.python"), QStringLiteral("parse.rust"),
                               QStringLiteral("list.c"), QStringLiteral("server.javascript")};
    for (const Mode& mode : modes) {
        for (const Sample& sample : longSamples(300, names)) {
            SCOPED_TRACE(sample.file.toStdString() + ", " + mode.name);
            const auto b = bridge(mode.backgroundFrom);
            QString code = sample.code;
            ASSERT_TRUE(b->highlight(code, sample.language));
            // The middle line's end: a key there opens nothing that runs on.
            qsizetype at = code.indexOf(u'\n', code.size() / 2);
            for (const QChar key : QStringLiteral("x1 ")) {
                code.insert(at++, key);
                const qint64 before = b->engineCodeUnits();
                ASSERT_TRUE(settled(*b, code, sample.language));
                EXPECT_GT(b->engineCodeUnits() - before, 0);
                EXPECT_LT(b->engineCodeUnits() - before, code.size() / 10);
            }
        }
    }
}

// Random edits to real code, among them the openings and closings of comments,
// strings and templates that run over lines, typed key by key or pasted, text
// cut, and edits undone: after each the bridge's colours are those of the whole
// block coloured from scratch, at once or once the worker's have arrived.
TEST_F(CodeEditsTest, ColoursAfterEditsAreThoseOfTheWholeBlock) {
    const QStringList pieces = {
        QStringLiteral("/*"),   QStringLiteral("*/"),    QStringLiteral("\""),     QStringLiteral("'"),
        QStringLiteral("`"),    QStringLiteral("\"\"\""), QStringLiteral("'''"),   QStringLiteral("#"),
        QStringLiteral("//"),   QStringLiteral("--"),    QStringLiteral("{-"),     QStringLiteral("-}"),
        QStringLiteral("<!--"), QStringLiteral("-->"),   QStringLiteral("${"),     QStringLiteral("}"),
        QStringLiteral("{"),    QStringLiteral("("),     QStringLiteral(")"),      QStringLiteral("<"),
        QStringLiteral(">"),    QStringLiteral("\n"),    QStringLiteral("\\"),     QStringLiteral("=begin\n"),
        QStringLiteral("=end\n"), QStringLiteral("<<EOF\n"), QStringLiteral("EOF\n"), QStringLiteral("r#\""),
        QStringLiteral("\"#"),  QStringLiteral("<script>"), QStringLiteral("</script>"), QStringLiteral("<?php"),
        QStringLiteral("?>"),   QStringLiteral("@@ -1 +1 @@\n"), QStringLiteral("- "), QStringLiteral("+ "),
    };
    const QString word = QStringLiteral("v1 ");
    for (const Mode& mode : modes) {
        int seed = 0;
        for (const Sample& sample : longSamples(40)) {
            SCOPED_TRACE(sample.file.toStdString() + ", " + mode.name);
            std::mt19937 random(++seed);
            const auto below = [&random](qsizetype n) {
                return std::uniform_int_distribution<qsizetype>(0, n - 1)(random);
            };
            const auto b = bridge(mode.backgroundFrom);
            // The bridge's colours for the code against those from scratch. Where
            // highlight.js gives up on code in the language, the bridge detects a
            // language from then on: nothing to compare with.
            bool givenUp = false;
            const auto check = [&](const QString& code) {
                const std::optional<AttributedText> got = settled(*b, code, sample.language);
                const std::optional<AttributedText> want = fromScratch(code, sample.language);
                givenUp = !want;
                if (!got)
                    return std::string("nothing from the bridge");
                return want ? difference(*got, *want) : std::string();
            };
            QString code = sample.code;
            QStringList history{code};
            // Fewer edits a sample under the sanitizers: every sample and mode still.
            const int steps = orvel::test::rounds(14, 5);
            for (int step = 0; step < steps && !givenUp; ++step) {
                const qsizetype at = below(code.size() + 1);
                switch (below(5)) {
                case 0:  // a construct's opening or closing pasted
                    code.insert(at, pieces[below(pieces.size())]);
                    break;
                case 1:  // a cut
                    code.remove(at, 1 + below(30));
                    break;
                case 2:  // a piece typed key by key, each key coloured
                    for (qsizetype i = 0; i < word.size() && !givenUp; ++i) {
                        code.insert(at + i, word[i]);
                        ASSERT_EQ(check(code), "") << "seed " << seed << ", step " << step << ", key " << i;
                    }
                    break;
                case 3:  // an earlier text again
                    code = history[below(history.size())];
                    break;
                default:  // a line replaced by a construct's opening
                    code.replace(at, code.indexOf(u'\n', at) < 0 ? 0 : code.indexOf(u'\n', at) - at,
                                 pieces[below(pieces.size())]);
                    break;
                }
                history.append(code);
                ASSERT_EQ(check(code), "") << "seed " << seed << ", step " << step;
            }
        }
    }
}


// The format of each offset of `coloured`: the last run over it wins.
QList<QTextCharFormat> formatsByOffset(const AttributedText& coloured) {
    QList<QTextCharFormat> formats(coloured.text.size());
    for (const AttributedText::Run& run : coloured.runs) {
        for (qsizetype i = std::max<qsizetype>(0, run.range.location);
             i < std::min(run.range.end(), coloured.text.size()); ++i)
            formats[i] = run.format;
    }
    return formats;
}


// Keys, a docstring opened and cuts, faster than the worker colours them: each
// answer holds the text it was asked for, its runs inside it, with the last exact
// colours where the text is unchanged, moved by the edit after it; never another
// text's colours at the same offsets. Once the worker is done the block has the
// colours of its latest text, only texts asked for were posted, and not as a
// change of appearance (which restyles a whole document).
TEST_F(CodeEditsTest, ColoursForNowAreTheLastExactOnesMovedByTheEdit) {
    const QList<Sample> samples = longSamples(300, {QStringLiteral("fibonacci.python")});
    ASSERT_EQ(samples.size(), 1);
    const Sample& sample = samples.first();
    const auto b = bridge(0);
    const std::optional<AttributedText> exact = b->highlight(sample.code, sample.language);
    ASSERT_TRUE(exact);
    ASSERT_TRUE(b->isCached(b->cacheKey(sample.code, sample.language)));  // nothing to move: coloured at once
    const QList<QTextCharFormat> exactFormats = formatsByOffset(*exact);

    QStringList posted;
    int restyleEverything = 0;
    QObject context;
    centre.observe(scrivletHighlighterDidColour, &context, [&posted](const QVariantMap& userInfo) {
        posted.append(userInfo.value(QStringLiteral("code")).toString());
    });
    centre.observe(scrivletHighlighterDidChangeAppearance, &context, [&](const QVariantMap&) { ++restyleEverything; });
    // Around the middle, where the lines after are most of the text.
    const std::function<void(QString&)> edits[] = {
        [](QString& code) { code.insert(code.indexOf(u'\n', code.size() / 2), u'x'); },
        [](QString& code) { code.insert(code.indexOf(u'\n', code.size() / 2) + 1, QStringLiteral("\"\"\"")); },
        [](QString& code) { code.remove(code.size() / 2 + 20, 7); },
        [](QString& code) { code.insert(code.lastIndexOf(u'\n', code.size() / 2 - 200) + 1, QStringLiteral("# ")); },
        [](QString& code) { code.remove(code.size() * 3 / 5, 40); },  // the last runs reach past the text unless moved
    };
    QString code = sample.code;
    QStringList asked;
    for (const auto& edit : edits) {
        edit(code);
        asked.append(code);
        SCOPED_TRACE(asked.size());
        const std::optional<AttributedText> forNow = b->highlight(code, sample.language);
        ASSERT_TRUE(forNow);
        ASSERT_EQ(forNow->text, code);
        ASSERT_EQ(fitsItsText(*forNow), "");
        EXPECT_FALSE(b->isCached(b->cacheKey(code, sample.language)));
        // No event was handled: the exact colours are still those of the sample.
        const TextDifference difference = differenceOf(sample.code, code);
        const qsizetype shift = code.size() - sample.code.size();
        const QList<QTextCharFormat> formats = formatsByOffset(*forNow);
        for (qsizetype i = 0; i < difference.prefix; ++i)
            ASSERT_EQ(formats[i], exactFormats[i]) << "at " << i;
        for (qsizetype i = code.size() - difference.suffix; i < code.size(); ++i)
            ASSERT_EQ(formats[i], exactFormats[i - shift]) << "at " << i;
    }
    const std::optional<AttributedText> last = settled(*b, code, sample.language);
    const std::optional<AttributedText> want = fromScratch(code, sample.language);
    ASSERT_TRUE(last && want);
    EXPECT_EQ(difference(*last, *want), "");
    for (const QString& text : posted)
        EXPECT_TRUE(asked.contains(text));
    EXPECT_EQ(restyleEverything, 0) << "an arrival must not restyle the whole document";
}

// A key into a long block asks for a text the caches cannot hold (none of its
// length): it is answered without hashing the block. A text of a length they
// hold is still looked up: typing undone gets its exact colours back from the
// cache, and another text of that length never gets them.
TEST_F(CodeEditsTest, OnlyATextOfALengthTheCachesHoldIsHashedToLookItUp) {
    const QList<Sample> samples = longSamples(300, {QStringLiteral("fibonacci.python")});
    ASSERT_EQ(samples.size(), 1);
    const Sample& sample = samples.first();
    const auto b = bridge(0);
    const std::optional<AttributedText> exact = b->highlight(sample.code, sample.language);
    ASSERT_TRUE(exact);
    ASSERT_TRUE(b->isCached(b->cacheKey(sample.code, sample.language)));
    const qsizetype middle = sample.code.indexOf(u'\n', sample.code.size() / 2);

    QString typed = sample.code;
    typed.insert(middle, u'x');
    qint64 hashed = b->hashedCodeUnits();
    const std::optional<AttributedText> forNow = b->highlight(typed, sample.language);
    ASSERT_TRUE(forNow);
    EXPECT_EQ(forNow->text, typed);
    EXPECT_EQ(b->hashedCodeUnits(), hashed) << "a key must not hash the whole block";

    QString replaced = sample.code;  // the sample's length, another text
    replaced[middle - 1] = replaced[middle - 1] == u'y' ? u'z' : u'y';
    const struct {
        const char* name;
        QString code;
        bool fromTheCache;
    } cases[] = {
        {"typing undone", sample.code, true},
        {"a character replaced", replaced, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        hashed = b->hashedCodeUnits();
        const int calls = b->engineCalls();
        const std::optional<AttributedText> got = b->highlight(c.code, sample.language);
        ASSERT_TRUE(got);
        EXPECT_EQ(got->text, c.code);
        EXPECT_GT(b->hashedCodeUnits(), hashed);
        if (c.fromTheCache) {
            EXPECT_EQ(b->engineCalls(), calls);
            EXPECT_EQ(got->answer, exact->answer);
            EXPECT_EQ(difference(*got, *exact), "");
        } else {
            EXPECT_NE(got->answer, exact->answer);
        }
    }
}

// Random keys, docstrings and comments opened and closed, and cuts, in long
// blocks coloured on the worker, whose colours arrive after some edits only: of
// two answers, the bridge tells a stretch outside of which the later one has the
// earlier one's colours, moved by the edit between their texts; and an answer
// for some parts alone has the whole answer's colours there.
TEST_F(CodeEditsTest, AnswersTellWhereTheyDifferAndAnswerForTheirPartsAlone) {
    const QStringList pieces = {QStringLiteral("\"\"\""), QStringLiteral("#"), QStringLiteral("'"),
                                QStringLiteral("/*"), QStringLiteral("*/"), QStringLiteral("\n"),
                                QStringLiteral("x"), QStringLiteral("`")};
    int seed = 0;
    for (const Sample& sample : longSamples(200, {QStringLiteral("fibonacci.python"), QStringLiteral("server.javascript")})) {
        SCOPED_TRACE(sample.file.toStdString());
        std::mt19937 random(++seed);
        const auto below = [&random](qsizetype n) { return std::uniform_int_distribution<qsizetype>(0, n - 1)(random); };
        const auto b = bridge(0);
        QString code = sample.code;
        QList<AttributedText> answers;
        std::optional<AttributedText> first = b->highlight(code, sample.language);
        ASSERT_TRUE(first);
        answers.append(*first);
        int told = 0;
        // Edits near each other, as in typing, and now and then elsewhere.
        qsizetype at = code.size() / 2;
        for (int step = 0; step < 40; ++step) {
            SCOPED_TRACE(step);
            at = below(8) == 0 ? below(code.size() + 1) : std::clamp<qsizetype>(at + below(200) - 100, 0, code.size());
            if (below(4) == 0)
                code.remove(at, 1 + below(20));
            else
                code.insert(at, pieces[below(pieces.size())]);
            // Now and then the exact colours arrive before the next edit.
            std::optional<AttributedText> now =
                below(3) == 0 ? settled(*b, code, sample.language) : b->highlight(code, sample.language);
            ASSERT_TRUE(now);
            ASSERT_NE(now->answer, 0u);
            const QList<QTextCharFormat> formats = formatsByOffset(*now);

            // The answer just before, or one of a few before it.
            const AttributedText& before = answers[std::max<qsizetype>(0, answers.size() - 1 - below(4))];
            if (const std::optional<TextRange> changed = b->differenceBetween(before, *now)) {
                ++told;
                ASSERT_GE(changed->location, 0);
                ASSERT_LE(changed->end(), code.size());
                const QList<QTextCharFormat> earlier = formatsByOffset(before);
                const TextDifference edit = differenceOf(before.text, code);
                const qsizetype shift = code.size() - before.text.size();
                ASSERT_LE(changed->location, edit.prefix);
                ASSERT_GE(changed->end(), code.size() - edit.suffix);
                for (qsizetype i = 0; i < changed->location; ++i)
                    ASSERT_EQ(formats[i], earlier[i]) << "at " << i;
                for (qsizetype i = changed->end(); i < code.size(); ++i)
                    ASSERT_EQ(formats[i], earlier[i - shift]) << "at " << i;
            }

            // Parts of lines, whole lines, and nothing.
            QList<TextRange> within;
            for (qsizetype from = below(code.size() / 3 + 1); from < code.size() && within.size() < 3;) {
                const qsizetype length = 1 + below(400);
                within.append({from, std::min(length, code.size() - from)});
                from += length + 1 + below(code.size() / 3 + 1);
            }
            for (const QList<TextRange>& parts : {within, QList<TextRange>{}}) {
                const std::optional<AttributedText> part = b->highlightWithin(code, sample.language, parts);
                ASSERT_TRUE(part);
                EXPECT_EQ(part->answer, now->answer);
                EXPECT_EQ(part->text, code);
                ASSERT_EQ(fitsItsText(*part), "");
                const QList<QTextCharFormat> partFormats = formatsByOffset(*part);
                for (const TextRange& range : parts) {
                    for (qsizetype i = range.location; i < range.end(); ++i)
                        ASSERT_EQ(partFormats[i], formats[i]) << "at " << i;
                }
            }
            answers.append(*now);
        }
        // Most pairs are told apart without a comparison.
        EXPECT_GT(told, 30);
    }
}

// Two bridges share the worker; one goes while its edit is being coloured: its
// colours reach no one, and the other's still arrive.
TEST_F(CodeEditsTest, ABridgeGoneBeforeItsColoursArriveHearsNothing) {
    const QList<Sample> samples = longSamples(300, {QStringLiteral("parse.rust")});
    ASSERT_EQ(samples.size(), 1);
    const Sample& sample = samples.first();
    auto gone = bridge(0);
    const auto kept = bridge(0);
    ASSERT_TRUE(gone->highlight(sample.code, sample.language));
    ASSERT_TRUE(kept->highlight(sample.code, sample.language));
    QStringList posted;
    QObject context;
    centre.observe(scrivletHighlighterDidColour, &context, [&posted](const QVariantMap& userInfo) {
        posted.append(userInfo.value(QStringLiteral("code")).toString());
    });
    const qsizetype middle = sample.code.indexOf(u'\n', sample.code.size() / 2);
    const QString goneCode = QString(sample.code).insert(middle, u'x');
    ASSERT_TRUE(gone->highlight(goneCode, sample.language));
    gone.reset();
    const QString keptCode = QString(sample.code).insert(middle, u'y');
    const std::optional<AttributedText> got = settled(*kept, keptCode, sample.language);
    const std::optional<AttributedText> want = fromScratch(keptCode, sample.language);
    ASSERT_TRUE(got && want);
    EXPECT_EQ(difference(*got, *want), "");
    EXPECT_FALSE(posted.contains(goneCode));
}

// An edit the caller tells (the editor knows it) is taken only where it fits what
// the bridge holds: an answer it keeps, by its very text, the lengths adding up
// and the text agreeing around the edit and at both ends. Taken or not, the
// answer is the one a twin bridge gives the same texts asked without it, and
// the difference between the answers is the one found by comparing them.
TEST_F(CodeEditsTest, AnEditToldIsTakenOnlyWhereItFitsWhatTheBridgeHolds) {
    const QList<Sample> samples = longSamples(300, {QStringLiteral("fibonacci.python")});
    ASSERT_EQ(samples.size(), 1);
    const QString language = samples.first().language;
    const QString sample = samples.first().code;
    const qsizetype middle = sample.indexOf(u'\n', sample.size() / 2);
    const auto typed = [](QString text, qsizetype at, const QString& piece) { return text.insert(at, piece); };
    // Other blocks: the sample's lines in reverse order (of its length), and
    // turned round by a few lines with one more (longer).
    QStringList lines = sample.split(u'\n');
    lines.removeLast();  // after the last line break
    QString reversed;
    QString longer;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        reversed.prepend(lines[i] + u'\n');
        longer += lines[(i + 7) % lines.size()] + u'\n';
    }
    longer += QStringLiteral("total = fibonacci(30)\n");
    ASSERT_EQ(reversed.size(), sample.size());

    enum class Before { sample, forNow, olderForNow, other, otherOfTheSameLength, equalCopy };
    const struct {
        const char* name;
        Before before;
        TextRange replaced;  // in the text of the answer told
        qsizetype inserted;
        bool taken;
    } cases[] = {
        {"from an exact colouring", Before::sample, {middle, 0}, 1, true},
        {"from the answer for now", Before::forNow, {middle + 1, 0}, 1, true},
        {"the edit placed elsewhere", Before::sample, {middle + 40, 0}, 1, false},
        {"the lengths not adding up", Before::sample, {middle, 0}, 2, false},
        {"another block's answer", Before::other, {middle, 0}, 1, false},
        {"another block's of the same length", Before::otherOfTheSameLength, {middle, 0}, 1, false},
        {"an answer for now since replaced", Before::olderForNow, {middle + 1, 0}, 1, false},
        {"an equal text, not the answer's own", Before::equalCopy, {middle, 0}, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto b = bridge(0);
        const auto twin = bridge(0);
        // What both were asked before: the other blocks first, coloured whole;
        // the answer told, and the twin's for the same text.
        std::optional<AttributedText> told;
        std::optional<AttributedText> twinTold;
        for (const QString& text : {longer, reversed, sample}) {
            const std::optional<AttributedText> answer = b->highlight(text, language);
            const std::optional<AttributedText> twinAnswer = twin->highlight(text, language);
            ASSERT_TRUE(answer && twinAnswer);
            ASSERT_TRUE(b->isCached(b->cacheKey(text, language)));
            if ((text == sample && (c.before == Before::sample || c.before == Before::equalCopy)) ||
                (text == longer && c.before == Before::other) ||
                (text == reversed && c.before == Before::otherOfTheSameLength)) {
                told = answer;
                twinTold = twinAnswer;
            }
        }
        QString from = sample;
        if (c.before == Before::forNow || c.before == Before::olderForNow) {
            from = typed(sample, middle, QStringLiteral("x"));
            told = b->highlight(from, language);
            twinTold = twin->highlight(from, language);
            ASSERT_TRUE(told && twinTold);
            ASSERT_FALSE(b->isCached(b->cacheKey(from, language)));
            if (c.before == Before::olderForNow) {
                const QString later = typed(from, middle + 1, QStringLiteral("y"));
                ASSERT_TRUE(b->highlight(later, language) && twin->highlight(later, language));
            }
        }
        if (c.before == Before::equalCopy)
            told->text = QString(sample.constData(), sample.size());
        ASSERT_TRUE(told);
        const QString code = typed(from, c.before == Before::forNow || c.before == Before::olderForNow ? middle + 1 : middle,
                                   QStringLiteral("z"));

        const int taken = b->editsTaken();
        const std::optional<AttributedText> got =
            b->highlightEdited(code, language, {{0, code.size()}}, EditOfAnswer{&*told, c.replaced, c.inserted});
        const std::optional<AttributedText> want = twin->highlight(code, language);
        ASSERT_TRUE(got && want);
        EXPECT_EQ(b->editsTaken() - taken, c.taken ? 1 : 0);
        EXPECT_EQ(got->text, code);
        EXPECT_EQ(difference(*got, *want), "");
        // The same stretch told as between the twin's answers, found by comparing.
        if (c.taken) {
            const std::optional<TextRange> changed = b->differenceBetween(*told, *got);
            const std::optional<TextRange> found = twin->differenceBetween(*twinTold, *want);
            ASSERT_TRUE(changed && found);
            EXPECT_EQ(*changed, *found);
        }
        // The worker's colours of the code, however it was asked for, are exact.
        const std::optional<AttributedText> last = settled(*b, code, language);
        const std::optional<AttributedText> whole = fromScratch(code, language);
        ASSERT_TRUE(last && whole);
        EXPECT_EQ(difference(*last, *whole), "");
    }
}

// The shared start and end of two texts, found a stretch at a time, are those a
// comparison a character at a time finds: texts of two letters around the
// stretch's length, edited anywhere, also equal and empty; also from any lesser
// start and end known (an edit told).
TEST(TextDifference, AgreesWithACharacterByCharacterComparison) {
    std::mt19937 random(7);
    const auto below = [&random](qsizetype n) { return std::uniform_int_distribution<qsizetype>(0, n - 1)(random); };
    for (int round = 0; round < 2000; ++round) {
        QString before;
        for (qsizetype i = below(300); i > 0; --i)
            before += below(8) == 0 ? u'b' : u'a';
        QString after = before;
        const qsizetype at = below(after.size() + 1);
        after.remove(at, below(70));
        after.insert(std::min(at, after.size()), QString(below(70), below(2) == 0 ? u'a' : u'b'));
        const qsizetype shared = std::min(before.size(), after.size());
        const qsizetype prefix =
            std::mismatch(after.begin(), after.begin() + shared, before.begin()).first - after.begin();
        const qsizetype suffix =
            std::mismatch(after.rbegin(), after.rbegin() + (shared - prefix), before.rbegin()).first - after.rbegin();
        const TextDifference got = differenceOf(before, after);
        ASSERT_EQ(got.prefix, prefix) << before.toStdString() << " / " << after.toStdString();
        ASSERT_EQ(got.suffix, suffix) << before.toStdString() << " / " << after.toStdString();
        const TextDifference fromKnown = differenceFrom(before, after, {below(prefix + 1), below(suffix + 1)});
        ASSERT_EQ(fromKnown.prefix, prefix) << before.toStdString() << " / " << after.toStdString();
        ASSERT_EQ(fromKnown.suffix, suffix) << before.toStdString() << " / " << after.toStdString();
    }
}

}  // namespace
