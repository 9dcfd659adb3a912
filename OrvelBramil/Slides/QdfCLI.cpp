/*
 * Runs a command-line deck tool through npx to validate a deck, export it or turn a Markdown deck
 * into JSON, and packs what the tool printed or wrote into a QdfOutcome. The blocking functions
 * widen PATH, look up node and npx, check the Node.js version and then start the tool; each of
 * those children goes through run(), which watches for cancellation and the time limit. Deck text
 * reaches the tool as a private temporary file. An export to a given path is collected in a
 * Staging folder and renamed into place once the expected files exist. runAsync() moves a blocking
 * call to a worker thread and hands its outcome back through the application's event loop.
 */
#include "OrvelBramil/Slides/QdfCLI.h"

#include "OrvelBramil/Foundation/AtomicFile.h"
#include "OrvelBramil/Foundation/Json.h"
#include "OrvelBramil/Foundation/SystemPath.h"
#include "OrvelBramil/Foundation/Uuid.h"
#include "OrvelBramil/Slides/QDFDocument.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QPointer>
#include <QProcess>
#include <QStringDecoder>
#include <QThreadPool>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace orvel {

using namespace Qt::StringLiterals;

namespace {

// What one child left behind. Look at `error` first: a child that never started or was stopped
// leaves `result` at its defaults, where status 0 would read as success.
struct Ran {
    QdfCLI::ProcessResult result;
    std::optional<QdfCLIError> error;
};

QString temporaryFolder(const QdfCLI::Settings& settings) {
    return settings.temporaryFolder.isEmpty() ? QDir::tempPath() : settings.temporaryFolder;
}

// A fresh UUID for each path keeps overlapping calls, which share the temporary folder, from
// writing or removing each other's deck.
QString temporaryDeckPath(const QdfCLI::Settings& settings) {
    return QDir(temporaryFolder(settings)).filePath(u"orvel-qdf-"_s + uuidText(makeUuid()) + u".qdf.json"_s);
}

// Rounds up to whole minutes and never says 0: 600,000 ms gives (600,000 + 59,999) / 60,000 = 10,
// 90,000 ms gives 2, and 0 ms still gives "1 minute".
QString minutes(int milliseconds) {
    const int whole = std::max(1, (milliseconds + 59'999) / 60'000);
    return whole == 1 ? u"1 minute"_s : QString::number(whole) + u" minutes"_s;
}

// Ends the child's whole process group: npx starts node, which starts the tool,
// which may start a renderer; ending npx alone would leave them running.
void endProcessGroup(QProcess& process) {
    // processId() is 0 when nothing runs, and kill() with 0 would signal this application's own
    // process group, so that case has to leave here.
    const qint64 pid = process.processId();
    if (pid <= 0)
        return;
    ::kill(-pid_t(pid), SIGTERM);
    // SIGTERM gives the child two seconds to end by itself; after that SIGKILL, which can't be
    // ignored, goes to the group.
    if (!process.waitForFinished(2000)) {
        ::kill(-pid_t(pid), SIGKILL);
        // Waits without a limit because SIGKILL has been sent; the child must be collected before
        // the caller's QProcess is destroyed.
        process.waitForFinished(-1);
    }
}

// Runs one child to its end, reading both pipes as it goes. `privateFiles`
// makes every file the child creates readable by the user only.
Ran run(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment,
        bool allowFailure, const QdfCLI::Settings& settings, const QdfCancellation* cancellation,
        bool privateFiles = true) {
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setProcessEnvironment(environment);
    // A child that asks a question reads end of file at once instead of waiting for an answer
    // nobody can type.
    process.setStandardInputFile(QProcess::nullDevice());
    // Runs in the child between fork and exec, where only async-signal-safe calls are allowed, so
    // nothing here may allocate memory or use Qt. setpgid(0, 0) makes the child the leader of a
    // new group whose number is its own pid, which is what lets endProcessGroup() signal -pid.
    process.setChildProcessModifier([privateFiles] {
        ::setpgid(0, 0);
        // With 077 a file asked for as 0666 is made 0600 and a folder asked for as 0777 is made
        // 0700. The mask is inherited by whatever the child starts.
        if (privateFiles)
            ::umask(077);
    });
    process.start();
    if (!process.waitForStarted(-1))
        return {{}, QdfCLIError::failed(process.errorString())};

    // The limit counts for this one child, not for the whole call: a validation runs up to four
    // children in turn (which twice, node, npx), each with a new deadline.
    const QDeadlineTimer deadline(settings.timeoutMilliseconds);
    // Each turn waits up to 50 ms, which is about how late a cancellation can be noticed.
    // waitForFinished() also moves the pipes' contents into QProcess buffers, so a child that
    // prints a lot doesn't block on a full pipe.
    while (!process.waitForFinished(50)) {
        // waitForFinished() also returns false for a process that has already ended; without this
        // test such a child would be polled until the deadline and reported as too slow.
        if (process.state() == QProcess::NotRunning)
            break;
        if (cancellation && cancellation->isCancelled()) {
            endProcessGroup(process);
            return {{}, QdfCLIError::failed(u"The deck tool was stopped."_s)};
        }
        if (deadline.hasExpired()) {
            endProcessGroup(process);
            return {{}, QdfCLIError::failed(u"The deck tool didn\u2019t finish within "_s +
                                            minutes(settings.timeoutMilliseconds) + u", so it was stopped."_s)};
        }
    }
    Ran ran;
    // A child ended by a signal never counts as a success.
    ran.result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    ran.result.standardOutput = QString::fromUtf8(process.readAllStandardOutput());
    ran.result.standardError = QString::fromUtf8(process.readAllStandardError());
    // With `allowFailure` a nonzero status is left in `result` for the caller to interpret.
    // Failing to start, cancellation and the time limit have returned as errors above, whatever
    // `allowFailure` says.
    if (ran.result.status != 0 && !allowFailure) {
        QString message = QdfCLI::combinedOutput(ran.result);
        if (message.isEmpty())
            message = u"Command failed (exit "_s + QString::number(ran.result.status) + u")"_s;
        ran.error = QdfCLIError::failed(message);
    }
    return ran;
}

std::optional<QString> which(const QString& name, const QProcessEnvironment& environment,
                             const QdfCLI::Settings& settings, const QdfCancellation* cancellation) {
    const Ran ran = run(settings.whichProgram, {name}, environment, false, settings, cancellation);
    if (ran.error)
        return std::nullopt;
    // `which` ends its answer with a line feed, which would otherwise become part of the program
    // path.
    const QString path = ran.result.standardOutput.trimmed();
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

struct NodeCheck {
    QString npx;
    std::optional<QdfCLIError> error;
};

NodeCheck checkNode(const QProcessEnvironment& environment, const QdfCLI::Settings& settings,
                    const QdfCancellation* cancellation) {
    const auto node = which(u"node"_s, environment, settings, cancellation);
    // npx is looked up only once node is found; either one missing gives the same nodeMissing
    // error.
    const auto npx = node ? which(u"npx"_s, environment, settings, cancellation) : std::nullopt;
    if (!node || !npx)
        return {{}, QdfCLIError{QdfCLIError::Kind::nodeMissing, {}}};
    const Ran version = run(*node, {u"--version"_s}, environment, false, settings, cancellation);
    if (version.error)
        return {{}, version.error};
    // Reads the major version from text such as "v22.3.0": the "v" is skipped, the digits up to
    // the first dot are "22", and 22 passes the minimum. Text without digits there fails toInt()
    // and is reported as too old, quoting what node printed, or "unknown" if it printed nothing.
    const QString text = version.result.standardOutput.trimmed();
    qsizetype at = 0;
    while (at < text.size() && text[at] == u'v')
        ++at;
    const qsizetype digits = at;
    while (at < text.size() && text[at] >= u'0' && text[at] <= u'9')
        ++at;
    bool read = false;
    const int major = text.mid(digits, at - digits).toInt(&read);
    if (!read || major < QdfCLI::minimumNodeMajor)
        return {{}, QdfCLIError{QdfCLIError::Kind::nodeTooOld, text.isEmpty() ? u"unknown"_s : text}};
    return {*npx, std::nullopt};
}

QString resultText(const QJsonObject& object) { return QString::fromUtf8(encodeJson(object)); }

// Writes the deck text where only the user can read it.
std::optional<QdfCLIError> writeTemporaryDeck(const QString& path, const QString& deckJSON) {
    if (writeFileAtomically(path, deckJSON.toUtf8(), FileAccess::Private))
        return std::nullopt;
    return QdfCLIError::failed(u"The temporary deck file \u201C"_s + path + u"\u201D couldn\u2019t be written."_s);
}

// Removes the temporary deck file whichever way `body` returns.
template <typename Body>
QdfOutcome withTemporaryDeck(const QString& deckJSON, const QdfCLI::Settings& settings, Body body) {
    const QString path = temporaryDeckPath(settings);
    // `body` runs only when the deck was written in full, so it can hand the path to the tool
    // without checking it again.
    if (auto error = writeTemporaryDeck(path, deckJSON))
        return {{}, error};
    // Every return inside `body` comes back to this line, so the one remove() below covers its
    // error returns as well as its success.
    QdfOutcome outcome = body(path);
    QFile::remove(path);
    return outcome;
}

// The folder beside an export's files that the tool writes them into
// (".<name>.XXXXXX", only the user may look in), removed with what is left in
// it when the export ends however it ends.
class Staging {
public:
    explicit Staging(const QString& output) {
        const QFileInfo info(output);
        // mkdtemp() overwrites the six X's in place, so the pattern has to be a byte array of its
        // own. Being beside the output keeps the folder on the same file system, which a rename
        // needs. The parent folder must exist by now; exportNow() creates it first.
        QByteArray pattern = systemPath(info.absolutePath() + u"/."_s + info.fileName() + u".XXXXXX"_s);
        if (::mkdtemp(pattern.data()))
            folder_ = pathFromSystem(pattern);
        else
            error = errno;
    }
    ~Staging() {
        if (!folder_.isEmpty())
            QDir(folder_).removeRecursively();
    }
    // A copy would remove the folder a second time, possibly while the other object still hands
    // out paths in it.
    Staging(const Staging&) = delete;
    Staging& operator=(const Staging&) = delete;

    bool failed() const { return folder_.isEmpty(); }
    // Where the tool writes what belongs at `output`.
    QString path(const QString& output) const { return folder_ + u'/' + QFileInfo(output).fileName(); }
    // `text` with this folder's paths named as in `destination`.
    QString shown(QString text, const QString& destination) const {
        // For an export to /a/talk.pdf the tool may print "/a/.talk.pdf.Ab12Cd/talk.pdf"; this
        // turns it into "/a/talk.pdf", the path that is there once the staging folder is gone.
        return text.replace(folder_ + u'/', destination + u'/');
    }

    int error = 0;

private:
    QString folder_;
};

QString notWrittenSentence(const QString& file, int error) {
    return u"\u201C"_s + file + u"\u201D couldn\u2019t be written"_s + copyFailureReason({error, false}) + u"."_s;
}

// Whether a tool that failed was stopped by a full disk: the folder it wrote
// into has no room left, or its output says the system's word for it. What it
// printed then (its warnings, the names of its half-written files) is no
// reason a person can act on.
bool stoppedByAFullDisk(const QString& folder, const QString& output) {
    struct statvfs disk {};
    // f_bavail counts the blocks an ordinary user may still take, so space reserved for root
    // doesn't hide a full disk. If statvfs() fails, the tool's output decides alone.
    if (::statvfs(systemPath(folder).constData(), &disk) == 0 && disk.f_bavail == 0)
        return true;
    return output.contains("ENOSPC"_L1) || output.contains("No space left on device"_L1, Qt::CaseInsensitive);
}

template <typename Work>
std::shared_ptr<QdfCancellation> runAsync(QObject* context, QdfCLI::Completion done, Work work) {
    // Shared by the caller and the worker: the raw pointer given to `work` stays valid even if the
    // caller drops its handle at once. A call cancelled while still queued is noticed when its
    // first child is polled.
    auto cancellation = std::make_shared<QdfCancellation>();
    // A pool of its own: a slow tool never holds up the file reads of the global pool.
    static QThreadPool* pool = [] {
        auto* made = new QThreadPool(QCoreApplication::instance());
        // At most four calls run at a time; further ones wait in the pool's queue, and their time
        // limits don't start until their children do.
        made->setMaxThreadCount(4);
        return made;
    }();
    // A QPointer is null both for a context that was never given and for one since destroyed. This
    // flag tells them apart: without a context `done` still runs, with a destroyed one it doesn't.
    const bool guarded = context != nullptr;
    QPointer<QObject> guard(context);
    pool->start([cancellation, done = std::move(done), work = std::move(work), guard, guarded] {
        QdfOutcome outcome = work(cancellation.get());
        // Queued to the application object, so the test of `guard` and the call of `done` happen
        // together in that object's thread, from its event loop and not from the worker.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [done, outcome = std::move(outcome), guard, guarded] {
                if (guarded && !guard)
                    return;
                done(outcome);
            },
            Qt::QueuedConnection);
    });
    return cancellation;
}

}  // namespace

