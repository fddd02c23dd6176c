// SPDX-License-Identifier: MIT
#pragma once

#include "filedialog.h"
#include "messagebox.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace BenchApp {

// Whole-program benchmarks run offscreen unless a platform is chosen; call
// before the application object is made.
void useOffscreenUnlessSet();

double median(std::vector<double> values);

// A list file of count distinct entries such as 10.1.2.3:8080, each ended by
// CR LF, as a large real list looks.
QByteArray proxyListBytes(int count);

} // namespace BenchApp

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
