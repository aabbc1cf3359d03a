// SPDX-License-Identifier: GPL-2.0-or-later
// The command-line operations' error boxes carry the helper library's reason as their detail text.
#include "app/CTavroApp.h"
#include "platform/MessageBox.h"
#include "tests/kdc/TestKdc.h"

#include <gtest/gtest.h>

#include <ostream>

using tavro::test::KerberosEnvironment;
using tavro::test::TestKdc;

namespace {

// Runs the program once for each command-line option that is bound to fail and checks the single
// error box that results: text, caption, icon and detail. A case says which option to pass,
// whether tickets exist beforehand and what the box must say; the user and cache in the detail are
// known only at run time and filled in then. Order matters: tickets first, then the box recorder,
// then the application, whose InitInstance carries out the option and returns 0.
struct MessageCase
{
    const char* name;
    const char* option;
    bool tickets; ///< plain, not renewable, tickets in the default cache
    QString text;
    QString detail; ///< "{user}" is the user principal, "{cache}" the default cache's file
};

// GoogleTest finds this by argument-dependent lookup and names the case in its output instead of
// dumping the bytes of the struct.
void PrintTo(const MessageCase& c, std::ostream* out)
{
    *out << c.name;
}

class OperationMessages : public testing::TestWithParam<MessageCase>
{
protected:
    const TestKdc& m_kdc = TestKdc::shared();
    // Must stay below m_kdc, from which it is initialised: members are constructed in the order of
    // declaration.
    KerberosEnvironment m_krb5{m_kdc};
};

TEST_P(OperationMessages, TheBoxKeepsItsTextAndShowsTheReasonAsItsDetail)
{
    const MessageCase& c = GetParam();
    // Without this the default cache has no file, which is just what the "-destroy" case needs for
    // its error.
    if (c.tickets) {
        // Well inside the KDC's longest lifetime, so that renewable-ok cannot make them renewable.
        ASSERT_TRUE(m_kdc.kinit(m_kdc.userPrincipal, m_kdc.userPassword, m_krb5.cacheName(),
                                {QStringLiteral("-l"), QStringLiteral("1h")}));
    }
    tavro::RecordingMessageBoxes boxes;
    int argc = 2;
    char name[] = "tavro";
    // argv needs writable characters and the case has only a constant string, so the option is
    // copied.
    QByteArray option(c.option);
    char* argv[] = {name, option.data(), nullptr};
    {
        CTavroApp app(argc, argv);
        EXPECT_EQ(app.InitInstance(), 0);
    }
    const QList<tavro::MessageRequest> shown = boxes.shown();
    // Stops the test here when no box came, since shown[0] is read next.
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].text.toStdString(), c.text.toStdString());
    EXPECT_EQ(shown[0].caption, QStringLiteral("Error"));
    EXPECT_EQ(shown[0].icon, tavro::MessageIcon::Error);
    QString detail = c.detail;
    // Replaces each occurrence: the "-destroy" detail names the cache file twice.
    detail.replace(QStringLiteral("{user}"), m_kdc.userPrincipal)
        .replace(QStringLiteral("{cache}"), m_krb5.cachePath());
    EXPECT_EQ(shown[0].detail.toStdString(), detail.toStdString());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OperationMessages,
    testing::Values(MessageCase{"RenewNotRenewable", "-renew", true,
                                QStringLiteral("There was an error renewing tickets!"),
                                QStringLiteral("The tickets of {user} are not renewable.")},
                    MessageCase{"DestroyNothing", "-destroy", false,
                                QStringLiteral("There was an error destroying tickets!"),
                                QStringLiteral("The tickets in FILE:{cache} cannot be destroyed: No credentials "
                                               "cache found (filename: {cache})")},
                    MessageCase{"ImportWithoutLogonSessionCache", "-import", true,
                                QStringLiteral("The Microsoft Logon Session does not support importing Ticket "
                                               "Getting Tickets!"),
                                QStringLiteral("No logon-session cache is set (the setting \"LogonSessionCache\").")}),
    [](const testing::TestParamInfo<MessageCase>& info) { return std::string(info.param.name); });

} // namespace
