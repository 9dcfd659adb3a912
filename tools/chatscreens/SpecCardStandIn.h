#pragma once

// Stand-in for the inline spec views, good enough to show where a spec card sits
// in a transcript sample: a stroked card listing the spec's headings, texts and
// metrics in tree order. The real views replace it.

#include "OrvelBramil/ChatInterface/InlineSpec.h"
#include "OrvelBramil/Theme/AppTheme.h"

#include <QWidget>

namespace orvel {

class SpecCardStandIn : public QWidget {
public:
    SpecCardStandIn(const InlineSpec::Spec& spec, const AppTheme& theme, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AppTheme theme_;
};

}  // namespace orvel
