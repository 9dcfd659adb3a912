/*
 * Turns a spec into a column of labels once, at construction, and paints a rounded card behind
 * them. The walk starts at the root element and adds labels to the card's layout as it meets them,
 * so nesting is flattened into one list.
 */
#include "SpecCardStandIn.h"

#include "OrvelBramil/ChatInterface/ChatMarkdown.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QSet>
#include <QVBoxLayout>

namespace orvel {

namespace {

void addElement(const InlineSpec::Spec& spec, const QString& id, QVBoxLayout* column, const AppTheme& theme,
                QSet<QString>& seen) {
    // Stops cycles and shows an element with several parents only where it is first met. An id
    // without an element is passed over.
    if (seen.contains(id) || !spec.elements.contains(id))
        return;
    seen.insert(id);
    const InlineSpec::Element& e = spec.elements.value(id);
    auto prop = [&](const char* name) { return e.props.value(QString::fromLatin1(name)).value.toVariant().toString(); };
    auto label = [&](const QString& text, int size, QFont::Weight weight, const QColor& colour) {
        auto* l = new QLabel(text);
        // Markup in a spec's text is shown as typed, not interpreted.
        l->setTextFormat(Qt::PlainText);
        l->setWordWrap(true);
        QFont f = ChatMarkdown::bodyFont(size);
        f.setWeight(weight);
        l->setFont(f);
        QPalette pal = l->palette();
        pal.setColor(QPalette::WindowText, colour);
        l->setPalette(pal);
        // The label has no parent until here: the layout belongs to the card, which so becomes its
        // owner.
        column->addWidget(l);
    };
    if (e.type == QLatin1String("Heading"))
        label(prop("text"), 15, QFont::DemiBold, theme.headerForeground);
    else if (e.type == QLatin1String("Text"))
        label(prop("text"), 13, QFont::Normal, theme.secondaryForeground);
    else if (e.type == QLatin1String("Metric")) {
        label(prop("label"), 11, QFont::Medium, theme.secondaryForeground);
        label(prop("value"), 22, QFont::DemiBold, theme.headerForeground);
    }
    // Reached for types without a label too, so a container adds nothing itself but its children
    // still appear.
    for (const QString& child : e.children)
        addElement(spec, child, column, theme, seen);
}

}  // namespace

SpecCardStandIn::SpecCardStandIn(const InlineSpec::Spec& spec, const AppTheme& theme, QWidget* parent)
    : QWidget(parent), theme_(theme) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(4);
    QSet<QString> seen;
    addElement(spec, spec.root, column, theme, seen);
}

void SpecCardStandIn::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The half pixel inset puts the one pixel stroke wholly inside the widget: at a width of 100
    // its centre runs from 0.5 to 99.5, covering the outermost pixels.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    p.fillPath(path, theme_.composerFill);
    p.setPen(QPen(theme_.composerStroke, 1));
    p.drawPath(path);
}

}  // namespace orvel
