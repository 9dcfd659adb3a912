/*
 * Gives the process its own set of folders for as long as a ScopedHome lives, and lets a test wait
 * on the event loop. The constructor makes the folders and saves the old environment before it
 * writes any variable; the destructor puts the old values back and only then do the folders go.
 * Scopes that overlap must therefore end in the reverse of the order they began in.
 */
#include "TestEnvironment.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QTemporaryDir>
#include <QTimer>
#include <QtGlobal>

#include <array>

namespace orvel::test {

namespace {
// TEST_TMPDIR is GoogleTest's TempDir(): /tmp itself otherwise, where two runs
// of one program on a machine (two checkouts) remove each other's files.
constexpr std::array<const char*, 6> kVariables = {
    "HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR", "TEST_TMPDIR"};
}

struct ScopedHome::Saved {
    std::array<QByteArray, kVariables.size()> values;
    std::array<bool, kVariables.size()> present{};
};

ScopedHome::ScopedHome()
    : dir_(std::make_unique<QTemporaryDir>(QDir::tempPath() + "/orvel-test-XXXXXX")),
      saved_(std::make_unique<Saved>()) {
    for (size_t i = 0; i < kVariables.size(); ++i) {
        // Presence is kept apart from the value because qgetenv() gives an empty array both for an
        // unset variable and for one set to nothing.
        saved_->present[i] = qEnvironmentVariableIsSet(kVariables[i]);
        saved_->values[i] = qgetenv(kVariables[i]);
    }
    const QString base = dir_->path();
    for (const char* sub : {"home", "data", "config", "cache", "runtime", "tmp"})
        QDir().mkpath(base + "/" + sub);
    // The XDG rules want the runtime folder open to its owner alone, while mkpath() leaves the
    // permissions to the umask.
    QFile::setPermissions(base + "/runtime", QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                 QFileDevice::ExeOwner);
    qputenv("HOME", QFile::encodeName(home()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome()));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cacheHome()));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(base + "/runtime"));
    // Ends in a slash, so a file name can be appended to it directly.
    qputenv("TEST_TMPDIR", QFile::encodeName(base + "/tmp/"));
}

ScopedHome::~ScopedHome() {
    for (size_t i = 0; i < kVariables.size(); ++i) {
        if (saved_->present[i])
            qputenv(kVariables[i], saved_->values[i]);
        else
            qunsetenv(kVariables[i]);
    }
}

QString ScopedHome::root() const { return dir_->path(); }
QString ScopedHome::dataHome() const { return dir_->path() + "/data"; }
QString ScopedHome::configHome() const { return dir_->path() + "/config"; }
QString ScopedHome::cacheHome() const { return dir_->path() + "/cache"; }
QString ScopedHome::home() const { return dir_->path() + "/home"; }

bool waitFor(const std::function<bool()>& condition, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    // Wakes the loop when nothing else does: at least every few milliseconds,
    // and so at the deadline too.
    QTimer tick;
    tick.start(5);
    while (!condition()) {
        // One last look, since the condition may have come true after the check above. With a
        // timeout of 0 no events are processed at all.
        if (deadline.hasExpired())
            return condition();
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        // processEvents() does not by itself carry out deleteLater() outside a running exec(), so
        // a condition waiting for an object to die would never hold without this.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

}  // namespace orvel::test
