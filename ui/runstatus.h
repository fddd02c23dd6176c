// SPDX-License-Identifier: MIT
#pragma once

#include "throttle.h"

#include <QObject>
#include <QString>

class ButtonLabel;
class DesktopSignals;
class ProxyList;
class QWidget;

// What the main window tells of a check run beyond its lists:
// - the view labels' tooltips give their lists' counts, always;
// - while a run goes, the launcher entry shows how far the queue has got
//   and how many are left;
// - a run that ends because the queue is empty is announced to a screen
//   reader, and, when the window is not the active one, by a desktop
//   notification. A stopped run ends quietly.
// The window's caption is the design's at all times: a run never touches it.
// During a run the lists change thousands of times a second: what they say
// follows at most every kRefreshMs.
class RunStatus : public QObject
{
    Q_OBJECT

public:
    struct Views
    {
        ProxyList &queue;
        ProxyList &working;
        ProxyList &notWorking;
        ButtonLabel *queueLabel;
        ButtonLabel *workingLabel;
        ButtonLabel *notWorkingLabel;
    };

    RunStatus(QWidget &window, const Views &views, DesktopSignals &desktop);

    void started();
    void stopped();
    void finished();
    bool isRunning() const { return m_running; }

    static constexpr int kRefreshMs = 500;

private:
    void refresh();
    void end();
    qint64 checkedSinceStart() const;

    QWidget &m_window;
    Views m_views;
    DesktopSignals &m_desktop;
    bool m_running = false;
    quint64 m_filedAtStart = 0;
    Throttle m_refresh;
};
