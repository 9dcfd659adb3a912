/*
 * Runs the deck tool bridge against shell scripts that play node and npx, and checks the command
 * line it builds, the files it leaves behind and the sentences it answers with. A test gives the
 * fake npx its behaviour as shell text, calls a bridge function with settings(), and then reads
 * what the script logged about its arguments, folder and deck. The settings hold a copy of the
 * fixture's environment, so changes to it must be made before settings() is called. The later
 * tests also rely on Linux, for /proc and a small mounted disk.
 */
#include "OrvelBramil/Slides/QdfCLI.h"

#include "OrvelBramil/Foundation/tests/FailingWrites.h"

#include "OutsidePeers.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <future>
#include <sys/stat.h>
#include <thread>

namespace orvel {
namespace {

using namespace Qt::StringLiterals;

std::string str(const QString& s) { return s.toStdString(); }

// Fake node and npx in "<home>/.local/bin", one of the folders the bridge adds
// to PATH. npx records its arguments, working folder, the deck file it was
// given and that file's mode, then runs the shell text of FAKE_NPX.
class DeckToolBridgeTest : public ::testing::Test {
protected:
    // A fatal failure here keeps gtest from running the test body, so the tests can take both
    // folders and both scripts as given.
    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        ASSERT_TRUE(temp.isValid());
        bin = home.filePath(u".local/bin"_s);
        ASSERT_TRUE(QDir().mkpath(bin));
        log = home.filePath(u"npx-log"_s);
        // The children's PATH holds no real node or npx; the fakes find their own tools.
        ASSERT_TRUE(QDir().mkpath(home.filePath(u"empty"_s)));
        // The version and the exit status come from the environment, so a test can change either
        // without writing the script again.
        script(u"node"_s, "printf '%s\\n' \"$FAKE_NODE_VERSION\"\nexit ${FAKE_NODE_STATUS:-0}\n");
        // The script relies on the order of the bridge's arguments: -y, the package, the command,
        // the deck, then -o and the output. So $4 is the deck and $6 the output file. For
        // validate, $6 is the word "warning", and $out is of no use there. The deck is copied
        // while the tool runs because the bridge removes its own copy before it returns.
        script(u"npx"_s,
               "printf '%s\\n' \"$@\" > \"$FAKE_LOG.args\"\n"
               "pwd > \"$FAKE_LOG.cwd\"\n"
               "deck=\"$4\"; out=\"$6\"\n"
               "cp \"$deck\" \"$FAKE_LOG.deck\" 2>/dev/null && stat -c %a \"$deck\" > \"$FAKE_LOG.mode\"\n"
               "eval \"$FAKE_NPX\"\n");
        environment.insert(u"PATH"_s, home.filePath(u"empty"_s));
        environment.insert(u"FAKE_LOG"_s, log);
        environment.insert(u"FAKE_NODE_VERSION"_s, u"v22.4.1"_s);
        environment.insert(u"FAKE_NPX"_s, u"exit 0"_s);
    }

