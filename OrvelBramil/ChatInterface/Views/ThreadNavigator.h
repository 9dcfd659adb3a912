#pragma once

#include "OrvelBramil/Theme/AppTheme.h"

#include <QDateTime>
#include <QHash>
#include <QUuid>
#include <QWidget>

#include <functional>

class QAbstractButton;
class QAbstractScrollArea;
class QLabel;

namespace orvel {

class ThreadStore;
struct ThreadSummary;

// The left column: the "New chat" slot and the person's threads under
// "Recents", newest activity first, or an empty-state text without threads.
// Clicking a row selects its thread; its context menu's "Delete" asks first
// and deletes it on the person's "Delete". Content scrolled under the top edge fades out. The store must outlive
// the navigator. Main thread.
//
// Only the rows near the visible part of the list exist as widgets: every row
// has the same height, so a row's place follows from its index, and a row is
// built when it comes within half a screen of the viewport and dropped once it
// is two screens away. Rows belong to their thread id: a change of the store
// moves, updates or drops the built rows and builds only those that come into
// reach, so a long list costs a few dozen widgets whatever its length.
class ThreadNavigator : public QWidget {
    Q_OBJECT
public:
    ThreadNavigator(ThreadStore& threads, const AppTheme& theme, QWidget* parent = nullptr);
    ~ThreadNavigator() override;

    // Ages are measured against this clock when the rows are built or the
    // store changes.
    void setClock(std::function<QDateTime()> clock);

    QAbstractButton* createSlot() const { return create_; }
    // The strip at the top that belongs to the window's title bar: the shell
    // makes it move the window.
    QWidget* chromeStrip() const { return chromeStrip_; }
    // The rows built now, top to bottom: those near the visible area.
    QList<QAbstractButton*> rows() const { return rows_; }
    // The row of that thread, or null while it is far from the visible area.
    QAbstractButton* rowFor(const QUuid& threadID) const;
    bool showsEmptyState() const;
    bool showsRecentsHeading() const;
    bool isScrolled() const { return scrolled_; }
    QAbstractScrollArea* list() const { return list_; }
    // What a row's context menu "Delete" does: asks whether to delete the
    // thread (the prompt "deleteThreadPrompt"), and its "Delete" deletes it.
    void askToDelete(const QUuid& threadID);
    // Deletes the thread now, or says why it could not.
    void deleteRow(const QUuid& threadID);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Row;
    // Brings the rows in line with the store; `refresh` also rewrites the
    // content (title, age, selection) of rows that stay.
    void sync(bool refresh);
    Row* buildRow(const QUuid& threadID);
    void showSummary(Row& row, const ThreadSummary& summary, bool selected, const QDateTime& now);
    static void dropRow(const Row& row);
    int rowHeight();
    void setScrolled(bool scrolled);

    ThreadStore& threads_;
    AppTheme theme_;
    std::function<QDateTime()> clock_;
    QAbstractButton* create_ = nullptr;
    QWidget* empty_ = nullptr;
    QWidget* chromeStrip_ = nullptr;
    QAbstractScrollArea* list_ = nullptr;
    QLabel* recents_ = nullptr;
    QWidget* fade_ = nullptr;
    bool scrolled_ = false;
    bool inSync_ = false;
    int rowHeight_ = -1;  // measured once per font
    QHash<QUuid, Row*> built_;
    QList<QAbstractButton*> rows_;
};

}  // namespace orvel
