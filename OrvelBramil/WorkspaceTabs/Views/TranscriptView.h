#pragma once

#include <QPlainTextEdit>

namespace orvel {

// The read-only transcript of a command tab: text arrives at the end and
// leaves from the front, as the shell's output grows and is cut at its cap.
// Both cost what they add or remove, never the whole transcript. A line
// longer than `chunkLength` is shown in blocks of that length, so endless
// output without line feeds (cat /dev/zero) never makes one block the layout
// has to wrap as a whole; text() and a copied selection hold the output as it
// came, without those cuts.
class TranscriptView final : public QPlainTextEdit {
    Q_OBJECT

public:
    static constexpr int chunkLength = 4096;

    explicit TranscriptView(QWidget* parent = nullptr);

    // Adds `text` at the end as one insertion.
    void append(const QString& text);
    // Removes the first `units` UTF-16 units of the text shown.
    void removeFront(qint64 units);
    // Shows `text` alone.
    void reset(const QString& text);
    // The text shown, as the output had it.
    QString text() const;

protected:
    QMimeData* createMimeDataFromSelection() const override;

private:
    QString textBetween(int from, int to) const;

    int lineLength_ = 0;  // characters of the last line shown
};

}  // namespace orvel
