#pragma once

// Helpers of the token tests and the fuzzer (so no gtest here): readable token
// lists and a cold tokenization.

#include "ScrivletCore/Document/MarkdownBlockScanner.h"
#include "ScrivletCore/Document/MarkdownToken.h"
#include "ScrivletCore/Document/MarkdownTokenizer.h"

#include <QList>
#include <QString>

#include <string>

namespace scrivlet::mdtest {

// kind(location,length) content(…) markers[…] per token, for readable diffs.
inline std::string describe(const QList<MarkdownToken>& tokens) {
    static const char* names[] = {"italic", "boldItalic", "bold", "link", "heading", "blockquote", "codeBlock",
                                  "inlineCode", "blockLatex", "inlineLatex", "imageLink", "strikethrough", "table",
                                  "backslashEscape", "frontmatter"};
    const auto r = [](TextRange x) { return "(" + std::to_string(x.location) + "," + std::to_string(x.length) + ")"; };
    std::string out;
    for (const MarkdownToken& t : tokens) {
        out += names[int(t.kind)] + r(t.range) + " c" + r(t.contentRange) + " m";
        for (const TextRange m : t.markerRanges)
            out += r(m);
        out += "\n";
    }
    return out;
}

// A full tokenization that no cache takes part in: a wrong entry in the block
// cache or the last result shows as a difference from it.
inline QList<MarkdownToken> coldTokens(const QString& text) { return MarkdownTokenizer::freshTokens(text); }

}  // namespace scrivlet::mdtest
