// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

// The window's open and save file dialog. The title and filter are set before
// each Show call; the filter uses the "description|patterns|" form, patterns
// separated by ";". The window shows a real dialog; tests answer it.
class FileDialog
{
public:
    virtual ~FileDialog() = default;

    virtual void setDialogTitle(const QString &title) = 0;
    virtual void setFilter(const QString &filter) = 0;
    // Modal: return once the user has chosen or cancelled.
    virtual void ShowOpen() = 0;
    virtual void ShowSave() = 0;
    // The path chosen in the last Show call; empty when it was cancelled,
    // never a path left over from an earlier call.
    virtual QString FileName() const = 0;
};
