#pragma once

// The editor bound to a string, and the check that its scoped restyles leave
// exactly the attributes a whole-document restyle of the same text and caret gives.

#include "StylingTestSupport.h"

#include "ScrivletCore/Document/TextSupport.h"
#include "ScrivletCore/Tables/TableRenderInfo.h"
#include "ScrivletCore/Views/MarkdownEditorWidget.h"
#include "ScrivletCore/Views/NativeTextViewCoordinator.h"
#include "ScrivletCore/Views/NativeTextView.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

namespace scrivlet::styletest {

// Pictures and formulas drawn by recording fakes, in `mode`.
inline MarkdownEditorConfiguration configurationWithProviders(RenderingMode mode) {
    MarkdownEditorConfiguration config = MarkdownEditorConfiguration::defaults();
    auto images = std::make_shared<RecordingImageProvider>();
    images->sizes = {{QStringLiteral("pic.png"), QSizeF(300, 150)}, {QStringLiteral("wide.png"), QSizeF(2000, 400)}};
    config.services.images = images;
    config.services.latex = std::make_shared<RecordingLatexRenderer>();
    config.renderingMode = mode;
    return config;
}

// Characters whose colour the unfinished-link patterns that end at "$" may set: the
// searched range differs between the roads (a scope range ends at a line's end, the
// whole text only at the text's end), so the two roads may differ there by design.
inline QList<TextRange> rangeDependentColours(const QString& text) {
    QList<TextRange> ranges;
    const QList<QRegularExpression>& patterns = MarkdownStyler::incompleteLinkPatterns();
    for (const qsizetype which : {qsizetype(2), qsizetype(4)}) {
        QRegularExpression pattern(patterns[which].pattern(), QRegularExpression::MultilineOption);
        QRegularExpressionMatchIterator it = pattern.globalMatch(text);
        while (it.hasNext()) {
            const QRegularExpressionMatch match = it.next();
            ranges.append({match.capturedStart(0), match.capturedLength(0)});
        }
    }
    return ranges;
}

inline std::string describe(const TextAttributes& a) {
    QStringList parts;
    if (a.font)
        parts << QStringLiteral("font=%1/%2%3%4").arg(a.font->family()).arg(MarkdownPlatform::pointSize(*a.font))
                     .arg(a.font->bold() ? "b" : "").arg(a.font->italic() ? "i" : "");
    if (a.foregroundColor)
        parts << QStringLiteral("fg=%1").arg(a.foregroundColor->resolved(Appearance::light).name(QColor::HexArgb));
    if (a.backgroundColor)
        parts << QStringLiteral("bg");
    if (a.paragraphStyle)
        parts << QStringLiteral("para(min=%1 max=%2 head=%3 after=%4)")
                     .arg(a.paragraphStyle->minimumLineHeight).arg(a.paragraphStyle->maximumLineHeight)
                     .arg(a.paragraphStyle->headIndent).arg(a.paragraphStyle->paragraphSpacing);
    if (a.kern)
        parts << QStringLiteral("kern=%1").arg(*a.kern);
    if (a.link)
        parts << QStringLiteral("link=%1").arg(a.link->toString());
    if (a.strikethroughStyle)
        parts << QStringLiteral("strike");
    if (a.spellingState)
        parts << QStringLiteral("spelling=%1").arg(*a.spellingState);
    for (auto it = a.custom.cbegin(); it != a.custom.cend(); ++it)
        parts << it.key();
    return parts.join(u' ').toStdString();
}

// The editor the application places, bound to a string, on a configuration.
struct Editor {
    QString bound;
    std::unique_ptr<MarkdownEditorWidget> widget;

