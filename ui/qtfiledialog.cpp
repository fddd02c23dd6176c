// SPDX-License-Identifier: MIT
#include "qtfiledialog.h"

#include "modal.h"

#include <QChildEvent>
#include <QFileDialog>
#include <QMessageBox>

namespace {

// The file dialog's own questions and warnings ("... already exists", "File
// not found") hold file names, which its message boxes would read as markup
// when they look like it: they are shown as plain text instead.
class PlainTextMessages final : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::ChildPolished) {
            if (auto *box = qobject_cast<QMessageBox *>(static_cast<QChildEvent *>(event)->child()))
                box->setTextFormat(Qt::PlainText);
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

void QtFileDialog::ShowOpen()
{
    show(false);
}

void QtFileDialog::ShowSave()
{
    show(true);
}

void QtFileDialog::show(bool save)
{
    m_fileName.clear();
    // A dialog object of our own rather than QFileDialog's static functions,
    // which must not see their parent deleted while they are open.
    auto *dialog = new QFileDialog(m_parent, m_title, QString(), nameFilters(m_filter));
    dialog->setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog->setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    // A name typed without an extension is saved as a list file.
    if (save)
        dialog->setDefaultSuffix(QStringLiteral("pxy"));
    dialog->installEventFilter(new PlainTextMessages(dialog));
    m_fileName = runModal(dialog, [](QFileDialog &shown, int result) {
        const QStringList chosen = shown.selectedFiles();
        return result == QDialog::Accepted && !chosen.isEmpty() ? chosen.constFirst() : QString();
    }).value_or(QString());
}

QString QtFileDialog::nameFilters(const QString &filter)
{
    const QStringList parts = filter.split(u'|');
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        patterns.replace(u';', u' ');
        filters.append(parts[i] + QLatin1String(" (") + patterns + u')');
    }
    return filters.join(QLatin1String(";;"));
}
