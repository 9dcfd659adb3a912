// The deck tool as the application runs it: real /usr/bin/which, the npx and
// Node.js 22 that set-up installs (build/tools/deck-tool/bin), the stand-in
// package and its renderer. Skipped when set-up has not installed them, but
// failed under CI, where set-up always does.
#include "OrvelBramil/Slides/QDFDocument.h"
#include "OrvelBramil/Slides/QDFThemeColors.h"
#include "OrvelBramil/Slides/QdfCLI.h"
#include "OrvelBramil/Slides/Views/SlideCanvasView.h"
#include "OutsidePeers.h"
#include "RazadUved/Container/ZipArchive.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <signal.h>
#include <unistd.h>
#include <sys/resource.h>

namespace orvel {
namespace {

using namespace Qt::StringLiterals;

// Failure messages are streamed as std::string, so QString text goes through here and comes out as
// UTF-8.
std::string str(const QString& s) { return s.toStdString(); }

// Gives each test its own temporary folder, settings that point the tool at it, and the text of
// the showcase deck. gtest builds a new fixture per test, so files one test exports never meet
// those of another.
class DeckToolEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        const QString bin = QStringLiteral(OB_DECK_TOOL_DIR) + u"/bin"_s;
        OB_REQUIRE_PEER(QFileInfo(bin + u"/npx"_s).isExecutable() && QFileInfo(bin + u"/qdf-render"_s).isExecutable(),
                        "the deck tool (setup/npm/deck-tool.sh, with qdf-render built)");
        ASSERT_TRUE(temp.isValid());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The inherited PATH is replaced, not extended. The installed npx comes first and so wins
        // over one in /usr/bin, and a Node.js elsewhere on the machine's own PATH is not picked
        // up.
        environment.insert(u"PATH"_s, bin + u":/usr/bin:/bin"_s);
        settings.environment = environment;
        // Working files go to the folder the test can look into; the validation test relies on
        // this to see that none are left.
        settings.temporaryFolder = temp.path();
        QFile file(deckPath());
        // A fatal failure in SetUp keeps the test body from running, so no test starts with an
        // empty deck by mistake.
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        deck = QString::fromUtf8(file.readAll());
    }

    static QString deckPath() { return QStringLiteral(OB_TEST_DATA_DIR) + u"/showcase.qdf.json"_s; }

    // Exports the showcase deck and returns the tool's JSON answer as an object. ASSERT cannot be
    // used in a function that returns a value, so a failed export is recorded with EXPECT and the
    // caller goes on with whatever the text parses to, an empty object when it is not JSON.
    QJsonObject exported(const QString& format, const QString& output) {
        const QdfOutcome outcome = QdfCLI::exportNow(deck, format, output, false,
                                                     QFileInfo(deckPath()).absolutePath(), settings);
        EXPECT_TRUE(outcome.ok()) << str(outcome.errorSentence());
        return QJsonDocument::fromJson(outcome.text.toUtf8()).object();
    }

    // The file LibreOffice makes of `path` in the format `target`, in a
    // folder of its own with a private profile; empty when it made none.
    QString convertWithLibreOffice(const QString& path, const QString& target) {
        const QString outdir = temp.filePath(u"libreoffice"_s);
        // LibreOffice picks its window system from these and would wait for one.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const QString& name : {u"QT_QPA_PLATFORM"_s, u"DISPLAY"_s, u"WAYLAND_DISPLAY"_s})
            environment.remove(name);
        QProcess process;
        process.setProcessEnvironment(environment);
        // With the null device as standard input the child reads end of file at once instead of
        // waiting for a terminal.
        process.setStandardInputFile(QProcess::nullDevice());
        // Standard error is merged in so that readAll() below shows everything LibreOffice said
        // when no file was made.
        process.setProcessChannelMode(QProcess::MergedChannels);
        // Runs in the child before soffice starts and makes it the leader of a new process group
        // whose id is its own pid. The kill() after a timeout takes the negative pid, which
        // signals the whole group, so processes that soffice started go with it. Without the new
        // group there would be none of that id to signal.
        process.setChildProcessModifier([] { ::setpgid(0, 0); });
        // A second LibreOffice on the same profile hands its work to the one already running, so
        // this one gets a profile of its own. The option takes a file URL, not a path, hence the
        // encoding.
        process.start(u"soffice"_s, {u"--headless"_s, u"--norestore"_s,
                                      u"-env:UserInstallation="_s + QUrl::fromLocalFile(temp.filePath(u"profile"_s)).toString(QUrl::FullyEncoded),
                                      u"--convert-to"_s, target, u"--outdir"_s, outdir, path});
        // LibreOffice's first start on a busy machine takes up to a minute.
        if (!process.waitForFinished(180000)) {
            ::kill(-pid_t(process.processId()), SIGKILL);
            // Reaps the killed process, so that the QProcess is not destroyed while its child
            // still counts as running.
            process.waitForFinished();
            ADD_FAILURE() << "LibreOffice did not finish converting to " << str(target);
            return {};
        }
        // LibreOffice keeps the base name and swaps the last suffix, which is what
        // completeBaseName() leaves off: rtl.pptx converted to odp becomes libreoffice/rtl.odp.
        const QString made = outdir + u"/"_s + QFileInfo(path).completeBaseName() + u"."_s + target;
        EXPECT_TRUE(QFileInfo::exists(made)) << process.readAll().toStdString();
        return QFileInfo::exists(made) ? made : QString();
    }

