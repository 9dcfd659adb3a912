// The LaTeX bridge: pictures sized by MathJax's own metrics (MathJax run by Node
// on the same formulas), formulas that do not read draw nothing, and the memory
// and disk caches keep, share, replace and drop what they should.

#include "ScrivletLatex/LatexImageBridge.h"
#include "ScrivletLatex/MathCacheFile.h"
#include "ScrivletLatex/MathWorker.h"

#include "ScrivletCore/Platform/MarkdownPlatform.h"
#include "ScrivletCore/Services/NotificationCenter.h"

#include "MathSources.h"
#include "NodeScript.h"
#include "ScrivletAppearance.h"
#include "TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>
#include <future>

using namespace scrivlet;

namespace {

const QString tools = QStringLiteral(OB_EDITOR_BRIDGE_TOOLS);

MarkdownEditorTheme theme(const QColor& light = Qt::black, const QColor& dark = Qt::white) {
    MarkdownEditorTheme t = MarkdownEditorTheme::defaults();
    t.latexLightModeText = light;
    t.latexDarkModeText = dark;
    return t;
}

class LatexBridgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(QFile::exists(MathTypesetter::defaultScript()))
            << "the MathJax bundle is missing: run setup/bootstrap.sh install";
    }

    QString cacheFolder() const { return home.cacheHome() + QStringLiteral("/ScrivletLatex"); }
    QStringList cacheFiles() const { return QDir(cacheFolder()).entryList(QDir::Files); }

    orvel::test::ScopedHome home;
    orvel::test::AppearanceScope appearance{Appearance::light};
    // One MathJax here and one on the worker for all the bridges the tests make one
    // after the other.
    static void SetUpTestSuite() {
        typesetter = MathTypesetter::shared();
        worker = MathWorker::shared();
    }
    static void TearDownTestSuite() {
        typesetter.reset();
        worker.reset();
    }
    static inline std::shared_ptr<MathTypesetter> typesetter;
    static inline std::shared_ptr<MathWorker> worker;
};

// Turns the event loop until `done` holds or a minute has passed; whether it
// holds. It sleeps between events rather than spinning: the worker it waits
// for needs the processor.
bool turnUntil(const std::function<bool()>& done) { return orvel::test::waitFor(done, 60000); }

// Counts the bridge's posts that new pictures are ready.
struct PictureNews {
    explicit PictureNews(const LatexImageBridge& bridge) {
        // Posts an earlier test's formulas left queued are not this bridge's news.
        QCoreApplication::sendPostedEvents(&MarkdownNotificationCenter::defaultCenter(), QEvent::MetaCall);
        connection = MarkdownNotificationCenter::defaultCenter().observe(
            *bridge.picturesDidChangeNotification(), &context, [this](const QVariantMap&) { ++posts; });
    }
    ~PictureNews() { QObject::disconnect(connection); }
    QObject context;
    QMetaObject::Connection connection;
    int posts = 0;
};

using mathtest::matrix;
using mathtest::slowSum;

// Formulas across the TeX the editor meets: scripts, fractions, roots, big
// operators, matrices, fonts, delimiters, text, chemistry.
const QStringList formulas = {
    QStringLiteral("x"),
    QStringLiteral("ab"),
    QStringLiteral("x^2"),
    QStringLiteral("\\frac{a}{b}"),
    QStringLiteral("\\sqrt{x^2+y^2}"),
    QStringLiteral("\\sum_{i=1}^{n} i^2"),
    QStringLiteral("\\int_0^1 f(x)\\,dx"),
    QStringLiteral("e^{i\\pi}+1=0"),
    QStringLiteral("\\alpha\\beta\\gamma"),
    QStringLiteral("\\begin{pmatrix}1&2\\\\3&4\\end{pmatrix}"),
    QStringLiteral("\\mathbb{R}^n \\to \\mathcal{F}"),
    QStringLiteral("\\left(\\frac{1}{2}\\right)^{-1}"),
    QStringLiteral("\\overline{AB} \\perp \\vec{v}"),
    QStringLiteral("\\text{if } x > 0"),
    QStringLiteral("\\ce{H2O + CO2}"),
    QStringLiteral("f"),
};

