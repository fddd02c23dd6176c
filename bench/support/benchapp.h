// SPDX-License-Identifier: MIT
#pragma once

#include "filedialog.h"
#include "messagebox.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>

#include <string>

class XServer;

namespace BenchApp {

// Whole-program benchmarks run offscreen unless a platform is chosen; call
// before the application object is made.
void useOffscreenUnlessSet();

// The window platform --platform names: xcb, the default, on an X server
// of the benchmark's own (started here), or offscreen. Call first in main,
// before any thread starts. Empty, with a message on stderr, when the
// platform is unknown or the server did not start.
std::string setUpPlatform(int argc, char **argv, XServer &server);

inline double secondsSince(const QElapsedTimer &clock)
{
    return double(clock.nsecsElapsed()) / 1e9;
}

// The value after the option name, or null.
const char *argument(int argc, char **argv, const char *name);
int argument(int argc, char **argv, const char *name, int fallback);
// Whether the option is given, without a value.
bool flag(int argc, char **argv, const char *name);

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
