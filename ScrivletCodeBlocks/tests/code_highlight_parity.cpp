// The bundled highlight.js in Qt's JavaScript engine gives the HTML, and detects
// the language, that highlight.js run by Node gives for the same samples: named
// languages (among them those whose grammars needed changes for the engine) and
// automatic detection.

#include "ScrivletCodeBlocks/CodeHighlightBridge.h"
#include "ScrivletCodeBlocks/HighlightEngine.h"

#include "NodeScript.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace scrivlet;

namespace {

struct Sample {
    // Names the sample in failure messages, and its prefix decides which samples the last test
    // lets off having several colours.
    QString file;
    QString code;
    std::optional<QString> language;  // nothing: automatic detection
};

// data/samples/<name>.<language>, where the language "auto" means none.
QList<Sample> samples() {
    QList<Sample> list;
    const QDir folder(QStringLiteral(OB_TEST_DATA_DIR "/samples"));
    // Sorting by name keeps the order the same on each run; the Node comparison pairs results by
    // position in this list.
    for (const QFileInfo& info : folder.entryInfoList(QDir::Files, QDir::Name)) {
        QFile file(info.filePath());
        // An ASSERT needs a function returning void, so a file that cannot be opened is recorded
        // as a failure and still joins the list, with empty code.
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        // Only the text after the last dot counts: "list.c" gives "c", and a name ending in
        // ".auto" asks for detection.
        const QString language = info.suffix();
        list.append({info.fileName(), QString::fromUtf8(file.readAll()),
                     language == u"auto" ? std::nullopt : std::optional<QString>(language)});
    }
    return list;
}

}  // namespace

TEST(CodeHighlightParity, BundleInQtMatchesHighlightJsUnderNode) {
    const QList<Sample> list = samples();
    // Without this floor an empty or misplaced folder would let the loops below pass with nothing
    // compared.
    ASSERT_GT(list.size(), 20);
    QJsonArray input;
    for (const Sample& sample : list) {
        // A default QJsonValue is JSON null, which is how a sample without a language reaches the
        // script.
        input.append(QJsonObject{{QStringLiteral("code"), sample.code},
                                 {QStringLiteral("language"), sample.language ? QJsonValue(*sample.language) : QJsonValue()}});
    }
    const orvel::test::NodeRun run = orvel::test::runNodeScript(QStringLiteral(OB_EDITOR_BRIDGE_TOOLS),
                                                                QStringLiteral("check-highlight.mjs"), QJsonDocument(input));
    ASSERT_TRUE(run.output) << run.error.toStdString();
    const QJsonArray expected = run.output->array();
    // Results carry no file name that is checked here, so equal counts are what makes pairing by
    // index meaningful.
    ASSERT_EQ(expected.size(), list.size());

    const std::shared_ptr<HighlightEngine> engine = HighlightEngine::shared();
    ASSERT_TRUE(engine->isLoaded()) << "the highlight.js bundle did not load: run setup/bootstrap.sh install";
    int named = 0, detected = 0;
    for (qsizetype i = 0; i < list.size(); ++i) {
        const Sample& sample = list[i];
        const QJsonObject node = expected[i].toObject();
        const std::optional<HighlightResult> ours =
            sample.language ? engine->highlight(sample.code, *sample.language) : engine->highlightAuto(sample.code);
        // A null html means Node produced nothing for the sample; the engine must then give
        // nothing too, and the sample counts towards neither total.
        if (node.value(QStringLiteral("html")).isNull()) {
            EXPECT_FALSE(ours) << sample.file.toStdString() << ": Node knows no such language";
            continue;
        }
        ASSERT_TRUE(ours) << sample.file.toStdString();
        // std::string lets GoogleTest print both texts readably when they differ.
        EXPECT_EQ(ours->html.toStdString(), node.value(QStringLiteral("html")).toString().toStdString())
            << sample.file.toStdString();
        EXPECT_EQ(ours->language.toStdString(), node.value(QStringLiteral("language")).toString().toStdString())
            << sample.file.toStdString();
        (sample.language ? named : detected) += 1;
    }
    // Only samples with compared HTML are counted, so skipped ones cannot hide that one of the two
    // paths was hardly exercised.
    EXPECT_GE(named, 20);
    EXPECT_GE(detected, 10);
}

// What the editor gets for every sample: the sample's own text, coloured by runs
// that cover it without overlapping, in the theme's colours.
TEST(CodeHighlightParity, EverySampleGivesItsOwnTextWithRunsThatCoverIt) {
    CodeHighlightBridge bridge(QStringLiteral("atom-one-light"), QStringLiteral("atom-one-dark"), false, std::nullopt,
                               std::nullopt, {});
    ASSERT_TRUE(bridge.hasEngine());
    for (const Sample& sample : samples()) {
        const std::optional<AttributedText> result = bridge.highlight(sample.code, sample.language);
        ASSERT_TRUE(result) << sample.file.toStdString();
        EXPECT_EQ(result->text, sample.code) << sample.file.toStdString();
        // End of the previous run. Requiring each run to start there rules out both gaps and
        // overlaps: runs 0–2 and 2–5 cover a text of length 5 exactly.
        qsizetype next = 0;
        for (const AttributedText::Run& run : result->runs) {
            EXPECT_EQ(run.range.location, next) << sample.file.toStdString();
            // An empty run would pass the location check without covering anything.
            EXPECT_GT(run.range.length, 0) << sample.file.toStdString();
            EXPECT_TRUE(run.format.foreground().color().isValid()) << sample.file.toStdString();
            next = run.range.end();
        }
        // Catches text left uncovered after the last run, and a non-empty sample with no runs.
        EXPECT_EQ(next, sample.code.size()) << sample.file.toStdString();
        // Blank samples and the prose ones may come out in a single run, so they are exempt.
        if (!sample.code.trimmed().isEmpty() && !sample.file.startsWith(u"detect-prose")) {
            EXPECT_GT(result->runs.size(), 1) << sample.file.toStdString() << " has no colours";
        }
    }
}