QJsonArray mathJaxMetrics(const QStringList& sources) {
    const orvel::test::NodeRun run =
        orvel::test::runNodeScript(tools, QStringLiteral("check-math.mjs"), QJsonDocument(QJsonArray::fromStringList(sources)));
    EXPECT_TRUE(run.output) << run.error.toStdString();
    return run.output ? run.output->array() : QJsonArray();
}

}  // namespace

TEST_F(LatexBridgeTest, KeyTextAndFileName) {
    const LatexImageBridge::CacheKey key{QStringLiteral("x^2"), 16, false, 0, 16777215};
    EXPECT_EQ(LatexImageBridge::cacheKeyText(key), QStringLiteral("x^2|16.0|false|0|16777215"));
    EXPECT_EQ(LatexImageBridge::diskCacheFileName(key),
              QStringLiteral("4c015e957c0e22f92a5b344b8ebcfc64b49e25a31c5bdab3728a26a9cb628e52.mathcache"));
    EXPECT_EQ(LatexImageBridge::cacheKeyText({QStringLiteral("y"), 14.5, true, 0x102030, 0xFFFFFF}),
              QStringLiteral("y|14.5|true|1056816|16777215"));
    EXPECT_EQ(LatexImageBridge::hexString(QByteArray::fromHex("00ff10")), QStringLiteral("00ff10"));

    // -0 and 0 are one size.
    const LatexImageBridge::CacheKeyHash hash;
    EXPECT_EQ(hash({QStringLiteral("x"), 0.0, false, 0, 0}), hash({QStringLiteral("x"), -0.0, false, 0, 0}));
}

TEST_F(LatexBridgeTest, PackedColours) {
    EXPECT_EQ(LatexImageBridge::packedRGB(QColor(Qt::black)), 0u);
    EXPECT_EQ(LatexImageBridge::packedRGB(QColor(Qt::white)), 0xFFFFFFu);
    EXPECT_EQ(LatexImageBridge::packedRGB(QColor(0x12, 0x34, 0x56)), 0x123456u);
    // Components are truncated: 0.5 × 255 = 127.5 packs as 127.
    EXPECT_EQ(LatexImageBridge::packedRGB(QColor::fromRgbF(0.5, 0.5, 0.5)), 0x7F7F7Fu);
    EXPECT_EQ(LatexImageBridge::packedRGB(MarkdownColor()), 0u);
    // A dynamic colour packs as it looks under the appearance in force.
    const MarkdownColor dynamic = MarkdownColor::dynamic(QColor(0x10, 0x20, 0x30), QColor(0xA0, 0xB0, 0xC0));
    EXPECT_EQ(LatexImageBridge::packedRGB(dynamic), 0x102030u);
    appearance.set(Appearance::dark);
    EXPECT_EQ(LatexImageBridge::packedRGB(dynamic), 0xA0B0C0u);
}

TEST_F(LatexBridgeTest, FirstFormulaIsDrawnAndWrittenUnderItsDigest) {
    LatexImageBridge bridge(1.0);
    const std::optional<LatexRenderResult> result = bridge.render(QStringLiteral("x^2"), 16, theme());
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->image.isNull());
    EXPECT_NEAR(result->image.deviceIndependentSize().width(), result->size.width(), 1e-9);
    EXPECT_GE(result->image.deviceIndependentSize().height(), result->size.height());
    EXPECT_LT(result->image.deviceIndependentSize().height() - result->size.height(), 1);
    EXPECT_EQ(cacheFiles(),
              QStringList{QStringLiteral("4c015e957c0e22f92a5b344b8ebcfc64b49e25a31c5bdab3728a26a9cb628e52.mathcache")});

    QFile file(cacheFolder() + u'/' + cacheFiles().value(0));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const std::optional<MathCacheImage> stored = decodeMathCacheImage(file.readAll());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->size, result->size);
    EXPECT_EQ(stored->baselineOffset, result->baselineOffset);
    EXPECT_EQ(stored->image.convertToFormat(QImage::Format_ARGB32_Premultiplied),
              result->image.convertToFormat(QImage::Format_ARGB32_Premultiplied));
}

