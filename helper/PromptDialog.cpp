// SPDX-License-Identifier: GPL-2.0-or-later
#include "helper/PromptDialog.h"

#include "helper/Secret.h"
#include "platform/WindowThread.h"
#include "ui_PromptDialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <cstring>

namespace tavro::helper {

// Adds one input line per question in the order given, so field(i) holds the answer to question i.
// The dialog owns the line edits as their parent; m_fields only points to them.
PromptDialog::PromptDialog(const QString& title, const QString& banner, const std::vector<Question>& questions,
                           QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::PromptDialog>())
{
    m_ui->setupUi(this);
    if (!title.isEmpty())
        setWindowTitle(title);
    m_ui->bannerLabel->setText(banner);
    m_ui->bannerLabel->setVisible(!banner.isEmpty());
    for (const Question& question : questions) {
        auto* edit = new QLineEdit(this);
        // The size is read before the new field is added, so the names count from 0: promptEdit0,
        // promptEdit1.
        edit->setObjectName(QStringLiteral("promptEdit%1").arg(m_fields.size()));
        if (question.hidden)
            edit->setEchoMode(QLineEdit::Password);
        m_ui->promptLayout->addRow(question.text + QLatin1Char(':'), edit);
        m_fields.push_back(edit);
    }
    connect(m_ui->buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_ui->buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    if (!m_fields.empty())
        m_fields.front()->setFocus();
}

// The fields still exist here, because Qt deletes child widgets only in the base class destructor,
// which runs after this body.
PromptDialog::~PromptDialog()
{
    for (QLineEdit* edit : m_fields)
        clearSecretField(edit);
}

QLineEdit* PromptDialog::field(int index) const
{
    return index >= 0 && index < fieldCount() ? m_fields[static_cast<std::size_t>(index)] : nullptr;
}

DialogPrompter::DialogPrompter(QWidget* parent, std::shared_ptr<RequestControl> control)
    : m_parent(parent), m_control(std::move(control))
{
}

// Called by the library in the middle of a request; the calling thread waits while the questions
// are shown on the window thread. Declining gives KRB5_LIBOS_PWDINTR, which
// KinitDialog::requestFinished takes as a cancel and does not report. A call without questions
// succeeds without showing its banner.
krb5_error_code DialogPrompter::prompt(krb5_context, const char* name, const char* banner, int count,
                                       krb5_prompt prompts[])
{
    if (m_control && m_control->abandoned())
        return KRB5_LIBOS_PWDINTR;
    if (count <= 0)
        return 0;
    const QString title = name ? QString::fromUtf8(name) : QString();
    const QString bannerText = banner ? QString::fromUtf8(banner) : QString();
    std::vector<PromptDialog::Question> questions;
    for (int i = 0; i < count; ++i)
        questions.push_back({QString::fromUtf8(prompts[i].prompt), prompts[i].hidden != 0});

    // Capturing by reference works because the caller waits here, which also keeps the library's
    // prompts array valid while the replies are written.
    return onWindowThread([&]() -> krb5_error_code {
        // The request may have been given up while this call waited for the window thread.
        if (m_control && m_control->abandoned())
            return KRB5_LIBOS_PWDINTR;
        PromptDialog dialog(title, bannerText, questions, m_parent.data());
        if (dialog.exec() != QDialog::Accepted)
            return KRB5_LIBOS_PWDINTR;
        krb5_error_code result = 0;
        for (int i = 0; i < count; ++i) {
            Secret answer = takeSecret(dialog.field(i));
            krb5_data* reply = prompts[i].reply;
            // The library compares some replies as C strings (a new password with its repetition), so
            // each one ends with a NUL, as the library's own terminal prompter leaves them.
            if (answer.size() >= reply->length) {
                // On entry reply->length is the size of the library's buffer, and one byte is
                // needed for the NUL: a buffer of 8 takes 7 bytes, and an answer of 8 is refused
                // rather than cut short. The loop goes on to the other answers, but the error
                // stays as the result.
                result = KRB5_LIBOS_CANTREADPWD;
                reply->length = 0;
                continue;
            }
            // The extra byte copied is the NUL; the length set next leaves it out.
            std::memcpy(reply->data, answer.c_str(), answer.size() + 1);
            reply->length = static_cast<unsigned int>(answer.size());
        }
        return result;
    });
}

} // namespace tavro::helper
