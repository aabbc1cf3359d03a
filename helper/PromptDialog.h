// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "helper/CredentialRequests.h"

#include <QDialog>
#include <QPointer>

#include <memory>
#include <vector>

class QLineEdit;

namespace Ui {
class PromptDialog;
}

namespace tavro::helper {

/**
 * The small dialog for the further questions a KDC may ask during a request
 * (a one-time code, a new password when the old one has expired): one field
 * per prompt, hidden prompts without echo. The fields are named
 * "promptEdit0", "promptEdit1", ... in the order of the prompts.
 */
class PromptDialog : public QDialog
{
    Q_OBJECT
public:
    struct Question
    {
        QString text;
        bool hidden = false;
    };

    PromptDialog(const QString& title, const QString& banner, const std::vector<Question>& questions,
                 QWidget* parent = nullptr);
    ~PromptDialog() override;

    QLineEdit* field(int index) const;
    int fieldCount() const { return static_cast<int>(m_fields.size()); }

private:
    std::unique_ptr<Ui::PromptDialog> m_ui;
    std::vector<QLineEdit*> m_fields;
};

/**
 * Answers a request's prompts with a PromptDialog on the window thread while
 * the worker that asks waits. Gives up at once when the request was
 * abandoned.
 */
class DialogPrompter : public Prompter
{
public:
    DialogPrompter(QWidget* parent, std::shared_ptr<RequestControl> control);
    krb5_error_code prompt(krb5_context context, const char* name, const char* banner, int count,
                           krb5_prompt prompts[]) override;

private:
    QPointer<QWidget> m_parent;
    std::shared_ptr<RequestControl> m_control;
};

} // namespace tavro::helper
