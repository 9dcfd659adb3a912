/*
 * Gives tests control over the two inputs a store cannot repeat by itself, time and fresh ids, and
 * reads and writes the files it works on. The id source and the clock each hold a hook as a
 * member, so an object has to be alive for as long as the code it steers. Tests declare them
 * before the ThreadStore, because seeding in its constructor already takes ids and times.
 */
#pragma once

// Helpers shared by the conversation store's tests: files, a fixed clock and
// predictable ids.

#include "OrvelBramil/Conversation/ChatMessage.h"
#include "OrvelBramil/Foundation/AppFolder.h"
#include "OrvelBramil/Foundation/Clock.h"
#include "OrvelBramil/Foundation/IsoDate.h"
#include "OrvelBramil/Foundation/Uuid.h"

#include <QDir>
#include <QFile>

#include <memory>

namespace orvel::test {

inline QByteArray readBytes(const QString& path) {
    QFile file(path);
    // A file that cannot be opened reads as empty, so a missing file and an empty one look the
    // same here.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline void writeBytes(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}

inline QDateTime utc(const char* iso) { return *parseIsoDate(QString::fromLatin1(iso)); }

inline QUuid uuid(const char* text) { return *parseUuid(QString::fromLatin1(text)); }

// Ids 00000000-0000-4000-8000-000000000001, ...002, ... in order.
class SequentialUuids {
public:
    SequentialUuids()
        : counter_(std::make_shared<int>(0)),
          hook_([counter = counter_] { return sequentialUuid(++*counter); }) {}
    static QUuid sequentialUuid(int n) {
        // The number is padded in decimal, so the tenth id ends in 010, not 00a.
        return uuid(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')).toLatin1().constData());
    }

private:
    // Declared before the hook, whose initializer copies this pointer.
    std::shared_ptr<int> counter_;
    testhooks::ScopedUuidSource hook_;
};

// A clock the test moves by hand.
class ManualClock {
public:
    explicit ManualClock(const QDateTime& start)
        : now_(std::make_shared<QDateTime>(start)), hook_([now = now_] { return *now; }) {}
    void set(const QDateTime& when) { *now_ = when; }
    void advance(int seconds) { *now_ = now_->addSecs(seconds); }
    QDateTime now() const { return *now_; }

private:
    std::shared_ptr<QDateTime> now_;
    testhooks::ScopedClock hook_;
};

inline ChatMessage textMessage(const char* id, ChatRole role, const char* createdAt, const QString& text) {
    return ChatMessage{uuid(id), role, {ChatTextPart{QStringLiteral("text"), text, ChatTextState::Done}}, utc(createdAt)};
}

// Marks the examples as seeded, so a new store starts from exactly what a test wrote.
inline void skipExamples() {
    ensureAppSupportDirectories();
    writeBytes(examplesSeededMarkerURL(), QByteArray());
}

}  // namespace orvel::test
