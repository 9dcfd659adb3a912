#pragma once

#include <QJsonObject>
#include <QWidget>

#include <functional>

class QLineEdit;
class QTextEdit;

namespace orvel {

// The fields of one slide under the canvas: Title, Subtitle, Body text,
// Bullets (one per line) and Notes. Each change of a field's text hands the
// panel a change of the slide object at once; text the panel shows again
// (after its commit re-parsed the deck) replaces a field's text only when it
// differs, so typing keeps the caret. Each paragraph of a field is aligned to
// the side its text begins on, a right-to-left one to the right.
class SlideForm final : public QWidget {
    Q_OBJECT

public:
    using Change = std::function<void(QJsonObject& slide)>;

    explicit SlideForm(QWidget* parent = nullptr);

    // Shows `slide`; sends nothing back.
    void show(const QJsonObject& slide);
    // Called with each change and the name of the field it came from; the
    // panel applies it to its selected slide.
    void setOnChange(std::function<void(const QString& field, const Change&)> onChange) {
        onChange_ = std::move(onChange);
    }

    QLineEdit* titleField() const { return title_; }
    QLineEdit* subtitleField() const { return subtitle_; }
    QTextEdit* bodyField() const { return body_; }
    QTextEdit* bulletsField() const { return bullets_; }
    QTextEdit* notesField() const { return notes_; }

    // What the fields read and write, on one slide object.
    static QString bodyText(const QJsonObject& slide);
    static QString bulletsText(const QJsonObject& slide);
    static QString notesText(const QJsonObject& slide);
    // "title" = the text, also when empty.
    static void setTitle(QJsonObject& slide, const QString& text);
    // `key` = the text, or removed when the text has no characters at all.
    static void setTextField(QJsonObject& slide, const QString& key, const QString& text);
    // The lines holding more than spaces and tabs, kept untrimmed, as
    // "bullets"; removed when no line survives. "items" is never touched.
    static void setBullets(QJsonObject& slide, const QString& text);

private:
    void send(const QString& field, const Change& change);

    QLineEdit* title_;
    QLineEdit* subtitle_;
    QTextEdit* body_;
    QTextEdit* bullets_;
    QTextEdit* notes_;
    std::function<void(const QString& field, const Change&)> onChange_;
    bool showing_ = false;
};

}  // namespace orvel