    // Each script sets its own PATH first, since the one it inherits from the test needn't hold
    // cp, stat or head. Calling this again with the same name replaces the script.
    void script(const QString& name, const char* body) {
        QFile file(QDir(bin).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\nPATH=/usr/bin:/bin\n");
        file.write(body);
        file.close();
        // Without the owner's execute bit the script couldn't be started as a program.
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // Built anew on each call from the environment as it is then, so call it after npx() and any
    // other change.
    QdfCLI::Settings settings() {
        QdfCLI::Settings s;
        s.environment = environment;
        s.homeFolder = home.path();
        s.temporaryFolder = temp.path();
        return s;
    }

    // The text is run by eval at the end of the script, with $deck and $out set. Its exit status,
    // or that of its last command, is what the bridge sees as the tool's.
    void npx(const QString& shell) { environment.insert(u"FAKE_NPX"_s, shell); }

    // One argument a line. The newline after the last one leaves an empty piece when the text is
    // split, and that piece is dropped, but an empty argument before it is kept, which the
    // --base-dir check depends on. An empty list means that npx hasn't run in this test; after a
    // run, the log stays until the next one overwrites it.
    QStringList loggedArguments() {
        QFile file(log + u".args"_s);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
        lines.removeLast();
        return lines;
    }

    // Trimmed, as pwd and stat end their output with a newline. Gives an empty string if the fake
    // never wrote the file.
    QString logged(const char* suffix) {
        QFile file(log + QString::fromLatin1(suffix));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
    }

    // What a call left behind. The fakes and their logs live under home, so names here come from
    // the bridge or from the tool writing where the bridge sent it.
    QStringList temporaryFiles() { return QDir(temp.path()).entryList(QDir::Files); }

    static QJsonObject json(const QString& text) { return QJsonDocument::fromJson(text.toUtf8()).object(); }

    QTemporaryDir home;
    QTemporaryDir temp;
    QString bin;
    QString log;
    QProcessEnvironment environment;
};

// The added folders go in front of the PATH that was there, and those under the home folder follow
// the settings rather than the account running the test.
TEST_F(DeckToolBridgeTest, PathIsWidenedByTheUsualNodeFolders) {
    QdfCLI::Settings s = settings();
    EXPECT_EQ(QdfCLI::toolEnvironment(s).value(u"PATH"_s),
              u"/usr/local/bin:/opt/homebrew/bin:"_s + home.path() + u"/.nvm/current/bin:"_s + home.path() +
                  u"/.local/bin:"_s + home.filePath(u"empty"_s));
    // With no PATH at all, empty text is joined on, so the result ends with a colon.
    s.environment->remove(u"PATH"_s);
    EXPECT_TRUE(QdfCLI::toolEnvironment(s).value(u"PATH"_s).endsWith(u"/.local/bin:"_s));
}

// Leading small v letters are skipped and the number that follows must be at least 22. A capital V
// isn't skipped, so that text has no number to read. The twenty-digit version is too large for an
// integer and counts as unreadable, not as very new. If node prints nothing, the sentence says
// "unknown" in place of the version.
TEST_F(DeckToolBridgeTest, NodeVersionsBelow22OrUnreadableAreRefused) {
    const struct {
        const char* printed;
        std::optional<const char*> error;
    } cases[] = {
        {"v22.0.0", std::nullopt},
        {"vv22.1.0", std::nullopt},
        {"22.3.0", std::nullopt},
        {"v23.11.1", std::nullopt},
        {"v21.7.3", "Node.js v21.7.3 found; QDF CLI needs Node 22+."},
        {"", "Node.js unknown found; QDF CLI needs Node 22+."},
        {"V22.0.0", "Node.js V22.0.0 found; QDF CLI needs Node 22+."},
        {"v99999999999999999999.0", "Node.js v99999999999999999999.0 found; QDF CLI needs Node 22+."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.printed);
        environment.insert(u"FAKE_NODE_VERSION"_s, QString::fromUtf8(c.printed));
        const QdfOutcome outcome = QdfCLI::validateNow(u"{}"_s, settings());
        if (c.error) {
            ASSERT_TRUE(outcome.error);
            EXPECT_EQ(outcome.error->kind, QdfCLIError::Kind::nodeTooOld);
            EXPECT_EQ(str(outcome.errorSentence()), *c.error);
        } else {
            EXPECT_TRUE(outcome.ok()) << str(outcome.errorSentence());
        }
        // A refusal must leave no copy of the deck behind either.
        EXPECT_TRUE(temporaryFiles().isEmpty());
    }
}

TEST_F(DeckToolBridgeTest, MissingNodeOrNpxAndAFailingVersionQueryAreErrors) {
    // With npx gone the answer is the same as with no node at all, since the bridge needs both.
    QFile::remove(QDir(bin).filePath(u"npx"_s));
    QdfOutcome outcome = QdfCLI::validateNow(u"{}"_s, settings());
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->kind, QdfCLIError::Kind::nodeMissing);
    EXPECT_EQ(outcome.errorSentence(), u"Node.js is required for QDF validate/convert. Install Node 22+ and ensure "
                                       u"`node` and `npx` are on PATH."_s);

    // The lookup itself runs a program. If that program can't be started, node counts as not found
    // and no other error is raised.
    QdfCLI::Settings broken = settings();
    broken.whichProgram = home.filePath(u"no-such-which"_s);
    EXPECT_EQ(QdfCLI::exportNow(u"{}"_s, u"pdf"_s, {}, false, std::nullopt, broken).error->kind,
              QdfCLIError::Kind::nodeMissing);

    // Puts back the npx removed above, so that the lookup succeeds and the call gets as far as
    // asking node for its version.
    script(u"npx"_s, "exit 0\n");
    environment.insert(u"FAKE_NODE_STATUS"_s, u"3"_s);
    environment.insert(u"FAKE_NODE_VERSION"_s, u""_s);
    // A failing version query is reported in node's own words, trimmed. Here it prints only a
    // newline, so a general sentence with the exit status is used.
    EXPECT_EQ(QdfCLI::validateNow(u"{}"_s, settings()).errorSentence(), u"Command failed (exit 3)"_s);
    environment.insert(u"FAKE_NODE_VERSION"_s, u"  broken install  "_s);
    EXPECT_EQ(QdfCLI::validateNow(u"{}"_s, settings()).errorSentence(), u"broken install"_s);
    EXPECT_TRUE(temporaryFiles().isEmpty());
}

// A deck that fails validation is still a successful call: outcome.ok() holds and the JSON carries
// the tool's status. The output is the trimmed standard output, then the error output on a new
// line. If both are empty, the status decides between "valid" and "validation failed".
TEST_F(DeckToolBridgeTest, ValidationPassesAPrivateCopyOfTheDeckAndReportsTheStatus) {
    const struct {
        const char* shell;
        int exitCode;
        const char* output;
    } cases[] = {
        {"exit 0", 0, "valid"},
        {"exit 2", 2, "validation failed"},
        {"echo '  slide 2: no title  '; echo 'warning: 1' >&2; exit 1", 1, "slide 2: no title\nwarning: 1"},
        {"echo 'only errors' >&2; exit 0", 0, "only errors"},
    };
    // The accented letter and the slash show up any change of encoding or escaping when the tool's
    // copy is compared with this text.
    const QString deck = u"{\"name\":\"Caf\u00e9 / Q3\"}"_s;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shell);
        npx(QString::fromUtf8(c.shell));
        const QdfOutcome outcome = QdfCLI::validateNow(deck, settings());
        ASSERT_TRUE(outcome.ok()) << str(outcome.errorSentence());
        const QJsonObject result = json(outcome.text);
        EXPECT_EQ(result.value("exitCode"_L1).toInt(), c.exitCode);
        EXPECT_EQ(result.value("ok"_L1).toBool(), c.exitCode == 0);
        EXPECT_EQ(str(result.value("output"_L1).toString()), c.output);
        EXPECT_TRUE(outcome.text.startsWith(u"{\"exitCode\":"_s)) << str(outcome.text);

