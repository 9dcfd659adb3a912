#pragma once

// Tells whether the characters of a text view changed since a generation was
// read, without comparing strings: the generation rises by one for every edit
// that changes characters of the watched view and for every switch to another
// view; attribute-only edits leave it alone. Main thread only.

#include <QObject>
#include <QPointer>

namespace scrivlet {

class NativeTextView;

class TextStorageEditCounter final : public QObject {
    Q_OBJECT
public:
    explicit TextStorageEditCounter(QObject* parent = nullptr) : QObject(parent) {}

    // Watches `view` from now on (null: nothing); the same view again changes nothing.
    void attach(NativeTextView* view);
    NativeTextView* storage() const { return storage_; }
    quint64 generation() const { return generation_; }

private:
    QPointer<NativeTextView> storage_;
    QMetaObject::Connection connection_;
    quint64 generation_ = 0;
};

}  // namespace scrivlet
