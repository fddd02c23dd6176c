// SPDX-License-Identifier: MIT
#include "windowmodule.h"

#include "complaint.h"
#include "windowentry.h"

#include <QByteArray>
#include <QString>

#include <cerrno>
#include <cstring>
#include <optional>

#include <dlfcn.h>
#include <unistd.h>

namespace {

int cannotLoad(const QByteArray &why)
{
    return Complaint::print(QStringLiteral("cannot load the window: ") + Complaint::argumentText(why));
}

// The folder of the program's own file, as the kernel started it, with no
// trailing slash (empty for the root); nothing, and why, when it cannot be
// read.
std::optional<QByteArray> programFolder(QByteArray &why)
{
    QByteArray path(4096, Qt::Uninitialized);
    const ssize_t length = ::readlink("/proc/self/exe", path.data(), size_t(path.size()));
    if (length <= 0 || length >= path.size()) {
        why = "/proc/self/exe: " + QByteArray(length < 0 ? std::strerror(errno) : "name too long");
        return std::nullopt;
    }
    path.truncate(length);
    return path.left(qMax(path.lastIndexOf('/'), 0));
}

} // namespace

int WindowModule::run(int argc, char *argv[], const CommandLine &commandLine)
{
    QByteArray why;
    const std::optional<QByteArray> folder = programFolder(why);
    if (!folder)
        return cannotLoad(why);
    const QByteArray path = *folder + '/' + GATELARK_WINDOW_MODULE;
    // Never closed: the window's code stays until the process ends, as Qt's
    // own clean-up at exit runs through it.
    void *module = ::dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr)
        return cannotLoad(::dlerror());
    auto entry = reinterpret_cast<WindowEntry>(::dlsym(module, kWindowEntryName));
    if (entry == nullptr)
        return cannotLoad(::dlerror());
    return entry(argc, argv, commandLine);
}
