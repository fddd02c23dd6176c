// SPDX-License-Identifier: MIT
#pragma once

#include <QLatin1String>
#include <QString>
#include <QStringView>

// The target URL as the URL dialog takes it, typed without its scheme:
// every probe asks for "http://" and what was typed. The URL dialog and the
// check mode's --url both refuse text that holds "http://" anywhere, in any
// case, as this decides.
namespace TypedUrl {

inline const QLatin1String kScheme("http://");

inline bool holdsScheme(QStringView typed)
{
    return typed.contains(kScheme, Qt::CaseInsensitive);
}

// The URL the probes ask for.
inline QString targetUrl(QStringView typed)
{
    return kScheme + typed;
}

} // namespace TypedUrl
