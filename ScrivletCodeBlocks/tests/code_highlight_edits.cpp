// Colouring a block again after an edit: a key typed into a long block colours
// only the lines around it, and after each of a seeded run of random edits the
// colours are those of the whole block coloured from scratch, in every language
// of the samples.

#include "ScrivletCodeBlocks/CodeHighlightBridge.h"
#include "ScrivletCodeBlocks/HighlightMarkup.h"

#include "ScrivletAppearance.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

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

    std::unique_ptr<CodeHighlightBridge> bridge() const {
        return std::make_unique<CodeHighlightBridge>(themeName, QStringLiteral("atom-one-dark"), false, std::nullopt,
                                                     std::nullopt, QStringList{});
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
};

}  // namespace

// Keys into a line in the middle of 300 lines: each key gives the engine a
// small part of the block (whether its colours are right, the test below tells).
TEST_F(CodeEditsTest, AKeyTypedIntoALongBlockColoursOnlyTheLinesAroundIt) {
    const QStringList names = {QStringLiteral("fibonacci.python"), QStringLiteral("parse.rust"),
                               QStringLiteral("list.c"), QStringLiteral("server.javascript")};
    for (const Sample& sample : longSamples(300, names)) {
        SCOPED_TRACE(sample.file.toStdString());
        const auto b = bridge();
        QString code = sample.code;
        ASSERT_TRUE(b->highlight(code, sample.language));
        // The middle line's end: a key there opens nothing that runs on.
        qsizetype at = code.indexOf(u'\n', code.size() / 2);
        for (const QChar key : QStringLiteral("x1 ")) {
            code.insert(at++, key);
            const qint64 before = b->engineCodeUnits();
            ASSERT_TRUE(b->highlight(code, sample.language));
            EXPECT_LT(b->engineCodeUnits() - before, code.size() / 10);
        }
    }
}

// Random edits to real code, among them the openings and closings of comments,
// strings and templates that run over lines, typed key by key or pasted, text
// cut, and edits undone: after each the bridge's colours are those of the whole
// block coloured from scratch.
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
    int seed = 0;
    for (const Sample& sample : longSamples(40)) {
        SCOPED_TRACE(sample.file.toStdString());
        std::mt19937 random(++seed);
        const auto below = [&random](qsizetype n) { return std::uniform_int_distribution<qsizetype>(0, n - 1)(random); };
        const auto b = bridge();
        // The bridge's colours for the code against those from scratch. Where
        // highlight.js gives up on code in the language, the bridge detects a
        // language from then on: nothing to compare with.
        bool givenUp = false;
        const auto check = [&](const QString& code) {
            const std::optional<AttributedText> got = b->highlight(code, sample.language);
            const std::optional<AttributedText> want = fromScratch(code, sample.language);
            givenUp = !want;
            if (!got)
                return std::string("nothing from the bridge");
            return want ? difference(*got, *want) : std::string();
        };
        QString code = sample.code;
        QStringList history{code};
        for (int step = 0; step < 14 && !givenUp; ++step) {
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