QString QdfCLIError::sentence() const {
    switch (kind) {
    case Kind::nodeTooOld: return u"Node.js "_s + payload + u" found; QDF CLI needs Node 22+."_s;
    case Kind::nodeMissing:
        return u"Node.js is required for QDF validate/convert. Install Node 22+ and ensure `node` and `npx` are on PATH."_s;
    case Kind::failed: return payload;
    case Kind::notWritten: return notWrittenSentence(payload, error);
    }
    // Reached only if `kind` holds a value outside the enumeration; each named kind returns in the
    // switch.
    return payload;
}

QString QdfCLI::unsupportedFormatMessage() { return u"Unsupported export format. Use pptx, pdf, or png."_s; }

QProcessEnvironment QdfCLI::toolEnvironment(const Settings& settings) {
    QProcessEnvironment environment = settings.environment.value_or(QProcessEnvironment::systemEnvironment());
    const QString home = settings.homeFolder.isEmpty() ? QDir::homePath() : settings.homeFolder;
    // Earlier folders win, so a node in /usr/local/bin is found before one on the inherited PATH.
    // The inherited value is read here, before insert() replaces it.
    const QStringList path{u"/usr/local/bin"_s, u"/opt/homebrew/bin"_s, home + u"/.nvm/current/bin"_s,
                           home + u"/.local/bin"_s, environment.value(u"PATH"_s)};
    environment.insert(u"PATH"_s, path.join(u':'));
    return environment;
}

