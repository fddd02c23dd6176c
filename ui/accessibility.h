// SPDX-License-Identifier: MIT
#pragma once

class ListBox;

// What assistive technology (a screen reader, through Qt's AT-SPI bridge)
// sees of Gatelark's own controls:
// - a ButtonLabel is a push button named by its caption, or by its
//   accessible name where one is set, with a press action that clicks it;
// - a ListBox is a list whose children are its entries, each a list item
//   named by its text and selected when it is the list's selection; the
//   count and the entries are read from the list as it is now;
// - the main window is a frame named by its caption.
namespace Accessibility {

// Registers the interfaces above with Qt; once is enough, more is harmless.
void install();

// The list box has taken in changes of its list. Tells assistive technology
// about them when any is listening, and costs nothing otherwise; the box
// calls it at most once a frame, so a fast run costs a screen reader no more.
void listChanged(ListBox *box);

} // namespace Accessibility
