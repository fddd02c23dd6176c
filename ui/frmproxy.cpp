// SPDX-License-Identifier: MIT
#include "frmproxy.h"

#include "artwork.h"
#include "buttonlabel.h"
#include "frmlink.h"
#include "listbox.h"
#include "listfileactions.h"
#include "look.h"
#include "qtfiledialog.h"
#include "qtmessagebox.h"
#include "titlebarlabel.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QGroupBox>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTimer>
#include <QUrl>

#include <limits>

namespace {

const QString kFrameStyle
    = QStringLiteral("QGroupBox { background-color: rgb(255,192,128); border: 1px solid palette(window-text);"
                     " margin-top: 6px; }"
                     "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left; left: 6px;"
                     " padding: 0 1px; color: palette(window-text); }");

QGroupBox *makeFrame(const QString &caption, QWidget *parent)
{
    auto *frame = new QGroupBox(caption, parent);
    frame->setFont(Look::font());
    frame->setStyleSheet(kFrameStyle);
    frame->setCursor(Look::customPointer());
    return frame;
}

// The log as its box holds it, each line cut to a length no box could show.
// A line of a hundred million characters, as an entry from a list file with
// no line end gives, takes the box seconds to lay out even while hidden; the
// log itself keeps every character.
QString shownLog(const QString &log)
{
    constexpr qsizetype kLongestLine = 4096;
    if (log.size() <= kLongestLine)
        return log;
    QString shown;
    for (const QStringView line : QStringView(log).split(u'\n')) {
        if (line.size() > kLongestLine) {
            shown.append(line.left(kLongestLine));
            shown.append(u'\r');
        } else {
            shown.append(line);
        }
        shown.append(u'\n');
    }
    shown.chop(1);
    return shown;
}

ListBox *makeListBox(ProxyList &list, QWidget *parent)
{
    auto *box = new ListBox(parent);
    box->setCursor(Qt::ArrowCursor); // the custom pointer is for the background only
    box->setFont(Look::font());
    QPalette palette = box->palette();
    palette.setColor(QPalette::Base, Look::kListColour);
    box->setPalette(palette);
    box->setList(&list);
    return box;
}

} // namespace

frmproxy::frmproxy(FileDialog *fileDialog, MessageBox *messages, QWidget *parent)
    : QWidget(parent)
    , m_ownFileDialog(fileDialog ? nullptr : std::make_unique<QtFileDialog>(this))
    , m_ownMessages(messages ? nullptr : std::make_unique<QtMessageBox>(this))
    , CMD1(fileDialog ? *fileDialog : *m_ownFileDialog)
    , m_messages(messages ? *messages : *m_ownMessages)
    , m_engine({Winsock1, Timer1, m_lists.List1, m_lists.List2, m_lists.List3, m_log, m_messages,
          [this] { return Text2->text(); }})
    , m_logMirror(kLogMirrorMs, [this] { Text1->setPlainText(shownLog(m_log.text())); })
{
    m_files = new ListFileActions(CMD1, m_messages, m_lists.List1, this);
    buildControls();
    bindHandlers();
    // Refilling the box lays its text out again, which costs more than a
    // whole check; during a run the log changes several times a check.
    connect(&m_log, &TextLog::changed, this, [this] { m_logMirror.request(); });
    Form_Load();
}

frmproxy::~frmproxy()
{
    if (m_link)
        delete m_link.data();
}

