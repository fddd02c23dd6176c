// SPDX-License-Identifier: MIT
#include "accessibility.h"

#include "buttonlabel.h"
#include "listbox.h"
#include "look.h"
#include "proxylist.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>
#include <QWindow>

#include <limits>

namespace {

// Describes the program's own widgets to assistive technology through Qt's accessibility
// framework. install() registers a factory that picks an interface by class name when Qt asks for
// one. A list's interface makes row objects on demand and keeps their ids; listChanged() has it
// compare the list with what it last told and send events for the differences. The main window's
// reading order and announcements are stored as properties on the window, so they can be set
// before an interface exists and are read afresh when a client asks.
class ButtonLabelAccessible final : public QAccessibleWidget
{
public:
    explicit ButtonLabelAccessible(ButtonLabel *label)
        : QAccessibleWidget(label, QAccessible::Button)
    {
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name) {
            // A name set explicitly on the widget wins over the text it shows.
            const QString name = widget()->accessibleName();
            return name.isEmpty() ? label()->text() : name;
        }
        return QAccessibleWidget::text(t);
    }

    QStringList actionNames() const override { return QStringList{pressAction()} + QAccessibleWidget::actionNames(); }

    void doAction(const QString &action) override
    {
        // Queued, as a push button's animated click is: the handler may open
        // a modal dialog, which must not hold up the bridge's call.
        if (action == pressAction())
            QMetaObject::invokeMethod(label(), &ButtonLabel::click, Qt::QueuedConnection);
        else
            QAccessibleWidget::doAction(action);
    }

    QStringList keyBindingsForAction(const QString &action) const override
    {
        if (action == pressAction())
            return {QStringLiteral("Space")};
        return QAccessibleWidget::keyBindingsForAction(action);
    }

private:
    // The factory creates this interface only for objects whose class chain includes ButtonLabel,
    // so the static cast holds.
    ButtonLabel *label() const { return static_cast<ButtonLabel *>(widget()); }
};

// One row of a list box: whatever entry is at that position now.
class ListEntryAccessible final : public QAccessibleInterface, public QAccessibleTableCellInterface
{
public:
    ListEntryAccessible(ListBox *box, int row)
        : m_box(box)
        , m_row(row)
    {
    }

    // Clients may keep a row after its box is destroyed. The guarded pointer then turns null, and
    // the methods that use the box check for that first.
    bool isValid() const override { return m_box && m_box->list(); }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_box ? m_box->window()->windowHandle() : nullptr; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(m_box); }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }

    QString text(QAccessible::Text t) const override
    {
        if (!isValid())
            return {};
        if (t == QAccessible::Name)
            return m_box->list()->itemPrefix(m_row, Look::kShownChars);
        if (t == QAccessible::Description)
            return m_box->shownNote(m_row); // what its check found, as the row's tooltip shows
        return {};
    }
    void setText(QAccessible::Text, const QString &) override { }

    QRect rect() const override
    {
        if (!isValid())
            return {};
        // Clipped to the visible area: a row half scrolled out reports just its visible half, and
        // one fully out of view an empty rectangle, which state() turns into offscreen.
        const QRect row = m_box->rowRect(m_row).intersected(m_box->viewport()->rect());
        return row.isEmpty() ? QRect() : QRect(m_box->viewport()->mapToGlobal(row.topLeft()), row.size());
    }

    QAccessible::Role role() const override { return QAccessible::ListItem; }

    QAccessible::State state() const override
    {
        QAccessible::State state;
        // isValid() looks only at the box and its list, so a position past the end is caught here.
        // With 3 entries, row 3 is invalid.
        if (!isValid() || m_row >= m_box->list()->count()) {
            state.invalid = true;
            return state;
        }
        state.selectable = true;
        state.selected = isSelected();
        state.focusable = true;
        // Rows are not widgets and cannot hold keyboard focus; the selected row stands in for the
        // box while the box has it.
        state.focused = state.selected && m_box->hasFocus();
        state.invisible = !m_box->isVisible();
        state.offscreen = state.invisible || rect().isEmpty();
        return state;
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::TableCellInterface ? static_cast<QAccessibleTableCellInterface *>(this) : nullptr;
    }

    bool isSelected() const override { return isValid() && m_box->list()->selection() == m_row; }
    QList<QAccessibleInterface *> columnHeaderCells() const override { return {}; }
    QList<QAccessibleInterface *> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return 0; }
    int rowIndex() const override { return m_row; }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface *table() const override { return parent(); }

private:
    QPointer<ListBox> m_box;
    int m_row;
};