QString QdfCLI::combinedOutput(const ProcessResult& result) {
    QStringList parts;
    for (const QString& stream : {result.standardOutput.trimmed(), result.standardError.trimmed()}) {
        // A blank stream is dropped so that no stray line feed is left. When both are blank the
        // result is empty, and callers then put in a message of their own.
        if (!stream.isEmpty())
            parts.append(stream);
    }
    return parts.join(u'\n');
}

QStringList QdfCLI::exportFiles(const QString& output, const QString& format, qsizetype slideCount) {
    if (format.toLower() != "png"_L1)
        return {output};
    // One picture per slide: a deck of thousands would not fit in one image.
    QString stem = output;
    // "talk.png", "talk.PNG" and plain "talk" all give the stem "talk", so a two-slide deck
    // becomes "talk-1.png" and "talk-2.png".
    if (stem.endsWith(".png"_L1, Qt::CaseInsensitive))
        stem.chop(4);
    QStringList files;
    // A count of 0 still gives "-1.png", so the list is never empty and callers may take its first
    // entry.
    for (qsizetype i = 1; i <= std::max<qsizetype>(1, slideCount); ++i)
        files.append(stem + u"-"_s + QString::number(i) + u".png"_s);
    return files;
}

QStringList QdfCLI::existingExportFiles(const QString& output, const QString& format) {
    if (format.toLower() != "png"_L1)
        return QFileInfo::exists(output) ? QStringList{output} : QStringList();
    // "<stem>-<n>.png" with n from 1, written without leading zeros.
    const QFileInfo first(exportFiles(output, format, 1).constFirst());
    // The first name ends in "1.png", five characters; cutting them turns "talk-1.png" into the
    // prefix "talk-".
    const QString prefix = first.fileName().chopped(5);
    const QDir folder = first.absoluteDir();
    QStringList existing;
    for (const QString& name :
         folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name)) {
        if (!name.startsWith(prefix) || !name.endsWith(".png"_L1))
            continue;
        // The prefix ends in "-", which ".png" doesn't contain, so the two can't overlap in a name
        // and this length is never negative. "talk-.png" gives an empty number.
        const QStringView number = QStringView(name).sliced(prefix.size(), name.size() - prefix.size() - 4);
        // "talk-12.png" counts; "talk-0.png", "talk-01.png" and "talk-1a.png" don't, since an
        // export never makes such names.
        const bool counted = !number.isEmpty() && number.front() != u'0' &&
                             std::all_of(number.begin(), number.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
        if (counted)
            existing.append(folder.filePath(name));
    }
    return existing;
}