// The typesetter's box is MathJax's own: what MathJax under Node states in the
// viewBox of its <svg> (thousandths of an em, to a tenth).
TEST_F(LatexBridgeTest, TypesetMetricsAreMathJaxsOwn) {
    const QJsonArray expected = mathJaxMetrics(formulas);
    ASSERT_EQ(expected.size(), formulas.size());
    for (qsizetype i = 0; i < formulas.size(); ++i) {
        const QJsonObject node = expected[i].toObject();
        const std::optional<TypesetMath> ours = typesetter->typeset(formulas[i]);
        ASSERT_TRUE(ours) << formulas[i].toStdString();
        ASSERT_FALSE(node.contains(QStringLiteral("error"))) << formulas[i].toStdString();
        EXPECT_NEAR(ours->width, node[QStringLiteral("width")].toDouble(), 6e-5) << formulas[i].toStdString();
        EXPECT_NEAR(ours->ascent, node[QStringLiteral("ascent")].toDouble(), 6e-5) << formulas[i].toStdString();
        EXPECT_NEAR(ours->descent, node[QStringLiteral("descent")].toDouble(), 1.2e-4) << formulas[i].toStdString();
        EXPECT_TRUE(ours->svg.startsWith("<svg")) << formulas[i].toStdString();
    }
}

// The pictures: height ascent + descent (+ the padding for a short word),
// baseline offset the descent, width the typeset width rounded up, or more where
// ink reaches past it, never past the frame of one em more.
TEST_F(LatexBridgeTest, PictureSizesFollowMathJaxsMetrics) {
    const QJsonArray expected = mathJaxMetrics(formulas);
    ASSERT_EQ(expected.size(), formulas.size());
    const double padding = 1.0;
    LatexImageBridge bridge(padding);
    for (const double size : {16.0, 14.5}) {
        for (qsizetype i = 0; i < formulas.size(); ++i) {
            const QString& tex = formulas[i];
            const QJsonObject node = expected[i].toObject();
            const double width = node[QStringLiteral("width")].toDouble() * size;
            const double ascent = node[QStringLiteral("ascent")].toDouble() * size;
            const double descent = node[QStringLiteral("descent")].toDouble() * size;
            const bool shortWord = tex == QStringLiteral("x") || tex == QStringLiteral("ab") || tex == QStringLiteral("f");
            const std::optional<LatexRenderResult> result = bridge.render(tex, size, theme());
            ASSERT_TRUE(result) << tex.toStdString();
            EXPECT_NEAR(result->size.height(), ascent + descent + (shortWord ? padding : 0), 0.01) << tex.toStdString();
            EXPECT_NEAR(result->baselineOffset, descent, 0.01) << tex.toStdString();
            EXPECT_EQ(result->size.width(), std::ceil(result->size.width())) << tex.toStdString();
            EXPECT_GE(result->size.width(), std::ceil(width - 0.01)) << tex.toStdString();
            EXPECT_LE(result->size.width(), std::ceil(size) + std::ceil(width + 0.01)) << tex.toStdString();
            const double scale = result->image.devicePixelRatio();
            EXPECT_EQ(result->image.width(), std::lround(result->size.width() * scale)) << tex.toStdString();
            EXPECT_EQ(result->image.height(), std::ceil(result->size.height() * scale - 1e-9)) << tex.toStdString();
        }
    }
}

