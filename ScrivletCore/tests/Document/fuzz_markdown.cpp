// libFuzzer entry: Markdown text through the block scanner, the tokenizer (with
// its incremental path, by tokenizing an edited copy) and the table and attribute
// readers. Checks the invariants every caller relies on: blocks tile the text and
// token ranges lie inside it.

#include "ScrivletCore/Document/MarkdownAttributes.h"
#include "ScrivletCore/Document/MarkdownBlockScanner.h"
#include "ScrivletCore/Document/MarkdownDocumentParser.h"
#include "ScrivletCore/Document/MarkdownTable.h"
#include "ScrivletCore/Document/MarkdownTokenizer.h"

#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// Names the broken invariant before aborting, so a finding says what went wrong.
void check(bool condition, const char* invariant) {
    if (condition)
        return;
    std::fprintf(stderr, "broken invariant: %s\n", invariant);
    std::abort();
}

void checkTokens(const QString& text) {
    for (const scrivlet::MarkdownToken& t : scrivlet::MarkdownTokenizer::tokenize(text)) {
        check(t.range.location >= 0 && t.range.end() <= text.size(), "token range inside the text");
        check(t.contentRange.location >= t.range.location && t.contentRange.end() <= t.range.end(),
              "content range inside its token");
        for (const scrivlet::TextRange& m : t.markerRanges)
            check(m.location >= t.range.location && m.end() <= t.range.end(), "marker range inside its token");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 64 * 1024)
        return 0;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    qsizetype at = 0;
    for (const scrivlet::Block& b : scrivlet::MarkdownBlockScanner::scan(text)) {
        check(b.range.location == at && b.range.length > 0, "blocks follow each other without gaps");
        at = b.range.end();
    }
    check(at == text.size(), "blocks end at the end of the text");
    checkTokens(text);
    // An edit in the middle exercises the incremental rescans against the last result.
    QString edited = text;
    edited.insert(text.size() / 2, QStringLiteral("*x\n"));
    checkTokens(edited);
    check(scrivlet::MarkdownBlockScanner::scan(edited) == scrivlet::MarkdownBlockScanner::scanLines(edited, true),
          "incremental scan equals the full scan");
    scrivlet::MarkdownDocumentParser::parse(text);
    if (const auto table = scrivlet::MarkdownTable::fromSource(text)) {
        const QString printed = table->markdown();
        const auto again = scrivlet::MarkdownTable::fromSource(printed);
        check(again.has_value(), "a printed table reads back");
        check(again->markdown() == printed, "a table prints the same after reading its print");
    }
    if (const auto attributes = scrivlet::MarkdownAttributes::fromSource(text))
        check(scrivlet::MarkdownAttributes::fromSource(attributes->markdown()).value_or(scrivlet::MarkdownAttributes()) ==
                  *attributes,
              "attributes read back from their print");
    return 0;
}
