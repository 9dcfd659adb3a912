#pragma once

// The peer's Markdown colouring: what a QPlainTextEdit user adds for Markdown, a
// QSyntaxHighlighter of a few regular expressions (headings, bold, code spans,
// links), restyling the edited block per key. Header-only, shared by the editor
// benchmark and the application's key probe (bench/markdown-app/).

#include <QRegularExpression>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>

#include <utility>

namespace mdbench {

class RegexHighlighter final : public QSyntaxHighlighter {
public:
    using QSyntaxHighlighter::QSyntaxHighlighter;

protected:
    void highlightBlock(const QString& text) override {
        static const QRegularExpression heading(QStringLiteral("^#{1,6} .*"));
        static const QRegularExpression bold(QStringLiteral("\\*\\*[^*]+\\*\\*"));
        static const QRegularExpression code(QStringLiteral("`[^`]+`"));
        static const QRegularExpression link(QStringLiteral("\\[[^\\]]*\\]\\([^)]*\\)"));
        QTextCharFormat strong;
        strong.setFontWeight(QFont::Bold);
        QTextCharFormat mono;
        mono.setFontFamilies({QStringLiteral("monospace")});
        QTextCharFormat blue;
        blue.setForeground(Qt::blue);
        for (const auto& [pattern, format] :
             {std::pair{&heading, strong}, std::pair{&bold, strong}, std::pair{&code, mono}, std::pair{&link, blue}}) {
            for (auto it = pattern->globalMatch(text); it.hasNext();) {
                const QRegularExpressionMatch m = it.next();
                setFormat(int(m.capturedStart()), int(m.capturedLength()), format);
            }
        }
    }
};

}  // namespace mdbench
