// Run: build/dev/bin/MarkdownEditorBench (offscreen; under xvfb-run with
// QT_QPA_PLATFORM=xcb for a real X server)
// Typing 1,000 characters, key by key, into the middle of a 1 MB Markdown document
// (the editor's file-size limit) and of a 100 KB one in the editor widget: each
// key event goes the whole way (choke point, typing rules, document edit, parse,
// scoped restyle, layout of the visible part, managed frame). Reported per
// keystroke, with the parse time and the restyle-and-layout time of the same
// scope measured apart; typed into a paragraph, into an item of a list of 2,000
// items and into a line of a code block of 2,000 lines (the caret's block is long
// there). Aim: at 1 MB at most twice the peer and at most 1.5 times our own
// 100 KB cost. The peer, measured in the same run: the same keys into a
// QPlainTextEdit with a regular-expression QSyntaxHighlighter over the same text.
// Also the undo of one typed key, the key event to its painted frame (aim: under
// 2 ms at 1 MB), and opening the document to its first painted frame (aim: under
// 0.5 s at 1 MB), each beside the same in the peer.
// The keys go into a document that has settled: opened, its styling and layout
// slices and late code colours done, as the peer's highlighter has coloured its
// whole text before the first key. Beside each typing case's mean and key median,
// between_keys_ms: the CPU time of the untimed turns between its keys, per key. Keys typed in the seconds after opening, while the
// rest of a long text is styled between them, are measured apart
// (BM_TypeIntoALongCodeBlockWithRealHighlighterRightAfterOpening).
// Those cases colour code with a plain highlighter; the "RealHighlighter" ones
// colour it with the code highlight bridge the Markdown tab installs (highlight.js
// in QJSEngine) and type into a long fence of Python with docstrings, comments
// and strings, beside the peer typing into the same text.
// The texts above are generated, and their repeats may suit us better than a
// person's file. The "RealText" cases type into real Markdown: the .md files
// under $OB_MARKDOWN_CORPUS (default /usr/share/doc/nodejs, the Node.js
// documentation and changelogs of Debian's nodejs package), whole, in path order,
// until 1 MB or 100 KB (the first files of the same order) is reached. The keys go
// into the first line of prose of the first paragraph past the middle, into the
// first list item of prose past it, and into the middle line of the fenced code
// block of at least ten lines nearest to it, found by the editor's block scanner:
//   BM_TypeIntoRealText{Paragraph,List,CodeBlock} beside
//     BM_Peer_TypeIntoRealText{Paragraph,List,CodeBlock} (1 MB, same aims),
//     and beside BM_TypeIntoRealText{Paragraph,List,CodeBlock}Of100KB;
//   BM_KeyToRepaintInRealText (paragraph) beside BM_Peer_KeyToRepaintInRealText;
//   BM_FindKeyToRepaintInRealText/q beside BM_Peer_FindKeyToRepaintInRealText/q:
//     the key that completes a query typed into the find field (one letter, two,
//     a phrase, a long query the text lacks), key event to painted frame (aim:
//     under 50 ms whatever the number of matches), with, untimed, the time until
//     the count of the matches shows (count_shown_ms).
// Without the corpus they are skipped, saying so; under CI=true, where set-up
// has run, the program then fails.

#include "MarkdownCorpus.h"
#include "ScrivletCodeBlocks/CodeHighlightBridge.h"
#include "ScrivletCore/Document/MarkdownBlockScanner.h"
#include "ScrivletCore/Document/MarkdownTokenizer.h"
#include "ScrivletCore/Layout/MarkdownDocumentLayout.h"
#include "ScrivletCore/Views/EditorFindBar.h"
#include "ScrivletCore/Views/MarkdownEditorWidget.h"
#include "ScrivletCore/Views/NativeTextView.h"
#include "ScrivletCore/Views/NativeTextViewCoordinator.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSyntaxHighlighter>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace scrivlet;

