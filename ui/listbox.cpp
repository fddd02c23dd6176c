// SPDX-License-Identifier: MIT
#include "listbox.h"

#include "accessibility.h"
#include "look.h"
#include "proxylist.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>

namespace {
// Pixels kept clear at the left and right of a row's text; the highlight still fills the full
// width.
constexpr int kTextMargin = 2;
} // namespace

ListBox::ListBox(QWidget *parent)
    : QAbstractScrollArea(parent)
{
    Accessibility::install();
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFocusPolicy(Qt::StrongFocus);
    setFrameShape(QFrame::Box);
    setFrameShadow(QFrame::Plain);
    setLineWidth(1);
    viewport()->setBackgroundRole(QPalette::Base);
    // The viewport fills itself with the Base colour before paintEvent runs, so paintEvent draws
    // rows without clearing anything first.
    viewport()->setAutoFillBackground(true);
}

void ListBox::setList(ProxyList *list)
{
    // The lambdas below are connected with this box as their context, so this drops them all;
    // otherwise the former list would go on refreshing the box.
    if (m_list)
        m_list->disconnect(this);
    m_list = list;
    if (m_list) {
        // An emptied list shows at once; the rest as often as the throttle
        // lets it.
        connect(m_list, &ProxyList::countChanged, this, [this](qsizetype count) {
            if (count == 0)
                updateScrollRange();
            else
                m_refresh.request();
        });
        // A new selection moves no rows, but it shares the throttle with count changes, so a burst
        // of both costs one refresh.
        connect(m_list, &ProxyList::selectionChanged, this, [this] { m_refresh.request(); });
    }
    updateScrollRange();
}

int ListBox::rowHeight() const
{
    return fontMetrics().height();
}

qsizetype ListBox::rowCount() const
{
    return m_list ? m_list->count() : 0;
}

int ListBox::rowsInSight() const
{
    // Counts whole rows only, and at least 1, so that paging always moves and a viewport lower
    // than one row still has a page. At 100 pixels and a row height of 15 it gives 6.
    return qMax(1, viewport()->height() / rowHeight());
}

qsizetype ListBox::firstVisibleRow() const
{
    // The scroll bar counts rows, not pixels, so its value is the index of the top row.
    return verticalScrollBar()->value();
}

qsizetype ListBox::rowAt(const QPoint &viewportPos) const
{
    // Division truncates towards zero, so without this test a point just above the viewport, such
    // as y = -5, would count as the top row.
    if (viewportPos.y() < 0)
        return -1;
    const qsizetype row = firstVisibleRow() + viewportPos.y() / rowHeight();
    return row < rowCount() ? row : -1;
}

QRect ListBox::rowRect(qsizetype row) const
{
    // Negative for a row above the top one, which puts its rectangle above the viewport.
    const qsizetype offset = row - firstVisibleRow();
    return {0, int(offset) * rowHeight(), viewport()->width(), rowHeight()};
}

QString ListBox::shownNote(qsizetype row) const
{
    if (!m_list || row < 0 || row >= rowCount())
        return {};
    // A status token can be most of a reply's first block.
    return m_list->note(row).left(Look::kShownChars);
}

void ListBox::scrollToRow(qsizetype row)
{
    // Brings the scroll range up to date first, since the bar clamps setValue to its range and
    // could stop short of a row added since the last refresh.
    refreshNow();
    const qsizetype first = firstVisibleRow();
    if (row < first)
        verticalScrollBar()->setValue(int(row));
    else if (row >= first + rowsInSight())
        verticalScrollBar()->setValue(int(row - rowsInSight() + 1));
}

void ListBox::updateScrollRange()
{
    const int inSight = rowsInSight();
    QScrollBar *bar = verticalScrollBar();
    // The last position shows the final page in full: 20 rows with 6 in sight give a range of 0 to
    // 14. After the list shrinks, the bar pulls its value back into the new range.
    bar->setRange(0, int(qMax<qsizetype>(0, rowCount() - inSight)));
    bar->setPageStep(inSight);
    bar->setSingleStep(1);
    viewport()->update();
    Accessibility::listChanged(this);
}

void ListBox::paintEvent(QPaintEvent *)
{
    QPainter painter(viewport());
    if (!m_list)
        return;
    const qsizetype first = firstVisibleRow();
    // One row more than fits whole, for the part of a row left at the bottom edge. The limit by
    // rowCount() matters between refreshes, when the list may already be shorter than the scroll
    // bar assumes.
    const qsizetype last = qMin(rowCount(), first + rowsInSight() + 1);
    const qsizetype selected = m_list->selection();
    const QPalette &colours = palette();
    for (qsizetype row = first; row < last; ++row) {
        const QRect line = rowRect(row);
        if (row == selected) {
            painter.fillRect(line, colours.brush(QPalette::Highlight));
            painter.setPen(colours.color(QPalette::HighlightedText));
        } else {
            painter.setPen(colours.color(QPalette::Text));
        }
        painter.drawText(line.adjusted(kTextMargin, 0, -kTextMargin, 0), Qt::AlignLeft | Qt::AlignVCenter,
            m_list->itemPrefix(row, Look::kShownChars));
    }
    if (hasFocus() && selected < 0) {
        // The top row is missing when the list is empty, so the frame then goes round the whole
        // viewport.
        const QRect current = first < rowCount() ? rowRect(first) : viewport()->rect();
        painter.setPen(QPen(colours.color(QPalette::Text), 0, Qt::DotLine));
        // drawRect puts its right and bottom lines one pixel beyond the rectangle's size, so it is
        // shrunk by one to keep them inside.
        painter.drawRect(current.adjusted(0, 0, -1, -1));
    }
}

