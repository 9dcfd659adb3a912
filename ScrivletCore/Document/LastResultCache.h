#pragma once

// The process-wide "last text and what was computed for it" pair that the block
// scanner and the tokenizer keep. One mutex guards the pair; it is held only to
// copy the pair out or to replace it (copies of QString and QList are cheap,
// shared until written). Internal to the Markdown model.

#include <QMutex>
#include <QMutexLocker>
#include <QString>

#include <optional>
#include <utility>

namespace scrivlet {

template <typename Result>
class LastResultCache {
public:
    struct Entry {
        QString text;
        Result result;
    };

    std::optional<Entry> read() const {
        QMutexLocker lock(&mutex_);
        return entry_;
    }

    void store(const QString& text, const Result& result) {
        QMutexLocker lock(&mutex_);
        entry_ = Entry{text, result};
    }

private:
    mutable QMutex mutex_;
    std::optional<Entry> entry_;
};

}  // namespace scrivlet
