#pragma once

#include "OrvelBramil/Foundation/AppFolder.h"
#include "OrvelBramil/Workspace/WorkspaceStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QThreadPool>

#include <memory>
#include <ostream>
#include <sys/inotify.h>
#include <unistd.h>

// Readable failure messages for Qt values.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QUuid& id, std::ostream* os) { *os << id.toString().toStdString(); }
inline void PrintTo(const QUrl& url, std::ostream* os) { *os << url.toString().toStdString(); }
inline void PrintTo(const QStringList& list, std::ostream* os) { *os << '[' << list.join(", ").toStdString() << ']'; }

namespace orvel::test {

// A page that remembers what it was asked to load and reports it as its
// address at once; the title can be set by the test.
class FakeWebPage : public WebPage {
public:
    void load(const QUrl& url) override {
        loads.append(url);
        currentURL = url;
        loading = true;
    }
    void stopLoading() override {
        loading = false;
        ++stops;
    }
    QUrl url() const override { return currentURL; }
    QString title() const override { return currentTitle; }

    QList<QUrl> loads;
    QUrl currentURL;
    QString currentTitle;
    bool loading = false;
    int stops = 0;
};

class FakePageFactory : public WebPageFactory {
public:
    std::shared_ptr<WebPage> makePage() override {
        auto page = std::make_shared<FakeWebPage>();
        made.append(page);
        return page;
    }
    QList<std::shared_ptr<FakeWebPage>> made;
};

// Grants unless told to refuse, and keeps the order of starts and stops.
class RecordingAccess : public ScopedAccessProvider {
public:
    bool startAccessing(const QUrl& url) override {
        log.append(QStringLiteral("start ") + url.toLocalFile());
        return !refuse;
    }
    void stopAccessing(const QUrl& url) override { log.append(QStringLiteral("stop ") + url.toLocalFile()); }
    bool refuse = false;
    QStringList log;
};

class FakeMemoryPressure : public MemoryPressureSource {
public:
    void start() override { ++starts; }
    void send(bool warning, bool critical) { emit pressure(MemoryPressureEvent{warning, critical}); }
    int starts = 0;
};

class FakeActivation : public ApplicationActivationSource {
public:
    void start() override { ++starts; }
    void resign() { emit resignedActive(); }
    void activate() { emit becameActive(); }
    int starts = 0;
};

class RecordingRevealer : public FileRevealer {
public:
    void showFile(const QString& path) override { log.append(QStringLiteral("file ") + path); }
    void openFolder(const QString& path) override { log.append(QStringLiteral("folder ") + path); }
    QStringList log;
};

// A store on fakes; the fakes stay reachable through the raw pointers.
struct StoreHarness {
    FakePageFactory* pages = nullptr;
    RecordingAccess* access = nullptr;
    FakeMemoryPressure* memory = nullptr;
    FakeActivation* activation = nullptr;
    RecordingRevealer* revealer = nullptr;
    std::unique_ptr<WorkspaceStore> store;

    StoreHarness() { restart(); }

    // A new store over the same folders (a restart of the application).
    void restart() {
        store.reset();
        WorkspaceEnvironment environment;
        auto pageFactory = std::make_unique<FakePageFactory>();
        auto accessProvider = std::make_unique<RecordingAccess>();
        auto memorySource = std::make_unique<FakeMemoryPressure>();
        auto activationSource = std::make_unique<FakeActivation>();
        auto fileRevealer = std::make_unique<RecordingRevealer>();
        pages = pageFactory.get();
        access = accessProvider.get();
        memory = memorySource.get();
        activation = activationSource.get();
        revealer = fileRevealer.get();
        environment.pageFactory = std::move(pageFactory);
        environment.access = std::move(accessProvider);
        environment.memoryPressure = std::move(memorySource);
        environment.activation = std::move(activationSource);
        environment.revealer = std::move(fileRevealer);
        store = std::make_unique<WorkspaceStore>(std::move(environment));
    }

    WorkspaceStore& operator*() { return *store; }
    WorkspaceStore* operator->() { return store.get(); }
    FakeWebPage& livePage(const QUuid& id) {
        return static_cast<FakeWebPage&>(*store->runtimes().existingPage(id));
    }
};

// Counts replacements of "workspace.json" as the kernel reports them: every
// write is a rename of a finished temporary file onto that name.
class SnapshotWriteCounter {
public:
    SnapshotWriteCounter() {
        fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        inotify_add_watch(fd_, QFile::encodeName(appSupportDirectory()).constData(), IN_MOVED_TO | IN_CLOSE_WRITE);
    }
    ~SnapshotWriteCounter() { ::close(fd_); }
    SnapshotWriteCounter(const SnapshotWriteCounter&) = delete;
    SnapshotWriteCounter& operator=(const SnapshotWriteCounter&) = delete;

    // Writes since the last call.
    int take() {
        int count = 0;
        alignas(inotify_event) char buffer[8192];
        for (;;) {
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0)
                break;
            for (char* p = buffer; p < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(p);
                if ((event->mask & IN_MOVED_TO) && event->len > 0 && QByteArray(event->name) == "workspace.json")
                    ++count;
                p += sizeof(inotify_event) + event->len;
            }
        }
        return count;
    }

private:
    int fd_ = -1;
};

inline QByteArray readSnapshotFile() {
    QFile file(workspaceSnapshotURL());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline void writeSnapshotFile(const QByteArray& bytes) {
    ensureAppSupportDirectories();
    QFile file(workspaceSnapshotURL());
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(bytes);
}

inline void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(bytes);
}

// Lets queued work (buffer loads, pressure changes) run. Editor buffers read
// their files on the global pool and hand the result back as a queued call,
// so the pool is finished first.
inline void drainEvents() {
    QThreadPool::globalInstance()->waitForDone();
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

inline WorkspaceTab makeTab(WorkspaceTab::Kind kind, const QString& title) {
    WorkspaceTab tab;
    tab.id = QUuid::createUuid();
    tab.kind = kind;
    tab.title = title;
    return tab;
}

}  // namespace orvel::test
