// SPDX-License-Identifier: MIT
#include "listbinding.h"

#include "look.h"
#include "proxylist.h"

#include <QListView>
#include <QScopedValueRollback>

ListBinding::ListBinding(ProxyList &list, QListView &view, QObject *parent)
    : QObject(parent)
    , m_list(list)
    , m_view(view)
{
    // Every row is one line of the same font: uniform sizes spare the view
    // from measuring rows, which matters with a million of them.
    view.setUniformItemSizes(true);
    view.setSelectionMode(QAbstractItemView::SingleSelection);
    view.setEditTriggers(QAbstractItemView::NoEditTriggers);
    view.setFrameShape(QFrame::Box);
    view.setLineWidth(1);
    view.setFont(Look::font());
    QPalette palette = view.palette();
    palette.setColor(QPalette::Base, Look::kListColour);
    view.setPalette(palette);
    view.setModel(&list);

    connect(&list, &ProxyList::selectionChanged, this, &ListBinding::showSelection);
    connect(view.selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &ListBinding::takeSelectionFromView);
}

void ListBinding::showSelection(qsizetype index)
{
    if (m_syncing)
        return;
    QScopedValueRollback guard(m_syncing, true);
    QItemSelectionModel *selection = m_view.selectionModel();
    if (index < 0) {
        selection->clearSelection();
        return;
    }
    if (index >= m_list.rowsShown())
        m_list.flushRows();
    // Highlight without scrolling: the run selects the top entry before every
    // check, and the user may be looking further down.
    selection->select(m_list.index(int(index)), QItemSelectionModel::ClearAndSelect);
}

void ListBinding::takeSelectionFromView()
{
    if (m_syncing)
        return;
    QScopedValueRollback guard(m_syncing, true);
    const QModelIndexList rows = m_view.selectionModel()->selectedIndexes();
    m_list.setSelection(rows.isEmpty() ? -1 : rows.first().row());
}
