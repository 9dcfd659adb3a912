#include "OrvelBramil/WorkspaceTabs/Views/TranscriptView.h"

#include <QMimeData>
#include <QTextBlock>

#include <vector>

namespace orvel {
namespace {

// Marks a block whose break after it was made for the layout, not by the output.
constexpr int kContinuesProperty = QTextFormat::UserProperty + 0x0C17;

// Each block's user state is the number of output units it stands for, its
// break included: "\r\n" two, "\n" or "\r" one, a break made for the layout none.
int unitsOf(const QTextBlock& block) { return std::max(block.userState(), 0); }

}  // namespace

TranscriptView::TranscriptView(QWidget* parent) : QPlainTextEdit(parent) { setReadOnly(true); }

void TranscriptView::append(const QString& text) {
    if (text.isEmpty())
        return;
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    QTextBlock block = cursor.block();
    // The units of the blocks this text makes or extends, in order.
    std::vector<int> units{0};
    cursor.beginEditBlock();
    qsizetype begin = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\r' || c == u'\n') {
            // As the document splits: "\r\n" once, a lone "\r" or "\n" once.
            const bool pair = c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n';
            units.back() += pair ? 2 : 1;
            units.push_back(0);
            if (pair)
                ++i;
            lineLength_ = 0;
            continue;
        }
        ++units.back();
        if (++lineLength_ < chunkLength || c.isHighSurrogate() || i + 1 == text.size() || text[i + 1] == u'\n' ||
            text[i + 1] == u'\r')
            continue;
        cursor.insertText(text.mid(begin, i + 1 - begin));
        QTextBlockFormat continues = cursor.blockFormat();
        continues.setProperty(kContinuesProperty, true);
        cursor.setBlockFormat(continues);
        continues.clearProperty(kContinuesProperty);
        cursor.insertBlock(continues);
        units.push_back(0);
        begin = i + 1;
        lineLength_ = 0;
    }
    cursor.insertText(text.mid(begin));
    cursor.endEditBlock();
    for (size_t k = 0; k < units.size() && block.isValid(); ++k, block = block.next())
        block.setUserState(unitsOf(block) + units[k]);
}

void TranscriptView::removeFront(qint64 units) {
    QTextBlock block = document()->begin();
    qint64 whole = 0;
    while (block.isValid() && block.next().isValid() && whole + unitsOf(block) <= units) {
        whole += unitsOf(block);
        block = block.next();
    }
    QTextCursor cursor(document());
    cursor.beginEditBlock();
    cursor.setPosition(0);
    cursor.setPosition(block.position(), QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    // The rest is cut from the first line kept, which never loses its break
    // here: the output is cut between characters, and "\r\n" is one.
    const int partial = int(std::min<qint64>(units - whole, cursor.block().length() - 1));
    if (partial > 0) {
        QTextBlock first = cursor.block();
        cursor.setPosition(partial, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        first = document()->begin();
        first.setUserState(unitsOf(first) - partial);
    }
    cursor.endEditBlock();
}

void TranscriptView::reset(const QString& text) {
    clear();
    lineLength_ = 0;
    append(text);
}

QString TranscriptView::textBetween(int from, int to) const {
    QTextCursor range(document());
    range.setPosition(from);
    range.setPosition(to, QTextCursor::KeepAnchor);
    const QString shown = range.selectedText();
    QTextBlock block = document()->findBlock(range.selectionStart());
    QString text;
    text.reserve(shown.size());
    for (const QChar c : shown) {
        if (c != QChar::ParagraphSeparator) {
            text += c;
            continue;
        }
        if (!block.blockFormat().property(kContinuesProperty).toBool())
            text += unitsOf(block) - (block.length() - 1) == 2 ? QStringLiteral("\r\n") : QStringLiteral("\n");
        block = block.next();
    }
    return text;
}

QString TranscriptView::text() const { return textBetween(0, document()->characterCount() - 1); }

QMimeData* TranscriptView::createMimeDataFromSelection() const {
    const QTextCursor cursor = textCursor();
    auto* data = new QMimeData;
    data->setText(textBetween(cursor.selectionStart(), cursor.selectionEnd()));
    return data;
}

}  // namespace orvel
