// SPDX-License-Identifier: MIT
#include "runstatus.h"

#include "accessibility.h"
#include "buttonlabel.h"
#include "desktopsignals.h"
#include "proxylist.h"

#include <QLocale>
#include <QWidget>

namespace {

QString number(qint64 value)
{
    // The English locale groups digits with commas whatever the system's locale is: 1234 becomes
    // "1,234".
    return QLocale(QLocale::English).toString(value);
}

void setToolTip(QWidget *widget, const QString &text)
{
    // QWidget sends a ToolTipChange event on each set, even for the same text, so an unchanged one
    // is skipped.
    if (widget->toolTip() != text)
        widget->setToolTip(text);
}

} // namespace

RunStatus::RunStatus(QWidget &window, const Views &views, DesktopSignals &desktop)
    : m_window(window)
    , m_views(views)
    , m_desktop(desktop)
    , m_refresh(kRefreshMs, [this] { refresh(); })
{
    // A check files its entry and then takes it from the queue: during a
    // run a result list's growth waits for the queue's change, so that no
    // figure counts the entry twice.
    connect(&m_views.queue, &ProxyList::countChanged, this, [this] { m_refresh.request(); });
    for (ProxyList *results : {&m_views.working, &m_views.notWorking}) {
        connect(results, &ProxyList::countChanged, this, [this](qsizetype count) {
            // A count of zero, as when a list is emptied, gets through during a run, since no
            // queue change need follow it.
            if (!m_running || count == 0)
                m_refresh.request();
        });
    }
    refresh();
}

qint64 RunStatus::checkedSinceStart() const
{
    // With serials of 40 and 60 at the start and 45 and 75 now, this gives 120 - 100 = 20.
    return qint64(m_views.working.appendSerial() + m_views.notWorking.appendSerial() - m_filedAtStart);
}

void RunStatus::started()
{
    m_running = true;
    // Taken before refresh(), which measures progress from this base.
    m_filedAtStart = m_views.working.appendSerial() + m_views.notWorking.appendSerial();
    refresh();
}

void RunStatus::stopped()
{
    if (m_running)
        end();
}

void RunStatus::finished()
{
    // After stopped(), or with no run begun, nothing is announced.
    if (!m_running)
        return;
    end();
    const QString summary = QStringLiteral("Gatelark finished: %1 working, %2 not working")
                                .arg(number(m_views.working.count()), number(m_views.notWorking.count()));
    Accessibility::announce(&m_window, summary);
    if (!m_window.isActiveWindow())
        m_desktop.notify(summary);
}

void RunStatus::end()
{
    // Cleared first, so that refresh() restores the plain caption, and neither it nor a delayed
    // one shows progress again after hideProgress().
    m_running = false;
    refresh();
    m_desktop.hideProgress();
}

void RunStatus::refresh()
{
    const qint64 left = m_views.queue.count();
    // As the views' own captions name their lists.
    setToolTip(m_views.queueLabel, QStringLiteral("Proxies: %1").arg(number(left)));
    setToolTip(m_views.workingLabel, QStringLiteral("Working Proxies: %1").arg(number(m_views.working.count())));
    setToolTip(
        m_views.notWorkingLabel, QStringLiteral("Non Working Proxies: %1").arg(number(m_views.notWorking.count())));
    if (!m_running)
        return;
    const qint64 checked = checkedSinceStart();
    m_desktop.showProgress(checked + left > 0 ? double(checked) / double(checked + left) : 1.0, left);
}
