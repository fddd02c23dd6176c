// SPDX-License-Identifier: MIT
#pragma once

#include <pthread.h>

// While it lives, no new thread can be started: each asks for a stack far
// larger than any address space, so pthread_create fails as it does when
// the system has no memory or threads left to give.
class NoThreads
{
public:
    NoThreads()
    {
        pthread_getattr_default_np(&m_old);
        pthread_attr_t huge;
        pthread_attr_init(&huge);
        pthread_attr_setstacksize(&huge, size_t(1) << 50);
        m_set = pthread_setattr_default_np(&huge) == 0;
        pthread_attr_destroy(&huge);
    }
    ~NoThreads()
    {
        pthread_setattr_default_np(&m_old);
        pthread_attr_destroy(&m_old);
    }
    NoThreads(const NoThreads &) = delete;
    NoThreads &operator=(const NoThreads &) = delete;
    bool isSet() const { return m_set; }

private:
    pthread_attr_t m_old;
    bool m_set = false;
};
