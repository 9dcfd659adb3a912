#pragma once

#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace orvel {

// The bar a document tab shows while its buffer reports that a save was
// refused because the file changed since it was read: the
// sentence, "Don’t Save" and "Save Anyway". The editor, slides and Sheets tabs
// show the same bar for the save rule they share.
class DiskConflictBar final : public QWidget {
    Q_OBJECT

public:
    // `saveAnyway` writes over the other program's changes and returns the
    // sentence of a failure, if any (the bar then shows it); `dismiss` ends
    // the conflict without saving. Hidden until showConflict().
    DiskConflictBar(std::function<std::optional<QString>()> saveAnyway, std::function<void()> dismiss,
                    QWidget* parent = nullptr);

    // Shows the bar about `fileName`, changed by another program or saved
    // from another tab of this app, or hides it.
    void showConflict(bool conflict, const QString& fileName, bool fromAnotherTab = false);
    // The same bar for another save the person has to allow: shows
    // `question`, or hides the bar.
    void ask(bool shown, const QString& question);

    QPushButton* saveAnywayButton() const { return saveAnyway_; }
    QLabel* message() const { return message_; }

private:
    QLabel* message_;
    QPushButton* saveAnyway_;
};

}  // namespace orvel
