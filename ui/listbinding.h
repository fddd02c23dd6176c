// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>

class ProxyList;
class QListView;

// Shows a proxy list in a list box and keeps the list's selection index and
// the box's highlighted row the same, in both directions.
class ListBinding : public QObject
{
    Q_OBJECT

public:
    ListBinding(ProxyList &list, QListView &view, QObject *parent = nullptr);

private:
    void showSelection(qsizetype index);
    void takeSelectionFromView();

    ProxyList &m_list;
    QListView &m_view;
    bool m_syncing = false;
};