QString QdfCLI::resolvedOutputPath(const QString& outputPath) {
    if (outputPath.isEmpty())
        return {};
    return QFileInfo(outputPath).absoluteFilePath();
}

QdfOutcome QdfCLI::validateNow(const QString& deckJSON, const Settings& settings,
                               const QdfCancellation* cancellation) {
    return withTemporaryDeck(deckJSON, settings, [&](const QString& deckPath) -> QdfOutcome {
        const QProcessEnvironment environment = toolEnvironment(settings);
        const NodeCheck node = checkNode(environment, settings, cancellation);
        if (node.error)
            return {{}, node.error};
        // "-y" answers npx's question about installing the package, which a child with no input
        // couldn't do. A failing status is allowed because it is the verdict on the deck, returned
        // as "ok" false.
        const Ran ran = run(node.npx,
                            {u"-y"_s, QString::fromLatin1(packageSpec), u"validate"_s, deckPath, u"--fail-on"_s,
                             u"warning"_s},
                            environment, true, settings, cancellation);
        if (ran.error)
            return {{}, ran.error};
        QString output = combinedOutput(ran.result);
        if (output.isEmpty())
            output = ran.result.status == 0 ? u"valid"_s : u"validation failed"_s;
        return {resultText({{"exitCode"_L1, ran.result.status},
                            {"ok"_L1, ran.result.status == 0},
                            {"output"_L1, output}}),
                std::nullopt};
    });
}