        const QStringList arguments = loggedArguments();
        // Fatal, because the checks below index into the list.
        ASSERT_EQ(arguments.size(), 6);
        // The tool's version is pinned, so moving to another one means changing this line too. The
        // -y answers npx's question about installing the package, which nobody is there to answer.
        EXPECT_EQ(arguments.mid(0, 3), (QStringList{u"-y"_s, u"@quiredeck/cli@0.37.1"_s, u"validate"_s}));
        EXPECT_EQ(arguments.mid(4), (QStringList{u"--fail-on"_s, u"warning"_s}));
        // The name carries an upper-case UUID, so two calls at once don't share a file.
        EXPECT_TRUE(QRegularExpression(u"^orvel-qdf-[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\\.qdf\\.json$"_s)
                        .match(QFileInfo(arguments[3]).fileName())
                        .hasMatch())
            << str(arguments[3]);
        EXPECT_EQ(QFileInfo(arguments[3]).absolutePath(), QFileInfo(temp.path()).absoluteFilePath());
        EXPECT_EQ(logged(".deck"), deck);
        // Read by the fake while the copy still existed: the deck is readable by its owner alone.
        EXPECT_EQ(logged(".mode"), u"600"_s);
        EXPECT_TRUE(temporaryFiles().isEmpty()) << str(temporaryFiles().join(u' '));
    }
}

