// SPDX-License-Identifier: MIT
#pragma once

#include <QApplication>
#include <QEvent>
#include <QList>
#include <QPalette>
#include <QString>
#include <QStyle>

// System palettes as desktops hand them to Qt, for the colour tests, with
// what the windows must draw on their fixed backgrounds under each.
struct Theme
{
    QString name;
    QPalette palette;
    QColor text; // the windows' own text and lines
    QColor selection; // a selected list row's fill...
    QColor selectionText; // ...and its text
};

inline QPalette themePalette(QColor window, QColor text, QColor base, QColor highlight, QColor highlightedText)
{
    QPalette palette(QApplication::style()->standardPalette());
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Window, window);
        palette.setColor(group, QPalette::Button, window);
        palette.setColor(group, QPalette::WindowText, text);
        palette.setColor(group, QPalette::ButtonText, text);
        palette.setColor(group, QPalette::Text, text);
        palette.setColor(group, QPalette::Base, base);
        palette.setColor(group, QPalette::Highlight, highlight);
        palette.setColor(group, QPalette::HighlightedText, highlightedText);
    }
    return palette;
}

// light: the style's own palette, black text (Debian's default), drawn as
//   it comes;
// dark: GNOME's Adwaita dark through the GTK platform theme: its light text
//   gives way to black, its dark blue selection stands out and stays;
// high contrast: white on black with a yellow selection: black text, and a
//   black selection, since yellow does not stand out from the lists' peach;
// navy on a pale blue selection: navy reads on every orange and stays; the
//   pale blue is as light as the peach, so the selection is black.
inline QList<Theme> themes()
{
    const QColor peach(255, 224, 192);
    const QPalette light = QApplication::style()->standardPalette();
    return {
        {QStringLiteral("light"), light, Qt::black, QColor(0x30, 0x8c, 0xc6), Qt::white},
        {QStringLiteral("dark"),
            themePalette(QColor(0x35, 0x35, 0x35), QColor(0xee, 0xee, 0xec), QColor(0x2d, 0x2d, 0x2d),
                QColor(0x15, 0x53, 0x9e), Qt::white),
            Qt::black, QColor(0x15, 0x53, 0x9e), Qt::white},
        {QStringLiteral("high contrast"), themePalette(Qt::black, Qt::white, Qt::black, Qt::yellow, Qt::black),
            Qt::black, Qt::black, peach},
        {QStringLiteral("navy, pale selection"),
            themePalette(Qt::white, QColor(0, 0, 0x80), Qt::white, QColor(0xcc, 0xe8, 0xff), Qt::black),
            QColor(0, 0, 0x80), Qt::black, peach},
    };
}

// Tells a window the desktop's theme changed, as Qt does while the program
// runs.
inline void switchTheme(QWidget *window, const QPalette &palette)
{
    QApplication::setPalette(palette);
    QEvent changed(QEvent::ApplicationPaletteChange);
    QApplication::sendEvent(window, &changed);
}
