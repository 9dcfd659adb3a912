#pragma once

#include <QPlainTextEdit>

namespace orvel {

class EditorBuffer;
class EditorTextBinding;

// A plain text editor whose text is an editor buffer's, through an
// EditorTextBinding: every edit reaches the buffer as a change of exactly the
// characters edited, and typed breaks, pastes and copies go through the
// binding so the file's line ends and long lines stay as they are.
class BoundTextEdit : public QPlainTextEdit {
    Q_OBJECT

public:
    // Shows the buffer's text. The buffer is the registry's; it must outlive
    // the editor or be deleted through QObject (edits then go nowhere).
    explicit BoundTextEdit(EditorBuffer* buffer, QWidget* parent = nullptr);

    EditorTextBinding* binding() const { return binding_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;
    QMimeData* createMimeDataFromSelection() const override;

private:
    EditorTextBinding* binding_;
};

}  // namespace orvel