TEST_F(DeckToolBridgeTest, ExportWritesWhereAskedAndChecksTheFileIsThere) {
    // The blanks around the message are there to show that the tool's output is trimmed in the
    // result.
    npx(u"echo \"  wrote $out \"; printf 'deck' > \"$out\"; exit 0"_s);
    // An empty output path goes to a temporary file, named by the lower-cased format.
    QdfOutcome outcome = QdfCLI::exportNow(u"{}"_s, u"PDF"_s, {}, false, std::nullopt, settings());
    ASSERT_TRUE(outcome.ok()) << str(outcome.errorSentence());
    QJsonObject result = json(outcome.text);
    const QString path = result.value("path"_L1).toString();
    EXPECT_TRUE(QRegularExpression(u"^orvel-qdf-export-[0-9A-F-]{36}\\.pdf$"_s).match(QFileInfo(path).fileName()).hasMatch())
        << str(path);
    EXPECT_EQ(result.value("format"_L1).toString(), u"pdf"_s);
    EXPECT_EQ(result.value("ok"_L1), QJsonValue(true));
    EXPECT_EQ(result.value("output"_L1).toString(), u"wrote "_s + path);
    // Slashes are escaped in the result's JSON text, so this looks for the raw form and not the
    // parsed path.
    EXPECT_TRUE(outcome.text.contains(u"\\/orvel-qdf-export-"_s)) << str(outcome.text);
    // A deck without a folder: the tool is told so, and resolves no picture.
    EXPECT_EQ(loggedArguments().mid(4), (QStringList{u"-o"_s, path, u"--format"_s, u"pdf"_s, u"--base-dir"_s, QString()}));
    EXPECT_EQ(loggedArguments()[2], u"convert"_s);
    // An export to the temporary folder must not be readable by the group or by others.
    EXPECT_EQ(QFileInfo(path).permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);
    // The deck's copy is gone, but the export stays, as its path is the answer the caller was
    // given.
    EXPECT_EQ(temporaryFiles(), QStringList{QFileInfo(path).fileName()});

    // A given path gets its missing folders; the tool is told the deck's
    // folder and runs in the application's own, where nothing is looked up.
    const QString nested = home.filePath(u"exports/q3/deck.pptx"_s);
    outcome = QdfCLI::exportNow(u"{}"_s, u"pptx"_s, nested, false, home.path(), settings());
    ASSERT_TRUE(outcome.ok()) << str(outcome.errorSentence());
    EXPECT_EQ(json(outcome.text).value("path"_L1).toString(), nested);
    // The eight arguments before these are -y, the package, convert, the deck, -o, the output,
    // --format and pptx.
    EXPECT_EQ(loggedArguments().mid(8), (QStringList{u"--base-dir"_s, home.path()}));
    EXPECT_EQ(logged(".cwd"), QDir::current().canonicalPath());
}

// A png export is one picture per slide, numbered after the output path; each
// must be there, and none is replaced without the person's word.
TEST_F(DeckToolBridgeTest, PngExportsWriteAndCheckOnePicturePerSlide) {
    // Three slides, because the bridge works out from the deck how many pictures to expect.
    const QString deck = uR"({"slides":[{"title":"a"},{"title":"b"},{"title":"c"}]})"_s;
    // Numbers start at 1 and go before the suffix: talk.png with three slides gives talk-1.png to
    // talk-3.png. The format's case is ignored, a path without the suffix gets it, and a deck with
    // no slides still stands for one picture. For pdf the path is used as given.
    EXPECT_EQ(QdfCLI::exportFiles(u"/x/talk.png"_s, u"PNG"_s, 3),
              (QStringList{u"/x/talk-1.png"_s, u"/x/talk-2.png"_s, u"/x/talk-3.png"_s}));
    EXPECT_EQ(QdfCLI::exportFiles(u"/x/talk"_s, u"png"_s, 0), QStringList{u"/x/talk-1.png"_s});
    EXPECT_EQ(QdfCLI::exportFiles(u"/x/talk.pdf"_s, u"pdf"_s, 3), QStringList{u"/x/talk.pdf"_s});

    const QString output = home.filePath(u"pictures/talk.png"_s);
    const QStringList files{home.filePath(u"pictures/talk-1.png"_s), home.filePath(u"pictures/talk-2.png"_s),
                            home.filePath(u"pictures/talk-3.png"_s)};
    // Strips .png from the output path in the shell, which builds the same names as exportFiles
    // does.
    npx(u"for i in 1 2 3; do printf png > \"${out%.png}-$i.png\"; done"_s);
    QdfOutcome outcome = QdfCLI::exportNow(deck, u"png"_s, output, false, std::nullopt, settings());
    ASSERT_TRUE(outcome.ok()) << str(outcome.errorSentence());
    QJsonObject result = json(outcome.text);
    EXPECT_EQ(result.value("path"_L1).toString(), output);
    EXPECT_EQ(result.value("paths"_L1).toVariant().toStringList(), files);

    // The pictures from the first export are in the way now, and the refusal names the first of
    // them.
    outcome = QdfCLI::exportNow(deck, u"png"_s, output, false, std::nullopt, settings());
    EXPECT_TRUE(outcome.errorSentence().contains(files[0])) << str(outcome.errorSentence());
    // With only the third picture left the export is still refused, so the check goes through the
    // whole list of files and not just its start.
    ASSERT_TRUE(QFile::remove(files[0]) && QFile::remove(files[1]));
    outcome = QdfCLI::exportNow(deck, u"png"_s, output, false, std::nullopt, settings());
    EXPECT_TRUE(outcome.errorSentence().contains(files[2])) << str(outcome.errorSentence());
    // The fourth argument allows replacing. The same call goes through once it is true.
    EXPECT_TRUE(QdfCLI::exportNow(deck, u"png"_s, output, true, std::nullopt, settings()).ok());

    // A tool that leaves out a slide's picture fails the export.
    npx(u"printf png > \"${out%.png}-1.png\""_s);
    // Only the first picture gets written, so the second is the first one found absent and is
    // named, though the third isn't there either.
    outcome = QdfCLI::exportNow(deck, u"png"_s, home.filePath(u"short.png"_s), false, std::nullopt, settings());
    EXPECT_EQ(outcome.errorSentence(),
              u"The deck tool finished without writing \u201C"_s + home.filePath(u"short-2.png"_s) + u"\u201D."_s);
}

