#pragma once

#include <QObject>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace orvel {

// The one error of the deck tool bridge; sentence() is what callers show.
struct QdfCLIError {
    // notWritten: the export's file could not be written (`error`, an errno
    // value, says why: a full disk above all).
    enum class Kind { nodeTooOld, failed, nodeMissing, notWritten };
    Kind kind = Kind::failed;
    QString payload;  // the version text (nodeTooOld), the message (failed) or the file (notWritten)
    int error = 0;

    QString sentence() const;
    static QdfCLIError failed(const QString& message) { return {Kind::failed, message}; }
    static QdfCLIError notWritten(const QString& file, int error) { return {Kind::notWritten, file, error}; }
    friend bool operator==(const QdfCLIError&, const QdfCLIError&) = default;
};

// A result text, or the error that stopped the call.
struct QdfOutcome {
    QString text;
    std::optional<QdfCLIError> error;
    bool ok() const { return !error; }
    QString errorSentence() const { return error ? error->sentence() : QString(); }
};

// Ends a running call's child processes (the whole process group) from any
// thread; the call then fails with "The deck tool was stopped.".
class QdfCancellation {
public:
    void cancel() { cancelled_ = true; }
    bool isCancelled() const { return cancelled_; }

private:
    std::atomic_bool cancelled_ = false;
};

// Where the bridge looks and how long it waits; the defaults are the real ones.
struct QdfSettings {
    QString whichProgram = QStringLiteral("/usr/bin/which");
    // The environment the PATH is widened from; the process's own when unset.
    std::optional<QProcessEnvironment> environment;
    // The user's home and temporary folders; the process's own when empty.
    QString homeFolder;
    QString temporaryFolder;
    // A child still running after this long is ended and the call fails.
    int timeoutMilliseconds = 10 * 60 * 1000;
};

// The bridge to the deck command-line tool, the package "@quiredeck/cli@0.37.1"
// run through npx: validation and export of deck text, and the conversion of
// Markdown decks (".qdf.md") into deck JSON text.
//
// Every call looks for node and npx afresh (/usr/bin/which over a PATH widened
// by the usual Node.js folders), requires Node.js 22 or later and runs the
// tool with its own standard input on /dev/null, in a process group of its
// own that is ended on cancellation or when the time limit passes. Deck text
// goes to a temporary file readable only by the user ("orvel-qdf-<UUID>.qdf.json"),
// removed when the call ends however it ends.
//
// The *Now functions block on the calling thread (never the main thread); the
// others run on a worker and deliver their outcome once, on the main thread.
// Calls share nothing and may overlap.
class QdfCLI {
public:
    static constexpr const char* packageSpec = "@quiredeck/cli@0.37.1";
    static constexpr int minimumNodeMajor = 22;

    using Settings = QdfSettings;

    struct ProcessResult {
        int status = 0;
        QString standardOutput;
        QString standardError;
    };

    // The PATH of every child: /usr/local/bin, /opt/homebrew/bin,
    // <home>/.nvm/current/bin, <home>/.local/bin and the inherited PATH.
    static QProcessEnvironment toolEnvironment(const Settings& settings);
    // Standard output and standard error, each trimmed, the non-empty ones
    // joined by a line feed.
    static QString combinedOutput(const ProcessResult& result);

    // {"exitCode":n,"ok":b,"output":s}. A tool status other than 0 is a
    // normal outcome with "ok" false.
    static QdfOutcome validateNow(const QString& deckJSON, const Settings& settings = {},
                                  const QdfCancellation* cancellation = nullptr);
    // {"format":f,"ok":true,"output":s,"path":p}, and for png "paths": the
    // pictures written (see exportFiles). `format` is lower-cased and must be
    // pptx, pdf or png. An empty `outputPath` writes a temporary
    // "orvel-qdf-export-<UUID>.<format>"; a given one is a file path (relative
    // to the working folder) whose folder is created. Existing files at a
    // given path are replaced only when `replaceConfirmed`, and only by a tool
    // that succeeded: it writes into a folder beside them, and each file is
    // flushed and renamed into place afterwards, so a failed export leaves the
    // earlier one as it was. A tool that exits 0 without leaving non-empty
    // files fails; a tool that fails on a full disk (the export's folder has
    // no room left, or the tool says so) fails as notWritten, not with what
    // the tool printed. Relative image paths
    // resolve in `deckFolder` (the folder of the deck file), and only pictures
    // inside it are drawn; without one, none are.
    static QdfOutcome exportNow(const QString& deckJSON, const QString& format, const QString& outputPath,
                                bool replaceConfirmed, const std::optional<QString>& deckFolder,
                                const Settings& settings = {}, const QdfCancellation* cancellation = nullptr);
    // The deck JSON text the tool makes of a Markdown deck; its output file
    // stays in the temporary folder.
    static QdfOutcome convertMarkdownToJSONNow(const QString& markdownPath, const Settings& settings = {},
                                               const QdfCancellation* cancellation = nullptr);

    using Completion = std::function<void(const QdfOutcome&)>;
    // Asynchronous forms: `done` runs on the main thread unless `context`
    // (when given) is gone by then. The returned handle cancels the call.
    static std::shared_ptr<QdfCancellation> validate(const QString& deckJSON, QObject* context, Completion done,
                                                     Settings settings = {});
    static std::shared_ptr<QdfCancellation> exportDeck(const QString& deckJSON, const QString& format,
                                                       const QString& outputPath, bool replaceConfirmed,
                                                       const std::optional<QString>& deckFolder, QObject* context,
                                                       Completion done, Settings settings = {});
    static std::shared_ptr<QdfCancellation> convertMarkdownToJSON(const QString& markdownPath, QObject* context,
                                                                  Completion done, Settings settings = {});

    // The file an export with `outputPath` writes when the path is given:
    // absolute, resolved against the working folder. Empty for an empty path.
    static QString resolvedOutputPath(const QString& outputPath);
    // The files an export to `output` writes: `output` itself, or for png one
    // picture per slide (at least one), "talk.png" giving "talk-1.png",
    // "talk-2.png", ….
    static QStringList exportFiles(const QString& output, const QString& format, qsizetype slideCount);
    // The files an export to `output` could replace that exist now: `output`
    // itself, or for png every picture named as exportFiles names them,
    // whatever the number of slides.
    static QStringList existingExportFiles(const QString& output, const QString& format);
    // "Unsupported export format. Use pptx, pdf, or png."
    static QString unsupportedFormatMessage();
};

}  // namespace orvel
