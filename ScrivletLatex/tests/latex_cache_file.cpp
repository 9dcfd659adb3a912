// The LaTeX bridge's cache files: what we write is a binary property list that
// another writer's reader takes, what other writers write we read, and damaged
// or hostile files are misses, never reads past the bytes.

#include "ScrivletLatex/BinaryPropertyList.h"
#include "ScrivletLatex/MathCacheFile.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace scrivlet;

namespace {

QByteArray seed(const char* name) {
    QFile file(QStringLiteral(OB_TEST_DATA_DIR "/cache-seeds/") + QString::fromLatin1(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

QByteArray pngOf(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    image.setPixel(width - 1, height - 1, qRgba(0, 0, 0, 255));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

}  // namespace

TEST(MathCacheFile, WrittenFileReadsBackAndPythonPlistlibReadsItAsBinaryPlist) {
    const MathCacheRecord record{pngOf(30, 44), 15.0, 21.75, 4.125};
    const QByteArray bytes = encodeMathCacheFile(record);
    ASSERT_TRUE(bytes.startsWith("bplist00"));

    const std::optional<MathCacheRecord> back = decodeMathCacheFile(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->png, record.png);
    EXPECT_EQ(back->width, 15.0);
    EXPECT_EQ(back->height, 21.75);
    EXPECT_EQ(back->baselineOffset, 4.125);

    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("x.mathcache")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    // plistlib is a reader that is not ours: it must see a binary plist holding
    // data under "png" and floats under "w", "h" and "b".
    QProcess python;
    python.start(QStringLiteral(OB_PYTHON),
                 {QStringLiteral("-c"),
                  QStringLiteral("import plistlib, sys\n"
                                 "raw = open(sys.argv[1], 'rb').read()\n"
                                 "assert raw.startswith(b'bplist00')\n"
                                 "d = plistlib.loads(raw, fmt=plistlib.FMT_BINARY)\n"
                                 "print(sorted(d), type(d['png']).__name__, d['png'][:4], "
                                 "[type(d[k]).__name__ for k in 'whb'], d['w'], d['h'], d['b'])\n"),
                  file.fileName()});
    ASSERT_TRUE(python.waitForFinished(30000));
    EXPECT_EQ(QString::fromUtf8(python.readAllStandardOutput()).trimmed().toStdString(),
              "['b', 'h', 'png', 'w'] bytes b'\\x89PNG' ['float', 'float', 'float'] 15.0 21.75 4.125")
        << python.readAllStandardError().toStdString();
}

TEST(MathCacheFile, LongDataAndTextKeysRoundTrip) {
    // Counts of 15 and more take an integer after the marker; non-ASCII text is UTF-16.
    const QByteArray big(70000, 'x');
    const QByteArray bytes = writeBinaryPlistDictionary({{QStringLiteral("png"), PlistValue::fromData(big)},
                                                         {QStringLiteral("\u03c9-long-key-name"), PlistValue::fromText(QStringLiteral("caf\u00e9 \u03c9"))}});
    const auto dictionary = readBinaryPlistDictionary(bytes);
    ASSERT_TRUE(dictionary);
    EXPECT_EQ(dictionary->value(QStringLiteral("png")).data, big);
    EXPECT_EQ(dictionary->value(QStringLiteral("\u03c9-long-key-name")).text, QStringLiteral("caf\u00e9 \u03c9"));
}

// Files written by plistlib (make_cache_seeds.py), good and damaged: a damaged
// file is a miss, so the formula is drawn again and the file replaced.
TEST(MathCacheFile, FilesFromAnotherWriterAndDamagedFiles) {
    struct Case {
        const char* file;
        bool reads;
    };
    const Case cases[] = {
        {"valid.mathcache", true},
        {"integers.mathcache", true},     // whole numbers are numbers
        {"extra-keys.mathcache", true},   // keys we do not know are skipped
        {"missing-b.mathcache", false},
        {"string-w.mathcache", false},
        {"not-png.mathcache", false},
        {"png-as-string.mathcache", false},
        {"root-array.mathcache", false},
        {"xml.mathcache", false},
        {"zero-width.mathcache", false},
        {"huge-png.mathcache", false},    // refused from its header, before decoding
        {"truncated.mathcache", false},
        {"table-past-end.mathcache", false},
        {"offset-past-table.mathcache", false},
        {"length-past-end.mathcache", false},
    };
    for (const Case& c : cases) {
        const std::optional<MathCacheImage> image = decodeMathCacheImage(seed(c.file));
        EXPECT_EQ(image.has_value(), c.reads) << c.file;
        if (image) {
            EXPECT_EQ(image->image.size(), QSize(24, 29)) << c.file;
            EXPECT_NEAR(image->image.deviceIndependentSize().width(), image->size.width(), 1e-9) << c.file;
            EXPECT_GT(image->baselineOffset, 0) << c.file;
        }
    }
    const std::optional<MathCacheImage> valid = decodeMathCacheImage(seed("valid.mathcache"));
    ASSERT_TRUE(valid);
    EXPECT_EQ(valid->size, QSizeF(12.0, 14.5));
    EXPECT_EQ(valid->baselineOffset, 3.25);
}

TEST(MathCacheFile, EveryCutOfAGoodFileIsRefusedWithoutReadingPastIt) {
    const QByteArray good = encodeMathCacheFile({pngOf(8, 8), 4, 4, 1});
    for (qsizetype length = 0; length < good.size(); ++length) {
        // A copy of exactly `length` bytes, so that a sanitizer sees any overread.
        const QByteArray cut(good.constData(), length);
        EXPECT_FALSE(decodeMathCacheFile(cut)) << "length " << length;
    }
    EXPECT_TRUE(decodeMathCacheFile(good));
}