QdfOutcome QdfCLI::exportNow(const QString& deckJSON, const QString& format, const QString& outputPath,
                             bool replaceConfirmed, const std::optional<QString>& deckFolder,
                             const Settings& settings, const QdfCancellation* cancellation) {
    const QString lowered = format.toLower();
    if (lowered != "pptx"_L1 && lowered != "pdf"_L1 && lowered != "png"_L1)
        return {{}, QdfCLIError::failed(unsupportedFormatMessage())};
    const bool temporaryOutput = outputPath.isEmpty();
    const QString output = temporaryOutput ? QDir(temporaryFolder(settings))
                                                 .filePath(u"orvel-qdf-export-"_s + uuidText(makeUuid()) +
                                                           u"."_s + lowered)
                                           : resolvedOutputPath(outputPath);
    // The slide count sets how many pictures a png export must deliver. The same list serves the
    // check for existing files, the test of what the tool wrote and the final renames.
    const QStringList files = exportFiles(output, lowered, QDFDocument(deckJSON).slides().size());
    // Nothing of the person's is replaced without their word.
    for (const QString& file : files) {
        if (!temporaryOutput && !replaceConfirmed && QFileInfo::exists(file))
            return {{}, QdfCLIError::failed(u"\u201C"_s + file +
                                            u"\u201D already exists, so it was not replaced. Export again and allow "
                                            u"replacing it, or choose another output path."_s)};
    }
    return withTemporaryDeck(deckJSON, settings, [&](const QString& deckPath) -> QdfOutcome {
        const QProcessEnvironment environment = toolEnvironment(settings);
        const NodeCheck node = checkNode(environment, settings, cancellation);
        if (node.error)
            return {{}, node.error};
        const QString folder = QFileInfo(output).absolutePath();
        if (!QDir().mkpath(folder))
            return {{}, QdfCLIError::failed(u"The folder \u201C"_s + folder + u"\u201D couldn\u2019t be created."_s)};
        // A given path gets its files only from a tool that succeeded: the tool
        // writes into a folder of its own beside them, under the same names,
        // and each file is renamed into place afterwards, so a tool that fails
        // part way (a full disk) leaves the earlier export as it was.
        std::optional<Staging> staging;
        // Lives until this function object returns, after the last rename, so its destructor
        // removes the folder on the error returns too. A temporary output needs none: its random
        // name has nothing to replace.
        if (!temporaryOutput)
            staging.emplace(output);
        if (staging && staging->failed())
            return {{}, QdfCLIError::notWritten(output, staging->error)};
        // Children get the private file mask only for a temporary output. Files meant for a given
        // path are made with the usual mask, and the staging folder keeps others out until they
        // are moved.
        const QString toolOutput = staging ? staging->path(output) : output;
        // The deck file given to the tool is a temporary one: the tool is told
        // the deck's own folder (an empty one for a deck without a file), so
        // pictures never come from the temporary or the working folder.
        const Ran ran = run(node.npx,
                            {u"-y"_s, QString::fromLatin1(packageSpec), u"convert"_s, deckPath, u"-o"_s, toolOutput,
                             u"--format"_s, lowered, u"--base-dir"_s, deckFolder.value_or(QString())},
                            environment, true, settings, cancellation, temporaryOutput);
        if (ran.error)
            return {{}, ran.error};
        // What the tool says names the files where they end up.
        const auto shown = [&](QString text) { return staging ? staging->shown(text, folder) : text; };
        if (ran.result.status != 0) {
            // Tested while the staging folder and the half-written files in it still exist; once
            // they are removed, the disk could show free room again.
            if (stoppedByAFullDisk(QFileInfo(toolOutput).absolutePath(), combinedOutput(ran.result)))
                return {{}, QdfCLIError::notWritten(files.constFirst(), ENOSPC)};
            QString message = shown(combinedOutput(ran.result));
            if (message.isEmpty())
                message = u"qdf convert failed (exit "_s + QString::number(ran.result.status) + u")"_s;
            return {{}, QdfCLIError::failed(message)};
        }
        // A tool that says it succeeded must have left the files behind.
        const QStringList written = exportFiles(toolOutput, lowered, files.size());
        // Checks the whole set before the first rename, so a missing third picture is found while
        // the first two are still in the staging folder.
        for (qsizetype i = 0; i < files.size(); ++i) {
            const QFileInfo file(written[i]);
            if (!file.isFile() || file.size() == 0)
                return {{}, QdfCLIError::failed(u"The deck tool finished without writing \u201C"_s + files[i] +
                                                u"\u201D."_s)};
        }
        for (qsizetype i = 0; staging && i < files.size(); ++i) {
            int error = 0;
            if (!moveFileIntoPlace(written[i], files[i], FileAccess::AsBefore, &error))
                return {{}, QdfCLIError::notWritten(files[i], error)};
        }
        // For png, "path" is the name the pictures are numbered from, while "paths" lists the
        // files themselves.
        QJsonObject result{{"format"_L1, lowered},
                           {"ok"_L1, true},
                           {"output"_L1, shown(ran.result.standardOutput.trimmed())},
                           {"path"_L1, output}};
        if (lowered == "png"_L1)
            result.insert("paths"_L1, QJsonArray::fromStringList(files));
        return {resultText(result), std::nullopt};
    });
}

