// SPDX-License-Identifier: MIT
#include "frmlink.h"

#include "buttonlabel.h"
#include "contrast.h"
#include "look.h"
#include "messagebox.h"
#include "product.h"
#include "typedurl.h"
#include "urlentryvalidator.h"

#include <QCloseEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QRegion>
#include <QScreen>
#include <QTextLayout>

#include <algorithm>

namespace {

// The one dialog the opener has on screen; cleared as it closes, so the next
// opening builds a fresh one even before the closed one is deleted.
QPointer<frmlink> s_open;

// The character code a key press would hand to Text1_KeyPress, or 0 for a
// key that types no single character (arrows, function keys...).
int keyAsciiOf(const QKeyEvent &event)
{
    const QString text = event.text();
    if (text.size() == 1)
        return text.at(0).unicode();
    if (event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter)
        return 13;
    return 0;
}

// The first line of a word-wrapped label, as it breaks in the label's width.
QString firstLineOf(const QLabel *label)
{
    QTextLayout layout(label->text(), label->font());
    QTextOption wrapping;
    wrapping.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(wrapping);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (!line.isValid()) {
        layout.endLayout();
        return label->text();
    }
    line.setLineWidth(label->contentsRect().width());
    const QString first = label->text().mid(line.textStart(), line.textLength()).trimmed();
    layout.endLayout();
    return first;
}

} // namespace