TEST_F(LatexBridgeTest, ShortWordsGetTheBottomPaddingButNotABaselineChange) {
    struct Case {
        const char* tex;
        bool padded;
    };
    const Case cases[] = {{"x", true},     {"ab", true},    {"XYZ", true}, {" x ", true},
                          {"x2", false},   {"abcd", false}, {"\\alpha", false}, {"x y", false}};
    LatexImageBridge padded(5.0);
    LatexImageBridge plain(0.0);
    for (const Case& c : cases) {
        const QString tex = QString::fromLatin1(c.tex);
        const auto with = padded.render(tex, 16, theme());
        plain.clearCache();  // the padding is not in the key: the other must draw its own
        const auto without = plain.render(tex, 16, theme());
        ASSERT_TRUE(with && without) << c.tex;
        EXPECT_NEAR(with->size.height() - without->size.height(), c.padded ? 5.0 : 0.0, 1e-9) << c.tex;
        EXPECT_EQ(with->baselineOffset, without->baselineOffset) << c.tex;
        EXPECT_EQ(with->size.width(), without->size.width()) << c.tex;
    }
}

TEST_F(LatexBridgeTest, InkPastTheTypesetWidthWidensThePictureWithinTheFrame) {
    // Italic letters lean past their advance; a phantom has width but no ink.
    LatexImageBridge bridge(0.0);
    bool widened = false;
    for (const QString& tex : {QStringLiteral("f"), QStringLiteral("V^f"), QStringLiteral("\\mathit{ff}")}) {
        const std::optional<TypesetMath> math = typesetter->typeset(tex);
        const std::optional<LatexRenderResult> result = bridge.render(tex, 40, theme());
        ASSERT_TRUE(math && result) << tex.toStdString();
        const double typeset = std::ceil(math->width * 40);
        EXPECT_GE(result->size.width(), typeset) << tex.toStdString();
        EXPECT_LE(result->size.width(), 40 + typeset) << tex.toStdString();
        widened = widened || result->size.width() > typeset;
    }
    EXPECT_TRUE(widened) << "no italic overhang reached past the typeset width";

    const std::optional<TypesetMath> phantom = typesetter->typeset(QStringLiteral("\\phantom{xyz}"));
    const std::optional<LatexRenderResult> empty = bridge.render(QStringLiteral("\\phantom{xyz}"), 40, theme());
    ASSERT_TRUE(phantom && empty);
    EXPECT_EQ(empty->size.width(), std::ceil(phantom->width * 40));
}

TEST_F(LatexBridgeTest, FormulasThatDoNotReadDrawNothingAndAreNotCached) {
    LatexImageBridge bridge(1.0);
    for (const char* tex : {"\\frac{a", "\\foo", "x^", "}{", "\\begin{matrix} 1", "x_{", "\\left(", "a & b",
                            "\\hspace{100000em}x", "", "   \n\t", "\\,", "{}"}) {
        EXPECT_FALSE(bridge.render(QString::fromLatin1(tex), 16, theme())) << tex;
    }
    EXPECT_EQ(bridge.memoryCacheCount(), 0);
    EXPECT_TRUE(cacheFiles().isEmpty()) << cacheFiles().join(u' ').toStdString();
    // The engine is still sound afterwards.
    EXPECT_TRUE(bridge.render(QStringLiteral("x+1"), 16, theme()));
    EXPECT_FALSE(bridge.render(QStringLiteral("x"), std::nan(""), theme()));
    EXPECT_FALSE(bridge.render(QStringLiteral("x"), 0, theme()));
}

TEST_F(LatexBridgeTest, ATypesetterThatCannotLoadDrawsNothing) {
    QTemporaryFile broken;
    ASSERT_TRUE(broken.open());
    broken.write("throw new Error('broken bundle');");
    broken.flush();
    for (const QString& script : {QStringLiteral("/nonexistent/scrivlet-math.js"), broken.fileName()}) {
        LatexImageBridge::Setup setup;
        setup.typesetterScript = script;
        LatexImageBridge bridge(1.0, setup);
        EXPECT_FALSE(bridge.render(QStringLiteral("x^2"), 16, theme())) << script.toStdString();
        EXPECT_FALSE(bridge.render(QStringLiteral("y"), 16, theme())) << script.toStdString();
    }
    EXPECT_TRUE(cacheFiles().isEmpty());
}

