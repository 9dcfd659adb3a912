/*
 * Lays out a wrapped sentence with two buttons that call the functions given at construction,
 * while the owner shows and hides the bar through showConflict() or ask().
 */
#include "OrvelBramil/WorkspaceTabs/Views/DiskConflictBar.h"

#include "OrvelBramil/WorkspaceTabs/DocumentSaveRule.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace orvel {

DiskConflictBar::DiskConflictBar(std::function<std::optional<QString>()> saveAnyway, std::function<void()> dismiss,
                                 QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 6, 10, 6);
    row->setSpacing(8);
    message_ = new QLabel(this);
    // Plain text, so that a file name containing markup characters is shown as it is spelled.
    message_->setTextFormat(Qt::PlainText);
    message_->setWordWrap(true);
    saveAnyway_ = new QPushButton(QStringLiteral("Save Anyway"), this);
    auto* keep = new QPushButton(QStringLiteral("Don’t Save"), this);
    row->addWidget(message_, 1);
    row->addWidget(keep);
    row->addWidget(saveAnyway_);
    // A failure's sentence replaces the question. The handler itself does not hide the bar; that
    // comes through ask() when the owner sees the conflict end.
    connect(saveAnyway_, &QPushButton::clicked, this, [this, saveAnyway = std::move(saveAnyway)] {
        // The person chose to replace what the other program wrote.
        if (const std::optional<QString> error = saveAnyway())
            message_->setText(*error);
    });
    connect(keep, &QPushButton::clicked, this, [dismiss = std::move(dismiss)] { dismiss(); });
    hide();
}

void DiskConflictBar::showConflict(bool conflict, const QString& fileName, bool fromAnotherTab) {
    ask(conflict, DocumentSaveRule::conflictQuestion(fileName, fromAnotherTab));
}

void DiskConflictBar::ask(bool shown, const QString& question) {
    // Hiding leaves the old sentence in place; the next showing replaces it.
    if (shown)
        message_->setText(question);
    setVisible(shown);
}

}  // namespace orvel
