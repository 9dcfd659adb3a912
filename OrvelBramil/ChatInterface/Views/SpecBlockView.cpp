/*
 * Turns a parsed spec into a tree of child widgets, once, in the constructor. The walk reports
 * each element with its depth, build() makes the widget for it, and the constructor puts that
 * widget into its parent's layout. The two sides meet in the dynamic property "childLayout":
 * build() sets it on the widgets that take children, and the constructor reads it back when a
 * child arrives. Buttons send their reply text out through the callback given at construction.
 */
#include "OrvelBramil/ChatInterface/Views/SpecBlockView.h"

#include "OrvelBramil/ChatInterface/SpecProps.h"
#include "OrvelBramil/ChatInterface/Views/ChatWidgets.h"

#include <QBoxLayout>
#include <QGridLayout>
#include <QProgressBar>
#include <QPushButton>

#include <vector>

namespace orvel {

using ChatWidgets::label;
using ChatWidgets::withAlpha;

namespace {

// A tone that matches none of the three names, including the empty string passed for an absent
// one, gets the theme's selection fill.
QColor badgeFill(const QString& tone, const AppTheme& theme) {
    if (tone == QLatin1String("positive"))
        return withAlpha(QColor(0x34, 0xC7, 0x59), 0.15);
    if (tone == QLatin1String("negative"))
        return withAlpha(QColor(0xFF, 0x3B, 0x30), 0.15);
    if (tone == QLatin1String("warning"))
        return withAlpha(QColor(0xFF, 0x95, 0x00), 0.18);
    return theme.selectionFill;
}

}  // namespace

SpecBlockView::SpecBlockView(const InlineSpec::Spec& spec, bool loading, std::function<void(const QString&)> onReply,
                             const AppTheme& theme, QWidget* parent)
    : QWidget(parent), loading_(loading), onReply_(std::move(onReply)), theme_(theme) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // Without its root element there is nothing to walk: the view stays empty, or shows a small
    // busy bar while the spec is still loading.
    if (!spec.elements.contains(spec.root)) {
        if (loading) {
            auto* busy = new QProgressBar(this);
            // An equal minimum and maximum of 0 puts the bar in Qt's indeterminate mode, which
            // shows activity without a percentage.
            busy->setRange(0, 0);
            busy->setMaximumWidth(80);
            busy->setMaximumHeight(6);
            busy->setTextVisible(false);
            outer->addSpacing(8);
            outer->addWidget(busy, 0, Qt::AlignLeft);
            outer->addSpacing(8);
        }
        return;
    }
    // The walk is depth first; the containers on the current path take the
    // children one level below them.
    std::vector<QWidget*> containers;
    SpecProps::walk(spec, [&](const QString& id, int depth) {
        // Cutting the path to `depth` entries drops the previous sibling and its descendants,
        // leaving the parent last. For depths 0, 1, 2, 1 the second 1 shrinks three entries to
        // one, so back() is the root widget again. This relies on a parent being reported before
        // its children and on depth rising by at most one per step; a larger jump would pad the
        // vector with null pointers.
        containers.resize(size_t(depth));
        QWidget* parentWidget = depth == 0 ? this : containers.back();
        QWidget* widget = build(spec.elements.value(id), parentWidget);
        ++elementCount_;
        if (depth == 0)
            outer->addWidget(widget);
        else if (QLayout* layout = parentWidget->property("childLayout").value<QLayout*>())
            layout->addWidget(widget);
        // Leaves are pushed too, which keeps the vector's size at depth + 1 after each step. A
        // child reported under a leaf gets it as its Qt parent but is added to no layout, since
        // the property lookup yields null.
        containers.push_back(widget);
    });
}

