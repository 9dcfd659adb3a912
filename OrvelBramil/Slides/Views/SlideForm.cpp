#include "OrvelBramil/Slides/Views/SlideForm.h"

#include "OrvelBramil/Slides/QDFDocument.h"

#include <QAbstractTextDocumentLayout>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTextEdit>
#include <QScrollBar>

namespace orvel {

using namespace Qt::StringLiterals;

namespace {

// The narrowest a field is drawn beside its label; narrower, it goes under it.
constexpr int kFieldMinimumWidth = 220;

// A text field that grows with its lines, between `minLines` and `maxLines`,
// each paragraph laid out in its own direction and aligned to the side it
// begins on (a Hebrew one from the right), which a plain text field does not
// do. It takes and gives plain text only.
QTextEdit* growingField(QWidget* parent, const QString& name, int minLines, int maxLines) {
    auto* field = new QTextEdit(parent);
    field->setObjectName(name);
    field->setAcceptRichText(false);
    field->setTabChangesFocus(true);
    field->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    const auto fit = [field, minLines, maxLines] {
        const qreal margin = field->document()->documentMargin();
        const qreal height = field->document()->documentLayout()->documentSize().height() - 2 * margin;
        const int lineHeight = field->fontMetrics().lineSpacing();
        const int shown = std::clamp(qRound(height / lineHeight), minLines, maxLines);
        const int frame = 2 * field->frameWidth() + int(2 * margin);
        field->setFixedHeight(shown * lineHeight + frame);
    };
    QObject::connect(field->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, field, fit);
    fit();
    return field;
}

// A one-line field's text aligned to the side it begins on, as the growing
// fields' paragraphs are; an empty one to the side the desktop's text begins.
void alignByDirection(QLineEdit* field) {
    const QString text = field->text();
    if (text.isEmpty())
        field->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    else
        field->setAlignment((text.isRightToLeft() ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute | Qt::AlignVCenter);
}

bool isBlankLine(const QString& line) {
    return std::all_of(line.cbegin(), line.cend(), [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; });
}

}  // namespace

QString SlideForm::bodyText(const QJsonObject& slide) {
    return QDFDocument::plainText(slide.value("text"_L1)).value_or(QString());
}

QString SlideForm::bulletsText(const QJsonObject& slide) { return QDFDocument::bullets(slide).join(u'\n'); }

QString SlideForm::notesText(const QJsonObject& slide) {
    const QJsonValue notes = slide.value("notes"_L1);
    return notes.isString() ? notes.toString() : QString();
}

void SlideForm::setTitle(QJsonObject& slide, const QString& text) { slide.insert("title"_L1, text); }

void SlideForm::setTextField(QJsonObject& slide, const QString& key, const QString& text) {
    if (text.isEmpty())
        slide.remove(key);
    else
        slide.insert(key, text);
}

void SlideForm::setBullets(QJsonObject& slide, const QString& text) {
    QJsonArray kept;
    for (const QString& line : text.split(u'\n')) {
        if (!isBlankLine(line))
            kept.append(line);
    }
    if (kept.isEmpty())
        slide.remove("bullets"_L1);
    else
        slide.insert("bullets"_L1, kept);
}

SlideForm::SlideForm(QWidget* parent)
    : QWidget(parent),
      title_(new QLineEdit(this)),
      subtitle_(new QLineEdit(this)),
      body_(growingField(this, u"bodyField"_s, 2, 6)),
      bullets_(growingField(this, u"bulletsField"_s, 2, 8)),
      notes_(growingField(this, u"notesField"_s, 2, 4)) {
    setObjectName(u"slideForm"_s);
    title_->setObjectName(u"titleField"_s);
    subtitle_->setObjectName(u"subtitleField"_s);
    auto* form = new QFormLayout(this);
    form->setContentsMargins(16, 12, 16, 12);
    form->setHorizontalSpacing(12);
    form->setVerticalSpacing(8);
    form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    // In a narrow pane a field goes under its label, where it has the form's
    // whole width, rather than shrinking beside the label below what a title
    // can be read in, or running past the edge.
    form->setRowWrapPolicy(QFormLayout::WrapLongRows);
    for (QWidget* field : std::initializer_list<QWidget*>{title_, subtitle_, body_, bullets_, notes_})
        field->setMinimumWidth(kFieldMinimumWidth);
    // Labels break between words in a narrow pane.
    const auto row = [this, form](const QString& label, QWidget* field) {
        auto* text = new QLabel(label, this);
        text->setWordWrap(true);
        text->setBuddy(field);
        form->addRow(text, field);
    };
    row(u"Title"_s, title_);
    row(u"Subtitle"_s, subtitle_);
    row(u"Body text"_s, body_);
    row(u"Bullets (one per line)"_s, bullets_);
    row(u"Notes"_s, notes_);

    connect(title_, &QLineEdit::textChanged, this, [this](const QString& text) {
        alignByDirection(title_);
        send(u"title"_s, [text](QJsonObject& slide) { setTitle(slide, text); });
    });
    connect(subtitle_, &QLineEdit::textChanged, this, [this](const QString& text) {
        alignByDirection(subtitle_);
        send(u"subtitle"_s, [text](QJsonObject& slide) { setTextField(slide, u"subtitle"_s, text); });
    });
    connect(body_, &QTextEdit::textChanged, this, [this] {
        send(u"text"_s, [text = body_->toPlainText()](QJsonObject& slide) { setTextField(slide, u"text"_s, text); });
    });
    connect(bullets_, &QTextEdit::textChanged, this, [this] {
        send(u"bullets"_s, [text = bullets_->toPlainText()](QJsonObject& slide) { setBullets(slide, text); });
    });
    connect(notes_, &QTextEdit::textChanged, this, [this] {
        send(u"notes"_s, [text = notes_->toPlainText()](QJsonObject& slide) { setTextField(slide, u"notes"_s, text); });
    });
}

void SlideForm::send(const QString& field, const Change& change) {
    if (!showing_ && onChange_)
        onChange_(field, change);
}

void SlideForm::show(const QJsonObject& slide) {
    showing_ = true;
    // A text longer than a narrow field shows its start.
    const auto showLine = [](QLineEdit* field, const QString& text) {
        if (field->text() == text)
            return;
        field->setText(text);
        if (!field->hasFocus())
            field->setCursorPosition(0);
    };
    showLine(title_, QDFDocument::title(slide));
    showLine(subtitle_, QDFDocument::subtitle(slide).value_or(QString()));
    // The bullets field keeps what the person typed (blank lines, a final
    // line break) as long as it stores the same bullets.
    const auto showText = [](QTextEdit* field, const QString& text, bool sameBullets) {
        if (field->toPlainText() != text && !sameBullets)
            field->setPlainText(text);
    };
    showText(body_, bodyText(slide), false);
    QJsonObject typed = slide;
    setBullets(typed, bullets_->toPlainText());
    const bool itemsShowInstead = !typed.contains("bullets"_L1) && !QDFDocument::bullets(slide).isEmpty();
    const bool sameBullets = typed.value("bullets"_L1) == slide.value("bullets"_L1) && !itemsShowInstead;
    showText(bullets_, bulletsText(slide), sameBullets);
    showText(notes_, notesText(slide), false);
    showing_ = false;
}

}  // namespace orvel