void ListBox::focusInEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update();
}

void ListBox::focusOutEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

void ListBox::mousePressEvent(QMouseEvent *event)
{
    // Settles the count and scroll position before the point is turned into a row, so that the
    // index fits the list as it is now.
    refreshNow();
    const qsizetype row = rowAt(event->position().toPoint());
    if (m_list && row >= 0 && event->button() == Qt::LeftButton)
        m_list->setSelection(row);
    // Accepted whatever the button and even off the rows, so the press does not pass on to the
    // parent widget.
    event->accept();
}

void ListBox::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
}

void ListBox::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (m_list && event->button() == Qt::LeftButton) {
        refreshNow();
        if (const qsizetype row = rowAt(event->position().toPoint()); row >= 0)
            m_list->setSelection(row);
        Q_EMIT doubleClicked();
    }
    event->accept();
}

bool ListBox::event(QEvent *event)
{
    // On the border round the rows, which the scroll area leaves to its
    // parent: the selection stays as it is.
    if (event->type() == QEvent::MouseButtonDblClick) {
        if (m_list && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
            Q_EMIT doubleClicked();
        event->accept();
        return true;
    }
    return QAbstractScrollArea::event(event);
}

void ListBox::keyPressEvent(QKeyEvent *event)
{
    // The keypad's Delete carries KeypadModifier, so that one is masked out; with Shift, Ctrl or
    // Alt the key falls through to the base class below. This comes before the checks on the list,
    // so the signal goes out for an empty list too.
    if (event->key() == Qt::Key_Delete
        && (event->modifiers() & ~Qt::KeyboardModifiers(Qt::KeypadModifier)) == Qt::NoModifier) {
        event->accept();
        Q_EMIT deletePressed();
        return;
    }
    refreshNow();
    const qsizetype count = rowCount();
    if (!m_list || count == 0) {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    const qsizetype current = m_list->selection();
    // The cases may leave target outside the list, as the clamp after the switch brings it back.
    // With nothing selected current is -1, so Page Up ends on row 0 and Page Down on the last row
    // of a first page.
    qsizetype target = current;
    switch (event->key()) {
    case Qt::Key_Up:
        target = current <= 0 ? 0 : current - 1;
        break;
    case Qt::Key_Down:
        target = current < 0 ? 0 : current + 1;
        break;
    case Qt::Key_PageUp:
        target = current - rowsInSight();
        break;
    case Qt::Key_PageDown:
        target = current + rowsInSight();
        break;
    case Qt::Key_Home:
        target = 0;
        break;
    case Qt::Key_End:
        target = count - 1;
        break;
    case Qt::Key_Space:
        // Space acts only without a selection and without modifiers; otherwise the base class gets
        // it.
        if (current >= 0 || event->modifiers() != Qt::NoModifier) {
            QAbstractScrollArea::keyPressEvent(event);
            return;
        }
        target = firstVisibleRow(); // the row the focus frame marks
        break;
    default:
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    // Needs count to be at least 1, which the early return ensures. With 20 rows, 6 in sight and
    // row 17 selected, Page Down asks for 23 and gets 19.
    target = qBound<qsizetype>(0, target, count - 1);
    m_list->setSelection(target);
    scrollToRow(target);
    event->accept();
}

void ListBox::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollRange();
}

void ListBox::changeEvent(QEvent *event)
{
    QAbstractScrollArea::changeEvent(event);
    // A new font changes the row height, and with it the rows in sight and the scroll range.
    if (event->type() == QEvent::FontChange)
        updateScrollRange();
}

void ListBox::scrollContentsBy(int, int)
{
    // Repaints everything instead of shifting pixels: the distances given are in rows, and
    // paintEvent reads the new top row from the scroll bar.
    viewport()->update();
}

bool ListBox::viewportEvent(QEvent *event)
{
    if (event->type() != QEvent::ToolTip)
        return QAbstractScrollArea::viewportEvent(event);
    auto *help = static_cast<QHelpEvent *>(event);
    refreshNow();
    const qsizetype row = rowAt(help->pos());
    const QString note = shownNote(row);
    if (note.isEmpty()) {
        QToolTip::hideText();
        event->ignore();
    } else {
        QToolTip::showText(help->globalPos(), note, viewport(), rowRect(row));
    }
    return true;
}
