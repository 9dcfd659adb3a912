// The HTML export over a small corpus, byte for byte. Set OB_UPDATE_GOLDEN=1 to
// rewrite the expected files after a deliberate change (then read the diff).
// CTest runs this program twice: under C.UTF-8 and under a comma-decimal locale.

#include "ExportFakes.h"
#include "Html5Check.h"

#include <QFile>
#include <QLocale>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>

using namespace scrivlet;

namespace {

const QStringList corpus{QStringLiteral("blocks"), QStringLiteral("lists"),  QStringLiteral("code"),
                         QStringLiteral("tables"), QStringLiteral("inline"), QStringLiteral("images"),
                         QStringLiteral("frontmatter")};

QString goldenPath(const QString& name, const char* suffix) {
    return QStringLiteral(OB_TEST_DATA_DIR "/golden/") + name + QLatin1String(suffix);
}

QByteArray readBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString exported(const QString& name) {
    return MarkdownHTML::body(QString::fromUtf8(readBytes(goldenPath(name, ".md"))), test::fakeOptions());
}

TEST(HtmlGolden, CorpusGivesTheExpectedBytes) {
    const bool update = qEnvironmentVariableIsSet("OB_UPDATE_GOLDEN");
    for (const QString& name : corpus) {
        const QByteArray actual = exported(name).toUtf8();
        if (update) {
            QFile file(goldenPath(name, ".html"));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(actual);
            continue;
        }
        const QByteArray expected = readBytes(goldenPath(name, ".html"));
        ASSERT_FALSE(expected.isEmpty()) << name.toStdString();
        EXPECT_EQ(actual.toStdString(), expected.toStdString()) << "in " << name.toStdString();
    }
}

TEST(HtmlGolden, EveryFragmentParsesAsHtml5WithoutErrors) {
    QList<QPair<QString, QString>> fragments;
    for (const QString& name : corpus)
        fragments.append({name, exported(name)});
    const test::Html5Report report = test::checkHtml5(fragments);
    ASSERT_TRUE(report.ran) << "html5lib checker did not run: " << report.output.toStdString();
    EXPECT_TRUE(report.clean) << report.output.toStdString();
    EXPECT_FALSE(report.elements.contains(QStringLiteral("script")));
}

TEST(HtmlGolden, MathImagesAreDecodablePngs) {
    static const QRegularExpression dataUri(QStringLiteral("src=\"data:image/png;base64,([A-Za-z0-9+/=]+)\""));
    int images = 0;
    for (const QString& name : corpus) {
        QRegularExpressionMatchIterator it = dataUri.globalMatch(exported(name));
        while (it.hasNext()) {
            const QByteArray png = QByteArray::fromBase64(it.next().captured(1).toLatin1());
            QImage image;
            EXPECT_TRUE(image.loadFromData(png, "PNG"));
            EXPECT_EQ(image.size(), QSize(4, 3));
            ++images;
        }
    }
    EXPECT_GE(images, 3);
}

// Only meaningful in the run that CTest starts under a comma-decimal locale: it
// proves that the locale really is in force there, so that the byte-exact run
// beside it shows the numbers ignore it.
TEST(HtmlGolden, CommaDecimalLocaleIsInForce) {
    if (!qEnvironmentVariableIsSet("OB_EXPECT_COMMA_DECIMAL"))
        GTEST_SKIP() << "run by the comma-locale CTest entry";
    char printed[16];
    std::snprintf(printed, sizeof printed, "%.2f", 33.5);
    EXPECT_STREQ(printed, "33,50") << "the locale " << std::setlocale(LC_ALL, nullptr) << " is not comma-decimal";
    EXPECT_EQ(QLocale().decimalPoint(), QStringLiteral(","));
    const QString tables = exported(QStringLiteral("tables"));
    EXPECT_TRUE(tables.contains(QStringLiteral("width:33.50%")));
    EXPECT_TRUE(exported(QStringLiteral("code")).contains(QStringLiteral("0.500)")));
    EXPECT_TRUE(exported(QStringLiteral("inline")).contains(QStringLiteral("vertical-align:-4.0px")));
}

}  // namespace
