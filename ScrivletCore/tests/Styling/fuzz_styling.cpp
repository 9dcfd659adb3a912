// Fuzzes the styling with any text: both roads must finish without changing a
// character, every entry of every pass lies inside the text, the flattened runs
// are ordered and apart, and an incremental restyle over a scope taken from the
// first bytes writes nothing outside that scope (but the "no spelling marks" flag,
// which the pass adds over whole entries).

#include "StylingTestSupport.h"

#include <QGuiApplication>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

using namespace scrivlet;

void check(bool condition, const char* invariant) {
    if (condition)
        return;
    std::fprintf(stderr, "broken invariant: %s\n", invariant);
    std::abort();
}

void ensureApplication() {
    static QGuiApplication* application = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "fuzz_styling";
        static char* argv[] = {name, nullptr};
        return new QGuiApplication(argc, argv);
    }();
    (void)application;
}

}  // namespace

// The font libraries keep caches for the life of the process, and the application
// object is never destroyed: their blocks are not leaks of an input.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libfreetype.so\nleak:libQt6Gui.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ensureApplication();
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    styletest::DocumentView view(text);
    const QString stored = view.string();
    view.config.services.latex = std::make_shared<styletest::RecordingLatexRenderer>();
    auto images = std::make_shared<styletest::RecordingImageProvider>();
    images->sizes.insert(QStringLiteral("a.png"), QSizeF(300, 100));
    view.config.services.images = images;
    const qsizetype caret = size > 0 ? qsizetype(data[0]) % (stored.size() + 2) - 1 : -1;

    const QList<MarkdownToken> tokens = MarkdownTokenizer::tokenize(stored);
    const StyleEntries entries = MarkdownStyler::wholeDocumentEntries(stored, tokens, QStringLiteral("system"), 14, caret,
                                                                      {}, view.bridge.get(), view.config);
    for (const StyleEntry& entry : entries)
        check(entry.range.location >= 0 && entry.range.length >= 0 && entry.range.end() <= stored.size(),
              "every entry lies inside the text");
    const StyleEntries runs = MarkdownStyler::flattenStyleEntries(entries, TextAttributes(), stored.size());
    for (size_t i = 1; i < runs.size(); ++i)
        check(runs[i - 1].range.end() <= runs[i].range.location, "flattened runs are ordered and apart");

    view.restyle(caret);
    check(view.string() == stored, "the whole-document road changes no character");
    check(view.layout->textStorage().length() == stored.size(), "the attributes cover the text");
    // A scope from the next bytes: what lies outside it must not change.
    const qsizetype start = size > 1 ? qsizetype(data[1]) % (stored.size() + 1) : 0;
    const TextRange scope{start, std::min<qsizetype>(stored.size() - start, 1 + (size > 2 ? data[2] : 0))};
    QList<SharedTextAttributes> before;
    for (qsizetype i = 0; i < stored.size(); ++i)
        before.append(std::make_shared<const TextAttributes>(view.at(i)));
    view.restyle(QList<TextRange>{scope});
    check(view.string() == stored, "the incremental road changes no character");
    for (qsizetype i = 0; i < stored.size(); ++i) {
        if (scope.contains(i))
            continue;
        TextAttributes now = view.at(i);
        TextAttributes then = *before[i];
        now.spellingState = then.spellingState = std::nullopt;
        check(now == then, "nothing outside the scope changes");
    }
    view.layout->ensureLayout(1e9);
    return 0;
}
