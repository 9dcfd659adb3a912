// Dropped files: their type, name and the Markdown that links to them.

#include "ScrivletCore/Services/DroppedFile.h"

#include <gtest/gtest.h>

using namespace scrivlet;

namespace {

// Checks what a dropped file tells about itself and the Markdown link made for it. Type and name
// are worked out from the URL unless they are given. The type decides between an image and a text
// link, and the storage path becomes the escaped target. The files need not exist, since the type
// is judged by the name.
QUrl file(const char* path) { return QUrl::fromLocalFile(QString::fromUtf8(path)); }

TEST(DroppedFile, TypeAndNameComeFromTheUrlWhenNotGiven) {
    const DroppedFile png(file("/tmp/drop/photo.PNG"));
    EXPECT_EQ(png.contentType(), QStringLiteral("image/png"));
    EXPECT_EQ(png.name(), QStringLiteral("photo.PNG"));
    EXPECT_TRUE(png.isImage());
    // An unknown extension leaves the type unset instead of giving a general one, and a file
    // without a type is no image.
    const DroppedFile unknown(file("/tmp/drop/data.no-such-extension"));
    EXPECT_FALSE(unknown.contentType().has_value());
    EXPECT_FALSE(unknown.isImage());
    EXPECT_FALSE(DroppedFile(file("/tmp/drop/README")).contentType().has_value());
    // A leading dot marks a hidden file, not an extension, so this name has no type.
    EXPECT_FALSE(DroppedFile(file("/tmp/drop/.png")).contentType().has_value());
    // The last extension decides: gz, not tar.
    EXPECT_EQ(DroppedFile(file("/tmp/a.tar.gz")).contentType(), QStringLiteral("application/gzip"));
    EXPECT_TRUE(DroppedFile(file("/tmp/icon.svg")).isImage());
    EXPECT_FALSE(DroppedFile(file("/tmp/report.pdf")).isImage());
    // Given values win over the URL, so the png ending no longer makes this an image.
    const DroppedFile given(file("/tmp/x.png"), QStringLiteral("text/plain"), QStringLiteral("Shown"));
    EXPECT_FALSE(given.isImage());
    EXPECT_EQ(given.name(), QStringLiteral("Shown"));
}

TEST(DroppedFile, MarkdownLinks) {
    // The label comes from the dropped name and the target from storedAt, with different escaping.
    // In the a[1] (draft).pdf row the label gets backslashes before its square brackets and keeps
    // the parentheses, while the target percent-encodes both, because a bare closing parenthesis
    // could end it early. Images get an empty label.
    const struct {
        const char* path;
        std::optional<const char*> type;
        const char* storedAt;
        const char* link;
    } cases[] = {
        {"/in/my file (1).png", std::nullopt, "_attachments/my file (1).png", "![](_attachments/my%20file%20%281%29.png)"},
        {"/in/a[1] (draft).pdf", std::nullopt, "_attachments/a[1] (draft).pdf",
         "[a\\[1\\] (draft).pdf](_attachments/a%5B1%5D%20%28draft%29.pdf)"},
        {"/in/x.bin", std::nullopt, "_attachments/<x>&y=1;z.bin", "[x.bin](_attachments/%3Cx%3E&y=1%3Bz.bin)"},
        {"/in/caf\xc3\xa9.txt", "text/plain", "_attachments/caf\xc3\xa9.txt", "[caf\xc3\xa9.txt](_attachments/caf%C3%A9.txt)"},
        // A backslash or a line break in a name cannot break the link.
        {"/in/odd\\", "text/plain", "_attachments/odd", "[odd\\\\](_attachments/odd)"},
        {"/in/two\nlines", "text/plain", "_attachments/two", "[two lines](_attachments/two)"},
    };
    for (const auto& c : cases) {
        const DroppedFile dropped(file(c.path),
                                  c.type ? std::optional<QString>(QString::fromUtf8(*c.type)) : std::nullopt);
        EXPECT_EQ(dropped.markdownLink(QString::fromUtf8(c.storedAt)).toStdString(), c.link) << c.path;
    }
}

TEST(DroppedFile, EqualityComparesUrlTypeAndName) {
    const DroppedFile a(file("/x/n.dat"), QStringLiteral("application/x-thing"), QStringLiteral("n"));
    const DroppedFile b(file("/x/n.dat"), QStringLiteral("application/x-thing"), QStringLiteral("n"));
    const DroppedFile untyped(file("/x/n.dat"), std::nullopt, QStringLiteral("n"));
    // Makes sure that the extension supplies no type of its own, so the inequality below really
    // compares a typed file with an untyped one.
    ASSERT_FALSE(untyped.contentType().has_value());
    EXPECT_EQ(a, b);
    EXPECT_NE(a, untyped);
    EXPECT_NE(a, DroppedFile(file("/x/n.dat"), QStringLiteral("application/x-thing"), QStringLiteral("m")));
}

}  // namespace
