// SPDX-License-Identifier: GPL-2.0-or-later
// What the helper library's tests share: the widget application, driving a modal dialog, the
// request records the program fills, and reading the default cache the way the program does.
#pragma once

#include "interfaces/TavroHelperApi.h"
#include "tests/kdc/TestKdc.h"
#include "tests/support/PrintQString.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cstring>
#include <ctime>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

/// Lets GoogleTest show texts as texts.

namespace tavro::test {

/// The KDC counts a ticket's times from its own reading of the clock, which may fall a second after the
/// client's; times of tickets from the test KDC are compared with this much room.
inline constexpr int kClockSlack = 2;

/// The process's widget application, made on first use (on the thread that runs the tests).
inline QApplication* widgetApplication()
{
    static int argc = 1;
    static char name[] = "tavro-helper-test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return app;
}

/**
 * Calls `handler` with the first visible top-level widget of type T once one shows up, from the
 * window thread's event loop (which a modal dialog runs). Polls, so it may be set up before the
 * dialog is opened by a call that does not return until it is closed.
 */
template <typename T> void whenShown(std::function<void(T*)> handler)
{
    auto* timer = new QTimer(widgetApplication());
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, handler] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* wanted = qobject_cast<T*>(widget);
            if (wanted && wanted->isVisible()) {
                timer->stop();
                timer->deleteLater();
                handler(wanted);
                return;
            }
        }
    });
    timer->start();
}

/// A child widget by object name; fails the test when it is missing.
template <typename T> T* child(QWidget* parent, const char* name)
{
    T* found = parent->findChild<T*>(QLatin1String(name));
    EXPECT_NE(found, nullptr) << "no " << name;
    return found;
}

inline void clickButton(QWidget* dialog, QDialogButtonBox::StandardButton which)
{
    if (auto* box = child<QDialogButtonBox>(dialog, "buttonBox"))
        box->button(which)->click();
}

/// Waits, running the event loop, until the condition holds; false after the time-out.
inline bool waitFor(const std::function<bool()>& condition, int milliseconds = std::numeric_limits<int>::max())
{
    return QTest::qWaitFor(condition, milliseconds);
}

/**
 * Waits until the clock has passed into the next second. The KDC notices a change of its database
 * (such as a new password) by the modification time of the database's lock file, counted in whole
 * seconds: a change made in the same second as an earlier one it has already read goes unseen until
 * the next change. A test that creates a principal and then changes its password waits in between.
 */
inline void waitForTheNextSecond()
{
    waitUntilTheKdcClockPasses(std::time(nullptr));
}

/// The request record as the program fills it: the texts in the record's own tail.
inline KinitDialogInfo dialogRequest(int kind, const QString& title, const QString& user, const QString& realm,
                                     const QString& note = {})
{
    KinitDialogInfo info;
    std::memset(&info, 0, sizeof info);
    info.size = KINIT_DIALOG_INFO_SIZE;
    info.dialog_kind = kind;
    info.apply_defaults = 1;
    auto put = [](char* field, std::size_t size, const QString& text) {
        const QByteArray bytes = text.toLocal8Bit();
        std::strncpy(field, bytes.constData(), size - 1);
    };
    put(info.title_text, sizeof info.title_text, title);
    put(info.username_text, sizeof info.username_text, user);
    put(info.realm_text, sizeof info.realm_text, realm);
    put(info.note_text, sizeof info.note_text, note);
    info.title = info.title_text;
    info.username = info.username_text;
    info.realm = info.realm_text;
    return info;
}

/// One listing of the default cache with a context of its own.
struct Listing
{
    int code = -1;
    TicketInfo info{};
    std::vector<std::string> texts;
    std::vector<std::vector<std::string>> details; ///< per node: detail_a, detail_b, then the items
};

inline Listing listDefaultCache()
{
    Listing listing;
    TicketList* list = nullptr;
    krb5_context context = nullptr;
    listing.code = not_an_API_TavroKRB5GetTickets(&listing.info, &list, &context);
    for (TicketList* node = list; node; node = node->next) {
        listing.texts.emplace_back(node->text);
        std::vector<std::string> lines;
        if (node->detail_a)
            lines.emplace_back(node->detail_a);
        if (node->detail_b)
            lines.emplace_back(node->detail_b);
        for (int i = 0; i < node->item_count; ++i)
            lines.emplace_back(node->items[i]);
        listing.details.push_back(lines);
    }
    not_an_API_TavroFreeTicketList(&list);
    if (context)
        krb5_free_context(context);
    return listing;
}

} // namespace tavro::test