TEST_F(LatexBridgeTest, SurroundingWhiteSpaceSharesOneEntryInMemoryAndOnDisk) {
    LatexImageBridge bridge(1.0);
    ASSERT_TRUE(bridge.render(QStringLiteral("x^2"), 16, theme()));
    ASSERT_TRUE(bridge.render(QStringLiteral("  x^2\n"), 16, theme()));
    ASSERT_TRUE(bridge.render(QStringLiteral("\tx^2 "), 16, theme()));
    EXPECT_EQ(bridge.drawingCount(), 1);
    EXPECT_EQ(bridge.memoryCacheCount(), 1);
    EXPECT_EQ(cacheFiles().size(), 1);
}

TEST_F(LatexBridgeTest, AppearanceAndColoursMakeNewEntries) {
    LatexImageBridge bridge(1.0);
    ASSERT_TRUE(bridge.render(QStringLiteral("x^2"), 16, theme()));
    appearance.set(Appearance::dark);
    const auto dark = bridge.render(QStringLiteral("x^2"), 16, theme());
    ASSERT_TRUE(dark);
    EXPECT_EQ(bridge.drawingCount(), 2);
    EXPECT_EQ(cacheFiles().size(), 2);
    // Drawn in the dark colour: white ink.
    const QImage pixels = dark->image.convertToFormat(QImage::Format_ARGB32);
    int white = 0;
    for (int y = 0; y < pixels.height(); ++y)
        for (int x = 0; x < pixels.width(); ++x)
            white += qAlpha(pixels.pixel(x, y)) == 255 && qRed(pixels.pixel(x, y)) == 255;
    EXPECT_GT(white, 0);

    // Changing either colour makes new entries under both appearances.
    ASSERT_TRUE(bridge.render(QStringLiteral("x^2"), 16, theme(Qt::black, Qt::yellow)));
    appearance.set(Appearance::light);
    ASSERT_TRUE(bridge.render(QStringLiteral("x^2"), 16, theme(Qt::black, Qt::yellow)));
    ASSERT_TRUE(bridge.render(QStringLiteral("x^2"), 16, theme(Qt::blue, Qt::white)));
    EXPECT_EQ(bridge.drawingCount(), 5);
    EXPECT_EQ(cacheFiles().size(), 5);
    // What was drawn before is still found.
    ASSERT_TRUE(bridge.render(QStringLiteral("x^2"), 16, theme()));
    EXPECT_EQ(bridge.drawingCount(), 5);
}

TEST_F(LatexBridgeTest, ANewBridgeFindsEarlierFormulasOnDiskWithoutTypesetting) {
    std::optional<LatexRenderResult> first;
    {
        LatexImageBridge bridge(1.0);
        first = bridge.render(QStringLiteral("\\sqrt{2}"), 16, theme());
        ASSERT_TRUE(first);
    }
    LatexImageBridge later(1.0);
    const auto again = later.render(QStringLiteral("\\sqrt{2}"), 16, theme());
    ASSERT_TRUE(again);
    EXPECT_EQ(later.drawingCount(), 0);
    EXPECT_EQ(again->size, first->size);
    EXPECT_EQ(again->baselineOffset, first->baselineOffset);
    EXPECT_EQ(again->image.devicePixelRatio(), first->image.devicePixelRatio());
}

TEST_F(LatexBridgeTest, DamagedCacheFilesAreDrawnAgainAndReplaced) {
    const LatexImageBridge::CacheKey key{QStringLiteral("x^2"), 16, false, 0, 16777215};
    const QString path = cacheFolder() + u'/' + LatexImageBridge::diskCacheFileName(key);
    for (const char* seed : {"missing-b.mathcache", "string-w.mathcache", "not-png.mathcache", "truncated.mathcache"}) {
        QDir().mkpath(cacheFolder());
        QFile::remove(path);
        ASSERT_TRUE(QFile::copy(QStringLiteral(OB_TEST_DATA_DIR "/cache-seeds/") + QString::fromLatin1(seed), path));
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        LatexImageBridge bridge(1.0);
        ASSERT_TRUE(bridge.render(QStringLiteral("x^2"), 16, theme())) << seed;
        EXPECT_EQ(bridge.drawingCount(), 1) << seed;
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_TRUE(decodeMathCacheImage(file.readAll())) << seed << " was not replaced";
    }
}

