/*
 * Splits a string into a document form plus a record of its break kinds, and joins the two again.
 * fromText builds both in one pass; text walks the document form and puts the recorded kind back
 * in place of each \n. Breaks are matched to kinds by their count alone, so edit has to be told of
 * a change to the document form, with the string as it was before, or later breaks come back as
 * the wrong kind.
 */
#include "ScrivletCore/Views/LineBreaks.h"

#include <algorithm>

namespace scrivlet {

namespace {

constexpr char16_t paragraphSeparator = 0x2029;

QStringView breakText(LineBreaks::Kind kind) {
    switch (kind) {
    case LineBreaks::Kind::lineFeed: return u"\n";
    case LineBreaks::Kind::carriageReturnLineFeed: return u"\r\n";
    case LineBreaks::Kind::carriageReturn: return u"\r";
    case LineBreaks::Kind::paragraph: return u"\u2029";
    }
    return u"\n";
}

}  // namespace

LineBreaks LineBreaks::fromText(const QString& text, QString* documentText) {
    LineBreaks breaks;
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    if (!text.isEmpty() && text[0] == QChar(0xFEFF)) {
        breaks.byteOrderMark_ = true;
        i = 1;
    }
    std::vector<Kind> kinds;
    bool mixed = false;
    for (; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        Kind kind;
        if (u == u'\n') {
            kind = Kind::lineFeed;
        } else if (u == u'\r') {
            // A \r followed by \n is one break: for "a\r\nb" the index skips the \n, so a single
            // \n goes out and one kind is recorded. A \r at the very end counts as a lone carriage
            // return.
            kind = i + 1 < text.size() && text[i + 1] == u'\n' ? Kind::carriageReturnLineFeed : Kind::carriageReturn;
            if (kind == Kind::carriageReturnLineFeed)
                ++i;
        } else if (u == paragraphSeparator) {
            kind = Kind::paragraph;
        } else {
            out += text[i];
            continue;
        }
        if (kinds.empty())
            breaks.typed_ = kind;
        else if (kind != breaks.typed_)
            mixed = true;
        kinds.push_back(kind);
        out += u'\n';
    }
    if (mixed)
        breaks.kinds_ = std::move(kinds);
    if (documentText)
        *documentText = std::move(out);
    return breaks;
}

QString LineBreaks::text(QStringView documentText) const {
    if (!byteOrderMark_ && typed_ == Kind::lineFeed && kinds_.empty())
        return documentText.toString();
    return (byteOrderMark_ ? QString(QChar(0xFEFF)) : QString()) + text(documentText, 0, documentText.size());
}

QString LineBreaks::text(QStringView documentText, qsizetype location, qsizetype length) const {
    const QStringView part = documentText.mid(location, length);
    if (typed_ == Kind::lineFeed && kinds_.empty())
        return part.toString();
    QString out;
    out.reserve(part.size() + part.size() / 32 + 1);
    // The range's first break is found by counting those before it: for "a\nb\nc" from location 2,
    // one \n lies before, so the first break in the range takes kinds_[1].
    size_t k = kinds_.empty() ? 0 : size_t(documentText.left(location).count(u'\n'));
    qsizetype start = 0;
    for (qsizetype i = 0; i < part.size(); ++i) {
        if (part[i] != u'\n')
            continue;
        out += part.mid(start, i - start);
        out += breakText(k < kinds_.size() ? kinds_[k] : typed_);
        ++k;
        start = i + 1;
    }
    out += part.mid(start);
    return out;
}

void LineBreaks::edit(QStringView before, qsizetype location, qsizetype removed, QStringView inserted) {
    if (kinds_.empty())
        return;
    const qsizetype gone = before.mid(location, removed).count(u'\n');
    const qsizetype added = inserted.count(u'\n');
    if (gone == 0 && added == 0)
        return;
    const auto first = kinds_.begin() + before.left(location).count(u'\n');
    const auto at = kinds_.erase(first, first + gone);
    kinds_.insert(at, size_t(added), typed_);
    // With kinds {lineFeed, carriageReturnLineFeed, lineFeed}, deleting the middle break leaves
    // two of typed_, and the list is dropped. Deleting the last remaining break also ends here,
    // since all_of holds for an empty list.
    if (std::all_of(kinds_.begin(), kinds_.end(), [this](Kind k) { return k == typed_; }))
        kinds_.clear();
}

}  // namespace scrivlet
