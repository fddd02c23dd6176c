// SPDX-License-Identifier: MIT
#pragma once

#include <QList>

class ListBox;
class QString;
class QWidget;

// What assistive technology (a screen reader, through Qt's AT-SPI bridge)
// sees of Gatelark's own controls:
// - a ButtonLabel is a push button named by its caption, or by its
//   accessible name where one is set, with a press action that clicks it;
// - a ListBox is a list whose children are its entries, each a list item
//   named by its text and selected when it is the list's selection; the
//   count and the entries are read from the list as it is now;
// - a row's description is its entry's note (what its check found);
// - the main window is a frame named by its caption; its children are the
//   controls given by setReadingOrder(), in that order, and last a
//   notification that holds what announce() last said;
// - the URL dialog is a dialog.
namespace Accessibility {

// Registers the interfaces above with Qt; once is enough, more is harmless.
void install();

// The list box has taken in changes of its list. Tells assistive technology
// about them when any is listening, and costs nothing otherwise; the box
// calls it at most once a frame, so a fast run costs a screen reader no more.
void listChanged(ListBox *box);

// The main window's children as assistive technology reads them; controls
// left out (decoration, boxes never shown) are not exposed.
void setReadingOrder(QWidget *window, const QList<QWidget *> &children);

// Has a screen reader speak the text, through the main window's
// notification child, which keeps it to be read later.
void announce(QWidget *window, const QString &text);

} // namespace Accessibility
