// SPDX-License-Identifier: GPL-2.0-or-later
#include "dialogs/CTavroDebugWindow.h"

#include "app/LibraryBinding.h"
#include "platform/MessageBox.h"
#include "ui_CTavroDebugWindow.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QListWidget>
#include <QLoggingCategory>
#include <QPushButton>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

Q_LOGGING_CATEGORY(lcDebugWindow, "tavro.debugwindow")

// Where the Kerberos 4 library logs its diagnostic lines.
constexpr char kKrb4Category[] = "tavro.krb4";

// The window that takes the lines. The lock is held while a line is handed over, so the window cannot go
// between the look and the hand-over; the queued call dies with the window if it is gone before delivery.
std::mutex g_receiverMutex;
CTavroDebugWindow* g_receiver = nullptr;

// Other code may log while the handler and the filter are being installed.
std::atomic<QtMessageHandler> g_previousHandler{nullptr};
std::atomic<QLoggingCategory::CategoryFilter> g_previousFilter{nullptr};
std::once_flag g_installed;

// The library only logs while its debug switches are on, so its lines may always pass, whatever the rules
// of the desktop say about debug output.
void filterCategory(QLoggingCategory* category)
{
    if (const QLoggingCategory::CategoryFilter previous = g_previousFilter.load())
        previous(category);
    if (std::strcmp(category->categoryName(), kKrb4Category) == 0)
        category->setEnabled(QtDebugMsg, true);
}

} // namespace

CTavroDebugWindow::CTavroDebugWindow(tavro::Settings settings, QWidget* owner)
    : QDialog(owner), m_ui(std::make_unique<Ui::CTavroDebugWindow>()), m_settings(std::move(settings))
{
    m_ui->setupUi(this);
    setModal(false);
    connect(m_ui->copyAllButton, &QPushButton::clicked, this, &CTavroDebugWindow::copyAllToClipboard);
    connect(m_ui->cancelButton, &QPushButton::clicked, this, &CTavroDebugWindow::reject);
    // The button is enabled by the first line and stays so until the window opens again.
    connect(m_ui->debugList->model(), &QAbstractItemModel::rowsInserted, this,
            [this] { m_ui->copyAllButton->setEnabled(true); });
}

CTavroDebugWindow::~CTavroDebugWindow()
{
    stopTakingLines();
    closeLog();
}

void CTavroDebugWindow::open(const QString& logPath)
{
    installLineDelivery();
    stopTakingLines();
    closeLog();
    m_logPath = logPath;
    m_ui->debugList->clear();

    if (pset_krb_debug)
        pset_krb_debug(1);
    if (pset_krb_ap_req_debug)
        pset_krb_ap_req_debug(1);
    m_ui->logPathLabel->setText(logPath.isEmpty() ? tr("Not Available") : logPath);
    m_ui->copyAllButton->setEnabled(m_ui->debugList->count() > 0);
    openLog();

    {
        std::lock_guard lock(g_receiverMutex);
        g_receiver = this;
    }
    m_open = true;
    show();
    raise();
    activateWindow();
}

void CTavroDebugWindow::destroyWindow()
{
    stopTakingLines();
    closeLog();
    m_open = false;
    hide();
    m_ui->debugList->clear();
}

void CTavroDebugWindow::accept()
{
    Q_EMIT closing(ClosedWithOk);
    QDialog::accept();
}

void CTavroDebugWindow::reject()
{
    const bool saved = m_settings.setDword(QStringLiteral("DebugWindow"), 0);
    const QString error = saved ? QString() : m_settings.store().lastError();
    Q_EMIT closing(Cancelled);
    if (pset_krb_debug)
        pset_krb_debug(0);
    if (pset_krb_ap_req_debug)
        pset_krb_ap_req_debug(0);
    QDialog::reject();
    // Told last: the debug output is off and the window gone whatever the user does with the box.
    if (!saved)
        tavro::showMessage(tr("The debug window could not be switched off for the next start of Tavro.\n%1").arg(error),
                           tr("Warning"), tavro::MessageIcon::Warning, tavro::MessageButtons::Ok, parentWidget());
}

