// SPDX-License-Identifier: MIT
#include "frmproxy.h"

#include "accessibility.h"
#include "artwork.h"
#include "buttonlabel.h"
#include "contrast.h"
#include "dbusdesktopsignals.h"
#include "frmlink.h"
#include "listbox.h"
#include "listfileactions.h"
#include "look.h"
#include "messagebox.h"
#include "product.h"
#include "qtclosequestion.h"
#include "qtfiledialog.h"
#include "qtmessagebox.h"
#include "rundescriptors.h"
#include "runstatus.h"
#include "titlebarlabel.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMimeData>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include <limits>

namespace {

// The frames' border and caption, in the given colour.
QString frameStyle(const QColor &line)
{
    return QStringLiteral("QGroupBox { background-color: %2; border: 1px solid %1;"
                          " margin-top: 6px; }"
                          "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left; left: 6px;"
                          " padding: 0 1px; color: %1; }")
        .arg(line.name(), Look::kWindowColour.name());
}

QGroupBox *makeFrame(const QString &caption, QWidget *parent)
{
    auto *frame = new QGroupBox(caption, parent);
    frame->setFont(Look::font());
    return frame;
}

// What the log box shows of a line; the rest of a longer one is cut. A line
// of a hundred million characters, as an entry from a list file with no
// line end gives, would take the box seconds to lay out even while hidden;
// the log itself keeps every character.
constexpr qsizetype kLongestLine = Look::kShownChars;

QString shownLog(const QString &log)
{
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

ListBox *makeListBox(ProxyList &list, QGroupBox *parent)
{
    auto *box = new ListBox(parent);
    box->setAccessibleName(parent->title());
    box->setCursor(Qt::ArrowCursor); // the custom pointer is for the background only
    box->setFont(Look::font());
    box->setList(&list);
    return box;
}

} // namespace

frmproxy::frmproxy(FileDialog *fileDialog, MessageBox *messages, CloseQuestion *closeQuestion, DesktopSignals *desktop,
    QWidget *parent)
    : QWidget(parent)
    , m_ownFileDialog(fileDialog ? nullptr : std::make_unique<QtFileDialog>(this))
    , m_ownMessages(messages ? nullptr : std::make_unique<QtMessageBox>(this))
    , m_ownCloseQuestion(closeQuestion ? nullptr : std::make_unique<QtCloseQuestion>(this))
    , m_ownDesktop(desktop ? nullptr : std::make_unique<DBusDesktopSignals>(QStringLiteral(GATELARK_APP_ID)))
    , CMD1(fileDialog ? *fileDialog : *m_ownFileDialog)
    , m_messages(messages ? *messages : *m_ownMessages)
    , m_closeQuestion(closeQuestion ? *closeQuestion : *m_ownCloseQuestion)
    , m_desktop(desktop ? *desktop : *m_ownDesktop)
    , m_machinery([this] { return Text2->text(); })
    , m_lostResults(*this, m_messages,
          [](int lost) {
              return QStringLiteral("Not enough memory to keep every result: %1 of the checked proxies are in "
                                    "neither result list.")
                  .arg(lost);
          })
    , m_files(CMD1, m_messages, m_machinery.lists.List1)
    , m_logMirror(kLogMirrorMs, [this] { Text1->setPlainText(shownLog(m_machinery.log.shown(kLongestLine))); })
{
    Accessibility::install();
    buildControls();
    m_runStatus = std::make_unique<RunStatus>(*this,
        RunStatus::Views{
            m_machinery.lists.List1, m_machinery.lists.List2, m_machinery.lists.List3, lblproxy, Label3, Label4},
        m_desktop);
    bindHandlers();
    setUpKeyboard();
    setUpShortcuts();
    applyColours();
    applyPixelRatio();
    // Refilling the box lays its text out again, which costs more than a
    // whole check; during a run the log changes several times a check.
    connect(&m_machinery.log, &TextLog::changed, this, [this] { m_logMirror.request(); });
    connect(&m_files, &ListFileActions::entriesLanded, this, &frmproxy::startIfWaitingForLoad);
    connect(&m_files, &ListFileActions::finished, this, &frmproxy::startIfWaitingForLoad);
    Form_Load();
}

frmproxy::~frmproxy()
{
    // The URL dialog writes into this window's target box: it goes too.
    delete frmlink::current();
}

void frmproxy::buildControls()
{
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setWindowTitle(kCaption);
    setWindowIcon(Artwork::windowIcon());
    setFixedSize(Look::px(3975), Look::px(4950));
    setAutoFillBackground(true);
    setFont(Look::font());
    setAcceptDrops(true); // list files, loaded as Load loads them

    Picture1 = new QLabel(this);
    Picture1->setFrameShape(QFrame::Box);
    Picture1->setLineWidth(1);
    Picture1->setCursor(Qt::ArrowCursor);
    Picture1->setAccessibleName(QStringLiteral("Gatelark logo"));
    Text2 = new QLineEdit(this);
    Text2->setMaxLength(std::numeric_limits<int>::max()); // holds whatever the URL dialog writes, uncut
    Text1 = new QPlainTextEdit(this);
    Text1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Text1->setReadOnly(true);

    Frame2 = makeFrame(QStringLiteral("Working Proxies"), this);
    List2 = makeListBox(m_machinery.lists.List2, Frame2);
    lblsavew = new ButtonLabel(QStringLiteral("Save"), Frame2);
    lblclearw = new ButtonLabel(QStringLiteral("Clear"), Frame2);
    Frame3 = makeFrame(QStringLiteral("Non Working Proxies"), this);
    List3 = makeListBox(m_machinery.lists.List3, Frame3);
    lblsavenw = new ButtonLabel(QStringLiteral("Save"), Frame3);
    lblclearnw = new ButtonLabel(QStringLiteral("Clear"), Frame3);
    // The captions alone do not say which list they act on.
    lblsavew->setAccessibleDescription(QStringLiteral("Save the working list"));
    lblclearw->setAccessibleDescription(QStringLiteral("Clear the working list"));
    lblsavenw->setAccessibleDescription(QStringLiteral("Save the not working list"));
    lblclearnw->setAccessibleDescription(QStringLiteral("Clear the not working list"));
    Frame1 = makeFrame(QStringLiteral("Proxies"), this);
    List1 = makeListBox(m_machinery.lists.List1, Frame1);
    Label1 = new ButtonLabel(QStringLiteral("Add URL"), Frame1);
    lblload = new ButtonLabel(QStringLiteral("Load"), Frame1);
    lblstart = new ButtonLabel(QStringLiteral("Start"), Frame1);
    lblstop = new ButtonLabel(QStringLiteral("Stop"), Frame1);
    lblclear = new ButtonLabel(QStringLiteral("Clear"), Frame1);
    lblclear->setAccessibleDescription(QStringLiteral("Clear the queue"));
    Label2 = new ButtonLabel(QStringLiteral("Website"), Frame1);
    Shape1 = new QFrame(this);
    Shape1->setFrameShape(QFrame::Box);
    Shape1->setLineWidth(1);
    Shape1->setAttribute(Qt::WA_TransparentForMouseEvents);
    lblexit = new ButtonLabel(QStringLiteral("X"), this);
    lblexit->setAccessibleName(QStringLiteral("Close"));
    lblmin = new ButtonLabel(QStringLiteral("-"), this);
    lblmin->setAccessibleName(QStringLiteral("Minimise"));
    lblmin->setFont(Look::font(12));
    lblbar = new TitleBarLabel(Product::kName + QStringLiteral(" ver. ") + Product::kShortVersion, this);
    Label4 = new ButtonLabel(QStringLiteral("NonWorking"), this);
    Label3 = new ButtonLabel(QStringLiteral("Working"), this);
    lblproxy = new ButtonLabel(QStringLiteral("Main"), this);

    struct Placement
    {
        QWidget *control;
        const char *name; // the design's, also the control's object name
        QRect twips;
    };
    // In stacking order: an earlier control is drawn over a later one.
    const Placement placements[] = {
        {Picture1, "Picture1", {120, 3720, 3705, 1065}},
        {Text2, "Text2", {2640, 5400, 2415, 285}},
        {Text1, "Text1", {240, 6120, 5295, 2325}},
        {Frame2, "Frame2", {120, 840, 3735, 2750}},
        {List2, "List2", {120, 240, 2295, 2370}},
        {lblsavew, "lblsavew", {2520, 960, 1095, 255}},
        {lblclearw, "lblclearw", {2520, 1560, 1095, 255}},
        {Frame3, "Frame3", {120, 840, 3735, 2750}},
        {List3, "List3", {120, 240, 2295, 2370}},
        {lblsavenw, "lblsavenw", {2520, 960, 1095, 255}},
        {lblclearnw, "lblclearnw", {2520, 1560, 1095, 255}},
        {Frame1, "Frame1", {120, 840, 3735, 2745}},
        {List1, "List1", {120, 240, 2295, 2370}},
        {Label1, "Label1", {2520, 360, 1095, 255}},
        {lblload, "lblload", {2520, 720, 1095, 255}},
        {lblstart, "lblstart", {2520, 1080, 1095, 255}},
        {lblstop, "lblstop", {2520, 1440, 1095, 255}},
        {lblclear, "lblclear", {2520, 1800, 1095, 255}},
        {Label2, "Label2", {2520, 2160, 1095, 255}},
        {Shape1, "Shape1", {0, 240, 3975, 4695}},
        {lblexit, "lblexit", {3720, 0, 255, 255}},
        {lblmin, "lblmin", {3360, 0, 255, 255}},
        {lblbar, "lblbar", {0, 0, 3975, 255}},
        {Label4, "Label4", {2760, 480, 1095, 255}},
        {Label3, "Label3", {1440, 480, 1095, 255}},
        {lblproxy, "lblproxy", {120, 480, 1095, 255}},
    };
    for (const Placement &p : placements) {
        p.control->setObjectName(QLatin1String(p.name));
        p.control->setGeometry(Look::twipsRect(p.twips.x(), p.twips.y(), p.twips.width(), p.twips.height()));
    }
    // The controls inside a view do not overlap: they keep the order they
    // were made in, which is the order they read in.
    for (auto p = std::rbegin(placements); p != std::rend(placements); ++p) {
        if (p->control->parentWidget() == this)
            p->control->raise();
    }
    // Read top to bottom, left to right; the outline and the hidden boxes
    // are not there to be read.
    Accessibility::setReadingOrder(
        this, {lblbar, lblmin, lblexit, lblproxy, Label3, Label4, Frame1, Frame2, Frame3, Picture1});

    // The log and the target URL hold text for the check run; the user never
    // sees them (they also lie below the client area), nor reaches them.
    for (QWidget *box : {static_cast<QWidget *>(Text1), static_cast<QWidget *>(Text2)}) {
        box->hide();
        box->setFocusPolicy(Qt::NoFocus);
    }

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
    connect(lblbar, &TitleBarLabel::MouseDown, this, &frmproxy::lblbar_MouseDown);
    connect(List1, &ListBox::deletePressed, this, &frmproxy::List1_DblClick);
    connect(&m_machinery.engine, &CheckEngine::runStarted, m_runStatus.get(), &RunStatus::started);
    // A cleared list can be put back until the next check, load or clear.
    connect(&m_machinery.engine, &CheckEngine::runStarted, this, &frmproxy::forgetClear);
    for (ProxyList *results : {&m_machinery.lists.List2, &m_machinery.lists.List3})
        connect(results, &ProxyList::countChanged, this, &frmproxy::forgetClear);
    connect(&m_machinery.lists.List1, &ProxyList::countChanged, this,
        [this, queued = m_machinery.lists.List1.count()](qsizetype count) mutable {
            if (count > queued)
                forgetClear();
            queued = count;
        });
    connect(&m_machinery.engine, &CheckEngine::runFinished, m_runStatus.get(), &RunStatus::finished);
    connect(&m_machinery.engine, &CheckEngine::stopped, m_runStatus.get(), &RunStatus::stopped);
    connect(&m_machinery.engine, &CheckEngine::queueEmptyAtStart, this, [this] {
        m_messages.show(QStringLiteral("Enter atleast one proxy server to check"), QStringLiteral("Error"),
            MessageBox::Icon::Critical);
    });
    connect(&m_machinery.engine, &CheckEngine::resultsLost, this, [this](int count) { m_lostResults.ask(count); });
}

void frmproxy::setUpKeyboard()
{
    // In reading order: the view labels, the shown view's list and then its
    // labels top to bottom, then "-" and "X". The hidden views' controls are
    // skipped, as hidden controls are.
    const QList<QWidget *> order = {lblproxy, Label3, Label4, List1, Label1, lblload, lblstart, lblstop, lblclear,
        Label2, List2, lblsavew, lblclearw, List3, lblsavenw, lblclearnw, lblmin, lblexit};
    for (qsizetype i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
    // Where the keyboard starts, as before the labels took the focus.
    List1->setFocus();
}

void frmproxy::setUpShortcuts()
{
    const std::pair<QKeySequence, void (frmproxy::*)()> shortcuts[] = {
        {QKeySequence(Qt::CTRL | Qt::Key_O), &frmproxy::lblload_Click},
        {QKeySequence(Qt::CTRL | Qt::Key_S), &frmproxy::saveShownList},
        {QKeySequence(Qt::CTRL | Qt::Key_Q), &frmproxy::lblexit_Click},
        {QKeySequence(Qt::CTRL | Qt::Key_W), &frmproxy::lblexit_Click},
        {QKeySequence(Qt::Key_F5), &frmproxy::lblstart_Click},
        {QKeySequence(Qt::CTRL | Qt::Key_Z), &frmproxy::undoClear},
        {QKeySequence(Qt::CTRL | Qt::Key_1), &frmproxy::lblproxy_Click},
        {QKeySequence(Qt::CTRL | Qt::Key_2), &frmproxy::Label3_Click},
        {QKeySequence(Qt::CTRL | Qt::Key_3), &frmproxy::Label4_Click},
    };
    for (const auto &[keys, handler] : shortcuts)
        connect(new QShortcut(keys, this), &QShortcut::activated, this, handler);
    // Escape stops a run, or one waiting for a load to land, and is left
    // alone otherwise.
    auto *stop = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(stop, &QShortcut::activated, this, [this] {
        if (m_runStatus->isRunning() || m_startWhenLanded)
            lblstop_Click();
    });
}

void frmproxy::saveShownList()
{
    if (Frame2->isVisible())
        lblsavew_Click();
    else if (Frame3->isVisible())
        lblsavenw_Click();
}

void frmproxy::applyColours()
{
    // Every control that draws on a fixed background gets its own palette: a
    // theme change can replace the palette a control would inherit.
    for (QWidget *onWindow :
        {static_cast<QWidget *>(this), static_cast<QWidget *>(Shape1), static_cast<QWidget *>(Picture1)})
        Look::colourWindow(onWindow);
    const QColor frameLine
        = Contrast::readable(Look::systemColour(Frame1, QPalette::Active, QPalette::WindowText), {Look::kWindowColour});
    for (QGroupBox *frame : {Frame1, Frame2, Frame3})
        frame->setStyleSheet(frameStyle(frameLine));
    for (ListBox *box : {List1, List2, List3})
        Look::colourList(box);
    Look::colourButton(lblbar);
    for (ButtonLabel *label : findChildren<ButtonLabel *>())
        Look::colourButton(label, label == Label3 ? QColor(Qt::black) : QColor()); // "Working" is black on every theme
}

void frmproxy::applyPixelRatio()
{
    const qreal ratio = devicePixelRatioF();
    Picture1->setPixmap(Artwork::logo(ratio));
    const QCursor pointer = Look::customPointer(ratio);
    for (QWidget *background : {static_cast<QWidget *>(this), static_cast<QWidget *>(Frame1),
             static_cast<QWidget *>(Frame2), static_cast<QWidget *>(Frame3), static_cast<QWidget *>(lblbar)})
        background->setCursor(pointer);
}

bool frmproxy::event(QEvent *event)
{
    // A theme switched while the program runs.
    if (event->type() == QEvent::ApplicationPaletteChange)
        applyColours();
    return QWidget::event(event);
}

void frmproxy::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Moved to a screen of another pixel density, the window redraws its
    // images for it.
    if (QWindow *handle = windowHandle())
        connect(handle, &QWindow::screenChanged, this, &frmproxy::applyPixelRatio, Qt::UniqueConnection);
}

void frmproxy::showView(QGroupBox *view)
{
    // The focus in a view that goes moves to the list of the one shown, as it
    // did when the lists were all that took the focus: the labels take it
    // from the keyboard only.
    QWidget *focus = focusWidget();
    const bool focusLeaves = focus && !view->isAncestorOf(focus)
        && (Frame1->isAncestorOf(focus) || Frame2->isAncestorOf(focus) || Frame3->isAncestorOf(focus));
    view->show();
    if (focusLeaves)
        view->findChild<ListBox *>()->setFocus();
    for (QGroupBox *frame : {Frame1, Frame2, Frame3}) {
        if (frame != view)
            frame->hide();
    }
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
    // Owned by this window: over it on Wayland, centred on it on X11.
    frmlink::Show(Text2, m_messages, this);
}

void frmproxy::lblload_Click()
{
    m_files.LoadPx();
}

void frmproxy::lblstart_Click()
{
    // With a load under way and nothing of it landed yet, the run begins
    // with the first entry that lands, not with the empty-queue message.
    m_startWhenLanded = m_machinery.lists.List1.count() == 0 && m_files.isLoading();
    if (!m_startWhenLanded)
        startRun();
}

void frmproxy::startRun()
{
    // A run under way holds what it takes already, and an empty queue
    // begins none.
    QString problem;
    if (!m_runStatus->isRunning() && m_machinery.lists.List1.count() > 0 && !RunDescriptors::makeRoom(problem)) {
        m_messages.show(problem, Product::kName, MessageBox::Icon::Warning);
        return;
    }
    m_machinery.engine.Start();
}

void frmproxy::startIfWaitingForLoad()
{
    // Once every load has ended with nothing landed, Start says so as it
    // would have at once.
    if (!m_startWhenLanded || (m_machinery.lists.List1.count() == 0 && m_files.isLoading()))
        return;
    m_startWhenLanded = false;
    // A check still under way (its entry cleared from the queue) is let
    // finish and filed; the run then goes on with what landed.
    if (m_machinery.lists.List1.count() > 0 && m_runStatus->isRunning())
        return;
    startRun();
}

void frmproxy::lblstop_Click()
{
    m_startWhenLanded = false;
    m_machinery.engine.Stop();
}

void frmproxy::lblclear_Click()
{
    forgetClear();
    m_machinery.lists.List1.clear();
}

void frmproxy::lblsavew_Click()
{
    m_files.SavePx(m_machinery.lists.List2);
}

void frmproxy::lblclearw_Click()
{
    clearResults(m_machinery.lists.List2);
}

void frmproxy::lblsavenw_Click()
{
    m_files.SavePx(m_machinery.lists.List3);
}

void frmproxy::lblclearnw_Click()
{
    clearResults(m_machinery.lists.List3);
}

void frmproxy::clearResults(ProxyList &list)
{
    forgetClear(); // the next clear
    if (!list.hasUnsavedEntries()) {
        list.clear();
        return;
    }
    ProxyList::Cleared cleared = list.takeAll();
    m_undoClear.emplace(UndoClear{&list, std::move(cleared)});
}

void frmproxy::undoClear()
{
    if (!m_undoClear)
        return;
    UndoClear undo = std::move(*m_undoClear);
    m_undoClear.reset();
    undo.list->putBack(std::move(undo.cleared));
}

void frmproxy::forgetClear()
{
    m_undoClear.reset();
}

void frmproxy::List1_DblClick()
{
    // Nothing happens when no entry is selected.
    m_machinery.lists.List1.removeSelected();
}

void frmproxy::Label2_Click()
{
    // Opened by the desktop's URL handler; no shell is involved.
    QDesktopServices::openUrl(QUrl(kProductPageUrl));
}

void frmproxy::lblbar_MouseDown(const QPoint &pressedAt)
{
    // The window system runs the move where it can; elsewhere the window
    // follows the mouse.
    if (!windowHandle() || !windowHandle()->startSystemMove())
        lblbar->followMouse(pressedAt);
}

void frmproxy::lblmin_Click()
{
    showMinimized();
}

void frmproxy::lblexit_Click()
{
    if (mayClose())
        close();
}

bool frmproxy::mayClose()
{
    // A desktop session that is ending never waits on a question.
    if (qGuiApp->isSavingSession())
        return true;
    if (!m_machinery.lists.List2.hasUnsavedEntries() && !m_machinery.lists.List3.hasUnsavedEntries())
        return true;
    if (m_askingToClose) // a second close while the question is up
        return false;
    m_askingToClose = true;
    const bool close = m_closeQuestion.closeAnyway();
    m_askingToClose = false;
    return close;
}

QStringList frmproxy::droppedListFiles(const QMimeData *data)
{
    QStringList files;
    if (!data || !data->hasUrls())
        return files;
    for (const QUrl &url : data->urls()) {
        const QString suffix = QFileInfo(url.path()).suffix().toLower();
        if (!url.isLocalFile() || (suffix != QLatin1String("pxy") && suffix != QLatin1String("txt")))
            return {};
        files.append(url.toLocalFile());
    }
    return files;
}

void frmproxy::dragEnterEvent(QDragEnterEvent *event)
{
    // Anything but list files is refused here, so the pointer says so
    // before the drop.
    if (!droppedListFiles(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void frmproxy::dragMoveEvent(QDragMoveEvent *event)
{
    if (!droppedListFiles(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void frmproxy::dropEvent(QDropEvent *event)
{
    const QStringList files = droppedListFiles(event->mimeData());
    if (files.isEmpty())
        return;
    event->acceptProposedAction();
    for (const QString &path : files)
        m_files.LoadFile(path);
}

void frmproxy::closeEvent(QCloseEvent *event)
{
    // The user closes with "X", which asks before it closes, or through the
    // window system, whose close event is spontaneous. Any other close is the
    // program ending: quit, or a session that ends.
    if (event->spontaneous() && !mayClose()) {
        event->ignore();
        return;
    }
    // The program ends with this window: stop a load whose entries are still
    // landing, drop the connection and take the URL dialog along.
    m_startWhenLanded = false;
    m_files.abortLoad();
    m_files.finishSaves();
    m_machinery.engine.Stop();
    m_machinery.Timer1.setEnabled(false);
    if (frmlink *open = frmlink::current())
        open->close();
    event->accept();
}