// A tool that fails after writing part of a file (a full disk) leaves the
// export it would replace as it was, and nothing beside it; one that succeeds
// replaces it whole, keeping its permissions. The tool writes beside the
// target under the same names, and what it says names the files where they
// end up.
TEST_F(DeckToolBridgeTest, AToolThatFailsPartWayLeavesTheEarlierExportAsItWas) {
    const QString deck = uR"({"slides":[{"title":"a"},{"title":"b"},{"title":"c"}]})"_s;
    const QString folder = home.filePath(u"exports"_s);
    ASSERT_TRUE(QDir().mkpath(folder));
    const struct {
        const char* format;
        const char* output;
        QStringList files;
        const char* failing;  // shell text after out="$6"
    } cases[] = {
        {"pdf", "talk.pdf", {u"talk.pdf"_s}, "printf 'half a' > \"$out\""},
        {"png", "talk.png", {u"talk-1.png"_s, u"talk-2.png"_s, u"talk-3.png"_s},
         "printf 'whole' > \"${out%.png}-1.png\"; printf 'ha' > \"${out%.png}-2.png\""},
    };
    // Hidden entries are listed as well, since the folder that the tool writes into has a name
    // starting with a dot and would go unnoticed otherwise.
    const auto entries = [&] {
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).join(u' ');
    };
    // An absent file reads as a marker text, so it can't be taken for an empty one.
    const auto read = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        const QString output = QDir(folder).filePath(QString::fromLatin1(c.output));
        for (const QString& name : c.files) {
            QFile file(QDir(folder).filePath(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("earlier " + name.toUtf8());
            file.close();
            // A mode that differs from 0644 and 0600, which new files commonly get, so that the
            // later check shows it was carried over from the earlier file.
            ASSERT_EQ(::chmod(QFile::encodeName(file.fileName()).constData(), 0640), 0);
        }
        // The tool's complaint names $out, the path it was handed, which isn't the path the caller
        // asked for.
        npx(QString::fromLatin1(c.failing) + u"; echo \"cannot write $out: No space left on device\" >&2; exit 1"_s);
        QdfOutcome outcome = QdfCLI::exportNow(deck, QString::fromLatin1(c.format), output, true, std::nullopt, settings());
        // "No space left on device" in the tool's output becomes the sentence about a full disk.
        // The file named is the first of the export, so for png it is talk-1.png, though the tool
        // broke off at the second picture.
        EXPECT_EQ(outcome.errorSentence(), u"\u201C"_s + QDir(folder).filePath(c.files.constFirst()) +
                                               u"\u201D couldn\u2019t be written because the disk is full."_s);
        for (const QString& name : c.files)
            EXPECT_EQ(read(QDir(folder).filePath(name)), "earlier " + name.toUtf8()) << str(name);
        EXPECT_EQ(str(entries()), str(c.files.join(u' ')));

        const QStringList arguments = loggedArguments();
        ASSERT_GE(arguments.size(), 6);
        // Argument 5 is the value of -o. It has the target's own file name but lies in a hidden
        // folder within the target's folder, named from the output with a dot on each side, such
        // as ".talk.pdf." and more. So the tool sees the usual names, and its half-written files
        // never take the place of the real ones.
        const QFileInfo given(arguments[5]);
        EXPECT_EQ(given.fileName(), QString::fromLatin1(c.output));
        // Going up twice: from the file to the hidden folder, and from there to the folder that
        // was asked for.
        EXPECT_EQ(QFileInfo(given.absolutePath()).absolutePath(), folder);
        EXPECT_TRUE(given.dir().dirName().startsWith(u"."_s + QString::fromLatin1(c.output) + u"."_s))
            << str(given.absolutePath());

        // Writes more than either format needs. For pdf nothing is stripped, so talk.pdf-1.png and
        // two more turn up beside talk.pdf; for png, talk.png itself is extra. The listing below
        // shows that only the expected files reach the folder.
        npx(u"for f in \"$out\" \"${out%.png}-1.png\" \"${out%.png}-2.png\" \"${out%.png}-3.png\"; do "
            "printf new > \"$f\"; done; echo \"wrote $out\""_s);
        outcome = QdfCLI::exportNow(deck, QString::fromLatin1(c.format), output, true, std::nullopt, settings());
        ASSERT_TRUE(outcome.ok()) << str(outcome.errorSentence());
        // The tool spoke of its path in the hidden folder, and the answer must give the final one.
        EXPECT_EQ(json(outcome.text).value("output"_L1).toString(), u"wrote "_s + output);
        for (const QString& name : c.files) {
            const QString path = QDir(folder).filePath(name);
            EXPECT_EQ(read(path), "new") << str(name);
            struct stat status {};
            ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0);
            // The mask drops the file type bits and leaves the permissions.
            EXPECT_EQ(status.st_mode & 0777, 0640u) << str(name);
        }
        EXPECT_EQ(str(entries()), str(c.files.join(u' ')));
        // Clears the folder, so the next format's listing shows only its own files.
        for (const QString& name : c.files)
            QFile::remove(QDir(folder).filePath(name));
    }
}

