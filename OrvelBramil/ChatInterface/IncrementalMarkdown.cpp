#include "OrvelBramil/ChatInterface/IncrementalMarkdown.h"

namespace orvel::ChatMarkdown {

namespace {

bool isBlank(QStringView line) {
    for (const QChar c : line) {
        if (c != u' ' && c != u'\t')
            return false;
    }
    return true;
}

// A list item's marker at the very start of the line: "-", "+" or "*", or one
// to nine digits and "." or ")", followed by white space or the line's end.
bool startsListItem(QStringView line) {
    qsizetype i = 0;
    if (line.isEmpty())
        return false;
    if (line[0] == u'-' || line[0] == u'+' || line[0] == u'*') {
        i = 1;
    } else {
        while (i < line.size() && i < 10 && line[i].isDigit() && line[i].unicode() < 128)
            ++i;
        if (i == 0 || i > 9 || i >= line.size() || (line[i] != u'.' && line[i] != u')'))
            return false;
        ++i;
    }
    return i == line.size() || line[i] == u' ' || line[i] == u'\t';
}

// A line that may define a link reference ("[id]: url", also inside a list
// item or a quote), its label perhaps begun on a line above: `labelOpen` when
// a line since the last blank one held a "[" (a label runs over the lines of
// a paragraph, never past a blank line). A definition reaches links anywhere
// in the text, before it or after it, so a reply that holds one is parsed
// whole.
bool mayDefineLink(QStringView line, bool labelOpen) {
    const qsizetype colon = line.indexOf(QLatin1String("]:"));
    return colon >= 0 && (labelOpen || line.first(colon).contains(u'['));
}

struct Fence {
    QChar character;
    qsizetype length = 0;
    qsizetype end = 0;  // index after the run
};

// A run of three or more backticks or tildes after any indentation: a line a
// fence may open or close on somewhere (in a list item, after a paragraph).
// Seeing more fences than the parser does only makes fewer cuts.
std::optional<Fence> fenceRun(QStringView line) {
    qsizetype i = 0;
    while (i < line.size() && (line[i] == u' ' || line[i] == u'\t'))
        ++i;
    if (i >= line.size() || (line[i] != u'`' && line[i] != u'~'))
        return std::nullopt;
    const QChar c = line[i];
    const qsizetype from = i;
    while (i < line.size() && line[i] == c)
        ++i;
    if (i - from < 3)
        return std::nullopt;
    return Fence{c, i - from, i};
}

}  // namespace

void IncrementalMarkdown::restart() {
    stableBlocks_.clear();
    stableEnd_ = 0;
    stableBytes_ = 0;
    scanned_ = 0;
    previousBlank_ = false;
    labelOpen_ = false;
    candidate_ = 0;
    fenceChar_ = QChar();
    fenceLength_ = 0;
}

qsizetype IncrementalMarkdown::scanForCut(const QString& text) {
    qsizetype cut = std::max(stableEnd_, candidate_);
    const QStringView all(text);
    for (;;) {
        // A line ends, for the parser, at a line feed, a carriage return or
        // both: a lone carriage return starts a line of its own.
        qsizetype end = scanned_;
        while (end < text.size() && text[end] != u'\n' && text[end] != u'\r')
            ++end;
        if (end == text.size())
            break;  // the last line is not complete: it may still become anything
        if (text[end] == u'\r' && end + 1 == text.size())
            break;  // nor is where the next one starts: a line feed may follow
        const qsizetype next = end + (text[end] == u'\r' && text[end + 1] == u'\n' ? 2 : 1);
        const QStringView line = all.sliced(scanned_, end - scanned_);
        const bool blank = isBlank(line);
        if (mayDefineLink(line, labelOpen_))
            wholeText_ = true;
        labelOpen_ = !blank && (labelOpen_ || line.contains(u'['));
        const std::optional<Fence> run = fenceRun(line);
        // A fence line is never a cut: whether it opens a fence or closes one
        // left open in a list item above is the parser's to say.
        if (fenceLength_ == 0 && previousBlank_ && !blank && scanned_ > 0 && line[0] != u' ' && line[0] != u'\t' &&
            !startsListItem(line) && !run)
            cut = scanned_;
        if (run) {
            const QStringView rest = line.sliced(run->end);
            if (fenceLength_ == 0) {
                // A backtick fence's info string holds no backtick.
                if (run->character == u'~' || !rest.contains(u'`')) {
                    fenceChar_ = run->character;
                    fenceLength_ = run->length;
                }
            } else if (run->character == fenceChar_ && run->length >= fenceLength_ && isBlank(rest)) {
                fenceLength_ = 0;
            }
        }
        previousBlank_ = blank;
        scanned_ = next;
    }
    return cut;
}

const QList<Block>& IncrementalMarkdown::parse(const QString& text, const QString& closing, const Style& style) {
    const bool sameStyle = hasStyle_ && style.foreground == style_.foreground && style.accent == style_.accent &&
                           style.codeFill == style_.codeFill && style.size == style_.size;
    // What was read must still be there, as it was.
    const bool grown = text.size() >= scanned_ && QStringView(text).first(scanned_) == QStringView(text_).first(scanned_);
    if (!sameStyle || !grown) {
        restart();
        wholeText_ = false;
    }
    style_ = style;
    hasStyle_ = true;
    text_ = text;
    carried_ = stableBlocks_.size();

    // A text read for the first time is more often shown once than grown (a
    // stored reply): its cut waits for the next reading, sparing a second parse.
    const bool firstReading = scanned_ == 0;
    const qsizetype cut = candidate_ = scanForCut(text);
    if (wholeText_ || mayDefineLink(QStringView(text).sliced(scanned_), labelOpen_)) {
        stableBlocks_.clear();
        stableEnd_ = 0;
        stableBytes_ = 0;
        carried_ = 0;
        result_ = parseBlocks(text + closing, style);
        return result_;
    }
    std::optional<QList<Block>> tail = parsePiece(text.mid(stableEnd_) + closing, style, stableBytes_);
    if (tail && cut > stableEnd_ && !firstReading) {
        // The cut holds when the text on its two sides parses, each alone, to
        // exactly the blocks of the two together: the parser may see a fence
        // or a continuation where the line scan did not.
        const QString piece = text.mid(stableEnd_, cut - stableEnd_);
        // A cut is a line start, so the piece's UTF-8 is a stretch of the text's.
        const qsizetype cutBytes = stableBytes_ + piece.toUtf8().size();
        std::optional<QList<Block>> settled = parsePiece(piece, style, stableBytes_);
        std::optional<QList<Block>> rest = parsePiece(text.mid(cut) + closing, style, cutBytes);
        if (settled && rest && *settled + *rest == *tail) {
            stableBlocks_ += *settled;
            stableEnd_ = cut;
            stableBytes_ = cutBytes;
            tail = std::move(rest);
        }
        candidate_ = stableEnd_;  // a refused cut is not tried again
    }
    if (!tail) {
        restart();
        result_ = parseBlocks(text + closing, style);
        carried_ = 0;
        return result_;
    }
    result_ = stableBlocks_;
    result_ += *tail;
    if (result_.isEmpty())
        result_ = {plainBlock(text + closing, style)};
    return result_;
}

}  // namespace orvel::ChatMarkdown
