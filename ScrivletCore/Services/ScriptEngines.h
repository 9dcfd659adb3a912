#pragma once

// What the bridges that run scripts in Qt's JavaScript engine (MathJax,
// highlight.js) share: one engine or worker per script file, and the process's
// choice of Qt's script interpreter.

#include <QHash>
#include <QString>

#include <memory>

namespace scrivlet {

// The live object made from `scriptPath` that `live` remembers, made anew once
// nobody holds the last one. The caller keeps `live` per thread or under a lock.
template <class T>
std::shared_ptr<T> sharedPerScript(QHash<QString, std::weak_ptr<T>>& live, const QString& scriptPath) {
    std::weak_ptr<T>& slot = live[scriptPath];
    std::shared_ptr<T> object = slot.lock();
    if (!object) {
        object = std::make_shared<T>(scriptPath);
        slot = object;
    }
    return object;
}

// Bridges stop a script past its deadline with QJSEngine::setInterrupted from
// another thread. Qt 6.4's compiled (JIT) code does not survive being stopped
// that way: it goes on with a broken value and the process crashes, one stop in
// a few dozen; its interpreter stops cleanly and runs the bundles as fast. Qt
// reads the switch once, when the process makes its first engine, and has none
// per engine: call this as a library loads, before any engine or thread exists.
// A switch the user set stays.
void interpretScriptsInThisProcess();

}  // namespace scrivlet
