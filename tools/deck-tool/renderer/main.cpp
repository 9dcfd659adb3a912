// qdf-render: draws a deck into pdf, png or pptx with the slide canvas's own
// drawing, for the deck tool stand-in (tools/deck-tool/cli).
//
//   qdf-render --format pdf|png|pptx --input <deck.json> --output <file> [--base-dir <folder>]
//
// pdf: one 960 x 540 pt page per slide. png: one picture per slide at twice
// that size, "<output stem>-1.png", "-2.png", … pptx: see PptxWriter.
// Pictures come from the deck's folder only: --base-dir (an empty one for a
// deck without a folder), else the deck file's folder; relative paths resolve
// there and files elsewhere are not read. Each picture drawn as a placeholder
// is named on standard output ("warning: slides[3].image: …"). Each file is
// written whole beside the one it replaces and renamed over it. Exit status 0
// on success, 2 for bad input, 1 when the output cannot be written (what it
// would replace is left as it was); the reason goes to standard error.
#include "PngWriter.h"
#include "PptxWriter.h"

#include "OrvelBramil/Foundation/AtomicFile.h"
#include "OrvelBramil/Slides/QDFDocument.h"
#include "OrvelBramil/Slides/QDFThemeColors.h"
#include "OrvelBramil/Slides/QdfCLI.h"
#include "OrvelBramil/Slides/SlideCanvas.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QStringDecoder>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

using namespace orvel;
using namespace Qt::StringLiterals;

namespace {

constexpr double kWidth = 960, kHeight = 540;

int fail(int status, const QString& message) {
    std::fprintf(stderr, "%s\n", message.toUtf8().constData());
    return status;
}

// Each file is written whole beside the one it replaces and renamed over it,
// as the pptx is: an export that fails (a full disk) leaves the person's
// earlier export as it was.
std::optional<QString> replaceFile(const QString& path, const QByteArray& bytes) {
    int error = 0;
    if (!writeFileAtomically(path, bytes, FileAccess::AsBefore, &error))
        return u"cannot write "_s + path + u": "_s + qt_error_string(error);
    return std::nullopt;
}

// The deck's folder: the one given, else the deck file's; none when the given
// one is empty or is not a folder.
std::optional<QString> pictureFolder(const std::optional<QString>& given, const QString& input) {
    const QString folder = given.value_or(QFileInfo(input).absolutePath());
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return std::nullopt;
    return QFileInfo(folder).absoluteFilePath();
}

// Names each picture the export draws as a placeholder, and why.
void remarkPictures(const QList<QJsonObject>& slides, const std::optional<QString>& folder) {
    for (qsizetype i = 0; i < slides.size(); ++i) {
        const std::optional<QString> source = QDFDocument::imagePath(slides[i]);
        if (!source)
            continue;
        QString why;
        switch (SlideCanvas::findPicture(*source, folder, true).outcome) {
        case SlideCanvas::Picture::loaded: continue;
        case SlideCanvas::Picture::remote: why = u"is not fetched"_s; break;
        case SlideCanvas::Picture::noFolder: why = u"is relative, but the deck has no folder"_s; break;
        case SlideCanvas::Picture::missing: why = u"is not in the deck's folder"_s; break;
        case SlideCanvas::Picture::outsideFolder: why = u"is outside the deck's folder"_s; break;
        case SlideCanvas::Picture::unreadable: why = u"is not a picture that could be read"_s; break;
        }
        std::printf("warning: slides[%lld].image: %s %s; a placeholder is drawn\n", static_cast<long long>(i),
                    source->toUtf8().constData(), why.toUtf8().constData());
    }
}

}  // namespace