// A tool stopped by a full disk is answered with the file and the reason, not
// with what the tool printed on its way down (its warnings, the name of its
// half-written file).
TEST_F(DeckToolBridgeTest, AnExportStoppedByAFullDiskSaysSo) {
    const QString folder = home.filePath(u"full"_s);
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString output = QDir(folder).filePath(u"talk.pdf"_s);
    // The tool writes three copies of the deck to a partial file of its own naming. When the disk
    // is full, cat fails, but its message is thrown away and only the partial file's name is
    // printed. The reason for the failure is nowhere in the output, so the bridge has to find it
    // out some other way.
    npx(u"echo 'QStandardPaths: wrong permissions on runtime directory /run/user/0' >&2; "
        "partial=\"$(dirname \"$out\")/.1798141740816-24505.partial.pdf\"; "
        "cat \"$deck\" \"$deck\" \"$deck\" 2>/dev/null > \"$partial\" || { echo \"$partial\" >&2; exit 1; }; exit 0"_s);
    const QString deck = uR"({"slides":[{"title":"a"}]})"_s;
    const QdfCLI::Settings given = settings();
    // The child hands back only bytes, so a disk that couldn't be set up is reported by a marker
    // text. That keeps a machine unable to run this test apart from a wrong answer, and the macro
    // below checks for it.
    const std::optional<QByteArray> sentence = orvel::test::runInChild([&] {
        if (!orvel::test::mountSmallDisk(folder, 64) || !orvel::test::fillDisk(folder))
            return QByteArray("<no small disk>");
        return QdfCLI::exportNow(deck, u"pdf"_s, output, false, std::nullopt, given).errorSentence().toUtf8();
    });
    ASSERT_TRUE(sentence) << "the child died";
    OB_REQUIRE_MACHINE(*sentence != "<no small disk>", "a small file system for a test");
    EXPECT_EQ(str(QString::fromUtf8(*sentence)), str(u"\u201C"_s + output + u"\u201D couldn\u2019t be written because the disk is full."_s));
}

