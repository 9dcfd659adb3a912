#pragma once

// The editor's side of the notification bus: observing the host-to-editor names of
// a MarkdownEditorBus with their userInfo checked, and posting the selection state.
// Main thread only.

#include "ScrivletCore/Document/TextRange.h"
#include "ScrivletCore/Services/MarkdownEditorServices.h"
#include "ScrivletCore/Services/NotificationCenter.h"

#include <QList>
#include <QMetaObject>
#include <QVariantMap>

#include <optional>

namespace scrivlet {

// The payload of a find-highlight request: "range" (TextRange), "currentIndex"
// (integer) and "allRanges" (a list of TextRange).
struct FindHighlightRequest {
    TextRange range;
    qint64 currentIndex = 0;
    QList<TextRange> allRanges;

    // Nothing when a key is missing or holds a value of another type.
    static std::optional<FindHighlightRequest> fromUserInfo(const QVariantMap& userInfo);

    struct Paint {
        TextRange range;
        bool current = false;
    };
    // The ranges of allRanges that lie inside a text of `textLength`, in order; the
    // one at currentIndex is marked current. Ranges reaching past the end are skipped.
    QList<Paint> paintedRanges(qsizetype textLength) const;
    // Whether `range` lies inside a text of `textLength` (and may be scrolled to).
    bool scrollsWithin(qsizetype textLength) const;
};

// What the editor does for each host-to-editor notification.
class MarkdownEditorBusTarget {
public:
    virtual void applyBold() = 0;
    virtual void applyItalic() = 0;
    virtual void applyHeading(int level) = 0;
    virtual void findScrollToRange(const FindHighlightRequest& request) = 0;
    virtual void findClearHighlights() = 0;

protected:
    ~MarkdownEditorBusTarget() = default;
};

class MarkdownEditorBusObserver {
public:
    explicit MarkdownEditorBusObserver(MarkdownNotificationCenter& center = MarkdownNotificationCenter::defaultCenter())
        : center_(center) {}
    ~MarkdownEditorBusObserver() { removeAll(); }
    MarkdownEditorBusObserver(const MarkdownEditorBusObserver&) = delete;
    MarkdownEditorBusObserver& operator=(const MarkdownEditorBusObserver&) = delete;

    // Replaces every observation with one per present host-to-editor name of `bus`,
    // handled on `context`'s thread while `context` lives. A heading request without
    // an integer "level", and a find request with a missing or mistyped value, are
    // ignored. `target` must outlive `context` or this observer.
    void observe(const MarkdownEditorBus& bus, MarkdownEditorBusTarget& target, QObject* context);
    void removeAll();
    qsizetype observationCount() const { return connections_.size(); }

    // Posts "isBold" and "isItalic" under the bus's selection names, each only when present.
    static void postSelectionState(const MarkdownEditorBus& bus, bool isBold, bool isItalic,
                                   MarkdownNotificationCenter& center = MarkdownNotificationCenter::defaultCenter());

private:
    MarkdownNotificationCenter& center_;
    QList<QMetaObject::Connection> connections_;
};

}  // namespace scrivlet
