// SPDX-License-Identifier: MIT
#pragma once

#include "throttle.h"

#include <QAbstractScrollArea>

class ProxyList;

// A list box on a proxy list: unsorted, single selection, one line a row.
//
// It paints only the rows in sight and scrolls by whole rows, so its cost
// does not grow with the list: an item view that lays out every row falls
// behind once a list reaches a few hundred thousand entries. The highlighted
// row is the list's own selection index, so the two can never disagree.
//
// During a run the queue loses its top row and changes its selection
// thousands of times a second, far faster than anyone can read it: the box
// takes in a change at once after a quiet spell of kRefreshMs, and changes
// that come faster once every kRefreshMs, so a run costs it a few repaints a
// second. A reset of the list and anything the user does use the list as it
// is now.
//
// An entry's note (what its check found) is its row's tooltip; as much of it
// as of an entry shows (Look::kShownChars), whatever the check reported.
//
// With the keyboard focus and nothing selected, a dotted frame marks the
// current row (the top one in sight), which Space selects, or the empty
// list; a selected row shows the focus by its highlight.
class ListBox : public QAbstractScrollArea
{
    Q_OBJECT

public:
    explicit ListBox(QWidget *parent = nullptr);

    void setList(ProxyList *list);
    ProxyList *list() const { return m_list; }

    int rowHeight() const;
    qsizetype firstVisibleRow() const;
    // The row under a point of the viewport, or -1.
    qsizetype rowAt(const QPoint &viewportPos) const;
    QRect rowRect(qsizetype row) const; // in viewport coordinates
    // What the box shows of the row's note, as its tooltip and to a screen
    // reader; empty for a row without one.
    QString shownNote(qsizetype row) const;
    void scrollToRow(qsizetype row);
    // Changes of the list are waiting for the next refresh.
    bool isRefreshPending() const { return m_refresh.isPending(); }

    // Longest wait between a change of the list and the box showing it.
    static constexpr int kRefreshMs = 200;

Q_SIGNALS:
    // A double-click anywhere on the box, its border and the empty part
    // below the rows included, once the row under it (if any) is selected.
    void doubleClicked();
    // The Delete key, whatever is selected.
    void deletePressed();

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent *event) override;

private:
    qsizetype rowCount() const;
    int rowsInSight() const;
    void refreshNow() { m_refresh.flush(); }
    void updateScrollRange();

    ProxyList *m_list = nullptr;
    Throttle m_refresh{kRefreshMs, [this] { updateScrollRange(); }};
};
