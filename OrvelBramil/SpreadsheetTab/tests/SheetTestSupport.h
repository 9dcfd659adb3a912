#pragma once

#include "OrvelBramil/Foundation/AppFolder.h"
#include "OrvelBramil/SpreadsheetTab/SpreadsheetBuffer.h"
#include "OrvelBramil/SpreadsheetTab/SpreadsheetFormat.h"
#include "OrvelBramil/WorkspaceTabs/tests/ManualScheduler.h"
#include "TestEnvironment.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <memory>

namespace orvel::test {

inline void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

inline QByteArray readBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// The bytes of a workbook written by the library in `format`.
inline QByteArray workbookBytes(const razad::Workbook& workbook, SpreadsheetFormat format) {
    const razad::Bytes bytes = sheetCodecs().writeWorkbookData(workbook, libraryFormat(format), writeOptions(format)).data;
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

// LC_ALL as it was, back when the test ends, however it ends.
struct KeptLocale {
    bool set = qEnvironmentVariableIsSet("LC_ALL");
    QByteArray value = qgetenv("LC_ALL");
    KeptLocale() = default;
    KeptLocale(const KeptLocale&) = delete;
    KeptLocale& operator=(const KeptLocale&) = delete;
    ~KeptLocale() {
        if (set)
            qputenv("LC_ALL", value);
        else
            qunsetenv("LC_ALL");
    }
};

// A private home, a scheduler the test fires by hand, and buffers made on it.
class SheetBufferTest : public ::testing::Test {
protected:
    ScopedHome home;
    ManualScheduler scheduler;
    QString folder = home.root() + QStringLiteral("/docs");

    void SetUp() override {
        QDir().mkpath(folder);
        ensureAppSupportDirectories();
    }

    std::unique_ptr<SpreadsheetBuffer> makeBuffer(const QUuid& id = QUuid::createUuid()) {
        SpreadsheetBuffer::Environment environment;
        environment.scheduler = &scheduler;
        return std::make_unique<SpreadsheetBuffer>(id, environment);
    }

    QString pathOf(const QString& name) const { return folder + QLatin1Char('/') + name; }

    // Opens the file and waits (a few seconds at most) for the worker's read.
    void openAndWait(SpreadsheetBuffer& buffer, const QString& path,
                     const std::optional<QByteArray>& draft = std::nullopt) {
        buffer.open(QUrl::fromLocalFile(path), draft);
        QDeadlineTimer deadline(10000);
        while (!buffer.isLoaded() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        ASSERT_TRUE(buffer.isLoaded()) << "the read did not finish";
    }
};

}  // namespace orvel::test
