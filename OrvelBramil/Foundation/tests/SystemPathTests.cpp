#include "OrvelBramil/Foundation/SystemPath.h"

#include "OrvelBramil/Foundation/AtomicFile.h"
#include "OrvelBramil/Foundation/Json.h"
#include "OrvelBramil/Foundation/RegularFile.h"
#include "RawFileNames.h"
#include "TestEnvironment.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonObject>

#include <set>
#include <string>

#include <unistd.h>

namespace orvel {
namespace {

std::string units(const QString& text) {
    std::string out;
    for (const QChar unit : text)
        out += QStringLiteral("%1 ").arg(unit.unicode(), 4, 16, QLatin1Char('0')).toStdString();
    return out;
}

// Paths the system may give, in the application's form: held bytes alone, in
// names beside letters, and beside a U+FFFD of a name's own.
QList<QByteArray> systemPaths() {
    return {"/tmp/caf\xE9.md", "/tmp/caf\xEF\xBF\xBD.md", "/tmp/\xE9t\xE9/caf\xC3\xA9 50%.md", "/\xFF\xFE/\xED\xB3\xA9",
            "/tmp/a#b?c d.md", "/tmp/R\xC3\xA9sum\xC3\xA9\xE9/x"};
}

// Each byte string of data/path_oracle.tsv reads as Python's file-system
// decoding reads it (UTF-8, "surrogateescape"), and goes back to its bytes.
TEST(SystemPath, NamesReadAsPythonReadsThemAndGoBackToTheirBytes) {
    QFile table(QStringLiteral(OB_TEST_DATA_DIR "/path_oracle.tsv"));
    ASSERT_TRUE(table.open(QIODevice::ReadOnly)) << table.fileName().toStdString();
    int rows = 0;
    while (!table.atEnd()) {
        const QByteArray line = table.readLine().chopped(1);
        const qsizetype tab = line.indexOf('\t');
        ASSERT_GE(tab, 0) << line.toStdString();
        const QByteArray bytes = QByteArray::fromHex(line.left(tab));
        QString expected;
        for (const QByteArray& unit : line.mid(tab + 1).split(' '))
            if (!unit.isEmpty())
                expected.append(QChar(char16_t(unit.toUShort(nullptr, 16))));
        const QString read = pathFromSystem(bytes);
        EXPECT_EQ(units(read), units(expected)) << "bytes " << line.left(tab).toStdString();
        EXPECT_EQ(systemPath(read), bytes) << "bytes " << line.left(tab).toStdString();
        ++rows;
    }
    EXPECT_GT(rows, 400);
}

TEST(SystemPath, OnlyNamesThatAreNotUtf8HoldBytesAndPeopleReadThemWithTheReplacementMark) {
    const QString held = pathFromSystem("/tmp/caf\xE9\xE8.md");
    const QString replaced = pathFromSystem("/tmp/caf\xEF\xBF\xBD.md");
    EXPECT_TRUE(holdsForeignBytes(held));
    EXPECT_FALSE(holdsForeignBytes(replaced));
    EXPECT_NE(held, replaced);
    EXPECT_EQ(readablePath(held), QStringLiteral("/tmp/caf\uFFFD\uFFFD.md"));
    EXPECT_EQ(readableFileName(held), QStringLiteral("caf\uFFFD\uFFFD.md"));
    EXPECT_EQ(readableFileName(QStringLiteral("/")), QString());
    EXPECT_EQ(readableFileName(QStringLiteral("/tmp/dir/")), QStringLiteral("dir"));
    // Lone surrogates a model or a paste could give name no held byte and no
    // UTF-8 file: they never become a "/" or any byte of their own.
    EXPECT_EQ(systemPath(QString(QChar(0xDC2F))), QByteArray("\xED\xB0\xAF"));
    EXPECT_EQ(systemPath(QString(QChar(0xD800))), QByteArray("\xED\xA0\x80"));
}

TEST(SystemPath, TheAgentsFormIsThePathItselfOrAnAsciiFileUrlAndComesBackWhole) {
    for (const QByteArray& bytes : systemPaths()) {
        const QString path = pathFromSystem(bytes);
        const QString shown = pathForAgent(path);
        SCOPED_TRACE(shown.toStdString());
        if (holdsForeignBytes(path)) {
            EXPECT_TRUE(shown.startsWith(QStringLiteral("file:///")));
            // Through the JSON the model reads: nothing there needs a byte that is not text.
            const QByteArray json = encodeJson(QJsonObject{{QStringLiteral("path"), shown}});
            EXPECT_EQ(QString::fromUtf8(json).toUtf8(), json);
            EXPECT_FALSE(json.contains("\\u"));
        } else {
            EXPECT_EQ(shown, path);
        }
        EXPECT_EQ(systemPath(pathFromAgent(shown)), bytes);
    }
    EXPECT_EQ(pathForAgent(pathFromSystem("/tmp/caf\xE9.md")), QStringLiteral("file:///tmp/caf%E9.md"));
    EXPECT_EQ(pathFromAgent(QStringLiteral("FILE://localhost/tmp/caf%E9.md")), pathFromSystem("/tmp/caf\xE9.md"));
    EXPECT_EQ(pathFromAgent(QStringLiteral("file:///tmp/R\u00E9sum\u00E9%E9")), pathFromSystem("/tmp/R\xC3\xA9sum\xC3\xA9\xE9"));
    // A plain path is never decoded: its "%" is a "%", its U+FFFD a U+FFFD.
    EXPECT_EQ(pathFromAgent(QStringLiteral("/tmp/caf%E9.md")), QStringLiteral("/tmp/caf%E9.md"));
    EXPECT_EQ(systemPath(pathFromAgent(QStringLiteral("/tmp/caf\uFFFD.md"))), QByteArray("/tmp/caf\xEF\xBF\xBD.md"));
    EXPECT_EQ(pathFromAgent(QStringLiteral("file://host/x")), QStringLiteral("file://host/x"));
}

TEST(SystemPath, FileUrlsKeepTheBytesForOtherProgramsAndComeBackFromThem) {
    for (const QByteArray& bytes : systemPaths()) {
        const QString path = pathFromSystem(bytes);
        SCOPED_TRACE(bytes.toStdString());
        const QUrl outside = fileURLForOthers(path);
        EXPECT_TRUE(outside.isValid());
        EXPECT_TRUE(outside.isLocalFile());
        // Its text, as a drag, the file manager or the desktop's opener reads it.
        EXPECT_EQ(QByteArray::fromPercentEncoding(outside.toEncoded().mid(7)), bytes);
        EXPECT_EQ(pathOfFileURL(outside), path);
        // Read back from its text, as a drop gives it.
        EXPECT_EQ(pathOfFileURL(QUrl(QString::fromLatin1(outside.toEncoded()))), path);
        EXPECT_EQ(pathOfFileURL(QUrl::fromLocalFile(path)), path);
    }
    EXPECT_EQ(fileURLForOthers(pathFromSystem("/tmp/caf\xE9.md")).toEncoded(), QByteArray("file:///tmp/caf%E9.md"));
    EXPECT_EQ(pathOfFileURL(QUrl(QStringLiteral("file:///tmp/caf%EF%BF%BD.md"))), QStringLiteral("/tmp/caf\uFFFD.md"));
    EXPECT_EQ(pathOfFileURL(QUrl(QStringLiteral("https://example.org/caf%E9"))), QString());
}

class SystemPathOnDisk : public ::testing::Test {
protected:
    QByteArray root() const { return QFile::encodeName(home.root()); }
    // Qt's own removal of the home reaches no name that is not UTF-8.
    void TearDown() override { test::removeRawTree(root()); }

