// SPDX-License-Identifier: MIT
#pragma once

#include <string>

#include <sys/types.h>

// An X server of the benchmark's own (Xvfb, 1280x1024 at 24 bits), so the
// window is measured on the xcb platform users run, the same on every
// machine and without a desktop in the way.
//
// The server takes local connections only, and only from a client showing
// the random cookie written for it, so no other user of the machine can
// reach the window under measurement. It ends with this object, and with the
// benchmark's main thread should that end first.
class XServer
{
public:
    XServer() = default;
    ~XServer();
    XServer(const XServer &) = delete;
    XServer &operator=(const XServer &) = delete;

    // Starts the server and waits, at most 10 s, until it takes connections;
    // then points DISPLAY and XAUTHORITY of this process at it. Call before
    // any thread starts: it forks. False, with the reason, if it did not
    // start.
    bool start(std::string &error);
    void stop();

private:
    bool writeCookie(const std::string &path, std::string &error) const;

    pid_t m_pid = -1;
    std::string m_dir; // the cookie and the server's messages
};
