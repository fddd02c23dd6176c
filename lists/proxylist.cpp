// SPDX-License-Identifier: MIT
#include "proxylist.h"

#include <limits>

ProxyList::ProxyList(QObject *parent)
    : QAbstractListModel(parent)
{
    m_batchTimer.setSingleShot(true);
    m_batchTimer.setInterval(kRowBatchMs);
    connect(&m_batchTimer, &QTimer::timeout, this, &ProxyList::flushRows);
}

QString ProxyList::item(qsizetype index) const
{
    if (index < 0 || index >= count())
        return {};
    return m_store.at(index);
}

void ProxyList::append(const QString &entry)
{
    m_store.append(entry);
    ++m_appendSerial;
    if (!m_batchTimer.isActive())
        m_batchTimer.start();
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
    m_batchTimer.stop();
    beginResetModel();
    m_store.clear();
    m_rowsShown = 0;
    endResetModel();
    m_savedUpTo = m_appendSerial;
    setSelection(-1);
    Q_EMIT countChanged(0);
}

void ProxyList::markSavedUpTo(quint64 serial)
{
    m_savedUpTo = qMax(m_savedUpTo, qMin(serial, m_appendSerial));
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
    m_batchTimer.stop();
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
