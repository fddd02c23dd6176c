// SPDX-License-Identifier: MIT
#pragma once

#include "checkmachinery.h"
#include "frmlink.h"
#include "listfileactions.h"
#include "proxylists.h"
#include "tellonce.h"
#include "throttle.h"

#include <QWidget>

#include <memory>
#include <optional>

class ButtonLabel;
class CloseQuestion;
class DesktopSignals;
class RunStatus;
class ListBox;
class FileDialog;
class MessageBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMimeData;
class QPlainTextEdit;
class TitleBarLabel;

// The main window. It owns all of the tool's state: the three lists, the
// hidden log and target URL boxes, the TCP client, the lag timer and the
// file dialog, and binds every label to the operation it performs.
class frmproxy : public QWidget
{
    Q_OBJECT

public:
    // The caption, as designed, at all times.
    static inline const QString kCaption = QStringLiteral("Gatelark - By Marrowby");
    // The product's web page, opened by the "Website" label.
    static inline const QString kProductPageUrl = QStringLiteral("https://gatelark.example/");

    // Without a dialog, message box, close question or desktop signals of
    // its own, the window uses the real ones; tests hand in scripted ones.
    explicit frmproxy(FileDialog *fileDialog = nullptr, MessageBox *messages = nullptr,
        CloseQuestion *closeQuestion = nullptr, DesktopSignals *desktop = nullptr, QWidget *parent = nullptr);
    ~frmproxy() override;

    // The command line's opt-ins for every check from now on: a reply
    // time-out, an expected text.
    void setReplyRule(const ReplyRule &rule) { m_machinery.engine.setReplyRule(rule); }

    // The window's state, read by tests and benchmarks.
    ProxyLists &lists() { return m_machinery.lists; }
    CheckEngine &engine() { return m_machinery.engine; }
    const TextLog &log() const { return m_machinery.log; }
    ListFileActions &listFiles() { return m_files; }
    frmlink *shownLinkDialog() const { return frmlink::current(); }
    const RunStatus &runStatus() const { return *m_runStatus; }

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
    void lblbar_MouseDown(const QPoint &pressedAt);
    void lblmin_Click();
    void lblexit_Click();

    // Longest wait between a change of the log and the hidden log box
    // showing it.
    static constexpr int kLogMirrorMs = 100;

    // Controls, named as the window's design names them.
    QLabel *Picture1 = nullptr;
    QLineEdit *Text2 = nullptr; // the target URL, never seen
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
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void buildControls();
    void bindHandlers();
    void setUpKeyboard();
    void setUpShortcuts();
    void saveShownList();
    // Clear of a result list with unsaved entries, which Ctrl+Z takes back
    // until the next check, load or clear.
    void clearResults(ProxyList &list);
    void undoClear();
    void forgetClear();
    void applyColours();
    void applyPixelRatio();
    void showView(QGroupBox *view);
    bool mayClose();
    // The list files a drag carries, in its order; empty when it carries
    // anything else too.
    static QStringList droppedListFiles(const QMimeData *data);
    void startIfWaitingForLoad();
    // Start, once the system has the open files a run takes: without them
    // it says so and starts nothing.
    void startRun();

    std::unique_ptr<FileDialog> m_ownFileDialog;
    std::unique_ptr<MessageBox> m_ownMessages;
    std::unique_ptr<CloseQuestion> m_ownCloseQuestion;
    std::unique_ptr<DesktopSignals> m_ownDesktop;
    FileDialog &CMD1;
    MessageBox &m_messages;
    CloseQuestion &m_closeQuestion;
    DesktopSignals &m_desktop;
    bool m_askingToClose = false;
    // Start was pressed while the queue was empty and a load under way.
    bool m_startWhenLanded = false;
    // The lists, the log, the TCP client Winsock1, the lag timer Timer1 and
    // the check run.
    CheckMachinery<ProxyLists> m_machinery;
    // Results the run could not keep, told once however many.
    TellOnce m_lostResults;
    ListFileActions m_files;
    Throttle m_logMirror;
    std::unique_ptr<RunStatus> m_runStatus; // made once the labels it tells through are
    struct UndoClear
    {
        ProxyList *list;
        ProxyList::Cleared cleared;
    };
    std::optional<UndoClear> m_undoClear;
};