    test::ScopedHome home;
};

// Read, written and resolved through the held form, a name that is not UTF-8
// is the file it names, and the name that holds U+FFFD stays another file.
TEST_F(SystemPathOnDisk, ReadsWritesAndLinksReachTheFileOfThoseBytes) {
    const QByteArray folder = root() + "/\xE9t\xE9";
    ASSERT_EQ(::mkdir(folder.constData(), 0755), 0);
    const QByteArray bytesName = folder + "/caf\xE9.md";
    const QByteArray markName = folder + "/caf\xEF\xBF\xBD.md";
    ASSERT_TRUE(test::writeRawFile(bytesName, "bytes"));
    ASSERT_TRUE(test::writeRawFile(markName, "mark"));
    const QString path = pathFromSystem(bytesName);

    EXPECT_EQ(pathKind(path), PathKind::Regular);
    EXPECT_EQ(readRegularFile(path, 100).bytes, QByteArray("bytes"));
    ASSERT_TRUE(writeFileAtomically(path, "saved", FileAccess::AsBefore));
    EXPECT_EQ(readRegularFile(path, 100).bytes, QByteArray("saved"));
    EXPECT_EQ(readRegularFile(pathFromSystem(markName), 100).bytes, QByteArray("mark"));
    EXPECT_EQ(test::rawEntries(folder), (std::set<QByteArray>{"caf\xE9.md", "caf\xEF\xBF\xBD.md"}));

    const QByteArray link = folder + "/\xFFlink";
    ASSERT_EQ(::symlink("caf\xE9.md", link.constData()), 0);
    EXPECT_EQ(symbolicLinkTarget(pathFromSystem(link)), path);
    EXPECT_EQ(symbolicLinkTarget(path), std::nullopt);
    EXPECT_EQ(canonicalPath(pathFromSystem(link)), canonicalPath(path));
    EXPECT_EQ(systemPath(canonicalPath(path)).endsWith("/\xE9t\xE9/caf\xE9.md"), true);
    EXPECT_EQ(canonicalPath(pathFromSystem(folder + "/missing")), QString());
}

}  // namespace
}  // namespace orvel
