#pragma once

// Stand-in for the inline spec views, good enough to show where a spec card sits
// in a transcript sample: a stroked card listing the spec's headings, texts and
// metrics in tree order. The real views replace it.

#include "OrvelBramil/ChatInterface/InlineSpec.h"
#include "OrvelBramil/ChatInterface/Views/AppThemeStandIn.h"

#include <QWidget>

namespace orvel {

class SpecCardStandIn : public QWidget {
public:
    SpecCardStandIn(const InlineSpec::Spec& spec, const AppThemeStandIn& theme, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AppThemeStandIn theme_;
};

}  // namespace orvel
