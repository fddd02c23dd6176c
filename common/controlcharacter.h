// SPDX-License-Identifier: MIT
#pragma once

// A control character: C0, DEL or C1. None goes into a request line, a host
// name or the URL box as it stands.
inline bool isControlCharacter(char16_t c)
{
    return c < 0x20 || (c >= 0x7f && c <= 0x9f);
}