void frmproxy::buildControls()
{
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setWindowTitle(QStringLiteral("Gatelark - By Marrowby"));
    setWindowIcon(Artwork::windowIcon());
    setFixedSize(Look::px(3975), Look::px(4950));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Look::kWindowColour);
    setPalette(palette);
    setFont(Look::font());
    setCursor(Look::customPointer());

    Picture1 = new QLabel(this);
    Picture1->setFrameShape(QFrame::Box);
    Picture1->setLineWidth(1);
    Picture1->setCursor(Qt::ArrowCursor);
    Picture1->setPixmap(QPixmap(QStringLiteral(":/gatelark/logo.png")));
    Text2 = new QLineEdit(this);
    Text2->setMaxLength(std::numeric_limits<int>::max()); // holds whatever the URL dialog writes, uncut
    Text1 = new QPlainTextEdit(this);
    Text1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Text1->setReadOnly(true);

    Frame2 = makeFrame(QStringLiteral("Working Proxies"), this);
    List2 = makeListBox(m_lists.List2, Frame2);
    lblsavew = new ButtonLabel(QStringLiteral("Save"), Frame2);
    lblclearw = new ButtonLabel(QStringLiteral("Clear"), Frame2);
    Frame3 = makeFrame(QStringLiteral("Non Working Proxies"), this);
    List3 = makeListBox(m_lists.List3, Frame3);
    lblsavenw = new ButtonLabel(QStringLiteral("Save"), Frame3);
    lblclearnw = new ButtonLabel(QStringLiteral("Clear"), Frame3);
    Frame1 = makeFrame(QStringLiteral("Proxies"), this);
    List1 = makeListBox(m_lists.List1, Frame1);
    Label1 = new ButtonLabel(QStringLiteral("Add URL"), Frame1);
    lblload = new ButtonLabel(QStringLiteral("Load"), Frame1);
    lblstart = new ButtonLabel(QStringLiteral("Start"), Frame1);
    lblstop = new ButtonLabel(QStringLiteral("Stop"), Frame1);
    lblclear = new ButtonLabel(QStringLiteral("Clear"), Frame1);
    Label2 = new ButtonLabel(QStringLiteral("Website"), Frame1);
    Shape1 = new QFrame(this);
    Shape1->setFrameShape(QFrame::Box);
    Shape1->setLineWidth(1);
    Shape1->setAttribute(Qt::WA_TransparentForMouseEvents);
    lblexit = new ButtonLabel(QStringLiteral("X"), this);
    lblmin = new ButtonLabel(QStringLiteral("-"), this);
    lblmin->setFont(Look::font(12));
    lblbar = new TitleBarLabel(QStringLiteral("Gatelark ver. 1.8"), this);
    lblbar->setCursor(Look::customPointer());
    Label4 = new ButtonLabel(QStringLiteral("NonWorking"), this);
    Label3 = new ButtonLabel(QStringLiteral("Working"), this);
    QPalette black = Label3->palette();
    black.setColor(QPalette::WindowText, Qt::black);
    Label3->setPalette(black);
    lblproxy = new ButtonLabel(QStringLiteral("Main"), this);

    struct Placement
    {
        QWidget *control;
        QRect twips;
    };
    // In stacking order: an earlier control is drawn over a later one.
    const Placement placements[] = {
        {Picture1, {120, 3720, 3705, 1065}},
        {Text2, {2640, 5400, 2415, 285}},
        {Text1, {240, 6120, 5295, 2325}},
        {Frame2, {120, 840, 3735, 2750}},
        {List2, {120, 240, 2295, 2370}},
        {lblsavew, {2520, 960, 1095, 255}},
        {lblclearw, {2520, 1560, 1095, 255}},
        {Frame3, {120, 840, 3735, 2750}},
        {List3, {120, 240, 2295, 2370}},
        {lblsavenw, {2520, 960, 1095, 255}},
        {lblclearnw, {2520, 1560, 1095, 255}},
        {Frame1, {120, 840, 3735, 2745}},
        {List1, {120, 240, 2295, 2370}},
        {Label1, {2520, 360, 1095, 255}},
        {lblload, {2520, 720, 1095, 255}},
        {lblstart, {2520, 1080, 1095, 255}},
        {lblstop, {2520, 1440, 1095, 255}},
        {lblclear, {2520, 1800, 1095, 255}},
        {Label2, {2520, 2160, 1095, 255}},
        {Shape1, {0, 240, 3975, 4695}},
        {lblexit, {3720, 0, 255, 255}},
        {lblmin, {3360, 0, 255, 255}},
        {lblbar, {0, 0, 3975, 255}},
        {Label4, {2760, 480, 1095, 255}},
        {Label3, {1440, 480, 1095, 255}},
        {lblproxy, {120, 480, 1095, 255}},
    };
    for (const Placement &p : placements)
        p.control->setGeometry(Look::twipsRect(p.twips.x(), p.twips.y(), p.twips.width(), p.twips.height()));
    for (auto p = std::rbegin(placements); p != std::rend(placements); ++p)
        p->control->raise();

    // The log and the target URL hold text for the check run; the user never
    // sees them (they also lie below the client area).
    Text1->hide();
    Text2->hide();

    move(screen()->availableGeometry().center() - rect().center());
}

