// SPDX-License-Identifier: MIT
#pragma once

#include "tellonce.h"

#include <QPointer>
#include <QWidget>

class ButtonLabel;
class MessageBox;
class QFrame;
class QLabel;
class QLineEdit;

// The small borderless window in which the user types the target URL without
// its scheme. An accepted OK writes "http://" and the typed text into the
// target URL box and closes the window; a refused one leaves it open.
//
// The window is modeless and deletes itself when closed, so every opening
// starts with an empty entry box. Escape closes it and leaves the target URL
// as it was.
class frmlink : public QWidget
{
    Q_OBJECT

public:
    // targetUrlBox is the box every probe reads its target URL from; if it is
    // gone when OK is pressed, the steps that write it are skipped.
    // maxEntryLength is the longest entry the box takes (tests give a shorter
    // one than kMaxEntryLength).
    frmlink(
        QLineEdit *targetUrlBox, MessageBox &messages, QWidget *parent = nullptr, int maxEntryLength = kMaxEntryLength);

    // Opens the window modeless, centred on parent (on the screen when there
    // is none), or brings back the one already open: there is only ever one.
    static frmlink *Show(
        QLineEdit *targetUrlBox, MessageBox &messages, QWidget *parent = nullptr, int maxEntryLength = kMaxEntryLength);
    // The one that is open, or null.
    static frmlink *current();

    // The longest entry the box takes: far beyond any URL a server accepts,
    // yet a box that still works, though at this length each key takes about
    // a quarter of a second, the box laying out its whole line again. An edit
    // that would go beyond it is refused with a message, never cut.
    static constexpr int kMaxEntryLength = 1'000'000;

    void Label1_Click();
    // KeyAscii is the typed character's code; setting it to 0 keeps the key
    // from the entry box.
    void Text1_KeyPress(int &KeyAscii);

    QLineEdit *Text1;
    QLabel *Label3;
    QLabel *Label2;
    ButtonLabel *Label1;
    QFrame *Shape1;

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void centreOn(QWidget *owner);
    void applyColours();
    void tellEntryTooLong();

    QPointer<QLineEdit> m_targetUrlBox;
    MessageBox &m_messages;
    TellOnce m_tooLong;
};
