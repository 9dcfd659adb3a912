// qdf-render: draws a deck into pdf, png or pptx with the slide canvas's own
// drawing, for the deck tool stand-in (tools/deck-tool/cli).
//
//   qdf-render --format pdf|png|pptx --input <deck.json> --output <file> [--base-dir <folder>]
//
// pdf: one 960 x 540 pt page per slide. png: the slides at twice that size,
// stacked top to bottom 24 pt apart. pptx: see PptxWriter. Relative image
// paths resolve against --base-dir, else the deck file's folder, else the
// working folder. Exit status 0 on success, 2 for bad input, 1 when the
// output cannot be written; the reason goes to standard error.
#include "PptxWriter.h"

#include "OrvelBramil/Slides/QDFDocument.h"
#include "OrvelBramil/Slides/QDFThemeColors.h"
#include "OrvelBramil/Slides/SlideCanvas.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QStringDecoder>

#include <cstdio>

using namespace orvel;
using namespace Qt::StringLiterals;

namespace {

constexpr double kWidth = 960, kHeight = 540, kGap = 24;

int fail(int status, const QString& message) {
    std::fprintf(stderr, "%s\n", message.toUtf8().constData());
    return status;
}

// The folder relative image paths resolve against.
std::optional<QString> imageFolder(const QString& given, const QString& input) {
    for (const QString& candidate : {given, QFileInfo(input).absolutePath(), QDir::currentPath()}) {
        if (!candidate.isEmpty() && QFileInfo(candidate).isDir())
            return QFileInfo(candidate).absoluteFilePath();
    }
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QString format, input, output, baseDir;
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

    const std::optional<QString> base = imageFolder(baseDir, input);
    if (format == "pptx"_L1) {
        if (auto error = decktool::writePptx(deck, output, base))
            return fail(1, *error);
        return 0;
    }
    const QDFThemeColors colours = QDFThemeColors::forTheme(deck.themeID());
    QList<QJsonObject> slides = deck.slides();
    if (slides.isEmpty())
        slides.append(QJsonObject{{"title"_L1, deck.name()}});
    const auto canvas = [&](const QJsonObject& slide) { return SlideCanvas{slide, colours, false, base}; };

    if (format == "pdf"_L1) {
        QPdfWriter pdf(output);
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
        if (!painter.end())
            return fail(1, u"cannot write "_s + output);
        return QFileInfo(output).size() > 0 ? 0 : fail(1, u"cannot write "_s + output);
    }

    const double scale = 2;
    const double height = kHeight * double(slides.size()) + kGap * double(slides.size() - 1);
    QImage image(QSize(int(kWidth * scale), int(height * scale)), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.scale(scale, scale);
        for (qsizetype i = 0; i < slides.size(); ++i)
            canvas(slides[i]).paint(painter, QRectF(0, double(i) * (kHeight + kGap), kWidth, kHeight));
    }
    if (!image.save(output, "PNG"))
        return fail(1, u"cannot write "_s + output);
    return 0;
}