QdfOutcome QdfCLI::convertMarkdownToJSONNow(const QString& markdownPath, const Settings& settings,
                                            const QdfCancellation* cancellation) {
    const QProcessEnvironment environment = toolEnvironment(settings);
    const NodeCheck node = checkNode(environment, settings, cancellation);
    if (node.error)
        return {{}, node.error};
    const QString output = temporaryDeckPath(settings);
    const Ran ran = run(node.npx,
                        {u"-y"_s, QString::fromLatin1(packageSpec), u"convert"_s, markdownPath, u"-o"_s, output,
                         u"--format"_s, u"json"_s},
                        environment, true, settings, cancellation);
    if (ran.error)
        return {{}, ran.error};
    if (ran.result.status != 0) {
        QString message = combinedOutput(ran.result);
        if (message.isEmpty())
            message = u"Couldn\u2019t convert .qdf.md to JSON."_s;
        return {{}, QdfCLIError::failed(message)};
    }
    QFile file(output);
    if (!file.open(QIODevice::ReadOnly))
        return {{}, QdfCLIError::failed(u"The converted deck \u201C"_s + output + u"\u201D couldn\u2019t be read: "_s +
                                        file.errorString() + u"."_s)};
    const QByteArray bytes = file.readAll();
    // Stateless makes a character cut off at the end of the file count as an error instead of
    // being kept for a next call. QString::fromUtf8() would put replacement characters into the
    // deck without a sign.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() does its work only when its result is turned into a QString, so hasError() means
    // something only after this line; with `auto` here it would be asked too early.
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return {{}, QdfCLIError::failed(u"The converted deck \u201C"_s + output + u"\u201D isn\u2019t UTF-8 text."_s)};
    return {text, std::nullopt};
}

