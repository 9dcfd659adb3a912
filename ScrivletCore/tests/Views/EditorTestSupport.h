#pragma once

// An editor widget bound to a string, shown offscreen with the focus in its text view.

#include "ScrivletCore/Layout/MarkdownDocumentLayout.h"
#include "ScrivletCore/Platform/MarkdownPlatform.h"
#include "ScrivletCore/Views/EditorContainers.h"
#include "ScrivletCore/Views/MarkdownEditorWidget.h"
#include "ScrivletCore/Views/NativeTextViewCoordinator.h"
#include "ScrivletCore/Views/NativeTextView.h"

#include <QApplication>
#include <QTest>

#include <chrono>
#include <memory>

namespace scrivlet::testing {

struct BoundEditor {
    QString bound;
    int writes = 0;
    std::unique_ptr<MarkdownEditorWidget> widget;

    explicit BoundEditor(const QString& text, MarkdownEditorParams params = {}) : bound(text) {
        params.text = {[this] { return bound; }, [this](const QString& t) {
                           bound = t;
                           ++writes;
                       }};
        if (params.documentId.isEmpty())
            params.documentId = QStringLiteral("A");
        widget = std::make_unique<MarkdownEditorWidget>(std::move(params));
        // The work a person's edit holds back (slices of text that does not show)
        // would run at a moment of its own, after settle() returned: in the middle
        // of what a test looks at next. Without a quiet time it runs within the
        // turns that follow the edit; a test of the hold sets one.
        view().typingPause().setQuietTime(std::chrono::milliseconds(0));
        widget->resize(800, 600);
        widget->show();
        QApplication::setActiveWindow(widget.get());
        view().setFocus();
        QApplication::processEvents();
    }
    NativeTextView& view() { return *widget->textView(); }
    NativeTextViewCoordinator& coordinator() { return *widget->coordinator(); }
    MarkdownEditorParams params(const QString& documentId = QStringLiteral("A")) {
        MarkdownEditorParams p;
        p.text = {[this] { return bound; }, [this](const QString& t) {
                      bound = t;
                      ++writes;
                  }};
        p.documentId = documentId;
        return p;
    }
    void caret(qsizetype at) { view().setSelectedRange({at, 0}); }
    // Lets the deferred binding write run, then paints what those turns asked to
    // be painted: a timer of the view's own (the caret's blink) may fire in the
    // last of them, whose paint would otherwise wait for a turn no test runs.
    void settle() {
        QApplication::processEvents();
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    }
};

}  // namespace scrivlet::testing
