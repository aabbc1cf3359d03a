// SPDX-License-Identifier: GPL-2.0-or-later
#include "krb5config/CKrbNameDialog.h"

#include "platform/MessageBox.h"

#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QValidator>

namespace {

/// Realm names are upper case: letters typed in lower case become capitals as they are typed.
class UpperCaseValidator : public QValidator
{
public:
    using QValidator::QValidator;

    State validate(QString& input, int& position) const override
    {
        Q_UNUSED(position);
        input = input.toUpper();
        return Acceptable;
    }
};

} // namespace

CKrbNameDialog::CKrbNameDialog(const QString& text, QWidget* parent) : QDialog(parent), m_text(text) {}

CKrbNameDialog::~CKrbNameDialog() = default;

void CKrbNameDialog::bindForm(QLineEdit* field, QPushButton* okButton, QPushButton* cancelButton, bool upperCase,
                              const QString& emptyMessage, const QString& caption)
{
    m_emptyMessage = emptyMessage;
    m_caption = caption;
    if (upperCase)
        field->setValidator(new UpperCaseValidator(field));
    field->setText(m_text);
    connect(field, &QLineEdit::textChanged, this, &CKrbNameDialog::fieldChanged);
    connect(okButton, &QPushButton::clicked, this, &CKrbNameDialog::accept);
    connect(cancelButton, &QPushButton::clicked, this, &CKrbNameDialog::reject);
}

void CKrbNameDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous())
        m_starting = false;
}

void CKrbNameDialog::fieldChanged(const QString& text)
{
    if (!m_starting)
        m_text = text;
}

void CKrbNameDialog::accept()
{
    m_text = m_text.trimmed();
    if (m_text.isEmpty()) {
        tavro::showMessage(m_emptyMessage, m_caption, tavro::MessageIcon::Warning, tavro::MessageButtons::Ok, this);
        return;
    }
    // The KDC list puts a blank between a host and its admin_server mark, so a name must not hold one; any other
    // white space inside (a tab) is let through.
    if (m_text.contains(QLatin1Char(' '))) {
        tavro::showMessage(tr("OnOK::Illegal space found!"), m_caption, tavro::MessageIcon::Warning,
                           tavro::MessageButtons::Ok, this);
        return;
    }
    QDialog::accept();
}
