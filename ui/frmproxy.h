// SPDX-License-Identifier: MIT
#pragma once

#include "activitylog.h"
#include "checkengine.h"
#include "frmlink.h"
#include "proxylists.h"
#include "qtlagtimer.h"
#include "qttcpclient.h"
#include "throttle.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class ButtonLabel;
class ListBox;
class FileDialog;
class ListFileActions;
class MessageBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class TitleBarLabel;

// The main window. It owns all of the tool's state: the three lists, the
// hidden log and target URL boxes, the TCP client, the lag timer and the
// file dialog, and binds every label to the operation it performs.
class frmproxy : public QWidget
{
    Q_OBJECT

public:
    // The product's web page, opened by the "Website" label.
    static inline const QString kProductPageUrl = QStringLiteral("https://gatelark.example/");

    // Without a dialog or message box of its own, the window uses the real
    // Qt ones; tests hand in scripted ones.
    explicit frmproxy(FileDialog *fileDialog = nullptr, MessageBox *messages = nullptr, QWidget *parent = nullptr);
    ~frmproxy() override;

    // The window's state, read by tests and benchmarks.
    ProxyLists &lists() { return m_lists; }
    CheckEngine &engine() { return m_engine; }
    const TextLog &log() const { return m_log; }
    QtTcpClient &client() { return Winsock1; }
    ListFileActions &listFiles() { return *m_files; }
    frmlink *openLinkDialog() const { return m_link; }

    void Form_Load();
    void lblproxy_Click();
    void Label3_Click();
    void Label4_Click();
    void Label1_Click();
    void lblload_Click();
    void lblstart_Click();
    void lblstop_Click();
    void lblclear_Click();
    void lblsavew_Click();
    void lblclearw_Click();
    void lblsavenw_Click();
    void lblclearnw_Click();
    void List1_DblClick();
    void Label2_Click();
    void lblmin_Click();
    void lblexit_Click();

    // Longest wait between a change of the log and the hidden log box
    // showing it.
    static constexpr int kLogMirrorMs = 100;

    // Controls, named as the window's design names them.
    QLabel *Picture1 = nullptr;
    QLineEdit *Text2 = nullptr;      // the target URL, never seen
    QPlainTextEdit *Text1 = nullptr; // the activity log, never seen
    QGroupBox *Frame1 = nullptr;
    QGroupBox *Frame2 = nullptr;
    QGroupBox *Frame3 = nullptr;
    ListBox *List1 = nullptr;
    ListBox *List2 = nullptr;
    ListBox *List3 = nullptr;
    ButtonLabel *lblsavew = nullptr;
    ButtonLabel *lblclearw = nullptr;
    ButtonLabel *lblsavenw = nullptr;
    ButtonLabel *lblclearnw = nullptr;
    ButtonLabel *Label1 = nullptr;
    ButtonLabel *lblload = nullptr;
    ButtonLabel *lblstart = nullptr;
    ButtonLabel *lblstop = nullptr;
    ButtonLabel *lblclear = nullptr;
    ButtonLabel *Label2 = nullptr;
    QFrame *Shape1 = nullptr;
    ButtonLabel *lblexit = nullptr;
    ButtonLabel *lblmin = nullptr;
    TitleBarLabel *lblbar = nullptr;
    ButtonLabel *Label4 = nullptr;
    ButtonLabel *Label3 = nullptr;
    ButtonLabel *lblproxy = nullptr;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void buildControls();
    void bindHandlers();
    void showView(QGroupBox *view);

    ProxyLists m_lists;
    TextLog m_log;
    QtTcpClient Winsock1;
    QtLagTimer Timer1;
    std::unique_ptr<FileDialog> m_ownFileDialog;
    std::unique_ptr<MessageBox> m_ownMessages;
    FileDialog &CMD1;
    MessageBox &m_messages;
    CheckEngine m_engine;
    ListFileActions *m_files = nullptr;
    QPointer<frmlink> m_link;
    Throttle m_logMirror;
};
