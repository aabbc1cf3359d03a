// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/CTavroFileDialog.h"

#include <QDialogButtonBox>
#include <QEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>

namespace {

/// Qt takes the last parenthesised part of a description as its patterns. A description that holds none of its
/// own gets "(*)", which the dialog does not show: the list keeps the caller's text and every file is listed.
QString nameFilterOf(const QString& description)
{
    static const QRegularExpression patterns(QStringLiteral("\\(([^()]*\\*[^()]*)\\)\\s*$"));
    if (patterns.match(description).hasMatch())
        return description;
    return description + QStringLiteral(" (*)");
}

} // namespace

CTavroFileDialog::CTavroFileDialog(bool openFileDialog, const QString& defaultExtension, const QString& fileName,
                                   Flags flags, const QStringList& fileTypes, QWidget* parent)
    : QFileDialog(parent)
{
    setObjectName(QStringLiteral("tavroFileDialog"));
    setOption(QFileDialog::DontUseNativeDialog);
    setOption(QFileDialog::HideNameFilterDetails);
    setAcceptMode(openFileDialog ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    setFileMode(openFileDialog && flags.testFlag(FileMustExist) ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    setOption(QFileDialog::DontConfirmOverwrite, !flags.testFlag(OverwritePrompt));
    setDefaultSuffix(defaultExtension);
    if (!fileTypes.isEmpty()) {
        QStringList filters;
        for (const QString& description : fileTypes)
            filters.append(nameFilterOf(description));
        setNameFilters(filters);
    }
    setLabelText(QFileDialog::Accept, tr("&OK"));

    m_fileNameEdit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (auto* buttons = findChild<QDialogButtonBox*>(QStringLiteral("buttonBox")))
        m_okButton = buttons->button(openFileDialog ? QDialogButtonBox::Open : QDialogButtonBox::Save);
    Q_ASSERT(m_fileNameEdit && m_okButton);
    if (m_okButton)
        m_okButton->installEventFilter(this);
    if (m_fileNameEdit) {
        // After Qt's own handler of the same signal, which decides by its own rules.
        connect(m_fileNameEdit, &QLineEdit::textChanged, this, &CTavroFileDialog::updateOkButton);
    }
    if (!fileName.isEmpty())
        selectFile(fileName);
    updateOkButton();
}

CTavroFileDialog::~CTavroFileDialog() = default;

QString CTavroFileDialog::pathName() const
{
    if (result() != QDialog::Accepted)
        return {};
    const QStringList files = selectedFiles();
    return files.isEmpty() ? QString() : files.first();
}

bool CTavroFileDialog::nameHoldsPattern() const
{
    return m_fileNameEdit && m_fileNameEdit->text().contains(QLatin1Char('*'));
}

void CTavroFileDialog::updateOkButton()
{
    if (m_okButton && nameHoldsPattern())
        m_okButton->setEnabled(false);
}

bool CTavroFileDialog::eventFilter(QObject* watched, QEvent* event)
{
    // Qt enables the button again whenever its view changes (a folder loaded, a selection made); a name with a
    // pattern keeps it disabled whatever enabled it.
    if (watched == m_okButton && event->type() == QEvent::EnabledChange && m_okButton->isEnabled() &&
        nameHoldsPattern())
        m_okButton->setEnabled(false);
    return QFileDialog::eventFilter(watched, event);
}