    QTemporaryDir temp;
    QdfCLI::Settings settings;
    QString deck;
};

TEST_F(DeckToolEndToEndTest, ValidationRunsThroughNpxAndNode22) {
    const QdfOutcome outcome = QdfCLI::validateNow(deck, settings);
    // The outcome is ok because the tool ran and answered. What it thinks of the deck is inside
    // the text, where two warnings and no errors still give exit code 1 and ok false.
    ASSERT_TRUE(outcome.ok()) << str(outcome.errorSentence());
    // The whole answer is compared, so the showcase deck has to keep its 13 bullets on the second
    // slide and its 10 table rows on the fifth; the indexes in the warnings count from 0.
    EXPECT_EQ(outcome.text,
              uR"({"exitCode":1,"ok":false,"output":"warning: slides[1].bullets: 13 bullets; only 12 fit on a slide\n)"
              uR"(warning: slides[4].table: 10 rows; only 8 fit on a slide\nvalidation failed: 0 errors, 2 warnings"})"_s);
    // The run removes its own working files from the temporary folder.
    EXPECT_TRUE(QDir(temp.path()).isEmpty());
}

TEST_F(DeckToolEndToEndTest, PptxHoldsEverySlideAndIsAWellFormedPackage) {
    // The folder "out" does not exist yet, so the export has to create it.
    const QString output = temp.filePath(u"out/showcase.pptx"_s);
    const QJsonObject result = exported(u"pptx"_s, output);
    EXPECT_EQ(result.value("path"_L1).toString(), output);
    QProcess check;
    // The script gets the package first and then the six slide titles in deck order. It reports
    // through its exit code, which means something only once the process has finished.
    check.start(QStringLiteral(OB_PYTHON),
                {QStringLiteral(OB_TEST_DATA_DIR) + u"/../check_pptx.py"_s, output, u"Q3 Review"_s, u"Highlights"_s,
                 u"What customers say"_s, u"The import job"_s, u"Regional numbers"_s, u"Next quarter"_s});
    ASSERT_TRUE(check.waitForFinished(30000));
    EXPECT_EQ(check.exitCode(), 0) << check.readAll().toStdString();
}