int main(int argc, char** argv) {
    // An export past a file-size limit fails with its reason, as the
    // application's own saves do, rather than ending the tool half written.
    orvel::failWritesPastTheFileSizeLimit();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QString format, input, output;
    std::optional<QString> baseDir;
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == "--format"_L1) format = args[i + 1];
        else if (args[i] == "--input"_L1) input = args[i + 1];
        else if (args[i] == "--output"_L1) output = args[i + 1];
        else if (args[i] == "--base-dir"_L1) baseDir = args[i + 1];
        else return fail(2, u"unknown option "_s + args[i]);
    }
    if (input.isEmpty() || output.isEmpty() || (format != "pdf"_L1 && format != "png"_L1 && format != "pptx"_L1))
        return fail(2, u"usage: qdf-render --format pdf|png|pptx --input <deck.json> --output <file> [--base-dir <folder>]"_s);

    QFile file(input);
    if (!file.open(QIODevice::ReadOnly))
        return fail(2, u"cannot read "_s + input + u": "_s + file.errorString());
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(file.readAll());
    if (decoder.hasError())
        return fail(2, input + u" is not UTF-8 text"_s);
    const QDFDocument deck(text);
    if (deck.parseError() || deck.holdsFallback())
        return fail(2, input + u" is not a deck: its text is not a JSON object"_s);

    const std::optional<QString> base = pictureFolder(baseDir, input);
    QList<QJsonObject> slides = deck.slides();
    remarkPictures(slides, base);
    if (format == "pptx"_L1) {
        if (auto error = decktool::writePptx(deck, output, base))
            return fail(1, *error);
        return 0;
    }
    const QDFThemeColors colours = QDFThemeColors::forTheme(deck.themeID());
    if (slides.isEmpty())
        slides.append(QJsonObject{{"title"_L1, deck.name()}});
    const auto canvas = [&](const QJsonObject& slide) { return SlideCanvas{slide, colours, false, base, true}; };

    if (format == "pdf"_L1) {
        QByteArray bytes;
        QBuffer sink(&bytes);
        sink.open(QIODevice::WriteOnly);
        QPdfWriter pdf(&sink);
        pdf.setTitle(deck.name());
        pdf.setCreator(u"Quiredeck CLI"_s);
        pdf.setResolution(72);
        pdf.setPageSize(QPageSize(QSizeF(kWidth, kHeight), QPageSize::Point, QString(), QPageSize::ExactMatch));
        pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
        QPainter painter;
        if (!painter.begin(&pdf))
            return fail(1, u"cannot write "_s + output);
        for (qsizetype i = 0; i < slides.size(); ++i) {
            if (i > 0)
                pdf.newPage();
            painter.fillRect(QRectF(0, 0, kWidth, kHeight), colours.background);
            canvas(slides[i]).paint(painter, QRectF(0, 0, kWidth, kHeight));
        }
        if (!painter.end() || bytes.isEmpty())
            return fail(1, u"cannot write "_s + output);
        if (const std::optional<QString> error = replaceFile(output, bytes))
            return fail(1, *error);
        return 0;
    }

    // Drawing and encoding a slide take far longer than writing it, and each
    // slide is its own: they run on every core the tool may use, a slide
    // taken as a core comes free, and this thread writes each file in order
    // as soon as its picture is ready.
    const QStringList files = QdfCLI::exportFiles(output, format, slides.size());
    // Each worker draws into one picture and encodes with one encoder, slide
    // after slide.
    const auto picture = [&](qsizetype i, QImage& image, decktool::PngEncoder& encoder) {
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            painter.scale(2, 2);
            // Read only: the threads share the list.
            canvas(slides.at(i)).paint(painter, QRectF(0, 0, kWidth, kHeight));
        }
        return encoder.file(image);
    };
    std::vector<std::optional<QByteArray>> made(std::size_t(slides.size()));
    std::mutex lock;
    std::condition_variable ready;
    std::atomic<qsizetype> next = 0;
    std::atomic<bool> stopped = false;
    const auto work = [&] {
        QImage image(QSize(int(kWidth * 2), int(kHeight * 2)), QImage::Format_ARGB32_Premultiplied);
        decktool::PngEncoder encoder;
        for (qsizetype i = next++; i < slides.size() && !stopped; i = next++) {
            QByteArray bytes = picture(i, image, encoder);
            const std::lock_guard<std::mutex> held(lock);
            made[std::size_t(i)] = std::move(bytes);
            ready.notify_all();
        }
    };
    // Each worker holds about 25 MB (its picture, its rows, their deflated
    // form): eight of them already finish a deck far sooner than it is read.
    constexpr int kMostWorkers = 8;
    std::vector<std::jthread> workers;
    for (qsizetype n = std::min<qsizetype>(std::clamp(QThread::idealThreadCount(), 1, kMostWorkers), slides.size()); n > 0; --n)
        workers.emplace_back(work);
    std::optional<QString> failure;
    for (qsizetype i = 0; i < slides.size() && !failure; ++i) {
        QByteArray bytes;
        {
            std::unique_lock<std::mutex> held(lock);
            ready.wait(held, [&] { return made[std::size_t(i)].has_value(); });
            bytes = std::move(*made[std::size_t(i)]);
            made[std::size_t(i)].reset();
        }
        if (bytes.isEmpty())
            failure = u"cannot write "_s + files[i];
        else
            failure = replaceFile(files[i], bytes);
    }
    stopped = true;
    workers.clear();
    if (failure)
        return fail(1, *failure);
    return 0;
}
