#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <utility>
#include <vector>

namespace orvel::test {

// Things a document path can name that are not regular files: a device that
// never ends, one that never repeats, a FIFO without a writer, a bound Unix
// socket, a /proc file that is made as it is read, and a symbolic link to
// each, the way a "notes.txt" in a folder could point at one.
class NonRegularFiles {
public:
    explicit NonRegularFiles(const QString& folder) {
        const QDir dir(folder);
        const QString fifo = dir.filePath(QStringLiteral("pipe"));
        EXPECT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        const QString socketPath = dir.filePath(QStringLiteral("sock"));
        socket_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray encoded = QFile::encodeName(socketPath);
        std::memcpy(address.sun_path, encoded.constData(), size_t(encoded.size()));
        EXPECT_EQ(::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(socket_, 1), 0);
        const std::vector<std::pair<QString, QString>> targets = {
            {QStringLiteral("device /dev/zero"), QStringLiteral("/dev/zero")},
            {QStringLiteral("device /dev/urandom"), QStringLiteral("/dev/urandom")},
            {QStringLiteral("FIFO"), fifo},
            {QStringLiteral("socket"), socketPath},
            {QStringLiteral("/proc stream"), QStringLiteral("/proc/self/mountinfo")},
        };
        int index = 0;
        for (const auto& [label, path] : targets) {
            items.push_back({label, path});
            const QString link = dir.filePath(QStringLiteral("notes%1.txt").arg(index++));
            EXPECT_TRUE(QFile::link(path, link));
            items.push_back({QStringLiteral("link to ") + label, link});
        }
    }
    ~NonRegularFiles() {
        if (socket_ >= 0)
            ::close(socket_);
    }
    NonRegularFiles(const NonRegularFiles&) = delete;
    NonRegularFiles& operator=(const NonRegularFiles&) = delete;

    struct Item {
        QString label;
        QString path;
    };
    std::vector<Item> items;

private:
    int socket_ = -1;
};

}  // namespace orvel::test