TEST_F(LatexBridgeTest, ClearCacheBeforeAnyRenderingMakesAnEmptyFolderAndEverythingIsDrawnAnew) {
    QDir().mkpath(cacheFolder());
    QFile stale(cacheFolder() + QStringLiteral("/stale.mathcache"));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    LatexImageBridge bridge(1.0);
    bridge.clearCache();
    EXPECT_TRUE(QDir(cacheFolder()).exists());
    EXPECT_TRUE(cacheFiles().isEmpty());

    ASSERT_TRUE(bridge.render(QStringLiteral("a+b"), 16, theme()));
    bridge.clearCache();
    EXPECT_EQ(bridge.memoryCacheCount(), 0);
    EXPECT_TRUE(cacheFiles().isEmpty());
    ASSERT_TRUE(bridge.render(QStringLiteral("a+b"), 16, theme()));
    EXPECT_EQ(bridge.drawingCount(), 2);
}

TEST_F(LatexBridgeTest, MemoryCacheKeepsOnlyTheMostRecentFormulas) {
    LatexImageBridge::Setup setup;
    setup.memoryCacheEntries = 3;
    LatexImageBridge bridge(1.0, setup);
    // Typed one character at a time: every prefix is a formula of its own.
    const QString typed = QStringLiteral("a+b+c+d+e");
    for (qsizetype length = 1; length <= typed.size(); ++length)
        bridge.render(typed.left(length), 16, theme());
    EXPECT_EQ(bridge.memoryCacheCount(), 3);

    LatexImageBridge::Setup tight;
    tight.memoryCacheBytes = 1;  // no picture fits
    LatexImageBridge small(1.0, tight);
    ASSERT_TRUE(small.render(QStringLiteral("q"), 16, theme()));
    EXPECT_EQ(small.memoryCacheCount(), 0);
}

// Formulas over the caps are answered at once with a note, and never typeset on
// either road: nothing drawn, nothing cached.
TEST_F(LatexBridgeTest, FormulasOverTheCapsAreNeverTypesetAndCarryTheirNote) {
    struct Case {
        const char* what;
        QString source;
        const char* note;
    };
    const Case cases[] = {
        {"a long source", QStringLiteral("a+").repeated(1500) + u'b', "Too long to typeset: over 2,000 characters"},
        {"a 40 x 40 matrix", matrix(40, 40), "Too long to typeset: over 2,000 characters"},
        {"a 200 x 200 matrix", matrix(200, 200), "Too long to typeset: over 2,000 characters"},
        {"a 25 x 25 matrix of digits", QStringLiteral("\\begin{matrix}") +
                                           (QStringLiteral("1&").repeated(24) + QStringLiteral("1\\\\")).repeated(25) +
                                           QStringLiteral("\\end{matrix}"),
         "Too many matrix cells to typeset: over 400"},
        {"deep nesting", QStringLiteral("\\sqrt{").repeated(60) + u'x' + QStringLiteral("}").repeated(60),
         "Nested too deeply to typeset: over 40 levels"},
    };
    LatexImageBridge bridge(1.0);
    for (const Case& c : cases) {
        QElapsedTimer clock;
        clock.start();
        const LatexRenderAnswer answer = bridge.renderWithoutWaiting(c.source, 16, theme());
        const qint64 elapsed = clock.elapsed();
        EXPECT_FALSE(answer.result) << c.what;
        EXPECT_EQ(answer.note, QString::fromUtf8(c.note)) << c.what;
        EXPECT_FALSE(bridge.render(c.source, 16, theme())) << c.what;
        std::printf("%s: answered in %lld ms\n", c.what, static_cast<long long>(elapsed));
        // The note comes from one pass over the source: tens of milliseconds at
        // most on a loaded machine, where typesetting any of these takes seconds.
        EXPECT_LT(elapsed, 1000) << c.what << " was not answered at once";
    }
    EXPECT_EQ(bridge.drawingCount(), 0);
    EXPECT_EQ(bridge.memoryCacheCount(), 0);
    EXPECT_TRUE(cacheFiles().isEmpty());
}

