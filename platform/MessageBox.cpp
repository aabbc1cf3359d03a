// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/MessageBox.h"

#include "platform/Platform.h"
#include "platform/ThreadChecks.h"
#include "platform/WindowThread.h"

#include <QApplication>
#include <QMessageBox>
#include <QMutexLocker>
#include <QThread>

#include <atomic>
#include <cstdio>

namespace tavro {
namespace {

// Passes message box requests to a replaceable service and implements two of them: one shows a
// QMessageBox or prints to standard error, the other records requests and replays queued answers.
// Both forms of showMessage() end in show() of the service that messageBoxService() picks, which
// is the built-in one while the shared pointer is null. The order of the list from answersOf()
// steers both services, as it decides the default button and the fallback answers.
QMessageBox::Icon toQt(MessageIcon icon)
{
    switch (icon) {
    case MessageIcon::Error:
        return QMessageBox::Critical;
    case MessageIcon::Warning:
        return QMessageBox::Warning;
    case MessageIcon::Information:
        return QMessageBox::Information;
    case MessageIcon::Question:
        return QMessageBox::Question;
    case MessageIcon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

// No list is empty, so callers may use first() and last() unchecked. The first answer serves as
// the default; the last one answers a closed box that has no Cancel, so closing a YesNo box means
// No.
QList<MessageAnswer> answersOf(MessageButtons buttons)
{
    switch (buttons) {
    case MessageButtons::Ok:
        return {MessageAnswer::Ok};
    case MessageButtons::OkCancel:
        return {MessageAnswer::Ok, MessageAnswer::Cancel};
    case MessageButtons::YesNo:
        return {MessageAnswer::Yes, MessageAnswer::No};
    case MessageButtons::YesNoCancel:
        return {MessageAnswer::Yes, MessageAnswer::No, MessageAnswer::Cancel};
    case MessageButtons::RetryCancel:
        return {MessageAnswer::Retry, MessageAnswer::Cancel};
    }
    return {MessageAnswer::Ok};
}

QMessageBox::StandardButton toQt(MessageAnswer answer)
{
    switch (answer) {
    case MessageAnswer::Ok:
        return QMessageBox::Ok;
    case MessageAnswer::Cancel:
        return QMessageBox::Cancel;
    case MessageAnswer::Retry:
        return QMessageBox::Retry;
    case MessageAnswer::Yes:
        return QMessageBox::Yes;
    case MessageAnswer::No:
        return QMessageBox::No;
    }
    return QMessageBox::Ok;
}

class DefaultMessageBoxes : public MessageBoxService
{
public:
    MessageAnswer show(const MessageRequest& request) override
    {
        // The cast yields null without an application object and also for a plain
        // QCoreApplication, which cannot show widgets.
        auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
        if (!app) {
            // No window system: the command-line operations still tell the user what happened.
            std::fprintf(stderr, "%s: %s\n", request.caption.toLocal8Bit().constData(),
                         request.text.toLocal8Bit().constData());
            if (!request.detail.isEmpty())
                std::fprintf(stderr, "%s\n", request.detail.toLocal8Bit().constData());
            std::fflush(stderr);
            // Nobody is asked here: YesNo gives Yes, RetryCancel gives Retry.
            return answersOf(request.buttons).first();
        }
        // Widgets may only be used on the application's thread. The lambda borrows the request by
        // reference, so the request must outlive the call over there.
        if (QThread::currentThread() != app->thread()) {
            // Dropped unrun (the application went away first): as if cancelled.
            std::optional<MessageAnswer> answer = onWindowThread([&] { return std::optional(showBox(request)); });
            return answer.value_or(MessageAnswer::Cancel);
        }
        return showBox(request);
    }

private:
    static MessageAnswer showBox(const MessageRequest& request)
    {
        // Starts with NoButton, so that the answers added below are the only choices.
        QMessageBox box(toQt(request.icon), request.caption, request.text, QMessageBox::NoButton, request.owner);
        if (!request.detail.isEmpty() && request.detailShown)
            box.setInformativeText(request.detail);
        else if (!request.detail.isEmpty())
            box.setDetailedText(request.detail);
        const QList<MessageAnswer> answers = answersOf(request.buttons);
        for (MessageAnswer answer : answers)
            box.addButton(toQt(answer));
        box.setDefaultButton(toQt(answers.first()));
        // Blocks until the box closes and returns a QMessageBox::StandardButton value. Those
        // numbers differ from MessageAnswer's, so the result is matched through toQt() rather than
        // cast.
        const int result = box.exec();
        for (MessageAnswer answer : answers) {
            if (result == toQt(answer))
                return answer;
        }
        // Closed with Escape or the window's close button.
        return answers.contains(MessageAnswer::Cancel) ? MessageAnswer::Cancel : answers.last();
    }
};

DefaultMessageBoxes g_defaultService;
// Atomic because threads may read it while another replaces it. It does not own the service, so
// whoever sets one must reset it before destroying the service.
std::atomic<MessageBoxService*> g_service{nullptr};

} // namespace

MessageAnswer showMessage(const QString& text, const QString& caption, MessageIcon icon, MessageButtons buttons,
                          QWidget* owner)
{
    return showMessage(MessageRequest{text, caption, icon, buttons, owner, QString()});
}

MessageAnswer showMessage(const MessageRequest& request)
{
    checkWindowThreadCall("show a message box");
    return messageBoxService()->show(request);
}

void setMessageBoxService(MessageBoxService* service)
{
    g_service = service;
}

MessageBoxService* messageBoxService()
{
    // Reads the pointer once; with a second read, a reset between test and use could return null.
    MessageBoxService* service = g_service;
    return service ? service : &g_defaultService;
}

// Keeps the raw pointer, null included, for the destructor to put back. Nested recorders must
// therefore be destroyed in reverse order of construction.
RecordingMessageBoxes::RecordingMessageBoxes() : m_previous(g_service)
{
    setMessageBoxService(this);
}

RecordingMessageBoxes::~RecordingMessageBoxes()
{
    setMessageBoxService(m_previous);
}

// A queued answer is returned as it is, without a check that the request offers such a button.
MessageAnswer RecordingMessageBoxes::show(const MessageRequest& request)
{
    QMutexLocker locker(&m_mutex);
    m_shown.append(request);
    if (!m_answers.isEmpty())
        return m_answers.dequeue();
    return answersOf(request.buttons).first();
}

void RecordingMessageBoxes::setNextAnswer(MessageAnswer answer)
{
    QMutexLocker locker(&m_mutex);
    m_answers.enqueue(answer);
}

// Returns a copy taken under the lock, so the caller can walk it while other threads add boxes.
QList<MessageRequest> RecordingMessageBoxes::shown() const
{
    QMutexLocker locker(&m_mutex);
    return m_shown;
}

QStringList RecordingMessageBoxes::texts() const
{
    QMutexLocker locker(&m_mutex);
    QStringList result;
    for (const MessageRequest& request : m_shown)
        result << request.text;
    return result;
}

// Unused answers go too, so none is left over for a later box.
void RecordingMessageBoxes::clear()
{
    QMutexLocker locker(&m_mutex);
    m_shown.clear();
    m_answers.clear();
}

} // namespace tavro