void CTavroDebugWindow::keyPressEvent(QKeyEvent* event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const bool plain = event->modifiers() == Qt::NoModifier ||
                       (event->modifiers() == Qt::KeypadModifier && event->key() == Qt::Key_Enter);
    if (!enter || !plain) {
        QDialog::keyPressEvent(event);
        return;
    }
    // As in any dialog of the desktop: Enter presses the button that has the focus, and is OK elsewhere.
    if (auto* button = qobject_cast<QPushButton*>(focusWidget()); button && button->window() == this) {
        if (button->isEnabled())
            button->click();
        return;
    }
    accept();
}

void CTavroDebugWindow::installLineDelivery()
{
    // Once and for good; both pass on everything to what was there before.
    std::call_once(g_installed, [] {
        g_previousHandler = qInstallMessageHandler(&CTavroDebugWindow::handleMessage);
        g_previousFilter = QLoggingCategory::installFilter(&filterCategory);
    });
}

void CTavroDebugWindow::handleMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (context.category && std::strcmp(context.category, kKrb4Category) == 0) {
        std::lock_guard lock(g_receiverMutex);
        if (CTavroDebugWindow* window = g_receiver) {
            // Lines come from any thread and must not wait for the window thread.
            QMetaObject::invokeMethod(
                window, [window, message] { window->addLine(message); }, Qt::QueuedConnection);
        }
    }
    if (const QtMessageHandler previous = g_previousHandler.load()) {
        previous(type, context, message);
        return;
    }
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

void CTavroDebugWindow::stopTakingLines()
{
    std::lock_guard lock(g_receiverMutex);
    if (g_receiver == this)
        g_receiver = nullptr;
}

void CTavroDebugWindow::addLine(const QString& line)
{
    // A line handed over just before the window was destroyed.
    if (!m_open)
        return;
    m_ui->debugList->addItem(line);
    writeLog(line);
}

void CTavroDebugWindow::copyAllToClipboard()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) {
        tavro::showMessage(tr("Unable to open Clipboard!"), tr("Error"), tavro::MessageIcon::Error,
                           tavro::MessageButtons::Ok, this);
        return;
    }
    QString text;
    for (int row = 0; row < m_ui->debugList->count(); ++row)
        text += m_ui->debugList->item(row)->text() + QLatin1String("\r\n");
    clipboard->setText(text);
    // The window system may refuse the text (a desktop that gives the clipboard only to the active window).
    if (clipboard->text() != text) {
        tavro::showMessage(tr("Unable to write to Clipboard!"), tr("Error"), tavro::MessageIcon::Error,
                           tavro::MessageButtons::Ok, this);
        return;
    }
    tavro::showMessage(tr("Copy to Clipboard was Successful!\r\n Paste it in your favorite editor."), tr("Note"),
                       tavro::MessageIcon::Information, tavro::MessageButtons::Ok, this);
}

void CTavroDebugWindow::openLog()
{
    if (m_logPath.isEmpty())
        return;
    const QByteArray path = QFile::encodeName(m_logPath);
    // Never through a symbolic link, never into somebody else's file, never waiting on a pipe.
    int fd =
        ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
    int error = errno;
    if (fd >= 0) {
        struct stat status;
        if (::fstat(fd, &status) != 0) {
            error = errno;
        } else if (!S_ISREG(status.st_mode)) {
            error = EINVAL;
        } else if (status.st_uid != ::geteuid()) {
            error = EPERM;
        } else {
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            m_logFd = fd;
            return;
        }
        ::close(fd);
    }
    qCWarning(lcDebugWindow).noquote() << QStringLiteral("The debug log %1 cannot be written: %2")
                                              .arg(m_logPath, QString::fromLocal8Bit(std::strerror(error)));
}

void CTavroDebugWindow::writeLog(const QString& line)
{
    if (m_logFd < 0)
        return;
    const QByteArray bytes = line.toLocal8Bit() + '\n';
    const char* data = bytes.constData();
    auto left = static_cast<size_t>(bytes.size());
    while (left > 0) {
        const ssize_t written = ::write(m_logFd, data, left);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            // The list has the line all the same.
            return;
        }
        data += written;
        left -= static_cast<size_t>(written);
    }
}

void CTavroDebugWindow::closeLog()
{
    if (m_logFd >= 0)
        ::close(m_logFd);
    m_logFd = -1;
}
