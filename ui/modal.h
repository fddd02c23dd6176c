// SPDX-License-Identifier: MIT
#pragma once

#include <QDialog>
#include <QPointer>

#include <optional>

// The one way the window's Qt boxes run: made with new and a parent that may
// be destroyed while the box is open (the window closing under it, taking
// the box along), so never on the stack. read is called with the box still
// there, after it closes; nothing when the box went with its parent. The box
// is deleted afterwards.
template <typename Box, typename Read> auto runModal(Box *box, Read &&read) -> std::optional<decltype(read(*box, 0))>
{
    const QPointer<Box> alive(box);
    const int result = box->exec();
    if (!alive)
        return std::nullopt;
    auto value = read(*box, result);
    delete box;
    return value;
}
