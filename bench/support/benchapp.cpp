// SPDX-License-Identifier: MIT
#include "benchapp.h"

#include "xserver.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/resource.h>

namespace BenchApp {

// Supplies benchmark programs with a Qt platform, simple argument reading and generated list data.
// The platform is chosen through environment variables, which Qt reads when the application object
// is made, so both platform functions must be called before that.
void useOffscreenUnlessSet()
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

// Returns the platform's name, or an empty string after printing why it failed. The X server is
// started only for xcb, the default.
std::string setUpPlatform(int argc, char **argv, XServer &server)
{
    const char *chosen = argument(argc, argv, "--platform");
    const std::string platform = chosen ? chosen : "xcb";
    if (platform != "xcb" && platform != "offscreen") {
        std::fprintf(stderr, "--platform takes xcb or offscreen\n");
        return {};
    }
    if (platform == "xcb") {
        std::string error;
        if (!server.start(error)) {
            std::fprintf(stderr, "no X server for the window: %s\n", error.c_str());
            return {};
        }
        // Without a session bus, D-Bus would start one of its own through
        // the X server, and leave it running after the benchmark.
        if (!qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"))
            qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    }
    qputenv("QT_QPA_PLATFORM", QByteArray::fromStdString(platform));
    return platform;
}

const char *argument(int argc, char **argv, const char *name)
{
    // Stops one short of the end, so a name given last, without a value, yields null. The first
    // match wins.
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], name) == 0)
            return argv[i + 1];
    }
    return nullptr;
}

bool flag(int argc, char **argv, const char *name)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], name) == 0)
            return true;
    }
    return false;
}

int argument(int argc, char **argv, const char *name, int fallback)
{
    const char *value = argument(argc, argv, name);
    // Text that is not a number gives 0, not the fallback.
    return value ? std::atoi(value) : fallback;
}

QByteArray proxyListBytes(int count)
{
    QByteArray bytes;
    // The longest possible line has 22 bytes, CR LF included.
    bytes.reserve(qsizetype(count) * 22);
    for (int i = 0; i < count; ++i) {
        bytes += "10.";
        // The index supplies three octets: entry 70000 gets 1, 17 and 112, with port 11024.
        bytes += QByteArray::number((i >> 16) & 255);
        bytes += '.';
        bytes += QByteArray::number((i >> 8) & 255);
        bytes += '.';
        bytes += QByteArray::number(i & 255);
        bytes += ':';
        bytes += QByteArray::number(1024 + i % 60000);
        bytes += "\r\n";
    }
    return bytes;
}

qsizetype raiseOpenFileLimit()
{
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);
    constexpr rlim_t kKept = 2048;
    return files.rlim_cur > kKept ? qsizetype(files.rlim_cur - kKept) : 0;
}

} // namespace BenchApp
