#include "OrvelBramil/ChatInterface/StreamingReveal.h"

#include <QHash>

#include <chrono>
#include <cmath>
#include <mutex>

namespace orvel::StreamingReveal {

namespace {

struct Progress {
    double shown = 0;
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
    return QString::fromUtf16(defaultKey);
}

void advance(Progress& p, const QList<Token>& tokens, double rate, double now) {
    const auto n = tokens.size();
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
    const qsizetype cap = n - static_cast<qsizetype>(std::trunc(rate));
    const qsizetype minShown = cap > 0 ? cap : 0;
    p.shown = std::max(p.shown, double(minShown));
    if (p.fadeFromWord < minShown) {
        p.fadeFromWord = minShown;
        p.fadeFromChar = minShown < n ? tokens[minShown].start : 0;
    }
    if (oldFloor < n && oldFloor >= static_cast<qsizetype>(std::floor(p.shown))) {
        p.fadeFromWord = oldFloor;
        if (oldFloor > 0)
            p.fadeFromChar = tokens[oldFloor - 1].end;
    }
    if (p.shown < double(n))
        p.shown = std::min(double(n), p.shown + rate * std::min(now - last, 0.1));
}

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

QList<Token> tokenize(const QString& text) {
    // A hand-written scan of "\S+\s*": on a long reply it runs every frame, and the
    // regular expression costs several times more. White space is Unicode's
    // White_Space set, which QChar::isSpace matches exactly (none lies outside the BMP).
    QList<Token> tokens;
    const qsizetype n = text.size();
    tokens.reserve(n / 6);
    const QChar* data = text.constData();
    qsizetype i = 0;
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
    return tokens;
}

Snapshot snapshot(const QString& text, bool streaming, const std::optional<QString>& revealKey, double pace,
                  double now) {
    const QString key = chooseKey(revealKey);
    Snapshot s;
    s.tokens = tokenize(text);
    const auto n = s.tokens.size();
    {
        auto& t = table();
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
    t.entries.insert(key, Progress{0, now, 0, 0});
}

void resetKeysWithPrefix(const QString& prefix, double now) {
    auto& t = table();
    std::lock_guard guard(t.lock);
    for (auto it = t.entries.begin(); it != t.entries.end(); ++it) {
        if (it.key().startsWith(prefix))
            it.value() = Progress{0, now, 0, 0};
    }
}

QString closeOpenMarkup(const QString& text) {
    QString result = text;
    qsizetype fences = 0;
    for (qsizetype at = result.indexOf(QStringLiteral("```")); at >= 0; at = result.indexOf(QStringLiteral("```"), at + 3))
        ++fences;
    if (fences % 2 == 1)
        result += QStringLiteral("\n```");
    if (result.count(QLatin1Char('`')) % 2 == 1)
        result += QLatin1Char('`');
    qsizetype pairs = 0;
    for (qsizetype i = 0; i + 1 < result.size();) {
        if (result.at(i) == u'*' && result.at(i + 1) == u'*') {
            ++pairs;
            i += 2;
        } else {
            ++i;
        }
    }
    if (pairs % 2 == 1)
        result += QStringLiteral("**");
    return result;
}

double uptimeNow() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace orvel::StreamingReveal
