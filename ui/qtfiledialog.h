// SPDX-License-Identifier: MIT
#pragma once

#include "filedialog.h"

class QWidget;

// The file dialog as a modal QFileDialog. No folder or file name is preset;
// the save dialog adds ".pxy" to a name typed without an extension and asks
// before replacing a file.
class QtFileDialog final : public FileDialog
{
public:
    explicit QtFileDialog(QWidget *parent = nullptr)
        : m_parent(parent)
    {
    }

    void setDialogTitle(const QString &title) override { m_title = title; }
    void setFilter(const QString &filter) override { m_filter = filter; }
    void ShowOpen() override;
    void ShowSave() override;
    QString FileName() const override { return m_fileName; }

    // "Text|*.a;*.b|Other|*.c|" in QFileDialog's form,
    // "Text (*.a *.b);;Other (*.c)". A description without its patterns is
    // dropped.
    static QString nameFilters(const QString &filter);

private:
    void show(bool save);

    QWidget *m_parent;
    QString m_title;
    QString m_filter;
    QString m_fileName;
};
