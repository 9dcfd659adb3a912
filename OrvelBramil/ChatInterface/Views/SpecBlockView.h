#pragma once

#include "OrvelBramil/ChatInterface/InlineSpec.h"
#include "OrvelBramil/Theme/AppTheme.h"

#include <QWidget>

#include <functional>

namespace orvel {

// One inline spec drawn as widgets: stacks, cards, dividers, headings, texts,
// metrics, badges, buttons and tables, from the root down. Elements that would
// repeat themselves below themselves, or lie deeper than SpecProps::maxDepth,
// show nothing. While `loading` and the root is missing it shows a busy bar;
// buttons are disabled while loading and inert without `onReply`. Main thread.
class SpecBlockView : public QWidget {
    Q_OBJECT
public:
    SpecBlockView(const InlineSpec::Spec& spec, bool loading, std::function<void(const QString&)> onReply,
                  const AppTheme& theme, QWidget* parent = nullptr);

    // Number of element widgets built, for tests.
    int elementCount() const { return elementCount_; }

private:
    QWidget* build(const InlineSpec::Element& element, QWidget* parent);

    bool loading_;
    std::function<void(const QString&)> onReply_;
    AppTheme theme_;
    int elementCount_ = 0;
};

}  // namespace orvel
