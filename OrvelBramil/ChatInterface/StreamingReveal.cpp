/*
 * Reveals a growing reply word by word and closes Markdown that the cut leaves open. Text is split
 * into tokens, then snapshot() loads the key's progress from a shared table, moves it forward by
 * the time passed since the last call, stores it and reports which words are visible and where the
 * fade begins. The table keeps counts and offsets only, so the caller passes the whole text each
 * time. A key has to be reset before its first snapshot to be paced at all, since an unknown key
 * shows its text at once. Tokenizer and MarkupCloser keep work from the previous call and start
 * over when the earlier text changed.
 */
#include "OrvelBramil/ChatInterface/StreamingReveal.h"

#include <QHash>

#include <chrono>
#include <cmath>
#include <mutex>

namespace orvel::StreamingReveal {

namespace {

// The count is fractional because a frame usually earns less than a word: at 20 words per second,
// a 10 ms step adds 0.2.
struct Progress {
    double shown = 0;
    // Zero marks a key that was never ticked or reset.
    double tickAt = 0;
    qsizetype fadeFromWord = 0;
    qsizetype fadeFromChar = 0;
};

struct ProgressTable {
    std::mutex lock;
    QHash<QString, Progress> entries;
};

ProgressTable& table() {
    static ProgressTable instance;
    return instance;
}

QString chooseKey(const std::optional<QString>& revealKey) {
    if (revealKey && !revealKey->isEmpty())
        return *revealKey;
    // Callers without a key share this one entry, and so one word count.
    return QString::fromUtf16(defaultKey);
}

// Expects the table lock to be held and `rate` to be at least 1.
void advance(Progress& p, const QList<Token>& tokens, double rate, double now) {
    const auto n = tokens.size();
    // First sight of a key: what is already there counts as read, so an old reply opens complete
    // instead of replaying.
    if (p.tickAt == 0) {
        p.shown = double(n);
        p.fadeFromWord = n;
        p.fadeFromChar = n > 0 ? tokens[n - 1].end : 0;
        p.tickAt = now;
        return;
    }
    const double last = p.tickAt;
    p.tickAt = now;
    const auto oldFloor = static_cast<qsizetype>(std::floor(p.shown));
    // The reveal may lag by about one second of words at most. With 100 tokens, rate 20 and 10
    // shown, the count jumps to 80 and the fade starts at word 80, so the skipped words appear
    // without fading.
    const qsizetype cap = n - static_cast<qsizetype>(std::trunc(rate));
    const qsizetype minShown = cap > 0 ? cap : 0;
    p.shown = std::max(p.shown, double(minShown));
    if (p.fadeFromWord < minShown) {
        p.fadeFromWord = minShown;
        p.fadeFromChar = minShown < n ? tokens[minShown].start : 0;
    }
    // Without such a jump, the fade group starts at the first word not shown before this call.
    // Once every word is shown the group stays where it was.
    if (oldFloor < n && oldFloor >= static_cast<qsizetype>(std::floor(p.shown))) {
        p.fadeFromWord = oldFloor;
        if (oldFloor > 0)
            p.fadeFromChar = tokens[oldFloor - 1].end;
    }
    // Counting at most 0.1 s per call keeps a stalled view from revealing a burst: at rate 20, two
    // words at most.
    if (p.shown < double(n))
        p.shown = std::min(double(n), p.shown + rate * std::min(now - last, 0.1));
}

// Trims only these four characters, while tokens end at any Unicode white space, so a trailing
// no-break space still counts as part of the word.
qsizetype trimmedLength(const QString& word) {
    qsizetype length = word.size();
    while (length > 0) {
        const QChar c = word.at(length - 1);
        if (c != u' ' && c != u'\t' && c != u'\n' && c != u'\r')
            break;
        --length;
    }
    return length;
}

}  // namespace

namespace {

// Appends the tokens of `text` from `from` (a token start, or 0).
void tokenizeFrom(const QString& text, qsizetype from, QList<Token>& tokens) {
    // A hand-written scan of "\S+\s*": on a long reply it runs every frame, and the
    // regular expression costs several times more. White space is Unicode's
    // White_Space set, which QChar::isSpace matches exactly (none lies outside the BMP).
    const qsizetype n = text.size();
    const QChar* data = text.constData();
    qsizetype i = from;
    // White space before the first word belongs to no token, so the first start may be above 0.
    while (i < n && data[i].isSpace())
        ++i;
    while (i < n) {
        const qsizetype start = i;
        while (i < n && !data[i].isSpace())
            ++i;
        while (i < n && data[i].isSpace())
            ++i;
        tokens.append(Token{QString(data + start, i - start), start, i});
    }
}

}  // namespace

QList<Token> tokenize(const QString& text) {
    QList<Token> tokens;
    tokens.reserve(text.size() / 6);
    tokenizeFrom(text, 0, tokens);
    return tokens;
}

const QList<Token>& Tokenizer::update(const QString& text) {
    qsizetype keep = 0;
    qsizetype from = 0;
    if (!tokens_.isEmpty()) {
        // Every token before the last one ends where the next word begins: it
        // stays as it is while the text before that word stays.
        const qsizetype stable = tokens_.last().start;
        if (text.size() >= stable && QStringView(text).first(stable) == QStringView(text_).first(stable)) {
            // The last token is read again because it may still grow: after "one two", the text
            // "one twofold" keeps "one " and rescans from offset 4.
            keep = tokens_.size() - 1;
            from = stable;
        }
    }
    tokens_.resize(keep);
    tokenizeFrom(text, from, tokens_);
    text_ = text;
    return tokens_;
}

Snapshot snapshot(const QString& text, bool streaming, const std::optional<QString>& revealKey, double pace,
                  double now) {
    return snapshot(text, tokenize(text), streaming, revealKey, pace, now);
}

Snapshot snapshot(const QString& text, const QList<Token>& tokens, bool streaming,
                  const std::optional<QString>& revealKey, double pace, double now) {
    const QString key = chooseKey(revealKey);
    Snapshot s;
    s.tokens = tokens;
    const auto n = s.tokens.size();
    {
        auto& t = table();
        // Held from the read to the insert, so two calls for one key cannot overwrite each other's
        // progress.
        std::lock_guard guard(t.lock);
        const double rate = std::max(1.0, pace);
        Progress p = t.entries.value(key);
        bool flag = false;
        if (streaming) {
            advance(p, s.tokens, rate, now);
            flag = true;
        } else if (n > static_cast<qsizetype>(std::floor(p.shown))) {
            advance(p, s.tokens, rate, now);
        } else {
            // Also lowers the count when the final text has fewer words than were shown.
            p.shown = double(n);
            p.fadeFromWord = n;
            p.fadeFromChar = text.size();
        }
        const auto shownFloor = static_cast<qsizetype>(std::floor(p.shown));
        s.visibleCount = std::min(shownFloor, n);
        s.writing = flag || n > shownFloor;
        s.fadeFrom = s.writing ? p.fadeFromChar : text.size();
        s.fadeFromWord = s.writing ? p.fadeFromWord : n;
        t.entries.insert(key, p);
    }
    if (s.visibleCount > 0) {
        const Token& last = s.tokens[s.visibleCount - 1];
        s.revealed = last.end;
        s.clip = last.start + trimmedLength(last.text);
        s.visibleText = text.left(std::min(text.size(), s.revealed));
    }
    return s;
}

void reset(const std::optional<QString>& revealKey, double now) {
    const QString key = chooseKey(revealKey);
    auto& t = table();
    std::lock_guard guard(t.lock);
    // A nonzero `now` matters here: with 0, advance() would take the key as new and show
    // everything. The values follow the field order of Progress.
    t.entries.insert(key, Progress{0, now, 0, 0});
}

void resetKeysWithPrefix(const QString& prefix, double now) {
    auto& t = table();
    std::lock_guard guard(t.lock);
    for (auto it = t.entries.begin(); it != t.entries.end(); ++it) {
        // Changes only existing entries, in place; an empty prefix matches every key.
        if (it.key().startsWith(prefix))
            it.value() = Progress{0, now, 0, 0};
    }
}

namespace {

struct MarkupCounts {
    qsizetype fences = 0;
    qsizetype backticks = 0;
    qsizetype strongPairs = 0;
};

// Counted from the left, without overlaps: "```" runs, backticks and "**"
// pairs ("***" holds one pair). None of them spans a line break, so the counts
// of two pieces cut after a line break add up.
MarkupCounts countMarkup(QStringView text) {
    MarkupCounts counts;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n;) {
        if (text[i] == u'`') {
            qsizetype run = 0;
            while (i < n && text[i] == u'`') {
                ++run;
                ++i;
            }
            counts.backticks += run;
            // A run of four backticks gives one fence and four backticks.
            counts.fences += run / 3;
        } else if (text[i] == u'*' && i + 1 < n && text[i + 1] == u'*') {
            ++counts.strongPairs;
            i += 2;
        } else {
            ++i;
        }
    }
    return counts;
}

QString closingFor(const MarkupCounts& counts) {
    QString closing;
    qsizetype backticks = counts.backticks;
    if (counts.fences % 2 == 1) {
        closing += QStringLiteral("\n```");
        // The added fence counts too: "```py" has three backticks, and six is even, so no stray
        // backtick follows.
        backticks += 3;
    }
    // Code closes before strong, so "**a `b" gets "`**" and the spans nest.
    if (backticks % 2 == 1)
        closing += QLatin1Char('`');
    if (counts.strongPairs % 2 == 1)
        closing += QStringLiteral("**");
    return closing;
}

}  // namespace

QString closeOpenMarkup(const QString& text) { return text + closingFor(countMarkup(text)); }

QString MarkupCloser::closing(const QString& text) {
    if (text.size() < counted_ || QStringView(text).first(counted_) != QStringView(text_).first(counted_)) {
        counted_ = 0;
        fences_ = backticks_ = strongPairs_ = 0;
    }
    // Without a line break this is 0 and nothing is banked. The unfinished line is recounted on
    // each call, because a lone "*" at its end may yet become a pair.
    const qsizetype lineEnd = text.lastIndexOf(u'\n') + 1;
    if (lineEnd > counted_) {
        const MarkupCounts more = countMarkup(QStringView(text).sliced(counted_, lineEnd - counted_));
        fences_ += more.fences;
        backticks_ += more.backticks;
        strongPairs_ += more.strongPairs;
        counted_ = lineEnd;
    }
    text_ = text;
    const MarkupCounts rest = countMarkup(QStringView(text).sliced(counted_));
    return closingFor({fences_ + rest.fences, backticks_ + rest.backticks, strongPairs_ + rest.strongPairs});
}

double uptimeNow() {
    using namespace std::chrono;
    // A steady clock never runs backwards, so the step computed in advance() is not negative.
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace orvel::StreamingReveal
