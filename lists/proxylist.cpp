// SPDX-License-Identifier: MIT
#include "proxylist.h"

#include <limits>

ProxyList::ProxyList(QObject *parent)
    : QAbstractListModel(parent)
{
}

QString ProxyList::item(qsizetype index) const
{
    if (index < 0 || index >= count())
        return {};
    return m_store.at(index);
}

QString ProxyList::itemPrefix(qsizetype index, qsizetype maxChars) const
{
    if (index < 0 || index >= count())
        return {};
    return m_store.prefixAt(index, maxChars);
}

void ProxyList::append(const QString &entry)
{
    m_store.append(entry);
    appendedRows(1);
}

void ProxyList::appendStore(EntryStore &&entries)
{
    const qsizetype rows = entries.count();
    if (rows == 0)
        return;
    m_store.appendStore(std::move(entries));
    appendedRows(rows);
}

void ProxyList::appendedRows(qsizetype rows)
{
    m_appendSerial += quint64(rows);
    m_rowBatch.request();
    Q_EMIT countChanged(count());
}

void ProxyList::remove(qsizetype index)
{
    if (index < 0 || index >= count())
        return;
    const bool shown = index < m_rowsShown;
    if (shown)
        beginRemoveRows({}, int(index), int(index));
    m_store.removeAt(index);
    if (index == 0)
        ++m_topId;
    if (shown) {
        --m_rowsShown;
        endRemoveRows();
    }
    if (m_selection == index)
        setSelection(-1);
    else if (m_selection > index)
        setSelection(m_selection - 1);
    Q_EMIT countChanged(count());
}

void ProxyList::clear()
{
    beginResetModel();
    if (count() > 0)
        ++m_topId;
    m_store.clear();
    m_rowsShown = 0;
    m_savedSerial = m_appendSerial;
    endResetModel();
    setSelection(-1);
    Q_EMIT countChanged(0);
}

void ProxyList::setSelection(qsizetype index)
{
    if (index < -1 || index >= count() || index == m_selection)
        return;
    m_selection = index;
    Q_EMIT selectionChanged(index);
}

void ProxyList::removeSelected()
{
    if (m_selection != -1)
        remove(m_selection);
}

void ProxyList::flushRows()
{
    // Item views count rows in int; rows beyond that stay in the list but
    // cannot be shown.
    const qsizetype target = qMin(count(), qsizetype(std::numeric_limits<int>::max()));
    if (target <= m_rowsShown)
        return;
    beginInsertRows({}, int(m_rowsShown), int(target - 1));
    m_rowsShown = target;
    endInsertRows();
}

int ProxyList::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rowsShown);
}

QVariant ProxyList::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rowsShown)
        return {};
    if (role == Qt::DisplayRole || role == Qt::EditRole)
        return m_store.at(index.row());
    return {};
}