// A list box as a one-column table: Qt's bridge then tells clients that it
// manages its descendants, so they ask for the rows they need instead of
// walking a list of a million entries.
class ListBoxAccessible final : public QAccessibleWidget, public QAccessibleTableInterface
{
public:
    explicit ListBoxAccessible(ListBox *box)
        : QAccessibleWidget(box, QAccessible::List)
    {
    }

    // The row objects were registered by this interface, so it has to unregister them; row keys
    // start at 0, so this drops them all.
    ~ListBoxAccessible() override { dropRowsFrom(0); }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TableInterface)
            return static_cast<QAccessibleTableInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    int childCount() const override { return rowCount(); }
    QAccessibleInterface *child(int index) const override { return cellAt(index, 0); }

    int indexOfChild(const QAccessibleInterface *child) const override
    {
        // The const_cast is needed because tableCellInterface() is not const. Comparing the cell's
        // table with this one rejects rows of another list, whose index would mean nothing here.
        auto *cell = const_cast<QAccessibleInterface *>(child)->tableCellInterface();
        return cell && cell->table() == this ? cell->rowIndex() : -1;
    }

    QAccessibleInterface *childAt(int x, int y) const override
    {
        const QPoint point = box()->viewport()->mapFromGlobal(QPoint(x, y));
        const qsizetype row = box()->rowAt(point);
        // A point outside the viewport, on a scroll bar for instance, hits no row even if its
        // height matches one.
        return row >= 0 && box()->viewport()->rect().contains(point) ? cellAt(int(row), 0) : nullptr;
    }

    QAccessibleInterface *focusChild() const override
    {
        const ProxyList *list = box()->list();
        return box()->hasFocus() && list && list->selection() >= 0 ? cellAt(int(list->selection()), 0) : nullptr;
    }

    // QAccessibleTableInterface
    QAccessibleInterface *caption() const override { return nullptr; }
    QAccessibleInterface *summary() const override { return nullptr; }

    QAccessibleInterface *cellAt(int row, int column) const override
    {
        // Callers rely on null for a position out of range: takeInChanges() passes -1 when nothing
        // is selected, and rows that may be gone.
        if (row < 0 || row >= rowCount() || column != 0)
            return nullptr;
        // A row asked for twice must be the same object, or clients would see two different items
        // at one position.
        if (const auto known = m_rows.constFind(row); known != m_rows.cend())
            return QAccessible::accessibleInterface(*known);
        auto *cell = new ListEntryAccessible(box(), row);
        // Registering hands the object to Qt's cache, which owns it from then on; it is freed
        // through deleteAccessibleInterface(), not by a plain delete.
        m_rows.insert(row, QAccessible::registerAccessibleInterface(cell));
        return cell;
    }

    int selectedCellCount() const override { return selectedRowCount(); }
    QList<QAccessibleInterface *> selectedCells() const override
    {
        const QList<int> rows = selectedRows();
        // The list has a single selection, so this holds one cell at most.
        return rows.isEmpty() ? QList<QAccessibleInterface *>() : QList<QAccessibleInterface *>{cellAt(rows[0], 0)};
    }
    QString columnDescription(int) const override { return {}; }
    QString rowDescription(int) const override { return {}; }
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override { return int(selectedRows().size()); }
    int columnCount() const override { return 1; }

    int rowCount() const override
    {
        const ProxyList *list = box()->list();
        // The interface counts in int while the list counts in qsizetype, so a larger count is
        // capped instead of wrapping to a negative one.
        return list ? int(qMin<qsizetype>(list->count(), std::numeric_limits<int>::max())) : 0;
    }

    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override
    {
        const ProxyList *list = box()->list();
        // Testing against rowCount() drops a selection past the end and also guarantees that the
        // value fits the cast to int.
        return list && list->selection() >= 0 && list->selection() < rowCount() ? QList<int>{int(list->selection())}
                                                                                : QList<int>();
    }
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int row) const override { return selectedRows().contains(row); }

    bool selectRow(int row) override
    {
        ProxyList *list = box()->list();
        if (!list || row < 0 || row >= rowCount())
            return false;
        list->setSelection(row);
        return true;
    }
    bool selectColumn(int) override { return false; }
    bool unselectRow(int row) override
    {
        ProxyList *list = box()->list();
        // Only the row that is selected now can be unselected; a request for another one leaves
        // the selection alone.
        if (!list || list->selection() != row)
            return false;
        list->setSelection(-1);
        return true;
    }
    bool unselectColumn(int) override { return false; }

    // Rows are positions, so the ones that remain stay valid; those past the
    // end are dropped.
    void modelChange(QAccessibleTableModelChangeEvent *) override { dropRowsFrom(rowCount()); }

    // Tells the bridge what changed since it was last told.
    void takeInChanges()
    {
        const ProxyList *list = box()->list();
        const int count = rowCount();
        // A selection at or beyond the end counts as none, so the events below name only rows that
        // exist.
        const int selection = list && list->selection() < count ? int(list->selection()) : -1;
        // Remembered along with the index because entries move: after the top one is removed, the
        // same index can name a different entry.
        const QString selectedName = selection >= 0 ? list->itemPrefix(selection, Look::kShownChars) : QString();

        if (count != m_toldCount) {
            // Rows may have gone from the top and come at the end since the
            // last time: one reset says so. Qt's bridge sends no signal of
            // its own for it (the list manages its descendants) and reads
            // the rows afresh.
            QAccessibleTableModelChangeEvent reset(box(), QAccessibleTableModelChangeEvent::ModelReset);
            // Qt passes this event to modelChange() above, so rows past the new end are dropped
            // before the selection events go out. If the count falls from 5 to 3, rows 3 and 4 go.
            QAccessible::updateAccessibility(&reset);
            m_toldCount = count;
        }
        if (selection != m_toldSelection) {
            // The row told about before may no longer exist. If row 4 was selected and only 3
            // entries are left, no removal is sent for it.
            if (cellAt(m_toldSelection, 0))
                tellAboutRow(QAccessible::SelectionRemove, m_toldSelection);
            if (cellAt(selection, 0))
                tellAboutRow(QAccessible::Selection, selection);
        }
        // Focus is told again when the entry under an unchanged selection differs. With row 0
        // selected and the first entry removed, the index stays 0 but the name changes, and a
        // client has to read the new one.
        if (selection >= 0 && box()->hasFocus() && (selection != m_toldSelection || selectedName != m_toldSelectedName))
            tellAboutRow(QAccessible::Focus, selection);
        // Updated last, since the comparisons above need the earlier values.
        m_toldSelection = selection;
        m_toldSelectedName = selectedName;
    }

