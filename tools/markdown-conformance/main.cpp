// markdown-html FILE...: writes the HTML export of each Markdown FILE (UTF-8)
// beside it as FILE.html, with images resolved to their written source, no
// highlighter, no math renderer and no link cards, so that what is left is
// the export's own reading of the blocks.

#include "ScrivletCore/Export/MarkdownHTML.h"

#include <QFile>
#include <QString>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: markdown-html FILE...\n", stderr);
        return 2;
    }
    scrivlet::MarkdownHTML::Options options;
    options.resolveImage = [](const QString& source) { return std::optional<QString>(source); };
    options.theme = scrivlet::MarkdownEditorTheme::defaults();
    options.images = scrivlet::ImageStyle::defaults();
    int failures = 0;
    for (int i = 1; i < argc; ++i) {
        const QString path = QString::fromLocal8Bit(argv[i]);
        QFile in(path);
        if (!in.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "markdown-html: can't read %s\n", argv[i]);
            ++failures;
            continue;
        }
        const QString html = scrivlet::MarkdownHTML::body(QString::fromUtf8(in.readAll()), options);
        QFile out(path + QStringLiteral(".html"));
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(html.toUtf8()) < 0) {
            std::fprintf(stderr, "markdown-html: can't write %s.html\n", argv[i]);
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