// Chooses by type name, and a name that matches none of the tests ends in the table code at the
// bottom. The returned widget belongs to `parent`; placing it in a layout is left to the
// constructor. `element` refers to a temporary of the caller, so nothing that runs later may hold
// on to it.
QWidget* SpecBlockView::build(const InlineSpec::Element& element, QWidget* parent) {
    const QString& type = element.type;
    if (type == QLatin1String("Stack")) {
        auto* w = new QWidget(parent);
        QBoxLayout* layout = SpecProps::isHorizontal(element) ? static_cast<QBoxLayout*>(new QHBoxLayout(w))
                                                              : static_cast<QBoxLayout*>(new QVBoxLayout(w));
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(SpecProps::stackGap(element));
        layout->setAlignment(SpecProps::isHorizontal(element) ? Qt::AlignTop | Qt::AlignLeft : Qt::AlignLeft);
        // Marks the widget as a container. The property holds a plain pointer; the layout itself
        // is owned by `w`.
        w->setProperty("childLayout", QVariant::fromValue<QLayout*>(layout));
        return w;
    }
    if (type == QLatin1String("Card")) {
        auto* box = new ChatWidgets::RoundedBox(withAlpha(theme_.selectionFill, 0.85), 12, parent,
                                                withAlpha(theme_.composerStroke, 0.7));
        auto* layout = new QVBoxLayout(box);
        layout->setContentsMargins(12, 12, 12, 12);
        layout->setSpacing(10);
        // The title is added before the walk reaches the card's children, so they line up below
        // it. An empty title adds no label and thus no stray gap.
        if (auto title = SpecProps::string(element, QStringLiteral("title")); title && !title->isEmpty())
            layout->addWidget(label(*title, 14, QFont::DemiBold, theme_.headerForeground, box));
        box->setProperty("childLayout", QVariant::fromValue<QLayout*>(layout));
        return box;
    }
    if (type == QLatin1String("Divider")) {
        auto* w = new QWidget(parent);
        auto* layout = new QVBoxLayout(w);
        // The margins make the divider 9 pixels high in all: 4 above, the 1 pixel line, 4 below.
        layout->setContentsMargins(0, 4, 0, 4);
        auto* line = new ChatWidgets::RoundedBox(withAlpha(theme_.secondaryForeground, 0.15), 0, w);
        line->setFixedHeight(1);
        layout->addWidget(line);
        return w;
    }
    if (type == QLatin1String("Heading"))
        return label(SpecProps::headingText(element), SpecProps::headingSize(element), QFont::DemiBold,
                     theme_.headerForeground, parent);
    if (type == QLatin1String("Text"))
        return label(SpecProps::headingText(element), 14, QFont::Normal, theme_.headerForeground, parent);
    if (type == QLatin1String("Metric")) {
        auto* w = new QWidget(parent);
        auto* layout = new QVBoxLayout(w);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(2);
        if (auto text = SpecProps::string(element, QStringLiteral("label")))
            layout->addWidget(label(*text, 11, QFont::Medium, theme_.secondaryForeground, w));
        // The value row is made in every case, while the label above it and the caption below
        // appear only when the element has them.
        layout->addWidget(label(SpecProps::metricValueText(element), 22, QFont::DemiBold, theme_.headerForeground, w));
        if (auto text = SpecProps::string(element, QStringLiteral("caption")))
            layout->addWidget(label(*text, 11, QFont::Normal, theme_.secondaryForeground, w));
        return w;
    }
    if (type == QLatin1String("Badge")) {
        auto* l = label(SpecProps::badgeText(element), 11, QFont::DemiBold, theme_.headerForeground, parent, false);
        const QColor fill = badgeFill(SpecProps::string(element, QStringLiteral("tone")).value_or(QString()), theme_);
        l->setContentsMargins(8, 3, 8, 3);
        // HexArgb keeps the fill's transparency in the style sheet, which a plain name() would
        // drop: the positive tone at 0.15 is written as #2634c759, with 26 as its alpha.
        l->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border-radius: 9px; }")
                             .arg(theme_.headerForeground.name(), fill.name(QColor::HexArgb)));
        // With Maximum the size hint is the upper limit, so the pill stays as wide as its text
        // instead of stretching across the column.
        l->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
        return l;
    }
    if (type == QLatin1String("Button")) {
        auto* b = new QPushButton(SpecProps::buttonLabel(element), parent);
        b->setFont(ChatWidgets::font(13, QFont::DemiBold));
        b->setFlat(true);
        b->setCursor(Qt::PointingHandCursor);
        b->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border-radius: 8px; padding: 7px 12px; }"
                                        "QPushButton:disabled { background: %3; }")
                             .arg(theme_.chatBackground.name(), theme_.accent.name(),
                                  withAlpha(theme_.accent, 0.45).name(QColor::HexArgb)));
        b->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
        // A button that cannot reply is not offered as clickable.
        b->setEnabled(!loading_ && bool(onReply_));
        // Read now and captured by value, because `element` is gone by the time of a click.
        const QString reply = SpecProps::buttonReply(element);
        connect(b, &QPushButton::clicked, this, [this, reply] {
            if (onReply_ && !loading_)
                onReply_(reply);
        });
        return b;
    }
    // Table
    auto* box = new ChatWidgets::RoundedBox(withAlpha(theme_.selectionFill, 0.5), 8, parent);
    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(8, 8, 8, 8);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(6);
    grid->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    const QStringList columns = SpecProps::tableColumns(element);
    int row = 0;
    if (!columns.isEmpty()) {
        for (int c = 0; c < columns.size(); ++c)
            grid->addWidget(label(columns[c], 11, QFont::DemiBold, theme_.secondaryForeground, box), row, c);
        ++row;
        auto* rule = new ChatWidgets::RoundedBox(withAlpha(theme_.secondaryForeground, 0.4), 0, box);
        rule->setFixedHeight(1);
        // The rule takes a grid row of its own. With three columns the headers are in row 0, the
        // rule spans columns 0 to 2 of row 1, and data starts in row 2; without columns data
        // starts in row 0.
        grid->addWidget(rule, row++, 0, 1, std::max<int>(1, int(columns.size())));
    }
    // Rows need not match the header's length: a shorter one leaves its last cells blank, and a
    // longer one adds grid columns that the rule does not reach.
    for (const QStringList& cells : SpecProps::tableRows(element)) {
        for (int c = 0; c < cells.size(); ++c)
            grid->addWidget(label(cells[c], 12, QFont::Normal, theme_.headerForeground, box), row, c);
        ++row;
    }
    return box;
}

}  // namespace orvel