    explicit Editor(const MarkdownEditorConfiguration& configuration, MarkdownEditorController* controller = nullptr) {
        widget = std::make_unique<MarkdownEditorWidget>(params(configuration, controller));
        widget->resize(640, 480);
        widget->show();
        QApplication::processEvents();
    }
    // Made for `text` as a tab opening a file makes it: neither sized nor shown yet.
    Editor(const MarkdownEditorConfiguration& configuration, const QString& text) : bound(text) {
        widget = std::make_unique<MarkdownEditorWidget>(params(configuration));
    }
    // The parameters the host pushes: this string as the binding.
    MarkdownEditorParams params(const MarkdownEditorConfiguration& configuration,
                                MarkdownEditorController* controller = nullptr) {
        MarkdownEditorParams params;
        params.text = {[this] { return bound; }, [this](const QString& t) { bound = t; }};
        params.documentId = QStringLiteral("A");
        params.configuration = configuration;
        params.fontName = QStringLiteral("system");
        params.fontSize = 14;
        params.controller = controller;
        return params;
    }
    NativeTextView& view() { return *widget->textView(); }
    NativeTextViewCoordinator& coordinator() { return *widget->coordinator(); }
    qsizetype styledCaret() { return view().isReadOnly() ? -1 : view().selectedRange().location; }
    // Replaces the text as the file's text: the whole-document road.
    void setMarkdown(const QString& text) {
        bound = text;
        coordinator().rebuildDocument(view(), text, false);
    }
};

// Colours code the way a highlighter of a language with comments and strings of
// several lines does: "#" to the line's end, a triple-quoted string up to its
// closing quotes (else to the end) and digits, each in a colour of its own; code
// fenced as "plain" stays uncoloured. A key there may recolour lines far from it.
class MultiLineHighlighter final : public SyntaxHighlighter {
public:
    QFont codeFont(double size) const override { return MarkdownPlatform::systemFont(size, true); }
    MarkdownColor backgroundColor() const override { return MarkdownColor(QColor(240, 240, 240)); }
    std::optional<AttributedText> highlight(const QString& code, const std::optional<QString>& language) const override {
        AttributedText out{code, {}};
        if (language == QStringLiteral("plain"))
            return out;
        const auto colour = [&](qsizetype from, qsizetype to, const QColor& c) {
            QTextCharFormat format;
            format.setForeground(c);
            out.runs.append({{from, to - from}, format});
        };
        const QString quotes = QStringLiteral("\"\"\"");
        for (qsizetype i = 0; i < code.size();) {
            qsizetype end = i + 1;
            if (QStringView(code).mid(i, 3) == quotes) {
                const qsizetype closing = code.indexOf(quotes, i + 3);
                end = closing < 0 ? code.size() : closing + 3;
                colour(i, end, QColor(200, 0, 0));
            } else if (code[i] == u'#') {
                const qsizetype lineEnd = code.indexOf(u'\n', i);
                end = lineEnd < 0 ? code.size() : lineEnd;
                colour(i, end, QColor(0, 120, 0));
            } else if (code[i].isDigit()) {
                while (end < code.size() && code[end].isDigit())
                    ++end;
                colour(i, end, QColor(0, 0, 200));
            }
            i = end;
        }
        return out;
    }
    std::optional<QString> appearanceDidChangeNotification() const override { return std::nullopt; }
};

// A whole-document restyle drawn for the screen of the view it checks.
class ReferenceView : public DocumentView {
public:
    ReferenceView(const QString& text, NativeTextView& view)
        : DocumentView(text, view.markdownLayout().containerWidth()), scale_(view.backingScaleFactor()) {
        layout->setLineFragmentPadding(view.markdownLayout().lineFragmentPadding());
    }
    std::optional<double> backingScaleFactor() const override { return scale_; }

private:
    std::optional<double> scale_;
};

// A rendered table's attributes as far as they show: its picture and extent. Where
// its source lies moves with edits above it, which restyle only what they touch,
// so the range is compared by its length.
inline void comparableTable(TextAttributes& a) {
    if (a.custom.contains(MarkdownAttributeKey::scrollableBlockFullRange))
        a.custom.insert(MarkdownAttributeKey::scrollableBlockFullRange,
                        a.custom.value(MarkdownAttributeKey::scrollableBlockFullRange).value<TextRange>().length);
    if (const SharedTableRenderInfo info = tableRenderInfo(a.custom.value(MarkdownAttributeKey::tableRenderInfo)))
        a.custom.insert(MarkdownAttributeKey::tableRenderInfo,
                        QVariantList{info->image, info->sourceRange.length, info->availableWidth, info->layout.size});
}

// The first character whose attributes differ between the view and a whole-document
// restyle of its text with its caret; -1 when none.
inline qsizetype firstDifference(Editor& editor, std::string* detail) {
    NativeTextView& view = editor.view();
    const QString text = view.string();
    ReferenceView reference(text, view);
    reference.config = view.configuration();
    reference.caret = editor.styledCaret();
    reference.tokens = MarkdownTokenizer::tokenize(text);
    const bool source = reference.config.renderingMode == RenderingMode::source;
    reference.active = MarkdownTokenizer::activeTokenIndices(view.selectedRange(), reference.tokens, text,
                                                             view.isReadOnly(), std::nullopt, source);
    MarkdownStyler::restyleWholeDocument(reference, reference.bridge.get(), reference.fontName, reference.fontSize,
                                         reference.caret, reference.active, reference.tokens, reference.config);
    EXPECT_EQ(reference.active, editor.coordinator().activeTokenIndices());
    const QList<TextRange> masked = rangeDependentColours(text);
    for (qsizetype i = 0; i < text.size(); ++i) {
        TextAttributes incremental = view.markdownLayout().textStorage().attributes(i);
        TextAttributes whole = reference.at(i);
        if (std::any_of(masked.begin(), masked.end(), [&](const TextRange& r) { return r.contains(i); }))
            incremental.foregroundColor = whole.foregroundColor = std::nullopt;
        comparableTable(incremental);
        comparableTable(whole);
        if (!(incremental == whole)) {
            const TextRange line = text::lineRange(text, {i, 0});
            *detail = "line: " + text.mid(line.location, i - line.location).toStdString() + "‸" +
                      text.mid(i, line.end() - i).toStdString() + "incremental: " + describe(incremental) +
                      "\n      whole: " + describe(whole);
            for (auto it = whole.custom.cbegin(); it != whole.custom.cend(); ++it) {
                if (!(incremental.custom.value(it.key()) == it.value()))
                    *detail += "\n      differs: " + it.key().toStdString();
            }
            return i;
        }
    }
    return -1;
}

inline std::string visible(QString s) {
    return s.replace(QStringLiteral("\n"), QStringLiteral("⏎\n")).toStdString();
}

}  // namespace scrivlet::styletest