private:
    ListBox *box() const { return static_cast<ListBox *>(widget()); }

    // An event about one row: the list box with the row's index, which the
    // bridge turns into the row's own object.
    void tellAboutRow(QAccessible::Event type, int row) const
    {
        QAccessibleEvent event(box(), type);
        event.setChild(row);
        QAccessible::updateAccessibility(&event);
    }

    void dropRowsFrom(int first)
    {
        // Removes while iterating: erase() returns the next position, so the iterator is advanced
        // by hand only for rows that are kept.
        for (auto row = m_rows.begin(); row != m_rows.end();) {
            if (row.key() < first) {
                ++row;
                continue;
            }
            QAccessible::deleteAccessibleInterface(row.value());
            row = m_rows.erase(row);
        }
    }

    // Ids of the row objects made so far, by row. Mutable because the const cellAt() fills it on
    // demand.
    mutable QHash<int, QAccessible::Id> m_rows;
    // These starting values describe an empty list with nothing selected, so the first
    // takeInChanges() on such a list sends no event.
    int m_toldCount = 0;
    int m_toldSelection = -1;
    QString m_toldSelectedName;
};

// Where the main window keeps what its accessible interface reads.
constexpr char kReadingOrder[] = "gatelarkReadingOrder";
constexpr char kAnnouncement[] = "gatelarkAnnouncement";

// The main window's notification: what the window last announced (the end
// of a run), read when it is told and whenever a client looks again.
class AnnouncementAccessible final : public QAccessibleInterface
{
public:
    explicit AnnouncementAccessible(QWidget *window)
        : m_window(window)
    {
    }

    bool isValid() const override { return m_window; }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_window ? m_window->windowHandle() : nullptr; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(m_window); }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QString text(QAccessible::Text t) const override
    {
        // Read from the window's property at each call, so this object holds no copy that could go
        // stale.
        return t == QAccessible::Name && m_window ? m_window->property(kAnnouncement).toString() : QString();
    }
    void setText(QAccessible::Text, const QString &) override { }
    QRect rect() const override { return {}; }
    QAccessible::Role role() const override { return QAccessible::Notification; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        // Reported as invisible until something has been announced, and again if the announcement
        // is cleared.
        state.invisible = !m_window || text(QAccessible::Name).isEmpty();
        return state;
    }

private:
    QPointer<QWidget> m_window;
};

class MainWindowAccessible final : public QAccessibleWidget
{
public:
    explicit MainWindowAccessible(QWidget *window)
        : QAccessibleWidget(window, QAccessible::Window)
    {
    }

