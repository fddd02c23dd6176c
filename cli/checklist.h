// SPDX-License-Identifier: MIT
#pragma once

#include "entrystore.h"

#include <QByteArrayView>

#include <optional>

// The entries of a list file as the check mode reads it: lists as people
// keep them, with notes beside the entries.
//
// - Lines end at CR LF, a bare LF or a bare CR.
// - A line whose first character other than blanks (spaces and tabs) is
//   "#" is a comment, and holds no entry.
// - An entry starts at the first character other than blanks and runs to a
//   comma, a blank or the line end. A comma always starts another entry, so
//   a line may hold several ("a:1, b:2"); after a blank, text that is not a
//   comma is a label, and the rest of the line with it ("1.2.3.4:8080 #
//   office", "1.2.3.4:8080<TAB>label").
// - An entry that starts with a double quote runs to the closing quote and
//   may hold commas and blanks; the quotes are dropped, and text right
//   after the closing quote joins the entry.
// - A line that is blank, or nothing but blanks, is one empty entry, which
//   cannot be tried; the line end after the last line does not start
//   another.
// Every other byte, control characters included, is kept as it is.
namespace CheckList {

// Nothing when there is not enough memory to hold the entries.
std::optional<EntryStore> entries(QByteArrayView bytes);

} // namespace CheckList