void frmproxy::bindHandlers()
{
    const std::pair<ButtonLabel *, void (frmproxy::*)()> clicks[] = {
        {lblproxy, &frmproxy::lblproxy_Click},
        {Label3, &frmproxy::Label3_Click},
        {Label4, &frmproxy::Label4_Click},
        {Label1, &frmproxy::Label1_Click},
        {lblload, &frmproxy::lblload_Click},
        {lblstart, &frmproxy::lblstart_Click},
        {lblstop, &frmproxy::lblstop_Click},
        {lblclear, &frmproxy::lblclear_Click},
        {lblsavew, &frmproxy::lblsavew_Click},
        {lblclearw, &frmproxy::lblclearw_Click},
        {lblsavenw, &frmproxy::lblsavenw_Click},
        {lblclearnw, &frmproxy::lblclearnw_Click},
        {Label2, &frmproxy::Label2_Click},
        {lblmin, &frmproxy::lblmin_Click},
        {lblexit, &frmproxy::lblexit_Click},
    };
    for (const auto &[label, handler] : clicks)
        connect(label, &ButtonLabel::clicked, this, handler);
    connect(List1, &ListBox::doubleClicked, this, &frmproxy::List1_DblClick);
}

void frmproxy::showView(QGroupBox *view)
{
    for (QGroupBox *frame : {Frame1, Frame2, Frame3})
        frame->setVisible(frame == view);
}

void frmproxy::Form_Load()
{
    showView(Frame1);
}

void frmproxy::lblproxy_Click()
{
    showView(Frame1);
}

void frmproxy::Label3_Click()
{
    showView(Frame2);
}

void frmproxy::Label4_Click()
{
    showView(Frame3);
}

void frmproxy::Label1_Click()
{
    m_link = frmlink::Show(Text2, m_messages);
}

void frmproxy::lblload_Click()
{
    m_files->LoadPx();
}

void frmproxy::lblstart_Click()
{
    m_engine.Start();
}

void frmproxy::lblstop_Click()
{
    m_engine.Stop();
}

void frmproxy::lblclear_Click()
{
    m_lists.lblclear_Click();
}

void frmproxy::lblsavew_Click()
{
    m_files->SavePx(m_lists.List2);
}

void frmproxy::lblclearw_Click()
{
    m_lists.lblclearw_Click();
}

void frmproxy::lblsavenw_Click()
{
    m_files->SavePx(m_lists.List3);
}

void frmproxy::lblclearnw_Click()
{
    m_lists.lblclearnw_Click();
}

void frmproxy::List1_DblClick()
{
    m_lists.List1_DblClick();
}

void frmproxy::Label2_Click()
{
    // Opened by the desktop's URL handler; no shell is involved.
    QDesktopServices::openUrl(QUrl(kProductPageUrl));
}

void frmproxy::lblmin_Click()
{
    showMinimized();
}

void frmproxy::lblexit_Click()
{
    close();
}

void frmproxy::closeEvent(QCloseEvent *event)
{
    // The program ends with this window: stop a load that is yielding to the
    // event loop, drop the connection and take the URL dialog along.
    m_files->abortLoad();
    m_files->finishSaves();
    m_engine.Stop();
    Timer1.setEnabled(false);
    if (m_link)
        m_link->close();
    event->accept();
}
