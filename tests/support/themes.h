// SPDX-License-Identifier: MIT
#pragma once

#include <QApplication>
#include <QEvent>
#include <QList>
#include <QPalette>
#include <QString>
#include <QStyle>

// System palettes as desktops hand them to Qt, for the colour tests.
struct Theme
{
    QString name;
    QPalette palette;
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

// light: the style's own palette, black text (Debian's default);
// dark: GNOME's Adwaita dark through the GTK platform theme;
// high contrast: white on black with a yellow selection;
// navy on a pale blue selection: dark text that reads on the oranges, with
// a selection colour close to the lists' peach.
inline QList<Theme> themes()
{
    return {
        {QStringLiteral("light"), QApplication::style()->standardPalette()},
        {QStringLiteral("dark"),
            themePalette(QColor(0x35, 0x35, 0x35), QColor(0xee, 0xee, 0xec), QColor(0x2d, 0x2d, 0x2d),
                QColor(0x15, 0x53, 0x9e), Qt::white)},
        {QStringLiteral("high contrast"), themePalette(Qt::black, Qt::white, Qt::black, Qt::yellow, Qt::black)},
        {QStringLiteral("navy, pale selection"),
            themePalette(Qt::white, QColor(0, 0, 0x80), Qt::white, QColor(0xcc, 0xe8, 0xff), Qt::black)},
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