    ~MainWindowAccessible() override
    {
        // The id is 0 if the announcement was never asked for, and then there is nothing to
        // unregister.
        if (m_announcement)
            QAccessible::deleteAccessibleInterface(m_announcement);
    }

    // One more than the widgets: the announcement is counted even before its object has been
    // created.
    int childCount() const override { return int(children().size()) + 1; }

    QAccessibleInterface *child(int index) const override
    {
        const QList<QWidget *> widgets = children();
        if (index >= 0 && index < widgets.size())
            return QAccessible::queryAccessibleInterface(widgets[index]);
        // The announcement comes right after the widgets. With 3 widgets, indexes 0 to 2 are
        // widgets, 3 is the announcement, and others give null.
        return index == widgets.size() ? announcement() : nullptr;
    }

    int indexOfChild(const QAccessibleInterface *child) const override
    {
        if (!child)
            return -1;
        // Checked before the widget lookup, because the announcement has no QObject behind it and
        // could not be found there.
        if (m_announcement && child == QAccessible::accessibleInterface(m_announcement))
            return int(children().size());
        // An interface without a widget turns into a null pointer here. children() holds no nulls,
        // so the search gives -1 for it.
        return int(children().indexOf(qobject_cast<QWidget *>(child->object())));
    }

    QAccessibleInterface *announcement() const
    {
        // Created on first use and then kept, so that clients and announce() deal with the same
        // object.
        if (!m_announcement)
            m_announcement = QAccessible::registerAccessibleInterface(new AnnouncementAccessible(widget()));
        return QAccessible::accessibleInterface(m_announcement);
    }

private:
    QList<QWidget *> children() const
    {
        // Without the property this is an empty list, and the announcement is then the only child.
        QList<QWidget *> widgets = widget()->property(kReadingOrder).value<QList<QWidget *>>();
        widgets.removeAll(nullptr);
        return widgets;
    }

    mutable QAccessible::Id m_announcement = 0;
};

// Qt calls this for an object's class and then for its base classes until an interface comes back,
// so a null result passes the object on to the next candidate. The caller takes over the returned
// object.
QAccessibleInterface *createInterface(const QString &className, QObject *object)
{
    // The casts below need a widget; other objects are turned away first.
    if (!object || !object->isWidgetType())
        return nullptr;
    if (className == QLatin1String(ButtonLabel::staticMetaObject.className()))
        return new ButtonLabelAccessible(static_cast<ButtonLabel *>(object));
    if (className == QLatin1String(ListBox::staticMetaObject.className()))
        return new ListBoxAccessible(static_cast<ListBox *>(object));
    // The main window: a frame, named by its caption (a plain widget would be
    // a nameless filler).
    if (className == QLatin1String("frmproxy"))
        return new MainWindowAccessible(static_cast<QWidget *>(object));
    if (className == QLatin1String("frmlink"))
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Dialog);
    return nullptr;
}

} // namespace

namespace Accessibility {

void install()
{
    // The initialiser of a static local runs once, so repeated calls to install() register the
    // factory a single time.
    static const bool installed = [] {
        QAccessible::installFactory(createInterface);
        return true;
    }();
    Q_UNUSED(installed);
}

void listChanged(ListBox *box)
{
    // With no client listening, nothing is built or sent. The interface's record of what it told
    // then lags behind, and the next call made while a client is active catches up in one go.
    if (!QAccessible::isActive())
        return;
    // The query can give null or another kind of interface, for instance if install() has not run;
    // the dynamic cast skips both.
    if (auto *list = dynamic_cast<ListBoxAccessible *>(QAccessible::queryAccessibleInterface(box)))
        list->takeInChanges();
}

void setReadingOrder(QWidget *window, const QList<QWidget *> &children)
{
    window->setProperty(kReadingOrder, QVariant::fromValue(children));
}

void announce(QWidget *window, const QString &text)
{
    // Stored before the activity check, so a client that connects later can still read it, and
    // before the events, because clients read the name in answer to them.
    window->setProperty(kAnnouncement, text);
    if (!QAccessible::isActive())
        return;
    auto *main = dynamic_cast<MainWindowAccessible *>(QAccessible::queryAccessibleInterface(window));
    if (!main)
        return;
    // A notification that shows is spoken; the name change keeps a client's
    // cache up to date.
    QAccessibleEvent named(main->announcement(), QAccessible::NameChanged);
    QAccessible::updateAccessibility(&named);
    QAccessibleEvent shown(main->announcement(), QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&shown);
}

} // namespace Accessibility
