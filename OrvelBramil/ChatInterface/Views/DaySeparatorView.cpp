/*
 * Builds a centred label whose text is fixed at construction from the two times, and has Qt's
 * accessibility layer report it as a heading through a factory installed with the first separator.
 */
#include "OrvelBramil/ChatInterface/Views/DaySeparatorView.h"

#include "OrvelBramil/ChatInterface/ChatMarkdown.h"
#include "OrvelBramil/ChatInterface/ChatTimeLabels.h"

#include <QAccessible>
#include <QAccessibleWidget>

namespace orvel {

namespace {

// The match is on the meta-object's class name, namespace included, so renaming or moving the
// class without changing this string loses the heading role. Null leaves the object to other
// factories.
QAccessibleInterface* headingFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("orvel::DaySeparatorView") && object && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Heading);
    return nullptr;
}

}  // namespace

DaySeparatorView::DaySeparatorView(const QDateTime& date, const QDateTime& now, const AppTheme& theme,
                                   QWidget* parent)
    : QLabel(parent) {
    // The static's initialiser runs once, so many separators share one factory.
    static const bool installed = [] {
        QAccessible::installFactory(headingFactory);
        return true;
    }();
    (void)installed;
    setTextFormat(Qt::PlainText);
    setText(ChatTimeLabels::dayLabel(date, now));
    setAlignment(Qt::AlignCenter);
    QFont font = ChatMarkdown::bodyFont(12);
    font.setWeight(QFont::Medium);
    setFont(font);
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, theme.secondaryForeground);
    setPalette(pal);
    setContentsMargins(0, 8, 0, 8);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(text());
}

}  // namespace orvel
