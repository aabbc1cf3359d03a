// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QList>
#include <QMutex>
#include <QQueue>
#include <QString>

class QWidget;

namespace tavro {

enum class MessageIcon { None, Error, Warning, Information, Question };
enum class MessageButtons { Ok, OkCancel, YesNo, YesNoCancel, RetryCancel };
/// The answers carry the numbers of the classic message-box results.
enum class MessageAnswer { Ok = 1, Cancel = 2, Retry = 4, Yes = 6, No = 7 };

struct MessageRequest
{
    QString text;
    QString caption;
    MessageIcon icon = MessageIcon::None;
    MessageButtons buttons = MessageButtons::Ok;
    QWidget* owner = nullptr;
    /// More about what happened (a library's reason): the box shows it on request; without a display it follows
    /// the text.
    QString detail;
    /// Shows the detail under the text at once, for a reason the user needs to act on.
    bool detailShown = false;
};

/**
 * Where message boxes go. The default service shows a modal QMessageBox on
 * the window thread (a call from a worker thread waits for it there) and,
 * when the process has no display, prints the box to standard error and
 * answers with the first button.
 */
class MessageBoxService
{
public:
    virtual ~MessageBoxService() = default;
    virtual MessageAnswer show(const MessageRequest& request) = 0;
};

/// Shows a message box through the current service. Texts are shown exactly as given.
MessageAnswer showMessage(const QString& text, const QString& caption, MessageIcon icon = MessageIcon::None,
                          MessageButtons buttons = MessageButtons::Ok, QWidget* owner = nullptr);

/// Shows a message box, with its detail text, through the current service.
MessageAnswer showMessage(const MessageRequest& request);

/// Replaces the service for this module (nullptr restores the default). The service is not owned.
void setMessageBoxService(MessageBoxService* service);
MessageBoxService* messageBoxService();

/// A service for tests: records every box and answers with scripted buttons (then with the first button).
class RecordingMessageBoxes : public MessageBoxService
{
public:
    RecordingMessageBoxes();
    ~RecordingMessageBoxes() override;

    MessageAnswer show(const MessageRequest& request) override;

    void setNextAnswer(MessageAnswer answer);
    QList<MessageRequest> shown() const;
    QStringList texts() const;
    void clear();

private:
    mutable QMutex m_mutex;
    QList<MessageRequest> m_shown;
    QQueue<MessageAnswer> m_answers;
    MessageBoxService* m_previous;
};

} // namespace tavro