frmlink::frmlink(QLineEdit *targetUrlBox, MessageBox &messages, QWidget *parent, int maxEntryLength)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint)
    , m_targetUrlBox(targetUrlBox)
    , m_messages(messages)
    , m_tooLong(*this, messages, [maxEntryLength](int) {
        return QStringLiteral("The URL can be at most %1 characters long. What would have made it longer was "
                              "not added.")
            .arg(QLocale(QLocale::English).toString(maxEntryLength));
    })
{
    setObjectName(QStringLiteral("frmlink"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Form2"));
    // Its caption is never seen; assistive technology reads what it is for.
    setAccessibleName(QStringLiteral("Target URL"));
    setFixedSize(Look::px(4470), Look::px(735));
    setFont(Look::font());
    setCursor(Look::customPointer(devicePixelRatioF()));
    setAutoFillBackground(true);

    // Created bottom first: the outline lies under everything and the entry
    // box covers the prompt's second line.
    Shape1 = new QFrame(this);
    Shape1->setObjectName(QStringLiteral("Shape1"));
    Shape1->setGeometry(Look::twipsRect(0, 0, 4455, 735));
    Shape1->setFrameStyle(QFrame::Box | QFrame::Plain);
    Shape1->setLineWidth(1);
    Shape1->setAttribute(Qt::WA_TransparentForMouseEvents);

    Label1 = new ButtonLabel(QStringLiteral("OK"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(Look::twipsRect(3480, 360, 855, 255));
    Label1->setCursor(Qt::ArrowCursor);
    connect(Label1, &ButtonLabel::clicked, this, &frmlink::Label1_Click);

    // The plain labels keep the standard pointer: the custom one belongs to
    // the window's own background.
    Label2 = new QLabel(QStringLiteral("URL"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setGeometry(Look::twipsRect(0, 360, 615, 255));
    Label2->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    Label2->setFont(Look::font());
    Label2->setCursor(Qt::ArrowCursor);

    Label3 = new QLabel(QStringLiteral("Please enter the URL \"http://\""), this);
    Label3->setObjectName(QStringLiteral("Label3"));
    Label3->setGeometry(Look::twipsRect(1080, 120, 2295, 375));
    Label3->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Label3->setWordWrap(true);
    Label3->setCursor(Qt::ArrowCursor);

    Text1 = new QLineEdit(this);
    Text1->setObjectName(QStringLiteral("Text1"));
    Text1->setGeometry(Look::twipsRect(480, 360, 2895, 285));
    Text1->setFont(Look::font());
    Text1->installEventFilter(this);
    Text1->setFocus();
    // One above the limit, so that an edit too long reaches the validator
    // whole and is refused rather than cut by the box.
    Text1->setMaxLength(maxEntryLength + 1);
    Text1->setValidator(new UrlEntryValidator(maxEntryLength, Text1));
    connect(Text1, &QLineEdit::inputRejected, this, &frmlink::tellEntryTooLong);

    // Only the prompt's first line is meant to show above the entry box; with
    // fonts shorter than Verdana the second line's tops would peek out.
    const int firstLine = std::min(Label3->fontMetrics().height(), Text1->y() - Label3->y());
    Label3->setMask(QRegion(0, 0, Label3->width(), firstLine));
    Label3->setAccessibleName(firstLineOf(Label3)); // what shows of it
    Label2->setBuddy(Text1); // names the entry box "URL"
    applyColours();
}

void frmlink::applyColours()
{
    // The system colours where they read on the dialog's own backgrounds,
    // black where they do not.
    // Each control on a fixed background gets its own palette: a theme change
    // can replace the palette a control would inherit.
    for (QWidget *onWindow : {static_cast<QWidget *>(this), static_cast<QWidget *>(Shape1),
             static_cast<QWidget *>(Label2), static_cast<QWidget *>(Label3)})
        Look::colourWindow(onWindow);
    Look::colourButton(Label1);
    const auto system = [this](QPalette::ColorRole role) { return Look::systemColour(Text1, QPalette::Active, role); };
    const Contrast::Selection selection
        = Contrast::selection(system(QPalette::Highlight), system(QPalette::HighlightedText), Look::kListColour);
    // The caret is drawn in the text's colour.
    Text1->setStyleSheet(
        QStringLiteral("QLineEdit { background: %5; border: 1px solid %1; padding: 0px;"
                       " color: %2; selection-background-color: %3; selection-color: %4; }")
            .arg(Contrast::readable(system(QPalette::WindowText), {Look::kWindowColour, Look::kListColour}).name(),
                Contrast::readable(system(QPalette::Text), {Look::kListColour}).name(), selection.fill.name(),
                selection.text.name(), Look::kListColour.name()));
}

frmlink *frmlink::Show(QLineEdit *targetUrlBox, MessageBox &messages, QWidget *parent, int maxEntryLength)
{
    if (!s_open) {
        s_open = new frmlink(targetUrlBox, messages, parent, maxEntryLength);
        s_open->centreOn(parent);
    }
    s_open->show();
    s_open->raise();
    s_open->activateWindow();
    return s_open;
}

frmlink *frmlink::current()
{
    return s_open;
}

void frmlink::Label1_Click()
{
    const QString entry = Text1->text();

    if (m_targetUrlBox)
        m_targetUrlBox->clear();
    if (TypedUrl::holdsScheme(entry)) {
        m_messages.show(
            QStringLiteral("Please enter the URL without http://. Thank you."), Product::kName, MessageBox::Icon::None);
        return;
    }
    if (m_targetUrlBox)
        m_targetUrlBox->setText(TypedUrl::targetUrl(entry));
    if (entry.isEmpty()) {
        m_messages.show(QStringLiteral("Please Enter The URL"), Product::kName, MessageBox::Icon::None);
        return;
    }
    close();
}

void frmlink::Text1_KeyPress(int &KeyAscii)
{
    if (KeyAscii == 13) {
        KeyAscii = 0;
        Label1_Click();
    }
}

bool frmlink::event(QEvent *event)
{
    // A theme switched while the dialog is open.
    if (event->type() == QEvent::ApplicationPaletteChange)
        applyColours();
    return QWidget::event(event);
}

void frmlink::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool frmlink::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Text1 && event->type() == QEvent::KeyPress) {
        int KeyAscii = keyAsciiOf(*static_cast<QKeyEvent *>(event));
        if (KeyAscii != 0) {
            Text1_KeyPress(KeyAscii);
            if (KeyAscii == 0)
                return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void frmlink::closeEvent(QCloseEvent *event)
{
    QWidget::closeEvent(event);
    if (event->isAccepted() && s_open == this)
        s_open.clear();
}

void frmlink::tellEntryTooLong()
{
    // Told once the box has finished the edit, and once for a paste the box
    // reports more than once.
    m_tooLong.ask();
}

void frmlink::centreOn(QWidget *owner)
{
    const QRect area = owner && owner->isVisible() ? owner->window()->frameGeometry()
                                                   : (owner ? owner->screen() : screen())->availableGeometry();
    move(area.center() - rect().center());
}