namespace {

constexpr qsizetype megabyte = 1000 * 1000;
constexpr int keystrokes = 1000;
// Fewer where a key into the long fence coloured by highlight.js is followed by a
// painted frame, or comes right after opening.
constexpr int highlightedKeystrokes = 50;

// Whether the keys wait for the document to settle after opening.
enum class Start { settled, rightAfterOpening };

// Where the keys go: a paragraph, a list item or a line of code in the middle, or
// a line of the long Python fence.
enum class Place { paragraph, list, code, python };

QString baseDocument(qsizetype bytes) {
    static const QString chunk = QStringLiteral(
        "## Section %1 with *emphasis*\n\n"
        "Paragraph %1 has **bold**, `code`, a [link](https://example.com/%1), math $x^2 + y_%1$ and\n"
        "a second line with ~~strike~~ and www.example.org/%1 written out.\n\n"
        "- item %1 one\n- [x] item two\n  - [ ] nested three\n1. first\n2. second\n\n"
        "> quoted %1 line\n> another **quoted** line\n\n"
        "```python\ndef value_%1():\n    return compute(%1)\n```\n\n---\n\n");
    QString text;
    int i = 0;
    while (text.toUtf8().size() < bytes)
        text += chunk.arg(i++);
    return text;
}

// Lines of Python in one fence, 25 a copy of a class with a docstring, comments,
// a decorator, an f-string and a multi-line string: 3,000 lines (about 100 KB) in
// the 1 MB document, 1,500 in the 100 KB one (half of it).
QString pythonBlock(int copies) {
    static const QString chunk = QStringLiteral(
        "class Ledger%1(BaseLedger):\n"
        "    \"\"\"Keeps the entries of account %1.\n"
        "\n"
        "    Entries are kept in order; totals are computed on demand.\n"
        "    \"\"\"\n"
        "\n"
        "    LIMIT = %1 * 1000  # the most one entry may hold\n"
        "\n"
        "    def __init__(self, owner: str, entries=None):\n"
        "        self.owner = owner\n"
        "        self.entries = list(entries or [])\n"
        "\n"
        "    @property\n"
        "    def total_%1(self) -> float:\n"
        "        # Sum in order, so that rounding is the same each time.\n"
        "        return sum(entry.amount for entry in self.entries)\n"
        "\n"
        "    def describe(self, verbose=False):\n"
        "        if verbose and len(self.entries) > %1:\n"
        "            return f\"{self.owner}: {len(self.entries)} entries, {self.total_%1:.2f}\"\n"
        "        query = '''\n"
        "            SELECT amount FROM entries WHERE owner = ?\n"
        "        '''\n"
        "        return query.strip(), [self.owner, r'\\d+']\n"
        "\n");
    QString block = QStringLiteral("```python\n");
    for (int i = 0; i < copies; ++i)
        block += chunk.arg(i);
    return block + QStringLiteral("```\n\n");
}

// The long block typed into, 2,000 lines.
QString longBlock(Place place, qsizetype bytes) {
    if (place == Place::python)
        return pythonBlock(bytes >= megabyte ? 120 : 60);
    QString block;
    if (place == Place::code)
        block += QStringLiteral("```python\n");
    for (int line = 0; line < 2000; ++line) {
        block += place == Place::list ? QStringLiteral("- item %1 with a few more words\n").arg(line)
                                      : QStringLiteral("value_%1 = compute(%1)  # note\n").arg(line);
    }
    if (place == Place::code)
        block += QStringLiteral("```\n");
    return block + u'\n';
}

QString document(Place place, qsizetype bytes) {
    if (place == Place::paragraph)
        return baseDocument(bytes);
    const QString block = longBlock(place, bytes);
    QString text = baseDocument(std::max<qsizetype>(bytes - block.toUtf8().size(), 0));
    text.insert(text.indexOf(QStringLiteral("## Section"), text.size() / 2), block);
    return text;
}

// Where the first key goes.
qsizetype typingPlace(const QString& text, Place place) {
    switch (place) {
    case Place::paragraph: return text.indexOf(QStringLiteral("Paragraph"), text.size() / 2) + 4;
    // The base text's short lists hold "- item 1000 one": the long list's own line.
    case Place::list: return text.indexOf(QStringLiteral("- item 1000 with")) + 12;
    case Place::code: return text.indexOf(QStringLiteral("value_1000 ")) + 11;
    case Place::python: {
        // A line in the middle of the fence.
        const qsizetype start = text.indexOf(QStringLiteral("class Ledger0("));
        const qsizetype end = text.indexOf(QStringLiteral("\n```\n"), start);
        return text.indexOf(QStringLiteral("self.owner = owner"), (start + end) / 2) + 10;
    }
    }
    return 0;
}

// A text to type into, and where the first key goes.
struct Fixture {
    QString text;
    qsizetype at = 0;
};

Fixture generated(Place place, qsizetype bytes = megabyte) {
    Fixture fixture{document(place, bytes)};
    fixture.at = typingPlace(fixture.text, place);
    return fixture;
}

// Where the keys go in real text: a line of prose in a paragraph, the text of a
// list item, a line of code in a fenced block.
enum class RealPlace { paragraph, list, code };

// Whether this is a CI run (CI set to anything but "", "0" or "false"), as the
// tests' OutsidePeers.h reads it: there set-up has run, so a missing corpus is a
// broken machine, and the program fails instead of skipping unseen.
bool ciRun() {
    const char* ci = std::getenv("CI");
    const std::string value = ci ? ci : "";
    return !value.empty() && value != "0" && value != "false";
}

// Set when a real-text case found no text under CI=true: main then fails.
bool realTextMissingUnderCI = false;

// The corpus's files in path order, whole, each followed by a line feed (a file's
// last line must not run into the next file's first), until `bytes` of UTF-8 are
// reached: the 100 KB text is the first files of the 1 MB one. Empty when the
// corpus holds fewer bytes; repeating it would bring back the repeated text that
// real text is here to avoid.
// Read once per size: every case and repetition types into the same text.
const QString& realText(qsizetype bytes) {
    static std::map<qsizetype, QString> read;
    if (const auto it = read.find(bytes); it != read.end())
        return it->second;
    QByteArray all;
    for (const QString& path : mdbench::markdownCorpusFiles()) {
        if (all.size() >= bytes)
            break;
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            all += file.readAll() + '\n';
    }
    return read[bytes] = all.size() >= bytes ? QString::fromUtf8(all) : QString();
}

// The end of the line that starts at `start`, its line feed left out.
qsizetype lineEnd(const QString& text, qsizetype start) {
    const qsizetype end = text.indexOf(u'\n', start);
    return end < 0 ? text.size() : end;
}

// A line of words, not markup: it starts with a letter and is long enough to
// type into the middle of. Leaves out HTML, comments, link definitions, tables
// and items that open with a code span.
bool isProse(QStringView line) {
    return line.size() >= 30 && line.front().isLetter() && line.contains(u' ');
}

// A caret inside the line [start, end): the first space at or past its middle,
// outside the code spans of prose; its end when there is none.
qsizetype caretInLine(const QString& text, qsizetype start, qsizetype end, bool prose) {
    int backticks = 0;
    for (qsizetype i = start; i < end; ++i) {
        if (text[i] == u'`')
            ++backticks;
        else if (i >= (start + end) / 2 && text[i] == u' ' && (!prose || backticks % 2 == 0))
            return i;
    }
    return end;
}

// The text of a list item's line: past its indent, marker and task box.
QStringView itemText(QStringView line) {
    static const QRegularExpression marker(QStringLiteral("^\\s*(?:[-*+]|\\d{1,9}[.)])\\s+(?:\\[[ xX]\\]\\s+)?"),
                                           QRegularExpression::UseUnicodePropertiesOption);
    const QRegularExpressionMatch m = marker.match(line);
    return m.hasMatch() ? line.mid(m.capturedLength()) : QStringView();
}

// Where the first key goes in real text, found by the top-level blocks the editor
// sees: in the first paragraph, or list, past the middle of the text, at its first
// line of prose; in the fenced code block of at least ten lines of code nearest to
// the middle, at its middle line (or the next one with code on it). -1 when the
// text has no such place.
qsizetype realTypingPlace(const QString& text, RealPlace place) {
    const QList<Block> blocks = MarkdownBlockScanner::scanLines(text, false);
    const qsizetype middle = text.size() / 2;
    if (place == RealPlace::code) {
        std::optional<Block> nearest;
        qsizetype nearestDistance = 0;
        for (const Block& block : blocks) {
            const QStringView units = QStringView(text).mid(block.range.location, block.range.length);
            if (block.kind != BlockKind::fencedCode || units.count(u'\n') < 12)  // the fences and ten lines
                continue;
            const qsizetype distance = std::abs(block.range.location + block.range.length / 2 - middle);
            if (!nearest || distance < nearestDistance) {
                nearest = block;
                nearestDistance = distance;
            }
        }
        if (!nearest)
            return -1;
        QList<qsizetype> lines;  // the starts of the lines between the fences
        const qsizetype blockEnd = nearest->range.location + nearest->range.length;
        for (qsizetype start = lineEnd(text, nearest->range.location) + 1; start < blockEnd;
             start = lineEnd(text, start) + 1)
            lines.append(start);
        lines.removeLast();  // the closing fence
        for (qsizetype i = lines.size() / 2; i < lines.size(); ++i) {
            const qsizetype start = lines[i];
            const qsizetype end = lineEnd(text, start);
            if (!QStringView(text).mid(start, end - start).trimmed().isEmpty())
                return caretInLine(text, start, end, false);
        }
        return -1;
    }
    const BlockKind kind = place == RealPlace::paragraph ? BlockKind::paragraph : BlockKind::list;
    for (const Block& block : blocks) {
        if (block.kind != kind || block.range.location < middle)
            continue;
        const qsizetype blockEnd = block.range.location + block.range.length;
        for (qsizetype start = block.range.location; start < blockEnd; start = lineEnd(text, start) + 1) {
            const qsizetype end = lineEnd(text, start);
            const QStringView line = QStringView(text).mid(start, end - start);
            if (place == RealPlace::paragraph) {
                // The paragraph's first line says whether it is prose or markup.
                if (!isProse(line))
                    break;
                return caretInLine(text, start, end, true);
            }
            const QStringView item = itemText(line);
            if (isProse(item))
                return caretInLine(text, end - item.size(), end, true);
        }
    }
    return -1;
}

// The real text of `bytes` with its place `where`; nothing, with the case skipped
// (and the program failed under CI=true), without a corpus or without the place.
std::optional<Fixture> realFixture(benchmark::State& state, RealPlace where, qsizetype bytes) {
    Fixture fixture{realText(bytes)};
    std::string missing;
    if (fixture.text.isEmpty()) {
        missing = "no real Markdown: the .md files under " + mdbench::markdownCorpusFolder().toStdString() +
                  " hold fewer than " + std::to_string(bytes) +
                  " bytes (set OB_MARKDOWN_CORPUS to a folder of them; the default is Debian nodejs's documentation)";
    } else if ((fixture.at = realTypingPlace(fixture.text, where)) < 0) {
        missing = "the real Markdown has no place of this kind to type into";
    }
    if (missing.empty())
        return fixture;
    state.SkipWithError(missing.c_str());
    if (ciRun()) {
        std::cerr << "MarkdownEditorBench: " << missing << "; CI=true requires the corpus\n";
        realTextMissingUnderCI = true;
    }
    return std::nullopt;
}

const QString& typedText() {
    static const QString text = [] {
        QString t;
        const QString words = QStringLiteral("the quick brown fox jumps over the lazy dog ");
        while (t.size() < keystrokes)
            t += words;
        return t.left(keystrokes);
    }();
    return text;
}

// The CPU time of each key on this thread, whose median is reported beside the
// mean: a key that now and then meets other work of the machine moves the mean of
// a run, seldom its median, and the 1 MB and 100 KB cases run apart. Beside them
// the CPU time of the untimed turns between keys, per key: work an editor moves
// out of the key into those turns (making room for the next key, slices held
// back while typing) is still a cost of typing.
class KeyTimes {
public:
    void start() { started_ = now(); }
    void stop() { keys_.push_back(now() - started_); }
    void startBetween() { betweenStarted_ = now(); }
    void stopBetween() { between_ += now() - betweenStarted_; }
    void report(benchmark::State& state) {
        if (keys_.empty())
            return;
        state.counters["between_keys_ms"] = double(between_) / 1e6 / double(keys_.size());
        auto middle = keys_.begin() + std::ptrdiff_t(keys_.size() / 2);
        std::nth_element(keys_.begin(), middle, keys_.end());
        state.counters["key_median_ms"] = double(*middle) / 1e6;
    }

private:
    static qint64 now() {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
    }
    std::vector<qint64> keys_;
    qint64 started_ = 0;
    qint64 between_ = 0;
    qint64 betweenStarted_ = 0;
};

// The turn between two keys, apart from those of opening and settling: a profiler
// collects it alone (callgrind's --toggle-collect='*betweenKeysTurn*').
[[gnu::noinline]] void betweenKeysTurn() { QApplication::processEvents(); }

void press(QWidget* target, QChar c) {
    QKeyEvent down(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(target, &down);
    QKeyEvent up(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(target, &up);
}

// Types a key into `target` per iteration, each timed, and between keys the
// untimed turn that runs what it left for later (the deferred binding write runs
// there, as between key events); reports both. Returns the keys typed.
qsizetype typeKeys(benchmark::State& state, QWidget* target) {
    qsizetype typed = 0;
    KeyTimes keys;
    for (auto _ : state) {
        keys.start();
        press(target, typedText()[typed % keystrokes]);
        keys.stop();
        ++typed;
        state.PauseTiming();
        keys.startBetween();
        betweenKeysTurn();
        keys.stopBetween();
        state.ResumeTiming();
    }
    keys.report(state);
    return typed;
}

struct Editor {
    QString bound;
    std::unique_ptr<MarkdownEditorWidget> widget;
    qint64 parseNanoseconds = 0;
    int parses = 0;

    explicit Editor(const Fixture& fixture, std::shared_ptr<const SyntaxHighlighter> highlighter = nullptr,
                    Start start = Start::settled)
        : bound(fixture.text) {
        MarkdownEditorParams params;
        if (highlighter)
            params.configuration.services.syntaxHighlighter = std::move(highlighter);
        params.text = {[this] { return bound; }, [this](const QString& t) { bound = t; }};
        params.documentId = QStringLiteral("bench");
        widget = std::make_unique<MarkdownEditorWidget>(params);
        widget->resize(900, 700);
        widget->show();
        QApplication::processEvents();
        widget->coordinator()->setParser(
            [this](const MarkdownSnapshot& previous, const QString& text, std::optional<TextEdit> edit) {
                QElapsedTimer timer;
                timer.start();
                MarkdownSnapshot snapshot = edit ? MarkdownTokenizer::snapshot(previous, text, *edit)
                                                 : MarkdownTokenizer::snapshot(text);
                parseNanoseconds += timer.nsecsElapsed();
                ++parses;
                return snapshot;
            });
        NativeTextView& view = *widget->textView();
        const qsizetype at = fixture.at;
        view.setFocus();
        view.setSelectedRange({at, 0});
        view.scrollRangeToVisible({at, 0});
        QApplication::processEvents();
        if (start == Start::settled)
            settle();
    }

    // Lets the styling and layout slices finish, then the work they leave (late
    // code colours and the restyles they bring) run dry.
    void settle() {
        const auto busy = [this] {
            return widget->coordinator()->isRestylingLater() || !widget->textView()->markdownLayout().isFullyLaidOut();
        };
        QElapsedTimer timer;
        timer.start();
        while (busy() && timer.elapsed() < 60000)
            QApplication::processEvents();
        timer.restart();
        while (timer.elapsed() < 500)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
};

void typeInto(benchmark::State& state, const Fixture& fixture,
              std::shared_ptr<const SyntaxHighlighter> highlighter = nullptr, Start start = Start::settled) {
    Editor editor(fixture, std::move(highlighter), start);
    NativeTextView* view = editor.widget->textView();
    const qsizetype typed = typeKeys(state, view);
    state.counters["parse_ms"] = double(editor.parseNanoseconds) / 1e6 / double(std::max(1, editor.parses));
    state.counters["parses_per_key"] = double(editor.parses) / double(typed);
    state.counters["document_chars"] = double(view->string().size());
    double scoped = 0;
    for (const TextRange& range : editor.widget->coordinator()->lastStyledRanges())
        scoped += double(range.length);
    state.counters["scope_chars"] = scoped;
    state.SetLabel("key event to styled, laid-out view (parse included)");

    // The restyle and visible layout of one keystroke's scope, apart.
    NativeTextViewCoordinator& coordinator = *editor.widget->coordinator();
    const QList<TextRange> scope = coordinator.lastStyledRanges();
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < 50; ++i)
        coordinator.restyle(scope, *view);
    state.counters["restyle_layout_ms"] = double(timer.nsecsElapsed()) / 1e6 / 50;
}

void typeInto(benchmark::State& state, Place place, qsizetype bytes = megabyte,
              std::shared_ptr<const SyntaxHighlighter> highlighter = nullptr, Start start = Start::settled) {
    typeInto(state, generated(place, bytes), std::move(highlighter), start);
}

void BM_TypeIntoOneMegabyteDocument(benchmark::State& state) { typeInto(state, Place::paragraph); }
// The same keys at a tenth of the size: a keystroke's cost should not grow with the text.
void BM_TypeIntoOneHundredKilobyteDocument(benchmark::State& state) { typeInto(state, Place::paragraph, megabyte / 10); }
void BM_TypeIntoALongListOf100KB(benchmark::State& state) { typeInto(state, Place::list, megabyte / 10); }
void BM_TypeIntoALongCodeBlockOf100KB(benchmark::State& state) { typeInto(state, Place::code, megabyte / 10); }

// The code highlighter the Markdown tab installs (its themes, backgrounds and
// fonts); nothing, and the benchmark skipped, when highlight.js did not load.
std::shared_ptr<const SyntaxHighlighter> tabHighlighter(benchmark::State& state) {
    auto bridge = std::make_shared<CodeHighlightBridge>(
        QStringLiteral("atom-one-light"), QStringLiteral("atom-one-dark"), true,
        MarkdownColor(QColor::fromRgbF(0.95f, 0.95f, 0.95f)), MarkdownColor(QColor::fromRgbF(0.19f, 0.19f, 0.19f)),
        QStringList{QStringLiteral("SF Mono"), QStringLiteral("Menlo")});
    if (!bridge->hasEngine()) {
        state.SkipWithError("the highlight.js bundle did not load: run setup/bootstrap.sh install");
        return nullptr;
    }
    return bridge;
}

void BM_TypeIntoALongCodeBlockWithRealHighlighter(benchmark::State& state) {
    if (auto highlighter = tabHighlighter(state))
        typeInto(state, Place::python, megabyte, std::move(highlighter));
}
void BM_TypeIntoALongCodeBlockWithRealHighlighterOf100KB(benchmark::State& state) {
    if (auto highlighter = tabHighlighter(state))
        typeInto(state, Place::python, megabyte / 10, std::move(highlighter));
}
// The first keys after opening, while the rest of the text is styled in slices
// between them.
void BM_TypeIntoALongCodeBlockWithRealHighlighterRightAfterOpening(benchmark::State& state) {
    if (auto highlighter = tabHighlighter(state))
        typeInto(state, Place::python, megabyte, std::move(highlighter), Start::rightAfterOpening);
}

// Paints what the widgets asked to be painted again since the last frame, as the
// event loop's next turn does.
void paintFrame() { QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest); }

// One key, then the frame it asked for painted: what a person waits for between a
// key and its character on screen. What the key leaves for later (the binding
// write, slices of styling, layout and spelling) runs between keys untimed, with
// the frames it asks for.
template <typename View>
void keyToRepaint(benchmark::State& state, View* view) {
    qsizetype typed = 0;
    for (auto _ : state) {
        press(view, typedText()[typed % keystrokes]);
        ++typed;
        paintFrame();
        state.PauseTiming();
        QApplication::processEvents();
        paintFrame();
        state.ResumeTiming();
    }
}

void BM_KeyToRepaintAtOneMegabyte(benchmark::State& state) {
    Editor editor(generated(Place::paragraph));
    NativeTextView* view = editor.widget->textView();
    keyToRepaint(state, view);
    state.SetLabel("key event to its painted frame, 1 MB");
}

void BM_KeyToRepaintInALongCodeBlockWithRealHighlighter(benchmark::State& state) {
    auto highlighter = tabHighlighter(state);
    if (!highlighter)
        return;
    Editor editor(generated(Place::python), std::move(highlighter));
    NativeTextView* view = editor.widget->textView();
    keyToRepaint(state, view);
    state.SetLabel("key event to its painted frame, long highlighted code block, 1 MB");
}

// Opening: the editor made for the text, shown, and its first frame painted.
void BM_OpenOneMegabyteDocument(benchmark::State& state) {
    const QString text = document(Place::paragraph, megabyte);
    for (auto _ : state) {
        QString bound = text;
        MarkdownEditorParams params;
        params.text = {[&bound] { return bound; }, [&bound](const QString& t) { bound = t; }};
        params.documentId = QStringLiteral("open");
        auto widget = std::make_unique<MarkdownEditorWidget>(params);
        widget->resize(900, 700);
        widget->show();
        widget->textView()->viewport()->repaint();
        state.PauseTiming();
        widget.reset();
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.SetLabel("editor made, shown and first frame painted, 1 MB");
}

// One key typed (not timed), then taken back: the undo step alone, restyle and
// binding write included.
template <typename View>
void typeThenUndo(benchmark::State& state, View* view, const std::function<void()>& undo) {
    for (auto _ : state) {
        state.PauseTiming();
        press(view, QChar(u'x'));
        QApplication::processEvents();
        state.ResumeTiming();
        undo();
        state.PauseTiming();
        QApplication::processEvents();
        state.ResumeTiming();
    }
}

void BM_UndoATypedKey(benchmark::State& state) {
    Editor editor(generated(Place::paragraph));
    NativeTextView* view = editor.widget->textView();
    typeThenUndo(state, view, [view] { view->undo(); });
    state.SetLabel("undo of one key in the 1 MB document");
}
void BM_TypeIntoALongList(benchmark::State& state) { typeInto(state, Place::list); }
void BM_TypeIntoALongCodeBlock(benchmark::State& state) { typeInto(state, Place::code); }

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

// The peer with the text shown and the caret where the keys go.
struct PeerEditor {
    QPlainTextEdit view;
    explicit PeerEditor(const Fixture& fixture) {
        view.resize(900, 700);
        view.show();
        view.setPlainText(fixture.text);
        new RegexHighlighter(view.document());
        QTextCursor cursor = view.textCursor();
        cursor.setPosition(int(fixture.at));
        view.setTextCursor(cursor);
        view.setFocus();
        view.ensureCursorVisible();
        QApplication::processEvents();
    }
};

void peerTypeInto(benchmark::State& state, const Fixture& fixture) {
    PeerEditor peer(fixture);
    typeKeys(state, &peer.view);
    state.SetLabel("peer: QSyntaxHighlighter in a QPlainTextEdit, same text and keys");
}

void peerTypeInto(benchmark::State& state, Place place) { peerTypeInto(state, generated(place)); }

void BM_Peer_TypeIntoQPlainTextEditWithHighlighter(benchmark::State& state) { peerTypeInto(state, Place::paragraph); }

void BM_Peer_KeyToRepaintAtOneMegabyte(benchmark::State& state) {
    PeerEditor peer(generated(Place::paragraph));
    keyToRepaint(state, &peer.view);
    state.SetLabel("peer: key event to the painted frame of a QPlainTextEdit, 1 MB");
}

void BM_Peer_OpenOneMegabyteDocument(benchmark::State& state) {
    const QString text = document(Place::paragraph, megabyte);
    for (auto _ : state) {
        auto view = std::make_unique<QPlainTextEdit>();
        view->resize(900, 700);
        new RegexHighlighter(view->document());
        view->setPlainText(text);
        view->show();
        view->viewport()->repaint();
        state.PauseTiming();
        view.reset();
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.SetLabel("peer: QPlainTextEdit with a highlighter made, filled, shown and painted, 1 MB");
}

void BM_Peer_UndoATypedKey(benchmark::State& state) {
    PeerEditor peer(generated(Place::paragraph));
    typeThenUndo(state, &peer.view, [&peer] { peer.view.undo(); });
    state.SetLabel("peer: the same undo in a QPlainTextEdit with a QSyntaxHighlighter");
}
void BM_Peer_TypeIntoALongList(benchmark::State& state) { peerTypeInto(state, Place::list); }
void BM_Peer_TypeIntoALongCodeBlock(benchmark::State& state) { peerTypeInto(state, Place::code); }
void BM_Peer_TypeIntoALongCodeBlockWithRealHighlighter(benchmark::State& state) { peerTypeInto(state, Place::python); }
void BM_Peer_KeyToRepaintInALongCodeBlock(benchmark::State& state) {
    PeerEditor peer(generated(Place::python));
    keyToRepaint(state, &peer.view);
    state.SetLabel("peer: key event to the painted frame of a QPlainTextEdit, long code block, 1 MB");
}

// Real Markdown: the same keys at three places of a 1 MB and a 100 KB text made of
// the corpus's files, beside the peer typing into the same 1 MB text.
void typeIntoRealText(benchmark::State& state, RealPlace where, qsizetype bytes) {
    if (const std::optional<Fixture> fixture = realFixture(state, where, bytes))
        typeInto(state, *fixture);
}
void peerTypeIntoRealText(benchmark::State& state, RealPlace where) {
    if (const std::optional<Fixture> fixture = realFixture(state, where, megabyte))
        peerTypeInto(state, *fixture);
}

void BM_TypeIntoRealTextParagraph(benchmark::State& state) {
    typeIntoRealText(state, RealPlace::paragraph, megabyte);
}
void BM_TypeIntoRealTextList(benchmark::State& state) { typeIntoRealText(state, RealPlace::list, megabyte); }
void BM_TypeIntoRealTextCodeBlock(benchmark::State& state) { typeIntoRealText(state, RealPlace::code, megabyte); }
void BM_TypeIntoRealTextParagraphOf100KB(benchmark::State& state) {
    typeIntoRealText(state, RealPlace::paragraph, megabyte / 10);
}
void BM_TypeIntoRealTextListOf100KB(benchmark::State& state) {
    typeIntoRealText(state, RealPlace::list, megabyte / 10);
}
void BM_TypeIntoRealTextCodeBlockOf100KB(benchmark::State& state) {
    typeIntoRealText(state, RealPlace::code, megabyte / 10);
}
void BM_Peer_TypeIntoRealTextParagraph(benchmark::State& state) { peerTypeIntoRealText(state, RealPlace::paragraph); }
void BM_Peer_TypeIntoRealTextList(benchmark::State& state) { peerTypeIntoRealText(state, RealPlace::list); }
void BM_Peer_TypeIntoRealTextCodeBlock(benchmark::State& state) { peerTypeIntoRealText(state, RealPlace::code); }

void BM_KeyToRepaintInRealText(benchmark::State& state) {
    const std::optional<Fixture> fixture = realFixture(state, RealPlace::paragraph, megabyte);
    if (!fixture)
        return;
    Editor editor(*fixture);
    keyToRepaint(state, editor.widget->textView());
    state.SetLabel("key event to its painted frame, paragraph of real Markdown, 1 MB");
}
void BM_Peer_KeyToRepaintInRealText(benchmark::State& state) {
    const std::optional<Fixture> fixture = realFixture(state, RealPlace::paragraph, megabyte);
    if (!fixture)
        return;
    PeerEditor peer(*fixture);
    keyToRepaint(state, &peer.view);
    state.SetLabel("peer: key event to the painted frame of a QPlainTextEdit, paragraph of real Markdown, 1 MB");
}

// --- A key in the find field ---

// The queries typed: one letter, two, a phrase, and a long one the text lacks.
const QStringList& findQueries() {
    static const QStringList queries{QStringLiteral("c"), QStringLiteral("t"), QStringLiteral("tt"),
                                     QStringLiteral("of the"), QStringLiteral("currently hosted")};
    return queries;
}

// The last key of a query typed into a find field whose text is the rest of the
// query, the caret where the real-text keys go: the key event to its painted
// frame. Before each key the field is set to the rest and everything that left
// for later (the count of the matches) runs dry, untimed, as between the keys of
// a person typing 150 ms apart; after it, untimed, the time until `done` (until
// the count shows) is taken as count_ms.
// The timed key and its frame, apart: a profiler collects it alone (callgrind's
// --toggle-collect='*findKeyAndFrame*').
[[gnu::noinline]] void findKeyAndFrame(QLineEdit& field, QChar key) {
    press(&field, key);
    paintFrame();
}

void findKeyToRepaint(benchmark::State& state, QLineEdit& field, const QString& query,
                      const std::function<bool()>& done) {
    const auto runDry = [&] {
        QElapsedTimer timer;
        timer.start();
        while (!done() && timer.elapsed() < 60000)
            QApplication::processEvents();
        QApplication::processEvents();
        paintFrame();
    };
    std::vector<double> counted;
    QElapsedTimer sinceKey;
    for (auto _ : state) {
        state.PauseTiming();
        field.setText(query.chopped(1));
        runDry();
        state.ResumeTiming();
        sinceKey.start();
        findKeyAndFrame(field, query.back());
        state.PauseTiming();
        runDry();
        counted.push_back(double(sinceKey.nsecsElapsed()) / 1e6);
        state.ResumeTiming();
    }
    if (!counted.empty()) {
        auto middle = counted.begin() + std::ptrdiff_t(counted.size() / 2);
        std::nth_element(counted.begin(), middle, counted.end());
        state.counters["count_shown_ms"] = *middle;
    }
}

void BM_FindKeyToRepaintInRealText(benchmark::State& state) {
    const std::optional<Fixture> fixture = realFixture(state, RealPlace::paragraph, megabyte);
    if (!fixture)
        return;
    const QString query = findQueries()[state.range(0)];
    Editor editor(*fixture);
    EditorFindBar& bar = EditorFindBar::of(*editor.widget->textView());
    bar.showFinding(false);
    auto* field = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    if (!field) {
        state.SkipWithError("the find field did not take the focus");
        return;
    }
    findKeyToRepaint(state, *field, query, [&bar] { return !bar.isCounting(); });
    state.counters["matches"] = double(bar.matches().size());
    state.SetLabel(("find key to its painted frame, \"" + query + "\", real Markdown, 1 MB").toStdString());
}

// The peer: a QPlainTextEdit with the same highlighter and text under a find field
// that does what a plain editor's does on each key: QTextDocument::find for the
// next match from the selection's start (from the top once past the end), the
// match selected and scrolled to, and the matches that show marked with extra
// selections. It counts nothing.
struct PeerFind {
    QWidget window;
    QLineEdit* field = new QLineEdit(&window);
    PeerEditor peer;
    explicit PeerFind(const Fixture& fixture) : peer(fixture) {
        auto* rows = new QVBoxLayout(&window);
        rows->addWidget(field);
        peer.view.setParent(&window);
        rows->addWidget(&peer.view, 1);
        window.resize(900, 740);
        window.show();
        peer.view.show();
        QObject::connect(field, &QLineEdit::textChanged, &window, [this](const QString& query) { find(query); });
        field->setFocus();
        QApplication::processEvents();
    }
    void find(const QString& query) {
        QPlainTextEdit& view = peer.view;
        QTextDocument* document = view.document();
        if (query.isEmpty()) {
            view.setExtraSelections({});
            return;
        }
        QTextCursor found = document->find(query, view.textCursor().selectionStart());
        if (found.isNull())
            found = document->find(query, 0);
        if (found.isNull()) {
            view.setExtraSelections({});
            return;
        }
        view.setTextCursor(found);
        const QWidget* shown = view.viewport();
        const int first = view.document()->findBlock(view.cursorForPosition(QPoint(0, 0)).position()).position();
        const int last = view.cursorForPosition(QPoint(shown->width(), shown->height())).position();
        QTextCharFormat mark;
        mark.setBackground(QColor(255, 204, 0, 166));
        QList<QTextEdit::ExtraSelection> marks;
        for (QTextCursor at = document->find(query, first); !at.isNull() && at.selectionStart() <= last;
             at = document->find(query, at))
            marks.append({at, mark});
        view.setExtraSelections(marks);
    }
};

void BM_Peer_FindKeyToRepaintInRealText(benchmark::State& state) {
    const std::optional<Fixture> fixture = realFixture(state, RealPlace::paragraph, megabyte);
    if (!fixture)
        return;
    const QString query = findQueries()[state.range(0)];
    PeerFind peer(*fixture);
    findKeyToRepaint(state, *peer.field, query, [] { return true; });
    state.SetLabel(("peer: find key to the painted frame of a QPlainTextEdit, \"" + query + "\", 1 MB").toStdString());
}

}  // namespace

BENCHMARK(BM_TypeIntoOneMegabyteDocument)->Unit(benchmark::kMillisecond)->Iterations(keystrokes);
BENCHMARK(BM_Peer_TypeIntoQPlainTextEditWithHighlighter)->Unit(benchmark::kMillisecond)->Iterations(keystrokes);
BENCHMARK(BM_UndoATypedKey)->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_Peer_UndoATypedKey)->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_TypeIntoALongList)->Unit(benchmark::kMillisecond)->Iterations(keystrokes);
BENCHMARK(BM_Peer_TypeIntoALongList)->Unit(benchmark::kMillisecond)->Iterations(keystrokes);
BENCHMARK(BM_TypeIntoALongCodeBlock)->Unit(benchmark::kMillisecond)->Iterations(keystrokes);
BENCHMARK(BM_Peer_TypeIntoALongCodeBlock)->Unit(benchmark::kMillisecond)->Iterations(keystrokes);
BENCHMARK(BM_TypeIntoALongCodeBlockWithRealHighlighter)->Unit(benchmark::kMillisecond)->Iterations(keystrokes);
BENCHMARK(BM_Peer_TypeIntoALongCodeBlockWithRealHighlighter)->Unit(benchmark::kMillisecond)->Iterations(keystrokes);
BENCHMARK(BM_TypeIntoALongCodeBlockWithRealHighlighterOf100KB)->Unit(benchmark::kMillisecond)->Iterations(keystrokes);
BENCHMARK(BM_TypeIntoALongCodeBlockWithRealHighlighterRightAfterOpening)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(highlightedKeystrokes);
BENCHMARK(BM_KeyToRepaintInALongCodeBlockWithRealHighlighter)->Unit(benchmark::kMillisecond)->Iterations(highlightedKeystrokes);
BENCHMARK(BM_Peer_KeyToRepaintInALongCodeBlock)->Unit(benchmark::kMillisecond)->Iterations(300);
BENCHMARK(BM_TypeIntoOneHundredKilobyteDocument)->Unit(benchmark::kMillisecond)->Iterations(keystrokes);
BENCHMARK(BM_TypeIntoALongListOf100KB)->Unit(benchmark::kMillisecond)->Iterations(keystrokes);
BENCHMARK(BM_TypeIntoALongCodeBlockOf100KB)->Unit(benchmark::kMillisecond)->Iterations(keystrokes);
BENCHMARK(BM_KeyToRepaintAtOneMegabyte)->Unit(benchmark::kMillisecond)->Iterations(300);
BENCHMARK(BM_Peer_KeyToRepaintAtOneMegabyte)->Unit(benchmark::kMillisecond)->Iterations(300);
BENCHMARK(BM_OpenOneMegabyteDocument)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Peer_OpenOneMegabyteDocument)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_TypeIntoRealTextParagraph)->Unit(benchmark::kMillisecond)->Iterations(keystrokes);
BENCHMARK(BM_Peer_TypeIntoRealTextParagraph)->Unit(benchmark::kMillisecond)->Iterations(keystrokes);
BENCHMARK(BM_TypeIntoRealTextList)->Unit(benchmark::kMillisecond)->Iterations(keystrokes);
BENCHMARK(BM_Peer_TypeIntoRealTextList)->Unit(benchmark::kMillisecond)->Iterations(keystrokes);
BENCHMARK(BM_TypeIntoRealTextCodeBlock)->Unit(benchmark::kMillisecond)->Iterations(keystrokes);
BENCHMARK(BM_Peer_TypeIntoRealTextCodeBlock)->Unit(benchmark::kMillisecond)->Iterations(keystrokes);
BENCHMARK(BM_TypeIntoRealTextParagraphOf100KB)->Unit(benchmark::kMillisecond)->Iterations(keystrokes);
BENCHMARK(BM_TypeIntoRealTextListOf100KB)->Unit(benchmark::kMillisecond)->Iterations(keystrokes);
BENCHMARK(BM_TypeIntoRealTextCodeBlockOf100KB)->Unit(benchmark::kMillisecond)->Iterations(keystrokes);
BENCHMARK(BM_KeyToRepaintInRealText)->Unit(benchmark::kMillisecond)->Iterations(300);
BENCHMARK(BM_Peer_KeyToRepaintInRealText)->Unit(benchmark::kMillisecond)->Iterations(300);
// One case per query of findQueries(), ours beside the peer's.
BENCHMARK(BM_FindKeyToRepaintInRealText)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_Peer_FindKeyToRepaintInRealText)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->Iterations(20);

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (realTextMissingUnderCI) {
        std::cerr << "MarkdownEditorBench: real-text cases could not run under CI=true (see above)\n";
        return 1;
    }
    return 0;
}
