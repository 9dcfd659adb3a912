#pragma once

#include "OrvelBramil/Theme/AppTheme.h"

#include <QDateTime>
#include <QUuid>
#include <QWidget>

#include <functional>

class QAbstractButton;
class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace orvel {

class ThreadStore;

// The left column: the "New chat" slot and the person's threads under
// "Recents", newest activity first, or an empty-state text without threads.
// Clicking a row selects its thread; its context menu's "Delete" deletes it at
// once. Content scrolled under the top edge fades out. The store must outlive
// the navigator. Main thread.
class ThreadNavigator : public QWidget {
    Q_OBJECT
public:
    ThreadNavigator(ThreadStore& threads, const AppTheme& theme, QWidget* parent = nullptr);

    // Ages are measured against this clock when the rows are built.
    void setClock(std::function<QDateTime()> clock);

    QAbstractButton* createSlot() const { return create_; }
    QList<QAbstractButton*> rows() const;
    bool showsEmptyState() const;
    bool showsRecentsHeading() const;
    bool isScrolled() const { return scrolled_; }
    QScrollArea* list() const { return list_; }
    // What a row's context menu "Delete" does.
    void deleteRow(const QUuid& threadID);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    void setScrolled(bool scrolled);

    ThreadStore& threads_;
    AppTheme theme_;
    std::function<QDateTime()> clock_;
    QAbstractButton* create_;
    QWidget* empty_;
    QScrollArea* list_;
    QWidget* listContent_;
    QVBoxLayout* rowsLayout_;
    QLabel* recents_;
    QWidget* fade_;
    bool scrolled_ = false;
    QList<QAbstractButton*> rows_;
};

}  // namespace orvel