// Without waiting, a new formula gives nothing at first; once the worker has it the
// bridge says so, and the picture is the one the waiting road draws.
TEST_F(LatexBridgeTest, AFormulaAskedWithoutWaitingArrivesLaterAsTheSamePicture) {
    LatexImageBridge bridge(1.0);
    PictureNews news(bridge);
    const QString tex = QStringLiteral("\\sum_{k=1}^{n} k^3");
    const LatexRenderAnswer first = bridge.renderWithoutWaiting(tex, 16, theme());
    EXPECT_FALSE(first.result);
    EXPECT_TRUE(first.note.isEmpty());
    // Asked again while it is typeset: one job, one drawing.
    EXPECT_FALSE(bridge.renderWithoutWaiting(QStringLiteral(" ") + tex, 16, theme()).result);
    ASSERT_TRUE(turnUntil([&] { return news.posts > 0 && bridge.memoryCacheCount() > 0; }));
    const LatexRenderAnswer later = bridge.renderWithoutWaiting(tex, 16, theme());
    ASSERT_TRUE(later.result);
    EXPECT_TRUE(later.note.isEmpty());
    EXPECT_EQ(bridge.drawingCount(), 1);
    EXPECT_EQ(cacheFiles().size(), 1);

    bridge.clearCache();
    const std::optional<LatexRenderResult> waited = bridge.render(tex, 16, theme());
    ASSERT_TRUE(waited);
    EXPECT_EQ(waited->size, later.result->size);
    EXPECT_EQ(waited->baselineOffset, later.result->baselineOffset);
    EXPECT_EQ(waited->image.devicePixelRatio(), later.result->image.devicePixelRatio());
    EXPECT_EQ(waited->image.convertToFormat(QImage::Format_ARGB32_Premultiplied),
              later.result->image.convertToFormat(QImage::Format_ARGB32_Premultiplied));

    // A formula that does not read stays without a picture, and without a note: it
    // shows as typed. (The worker takes formulas in order: once the one after it
    // has arrived, it has been tried.)
    EXPECT_FALSE(bridge.renderWithoutWaiting(QStringLiteral("\\frac{a"), 16, theme()).result);
    ASSERT_TRUE(bridge.renderWithoutWaiting(QStringLiteral("b^2"), 16, theme()).note.isEmpty());
    ASSERT_TRUE(turnUntil([&] { return bridge.renderWithoutWaiting(QStringLiteral("b^2"), 16, theme()).result.has_value(); }));
    const LatexRenderAnswer unreadable = bridge.renderWithoutWaiting(QStringLiteral("\\frac{a"), 16, theme());
    EXPECT_FALSE(unreadable.result);
    EXPECT_TRUE(unreadable.note.isEmpty());
}