std::shared_ptr<QdfCancellation> QdfCLI::validate(const QString& deckJSON, QObject* context, Completion done,
                                                  Settings settings) {
    return runAsync(context, std::move(done), [deckJSON, settings](const QdfCancellation* cancellation) {
        return validateNow(deckJSON, settings, cancellation);
    });
}

std::shared_ptr<QdfCancellation> QdfCLI::exportDeck(const QString& deckJSON, const QString& format,
                                                    const QString& outputPath, bool replaceConfirmed,
                                                    const std::optional<QString>& deckFolder, QObject* context,
                                                    Completion done, Settings settings) {
    // Copies all arguments, since the references would be gone by the time a worker gets to them.
    return runAsync(context, std::move(done),
                    [=](const QdfCancellation* cancellation) {
                        return exportNow(deckJSON, format, outputPath, replaceConfirmed, deckFolder, settings,
                                         cancellation);
                    });
}

std::shared_ptr<QdfCancellation> QdfCLI::convertMarkdownToJSON(const QString& markdownPath, QObject* context,
                                                               Completion done, Settings settings) {
    return runAsync(context, std::move(done), [markdownPath, settings](const QdfCancellation* cancellation) {
        return convertMarkdownToJSONNow(markdownPath, settings, cancellation);
    });
}

}  // namespace orvel
