/*
 * Gives formatting tests two ways to see the effect of an edit: a pure function that returns the
 * resulting text and selection as one comparable, printable value, and a fake view that stores the
 * text and records the calls made on it.
 */
#pragma once

#include "ScrivletCore/Document/MarkdownFormatting.h"

#include <QString>

namespace scrivlet::mdtest {

// The text and selection after applying an edit, as the editor controller does.
struct Applied {
    QString text;
    TextRange selection;
    friend bool operator==(const Applied&, const Applied&) = default;
};

inline Applied apply(const QString& text, const MarkdownFormattingEdit& e) {
    QString out = text;
    out.replace(e.range.location, e.range.length, e.replacement);
    return {out, e.selection};
}

inline std::ostream& operator<<(std::ostream& os, const Applied& a) {
    QString v = a.text;
    // Line breaks are printed as escapes so that a failure stays on one line and CR can be told
    // from LF.
    v.replace(QStringLiteral("\r"), QStringLiteral("\\r")).replace(QStringLiteral("\n"), QStringLiteral("\\n"));
    return os << '"' << v.toStdString() << "\" sel(" << a.selection.location << "," << a.selection.length << ")";
}

// An in-memory text view: applies programmatic edits and records the selection.
class FakeTextView : public MarkdownTextView {
public:
    explicit FakeTextView(QString text, ListStyle style = {}) : text_(std::move(text)), style_(style) {}
    QString string() const override { return text_; }
    // Counts calls, so a test can also check that nothing was edited. The recorded selection is
    // not shifted by the edit.
    void performProgrammaticEdit(TextRange range, const QString& replacement) override {
        text_.replace(range.location, range.length, replacement);
        ++edits;
    }
    void setSelectedRange(TextRange range) override { selection = range; }
    ListStyle listStyle() const override { return style_; }

    // Empty until setSelectedRange is called, which tells an untouched selection from one set to
    // (0, 0).
    std::optional<TextRange> selection;
    int edits = 0;

private:
    QString text_;
    ListStyle style_;
};

}  // namespace scrivlet::mdtest
