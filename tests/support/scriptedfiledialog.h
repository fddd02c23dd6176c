// SPDX-License-Identifier: MIT
#pragma once

#include "filedialog.h"

#include <QList>
#include <QStringList>

#include <functional>

// A file dialog answered from a script: each Show call takes the next answer,
// a path or an empty string for Cancel; with the script used up it cancels.
class ScriptedFileDialog final : public FileDialog
{
public:
    struct Shown
    {
        QString kind; // "Open" or "Save"
        QString title;
        QString filter;
    };

    void setDialogTitle(const QString &title) override { m_title = title; }
    void setFilter(const QString &filter) override { m_filter = filter; }
    void ShowOpen() override { show(QStringLiteral("Open")); }
    void ShowSave() override { show(QStringLiteral("Save")); }
    QString FileName() const override { return m_fileName; }

    QStringList answers;
    QList<Shown> shown;
    // Runs while the dialog is open, as events in its own loop would.
    std::function<void()> whileOpen;

private:
    void show(const QString &kind)
    {
        shown.append({kind, m_title, m_filter});
        m_fileName = answers.isEmpty() ? QString() : answers.takeFirst();
        if (whileOpen)
            whileOpen();
    }

    QString m_title;
    QString m_filter;
    QString m_fileName;
};
