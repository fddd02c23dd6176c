// SPDX-License-Identifier: MIT
#pragma once

#include "judgeresponse.h"

#include <QByteArray>
#include <QByteArrayView>

class QDateTime;

// The judge's one line a request, for --verbose:
//   2026-05-04T10:00:00.123Z 192.0.2.7:4711 GET / 200
// (an IPv6 peer in brackets; "-" for a method and target never read).
// Bytes outside visible ASCII are written as \xNN, so that no target can
// end the line or pass for another one.
namespace JudgeLog {

QByteArray line(
    const QDateTime &when, const JudgePeer &peer, QByteArrayView method, QByteArrayView target, QByteArrayView status);

} // namespace JudgeLog