TEST_F(DeckToolBridgeTest, ExportRefusesWhatItCannotDoOrCannotConfirm) {
    const QString existing = home.filePath(u"talk.pdf"_s);
    QFile file(existing);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("keep me");
    file.close();
    npx(u"printf 'new' > \"$out\"; exit 0"_s);

    // The format is checked before anything is started, which the empty argument log shows.
    QdfOutcome outcome = QdfCLI::exportNow(u"{}"_s, u"svg"_s, {}, false, std::nullopt, settings());
    EXPECT_EQ(outcome.errorSentence(), u"Unsupported export format. Use pptx, pdf, or png."_s);
    EXPECT_TRUE(loggedArguments().isEmpty());

    // An existing file without leave to replace it is refused before the tool runs. The log is
    // still empty after two calls, and the file has its old content.
    outcome = QdfCLI::exportNow(u"{}"_s, u"pdf"_s, existing, false, std::nullopt, settings());
    ASSERT_TRUE(outcome.error);
    EXPECT_TRUE(outcome.errorSentence().contains(existing)) << str(outcome.errorSentence());
    EXPECT_TRUE(loggedArguments().isEmpty());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "keep me");
    file.close();

    outcome = QdfCLI::exportNow(u"{}"_s, u"pdf"_s, existing, true, std::nullopt, settings());
    EXPECT_TRUE(outcome.ok()) << str(outcome.errorSentence());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "new");
    file.close();

    // The tool reports success but writes nothing, so its exit status alone isn't believed. A deck
    // without slides still owes one png, hence never-1.png.
    npx(u"echo done; exit 0"_s);
    outcome = QdfCLI::exportNow(u"{}"_s, u"png"_s, home.filePath(u"never.png"_s), false, std::nullopt, settings());
    EXPECT_EQ(outcome.errorSentence(), u"The deck tool finished without writing \u201C"_s +
                                           home.filePath(u"never-1.png"_s) + u"\u201D."_s);
    // A failing tool that prints nothing gets a general sentence with its status. When it does say
    // something, as in the next call, its own words are the error.
    npx(u"exit 1"_s);
    EXPECT_EQ(QdfCLI::exportNow(u"{}"_s, u"png"_s, {}, false, std::nullopt, settings()).errorSentence(),
              u"qdf convert failed (exit 1)"_s);
    npx(u"echo 'bad slide' >&2; exit 4"_s);
    EXPECT_EQ(QdfCLI::exportNow(u"{}"_s, u"png"_s, {}, false, std::nullopt, settings()).errorSentence(), u"bad slide"_s);
    // These failed exports had no output path, so they would have written to the temporary folder.
    // Neither the deck's copy nor an export may be left there.
    EXPECT_TRUE(temporaryFiles().isEmpty()) << str(temporaryFiles().join(u' '));
}

// Each stream gets far more than a pipe holds. If the bridge read one to its end before turning to
// the other, the tool would block on the full one and neither side would go on.
TEST_F(DeckToolBridgeTest, FloodedStreamsAndInvalidUtf8StillComplete) {
    npx(u"head -c 6000000 /dev/zero | tr '\\0' 'o'; head -c 6000000 /dev/zero | tr '\\0' 'e' >&2; "
        "printf '\\377ok' >&2; exit 1"_s);
    const QdfOutcome outcome = QdfCLI::validateNow(u"{}"_s, settings());
    ASSERT_TRUE(outcome.ok()) << str(outcome.errorSentence());
    const QString output = json(outcome.text).value("output"_L1).toString();
    // The o's, a newline between the streams, the e's, and three more characters: the byte 0xFF,
    // which isn't valid UTF-8 and becomes one replacement character, and then "ok".
    EXPECT_EQ(output.size(), 6000000 + 1 + 6000000 + 3);
    EXPECT_TRUE(output.endsWith(u"\uFFFDok"_s));
}

// The sleeping grandchild writes its pid; after the call it must be gone (a
// zombie nobody reaped yet counts as gone: it runs nothing).
bool processAlive(const QString& pidFile) {
    QFile file(pidFile);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray pid = file.readAll().trimmed();
    QFile status(u"/proc/"_s + QString::fromLatin1(pid) + u"/status"_s);
    // No status file under /proc means that the process is gone. An empty pid file names no
    // process at all.
    if (pid.isEmpty() || !status.open(QIODevice::ReadOnly))
        return false;
    // The line reads like "State: Z (zombie)", so the word is enough to tell a dead process that
    // is waiting to be reaped.
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("State:"))
            return !line.contains("zombie");
    }
    return false;
}