// The parts of a pptx as text.
QString part(const razad::ZipArchive& package, const std::string& name) {
    // A part that is not in the package reads as empty text, so a search in it fails as a plain
    // mismatch and the message shows nothing after it.
    if (!package.entry(name))
        return {};
    const razad::Bytes bytes = package.extract(name);
    return QString::fromUtf8(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

// The slide's speaker notes travel with it; the note naming what is not drawn
// is a capsule as wide as its text at the caption size, as the canvas and the
// pdf draw it, never shrunk to fit by a reader.
TEST_F(DeckToolEndToEndTest, PptxCarriesSpeakerNotesAndTheNoteChipAsTheCanvasDrawsIt) {
    // Reads the pptx back as a zip and searches the XML of its parts as text, so these checks
    // depend on how the writer spells and orders its attributes, not only on their meaning.
    const QString output = temp.filePath(u"notes.pptx"_s);
    exported(u"pptx"_s, output);
    QFile file(output);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    const razad::ZipArchive package =
        razad::ZipArchive::open(razad::Bytes(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                             reinterpret_cast<const std::uint8_t*>(bytes.constData()) + bytes.size()));

    const QString first = part(package, "ppt/notesSlides/notesSlide1.xml");
    // The pattern runs over the end of one paragraph into the start of the next, which shows that
    // each line of the notes became a paragraph of its own and not a line break inside one.
    EXPECT_TRUE(first.contains(u"<a:t>Start with the chart.</a:t></a:r></a:p><a:p>"_s)) << str(first);
    EXPECT_TRUE(first.contains(u"<a:t>Then the three numbers that moved.</a:t>"_s));
    // The ampersand and the angle brackets in the notes must arrive escaped, or the part would not
    // be well-formed XML.
    EXPECT_TRUE(part(package, "ppt/notesSlides/notesSlide6.xml")
                    .contains(u"<a:t>The demo video comes next quarter &amp; stays &lt;private&gt;.</a:t>"_s));
    // Slides without notes get no notes part, and the others keep their slide's number: slide 6
    // has notesSlide6.xml although 2 and 5 are absent.
    for (const char* none : {"ppt/notesSlides/notesSlide2.xml", "ppt/notesSlides/notesSlide5.xml"})
        EXPECT_FALSE(package.entry(none)) << none;
    // The notes part alone is not enough; a reader finds it through the slide's relationships, and
    // the presentation must list the notes master that notes slides are based on.
    EXPECT_TRUE(part(package, "ppt/slides/_rels/slide1.xml.rels").contains(u"../notesSlides/notesSlide1.xml"_s));
    EXPECT_TRUE(part(package, "ppt/presentation.xml").contains(u"<p:notesMasterIdLst>"_s));

    // The chip: from its shape's start to its text.
    const QString slide = part(package, "ppt/slides/slide6.xml");
    const qsizetype text = slide.indexOf(u"<a:t>Chart \u00B7 Video</a:t>"_s);
    ASSERT_GE(text, 0) << str(slide);
    // Searching backwards from the text finds the nearest shape start before it, which is the
    // chip's own. Everything between the two holds the chip's size, insets and run properties.
    const qsizetype start = slide.lastIndexOf(u"<p:sp>"_s, text);
    const QString chip = slide.mid(start, text - start);
    // Asking for cx and cy passes over extension elements, which share the name a:ext but carry a
    // uri instead.
    const QRegularExpressionMatch extent = QRegularExpression(u"<a:ext cx=\"(\\d+)\" cy=\"(\\d+)\""_s).match(chip);
    ASSERT_TRUE(extent.hasMatch()) << str(chip);
    // Sizes in the file are in EMU, 12700 to the point. The insets checked below are 101600 /
    // 12700 = 8 pt at the sides and 50800 / 12700 = 4 pt above and below, so a line of 10 pt text
    // makes a chip of about 20 pt, inside the limits of 16 and 26.
    const double width = extent.captured(1).toDouble() / 12700, height = extent.captured(2).toDouble() / 12700;
    EXPECT_GT(width, 50);
    EXPECT_LT(width, 160) << "as wide as \"Chart \u00B7 Video\" at 10 pt and its padding, not the whole column";
    EXPECT_GT(height, 16);
    EXPECT_LT(height, 26);
    EXPECT_TRUE(chip.contains(u"lIns=\"101600\" tIns=\"50800\" rIns=\"101600\" bIns=\"50800\""_s)) << str(chip);
    EXPECT_TRUE(chip.contains(u"<a:noAutofit/>"_s)) << str(chip);
    // Font sizes are in hundredths of a point: 1000 is 10 pt.
    EXPECT_TRUE(chip.contains(u"sz=\"1000\""_s)) << str(chip);
}

// The exported picture of each slide against the canvas widget's own drawing
// of it at the same size: the same pixels but for font rasterisation.
TEST_F(DeckToolEndToEndTest, PngAndPdfLookLikeTheCanvas) {
    const QString png = temp.filePath(u"showcase.png"_s);
    // The format is given in capitals here and in small letters elsewhere; both must work.
    const QJsonObject result = exported(u"PNG"_s, png);
    const QDFDocument document(deck);
    const QList<QJsonObject> slides = document.slides();
    QStringList pictures;
    // A png export writes one picture per slide, numbered from 1 before the suffix: showcase.png
    // gives showcase-1.png, showcase-2.png and so on. The plain name is not written.
    for (qsizetype i = 0; i < slides.size(); ++i)
        pictures.append(temp.filePath(u"showcase-%1.png"_s.arg(i + 1)));
    EXPECT_EQ(result.value("paths"_L1).toVariant().toStringList(), pictures);
    EXPECT_FALSE(QFileInfo::exists(png));

    for (qsizetype i = 0; i < slides.size(); ++i) {
        SCOPED_TRACE(i);
        // Both pictures are brought to the same 32-bit format, so that their scan lines can be
        // read as QRgb below.
        const QImage slide = QImage(pictures[i]).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        // The pixel loops run to fixed bounds, so a picture of another size has to stop the test
        // here before they read past its end.
        ASSERT_EQ(slide.size(), QSize(1920, 1080));
        SlideCanvasView view;
        // The canvas gets the deck's own theme and the same folder that exported() hands to the
        // tool, so both draw from the same input.
        view.setCanvas(SlideCanvas{slides[i], QDFThemeColors::forTheme(document.themeID()), false,
                                   QFileInfo(deckPath()).absolutePath()});
        view.setFixedSize(960, 540);
        QImage drawn(QSize(1920, 1080), QImage::Format_ARGB32_Premultiplied);
        // The widget is 960 by 540 logical pixels. At a ratio of 2 it fills the 1920 by 1080
        // device pixels and is drawn at full resolution, not scaled up.
        drawn.setDevicePixelRatio(2);
        // A new QImage holds uninitialised memory, which would show wherever the widget paints
        // nothing.
        drawn.fill(Qt::transparent);
        view.render(&drawn);
        qint64 differing = 0;
        for (int y = 0; y < 1080; ++y) {
            const QRgb* a = reinterpret_cast<const QRgb*>(slide.constScanLine(y));
            const QRgb* b = reinterpret_cast<const QRgb*>(drawn.constScanLine(y));
            for (int x = 0; x < 1920; ++x) {
                // Adds up the differences in red, green and blue; alpha is not compared. A pixel
                // off by 16 in each channel sums to 48 and still passes, one step more counts as
                // different.
                if (std::abs(qRed(a[x]) - qRed(b[x])) + std::abs(qGreen(a[x]) - qGreen(b[x])) +
                        std::abs(qBlue(a[x]) - qBlue(b[x])) > 48)
                    ++differing;
            }
        }
        // Half a percent of the picture may differ: 2073600 / 200 = 10368 pixels.
        EXPECT_LT(differing, 1920 * 1080 / 200) << "pixels that differ from the canvas";
    }

    const QString pdf = temp.filePath(u"showcase.pdf"_s);
    exported(u"pdf"_s, pdf);
    QFile file(pdf);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_TRUE(bytes.startsWith("%PDF"));
    // Counts page objects by the white space after the name, because a bare search for "/Type
    // /Page" would also match the "/Type /Pages" nodes of the page tree.
    EXPECT_EQ(bytes.count("/Type /Page\n") + bytes.count("/Type /Page\r") + bytes.count("/Type /Page "),
              slides.size());
}

// An export that cannot be written whole (here a file-size limit stops the
// renderer's write, as a full disk would) fails and leaves the files it was
// to replace as they were, in every format.
TEST_F(DeckToolEndToEndTest, AnExportThatFailsLeavesTheFilesItWouldReplace) {
    // Each case names the output asked for and the file that is there beforehand. They differ for
    // png only, whose pictures are numbered.
    const struct {
        const char* format;
        const char* output;
        const char* replaced;  // the file the export writes first
    } cases[] = {
        {"pdf", "talk.pdf", "talk.pdf"},
        {"png", "talk.png", "talk-1.png"},
        {"pptx", "talk.pptx", "talk.pptx"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        const QString replaced = temp.filePath(QString::fromLatin1(c.replaced));
        {
            // The inner block closes the file, so the earlier export is on disk before the
            // renderer starts.
            QFile file(replaced);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("the earlier export");
        }
        QProcess render;
        // Runs in the child between fork and exec, so the limit falls on the renderer and not on
        // the test. Both the limit and the ignored signal survive exec. With SIGXFSZ ignored, a
        // write past 4096 bytes fails with an error the renderer can report; by default the signal
        // would kill it.
        render.setChildProcessModifier([] {
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{4096, 4096};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        });
        render.start(QStringLiteral(OB_DECK_TOOL_DIR) + u"/bin/qdf-render"_s,
                     {u"--format"_s, QString::fromLatin1(c.format), u"--input"_s, deckPath(), u"--output"_s,
                      temp.filePath(QString::fromLatin1(c.output))});
        ASSERT_TRUE(render.waitForFinished(120000));
        // Exit code 1 is the renderer's own report of the failure, as opposed to a crash.
        EXPECT_EQ(render.exitCode(), 1) << render.readAllStandardError().toStdString();
        QFile file(replaced);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), QByteArray("the earlier export"));
        // Nothing of the failed write is left beside it.
        EXPECT_EQ(QDir(temp.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QString::fromLatin1(c.replaced)});
        // The next case expects its own file to be the only one in the folder.
        QFile::remove(replaced);
    }
}

TEST_F(DeckToolEndToEndTest, MarkdownDecksConvertThroughTheTool) {
    const QString markdown = temp.filePath(u"talk.qdf.md"_s);
    QFile file(markdown);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The first pair of dashes encloses the deck's name and theme; the later one separates the
    // slides. The escaped bytes are an em dash in UTF-8, which marks the last quote line as the
    // attribution and is not part of it: the result is "Us".
    file.write("---\nname: Talk\ntheme: dark\n---\n# Hello\n- one\n- two\n---\n# Bye\n> Thanks.\n> \xE2\x80\x94 Us\n");
    // Closing flushes the text to disk before the tool reads it.
    file.close();
    const QdfOutcome outcome = QdfCLI::convertMarkdownToJSONNow(markdown, settings);
    ASSERT_TRUE(outcome.ok()) << str(outcome.errorSentence());
    const QDFDocument converted(outcome.text);
    EXPECT_FALSE(converted.parseError());
    EXPECT_EQ(converted.name(), u"Talk"_s);
    EXPECT_EQ(converted.themeID(), u"dark"_s);
    ASSERT_EQ(converted.slides().size(), 2);
    EXPECT_EQ(QDFDocument::bullets(converted.slides()[0]), (QStringList{u"one"_s, u"two"_s}));
    EXPECT_EQ(QDFDocument::quote(converted.slides()[1])->attribution, u"Us"_s);
}

// Paragraphs whose first strong character is right-to-left are marked so
// in the pptx, with their alignment, as the canvas lays them out: a reader
// orders a mixed Arabic and English sentence from the right. Read back from
// the slide's XML, paragraph by paragraph; the same deck in LibreOffice
// Impress looks as the canvas draws it.
TEST_F(DeckToolEndToEndTest, PptxMarksRightToLeftParagraphsAsTheCanvasLaysThemOut) {
    // The first strong character decides, not the majority: the mixed text opens in Arabic and
    // counts as right-to-left in spite of its English end, while the second bullet opens in
    // English and stays left-to-right around its Hebrew word.
    const QString hebrew = u"\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD"_s;
    const QString mixed = u"\u0645\u0631\u062D\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645 and hello"_s;
    const QString bullet = u"\u05E0\u05E7\u05D5\u05D3\u05D4 \u05E8\u05D0\u05E9\u05D5\u05E0\u05D4"_s;
    const QJsonObject slide{{"title"_L1, hebrew},
                            {"text"_L1, mixed},
                            {"bullets"_L1, QJsonArray{bullet, u"English first, \u05E9\u05DC\u05D5\u05DD after"_s}},
                            {"notes"_L1, hebrew}};
    const QString text = QString::fromUtf8(
        QJsonDocument(QJsonObject{{"name"_L1, u"RTL"_s}, {"slides"_L1, QJsonArray{slide}}}).toJson());
    const QString output = temp.filePath(u"rtl.pptx"_s);
    const QdfOutcome outcome = QdfCLI::exportNow(text, u"pptx"_s, output, false, temp.path(), settings);
    ASSERT_TRUE(outcome.ok()) << str(outcome.errorSentence());
    QFile file(output);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    const razad::ZipArchive package =
        razad::ZipArchive::open(razad::Bytes(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                             reinterpret_cast<const std::uint8_t*>(bytes.constData()) + bytes.size()));
    // Each paragraph's text with its direction and alignment.
    struct Read {
        QString text, rtl, algn;
    };
    // Walks one part from start to end. Each a:p opens a new record, and the properties and text
    // that follow go to the last one opened. Text is appended, since a paragraph may be split into
    // several runs. A missing part is empty input, which the reader reports as an error.
    const auto paragraphs = [&](const std::string& name) {
        std::vector<Read> found;
        QXmlStreamReader xml(part(package, name));
        while (!xml.atEnd()) {
            xml.readNext();
            if (!xml.isStartElement())
                continue;
            if (xml.qualifiedName() == "a:p"_L1)
                found.push_back({});
            else if (xml.qualifiedName() == "a:pPr"_L1 && !found.empty()) {
                found.back().rtl = xml.attributes().value("rtl"_L1).toString();
                found.back().algn = xml.attributes().value("algn"_L1).toString();
            } else if (xml.qualifiedName() == "a:t"_L1 && !found.empty())
                found.back().text += xml.readElementText();
        }
        EXPECT_FALSE(xml.hasError()) << name;
        return found;
    };
    const std::vector<Read> read = paragraphs("ppt/slides/slide1.xml");
    const std::pair<QString, bool> expected[] = {
        {hebrew, true}, {mixed, true}, {bullet, true}, {u"English first, \u05E9\u05DC\u05D5\u05DD after"_s, false}};
    for (const auto& [wanted, rightToLeft] : expected) {
        const auto at = std::find_if(read.begin(), read.end(), [&](const Read& r) { return r.text == wanted; });
        ASSERT_NE(at, read.end()) << str(wanted);
        // Beside a right-to-left paragraph, a left-to-right one says so.
        EXPECT_EQ(at->rtl, rightToLeft ? u"1"_s : u"0"_s) << str(wanted);
        // Left is the default alignment, so a left-to-right paragraph carries no attribute and
        // reads as an empty string.
        EXPECT_EQ(at->algn, rightToLeft ? u"r"_s : QString()) << str(wanted);
    }
    const std::vector<Read> notes = paragraphs("ppt/notesSlides/notesSlide1.xml");
    const auto note = std::find_if(notes.begin(), notes.end(), [&](const Read& r) { return r.text == hebrew; });
    ASSERT_NE(note, notes.end());
    EXPECT_EQ(note->rtl, u"1"_s);

    // LibreOffice Impress reads each paragraph the way the canvas draws it:
    // its own file of the deck says which run from the right.
    OB_REQUIRE_PEER(!QStandardPaths::findExecutable(u"soffice"_s).isEmpty(), "LibreOffice");
    const QString odp = convertWithLibreOffice(output, u"odp"_s);
    ASSERT_FALSE(odp.isEmpty());
    QFile converted(odp);
    ASSERT_TRUE(converted.open(QIODevice::ReadOnly));
    const QByteArray odpBytes = converted.readAll();
    const razad::ZipArchive impress =
        razad::ZipArchive::open(razad::Bytes(reinterpret_cast<const std::uint8_t*>(odpBytes.constData()),
                                             reinterpret_cast<const std::uint8_t*>(odpBytes.constData()) + odpBytes.size()));
    // Each paragraph style's writing mode, then each paragraph's text and style.
    QHash<QString, QString> modes;
    std::vector<std::pair<QString, QString>> shown;
    QXmlStreamReader xml(part(impress, "content.xml"));
    QString style;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        if (xml.qualifiedName() == "style:style"_L1)
            style = xml.attributes().value("style:name"_L1).toString();
        else if (xml.qualifiedName() == "style:paragraph-properties"_L1)
            modes.insert(style, xml.attributes().value("style:writing-mode"_L1).toString());
        else if (xml.qualifiedName() == "text:p"_L1) {
            const QString named = xml.attributes().value("text:style-name"_L1).toString();
            // Impress wraps text in spans, so the text of child elements has to be included.
            shown.emplace_back(xml.readElementText(QXmlStreamReader::IncludeChildElements), named);
        }
    }
    ASSERT_FALSE(xml.hasError());
    for (const auto& [wanted, rightToLeft] : expected) {
        const auto at = std::find_if(shown.begin(), shown.end(), [&](const auto& p) { return p.first == wanted; });
        ASSERT_NE(at, shown.end()) << str(wanted);
        // A style without a writing mode gives an empty string here and fails for either
        // direction.
        EXPECT_EQ(modes.value(at->second), rightToLeft ? u"rl-tb"_s : u"lr-tb"_s) << str(wanted);
    }
}

}  // namespace
}  // namespace orvel
