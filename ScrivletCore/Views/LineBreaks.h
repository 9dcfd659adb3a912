#pragma once

// The line breaks of a text as its file has them. A QTextDocument keeps none:
// "\n", "\r\n", "\r" and U+2029 all become one block separator, and a leading
// U+FEFF is dropped. The editor's text view holds the document form (every break
// one "\n"); this record gives back the exact text for the binding. A break typed
// in the editor takes the file's first kind ("\n" without any). While every
// break of the text is of that kind the record holds nothing per break, so
// typing costs nothing; a text with mixed kinds keeps one entry per break.
// An undone deletion of a break of another kind comes back as the file's kind.

#include <QString>

#include <vector>

namespace scrivlet {

class LineBreaks {
public:
    enum class Kind : quint8 { lineFeed, carriageReturnLineFeed, carriageReturn, paragraph };

    LineBreaks() = default;
    // Records the breaks of `text` and returns its document form.
    static LineBreaks fromText(const QString& text, QString* documentText);

    // The text that `documentText` (the document form) stands for; with a range,
    // that of the range alone (without the byte-order mark).
    QString text(QStringView documentText) const;
    QString text(QStringView documentText, qsizetype location, qsizetype length) const;
    // Keeps the record in step with an edit of the document form: at `location` of
    // `before`, `removed` units became `inserted`.
    void edit(QStringView before, qsizetype location, qsizetype removed, QStringView inserted);

    bool hasByteOrderMark() const { return byteOrderMark_; }
    Kind typedKind() const { return typed_; }
    // Whether the breaks differ in kind (one entry per break is kept).
    bool isMixed() const { return !kinds_.empty(); }

private:
    bool byteOrderMark_ = false;
    Kind typed_ = Kind::lineFeed;
    std::vector<Kind> kinds_;  // one per break when mixed, else empty
};

}  // namespace scrivlet