// The group is killed before the call returns, but a grandchild that init
// inherits may take a moment to die on a loaded machine.
bool processEnds(const QString& pidFile) {
    // At most 1500 waits of 20 ms, about 30 seconds, and it returns as soon as the process is
    // gone.
    for (int i = 0; i < 1500; ++i) {
        if (!processAlive(pidFile))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

TEST_F(DeckToolBridgeTest, AHungToolIsEndedAtTheTimeLimitAndOnCancellation) {
    const QString pidFile = home.filePath(u"sleeper.pid"_s);
    // The inner shell writes its own pid and then turns into sleep by exec, which keeps the pid,
    // so the file names the sleeper itself. It runs in the background while the fake npx waits,
    // which makes it a grandchild of the bridge: ending npx alone would leave it running.
    npx(u"sh -c 'echo $$ > \""_s + pidFile + u"\"; exec sleep 60' & wait"_s);
    QdfCLI::Settings limited = settings();
    limited.timeoutMilliseconds = 400;
    QdfOutcome outcome = QdfCLI::validateNow(u"{}"_s, limited);
    // The sentence speaks in whole minutes, so a limit of 400 ms is given as 1 minute.
    EXPECT_EQ(outcome.errorSentence(), u"The deck tool didn\u2019t finish within 1 minute, so it was stopped."_s);
    EXPECT_TRUE(processEnds(pidFile));
    EXPECT_TRUE(temporaryFiles().isEmpty());

    // Removed so that the wait below sees the file of the second run and not that of the first.
    QFile::remove(pidFile);
    // Declared before the future, whose destructor waits for the call to end. So it outlives the
    // call that holds its address, even if an assertion leaves the test early.
    QdfCancellation cancellation;
    // The call blocks until the tool ends, so it needs a thread of its own for this one to cancel
    // it.
    auto running = std::async(std::launch::async, [&] {
        return QdfCLI::exportNow(u"{}"_s, u"pdf"_s, {}, false, std::nullopt, settings(), &cancellation);
    });
    // The fake tool starts at once, or in seconds on a busy machine.
    for (int i = 0; i < 3000 && !QFile::exists(pidFile); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The wait is up to 3000 times 20 ms, a minute. Cancelling before the sleeper exists would
    // prove nothing about ending it.
    ASSERT_TRUE(QFile::exists(pidFile)) << "the tool never started";
    cancellation.cancel();
    outcome = running.get();
    EXPECT_EQ(outcome.errorSentence(), u"The deck tool was stopped."_s);
    EXPECT_TRUE(processEnds(pidFile));
    EXPECT_TRUE(temporaryFiles().isEmpty());
}

TEST_F(DeckToolBridgeTest, MarkdownDecksConvertThroughTheToolToJsonText) {
    // Never created on disk: the fake ignores a deck that it can't copy, and the test is about the
    // path being handed on.
    const QString markdown = home.filePath(u"talk.qdf.md"_s);
    npx(u"printf '{\"name\":\"Talk\"}' > \"$out\""_s);
    QdfOutcome outcome = QdfCLI::convertMarkdownToJSONNow(markdown, settings());
    ASSERT_TRUE(outcome.ok()) << str(outcome.errorSentence());
    EXPECT_EQ(outcome.text, u"{\"name\":\"Talk\"}"_s);
    const QStringList arguments = loggedArguments();
    // The markdown file is passed by its own path, not as a private copy, and there is no
    // --base-dir, which makes two arguments fewer than for an export.
    ASSERT_EQ(arguments.size(), 8);
    EXPECT_EQ(arguments[3], markdown);
    EXPECT_EQ(arguments.mid(6), (QStringList{u"--format"_s, u"json"_s}));
    // The tool writes to a JSON file, and the content of that file is the text of the outcome.
    EXPECT_TRUE(arguments[5].endsWith(u".qdf.json"_s));

    npx(u"exit 1"_s);
    EXPECT_EQ(QdfCLI::convertMarkdownToJSONNow(markdown, settings()).errorSentence(),
              u"Couldn\u2019t convert .qdf.md to JSON."_s);
    // Success without an output file is an error here too.
    npx(u"exit 0"_s);
    EXPECT_TRUE(QdfCLI::convertMarkdownToJSONNow(markdown, settings()).error);
    // The byte 0xFF can't occur in UTF-8. In the tool's messages such a byte is replaced, but here
    // the text would become a deck, so the conversion is refused.
    npx(u"printf '\\377' > \"$out\""_s);
    EXPECT_TRUE(QdfCLI::convertMarkdownToJSONNow(markdown, settings()).errorSentence().contains(u"UTF-8"_s));
}

}  // namespace
}  // namespace orvel
