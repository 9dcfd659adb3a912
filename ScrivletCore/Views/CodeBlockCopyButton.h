#pragma once

// A ready-made copy button for one reported code block, for hosts that float one
// over each block (the editor places none itself). The widget covers the block's
// rectangle inside an overlay that shares the visible area's top-left origin; its
// button sits at the block's top-right corner, `topInset` below the top and
// `trailingInset` from the right edge, and shows the fence language in capitals
// (when there is one) beside a copy symbol. A click calls `onCopy` once; the
// button keeps no state. Main thread only.

#include "ScrivletCore/Views/CodeBlockSelection.h"

#include <QWidget>

#include <functional>

class QAbstractButton;

namespace scrivlet {

class CodeBlockButton final : public QWidget {
    Q_OBJECT
public:
    CodeBlockButton(CodeBlockSelection selection, double topInset, double trailingInset, std::function<void()> onCopy,
                    QWidget* overlay = nullptr);

    const CodeBlockSelection& selection() const { return selection_; }
    double topInset() const { return topInset_; }
    double trailingInset() const { return trailingInset_; }
    // The clickable part (for tests and accessibility).
    QAbstractButton* button() const { return button_; }
    // The label text: the language in capitals, empty without one.
    QString languageLabel() const;
    // The button, a sibling in the overlay, shows and hides with the block.
    void setVisible(bool visible) override;

private:
    CodeBlockSelection selection_;
    double topInset_;
    double trailingInset_;
    std::function<void()> onCopy_;
    QAbstractButton* button_ = nullptr;
};

}  // namespace scrivlet
