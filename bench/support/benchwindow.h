// SPDX-License-Identifier: MIT
#pragma once

#include "filedialog.h"
#include "messagebox.h"

#include <QString>

#include <utility>

// Answers every open and save dialog with one path.
class PresetFileDialog final : public FileDialog
{
public:
    explicit PresetFileDialog(QString path = {})
        : m_path(std::move(path))
    {
    }

    void setPath(const QString &path) { m_path = path; }
    void setDialogTitle(const QString &) override { }
    void setFilter(const QString &) override { }
    void ShowOpen() override { }
    void ShowSave() override { }
    QString FileName() const override { return m_path; }

private:
    QString m_path;
};

// Counts the messages instead of showing them.
class SilentMessageBox final : public MessageBox
{
public:
    void show(const QString &, const QString &, Icon) override { ++shown; }
    int shown = 0;
};