// A formula within the caps that runs past its deadline is interrupted: it shows
// its note from then on and is not tried again, and the next formula is typeset by
// a fresh engine.
TEST_F(LatexBridgeTest, AFormulaPastItsDeadlineIsInterruptedAndShowsItsNote) {
    LatexImageBridge::Setup setup;
    setup.typesettingDeadline = std::chrono::milliseconds(150);
    LatexImageBridge bridge(1.0, setup);
    const QString slow = slowSum();
    ASSERT_FALSE(mathCapNote(slow));
    EXPECT_FALSE(bridge.renderWithoutWaiting(slow, 16, theme()).result);
    // Said when it is given up, as when a picture is ready.
    PictureNews news(bridge);
    ASSERT_TRUE(turnUntil([&] { return news.posts > 0 && worker->wentOverDeadline(slow); }));
    const LatexRenderAnswer answer = bridge.renderWithoutWaiting(slow, 16, theme());
    EXPECT_FALSE(answer.result);
    EXPECT_EQ(answer.note, QStringLiteral("Took too long to typeset"));
    EXPECT_TRUE(worker->wentOverDeadline(slow));
    // The waiting road gives up on it too, without typesetting it again.
    EXPECT_FALSE(bridge.render(slow, 16, theme()));
    EXPECT_EQ(bridge.drawingCount(), 0);

    // Under the usual deadline: on a loaded machine MathJax's first formula after a
    // reload can take longer than the short one above.
    LatexImageBridge unhurried(1.0);
    const std::optional<LatexRenderResult> next = unhurried.render(QStringLiteral("x^2+1"), 16, theme());
    ASSERT_TRUE(next);
    EXPECT_EQ(unhurried.drawingCount(), 1);
}

// The waiting road gives up at the deadline as well.
TEST_F(LatexBridgeTest, WaitingForASlowFormulaEndsAtTheDeadline) {
    LatexImageBridge::Setup setup;
    setup.typesettingDeadline = std::chrono::milliseconds(150);
    LatexImageBridge bridge(1.0, setup);
    const QString slow = slowSum() + QStringLiteral("+z");
    EXPECT_FALSE(bridge.render(slow, 16, theme()));
    EXPECT_TRUE(worker->wentOverDeadline(slow));
    EXPECT_EQ(bridge.renderWithoutWaiting(slow, 16, theme()).note, QStringLiteral("Took too long to typeset"));
}

// A worker held up past the deadline before its formula starts (a loaded
// machine, a short deadline) still has that formula stopped: the watchdog
// interrupts a formula only once, and that one stop must not be lost.
TEST_F(LatexBridgeTest, AFormulaStartedAfterItsDeadlinePassedIsStillInterrupted) {
    std::promise<void> interrupted;
    std::shared_future<void> watchdogFired = interrupted.get_future().share();
    MathWorker own(MathTypesetter::defaultScript());
    own.setTestHooks([watchdogFired] { watchdogFired.wait(); }, [&interrupted] { interrupted.set_value(); });
    const MathWorker::Result late = own.typesetAndWait(slowSum(), std::chrono::milliseconds(1));
    EXPECT_TRUE(late.overDeadline);
    EXPECT_FALSE(late.math);
    EXPECT_TRUE(own.wentOverDeadline(slowSum()));
    own.setTestHooks({}, {});
    EXPECT_TRUE(own.typesetAndWait(QStringLiteral("\\sqrt{x}"), std::chrono::milliseconds(60000)).math);
}

// The deadline's interrupt may land anywhere in MathJax's run, in code the
// script engine has compiled by then: every such stop gives nothing, over the
// deadline, and the worker goes on with a sound engine. A worker of its own, so
// that the formulas it gives up on are not remembered by the others.
TEST_F(LatexBridgeTest, InterruptingMathJaxAnywhereInAFormulaLeavesTheWorkerSound) {
    MathWorker own(MathTypesetter::defaultScript());
    const std::chrono::milliseconds unhurried{60000};
    const QString formula = matrix(10, 10);
    for (int round = 0; round < 16; ++round) {
        // Enough formulas first for MathJax's functions to be compiled.
        for (int warm = 0; warm < 4; ++warm)
            ASSERT_TRUE(own.typesetAndWait(QStringLiteral("x^{%1}+y_%2").arg(round).arg(warm), unhurried).math);
        // Deadlines spread across the formula's typesetting time.
        const MathWorker::Result stopped =
            own.typesetAndWait(formula + QString::number(round), std::chrono::milliseconds(1 + 3 * round));
        if (stopped.overDeadline) {
            EXPECT_FALSE(stopped.math) << round;
        }
    }
    EXPECT_TRUE(own.typesetAndWait(QStringLiteral("\\sqrt{x}"), unhurried).math);
}
