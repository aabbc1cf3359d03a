// SPDX-License-Identifier: GPL-2.0-or-later
// The four small dialogs of the realm and KDC page: their forms, and what OK lets through (a trimmed name without
// blanks, realm names in capitals) or refuses with which message.
#include "krb5config/CKrbAddHostServer.h"
#include "krb5config/CKrbAddRealm.h"
#include "krb5config/CKrbEditHostServer.h"
#include "krb5config/CKrbEditRealm.h"

#include "tests/support/SheetTestSupport.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <functional>
#include <memory>

using tavro::test::child;
using tavro::test::SheetTest;
using tavro::test::whenModal;

namespace {

struct DialogKind
{
    const char* name;
    std::function<std::unique_ptr<CKrbNameDialog>(const QString& initial)> make;
    const char* field;
    QString title;
    QString label;
    QString note;
    QString okText;
    QString cancelText;
    QString emptyMessage;
    QString caption;
    bool upperCase;
    bool editsGivenText;
};

void PrintTo(const DialogKind& kind, std::ostream* out)
{
    *out << kind.name;
}

const QString kRealmNoteAdd = QStringLiteral("NOTE: You are about to add a Realm to the \"Kerberos Realm\" Listbox!!!");
const QString kRealmNoteEdit =
    QStringLiteral("NOTE: You are about to edit a Realm to the \"Kerberos Realm\" Listbox!!!");
const QString kServerNoteAdd =
    QStringLiteral("NOTE: You are about to add a Server to the\" Server Hosting a KDC\" Listbox!!! ");
const QString kServerNoteEdit =
    QStringLiteral("NOTE: You are about to edit a Server to the\" Server Hosting a KDC\" Listbox!!! ");

const DialogKind kKinds[] = {
    {"AddRealm", [](const QString&) { return std::make_unique<CKrbAddRealm>(); }, "realmEdit",
     QStringLiteral("Add a Kerberos Realm"), QStringLiteral("Kerberos Realm:"), kRealmNoteAdd, QStringLiteral("&OK"),
     QStringLiteral("&Cancel"), QStringLiteral("OnOK:: Kerberos Realm must be filled in!"), QStringLiteral("Tavro"),
     true, false},
    {"EditRealm", [](const QString& text) { return std::make_unique<CKrbEditRealm>(text); }, "realmEdit",
     QStringLiteral("Edit Kerberos Realm"), QStringLiteral("Kerberos Realm:"), kRealmNoteEdit, QStringLiteral("&OK"),
     QStringLiteral("&Cancel"), QStringLiteral("OnOK::The Realm field must be filled in!"), QStringLiteral("Tavro"),
     true, true},
    {"AddHostServer", [](const QString&) { return std::make_unique<CKrbAddHostServer>(); }, "serverEdit",
     QStringLiteral("Add a Kerberos Host Server"), QStringLiteral("Kerberos Server:"), kServerNoteAdd,
     QStringLiteral("OK"), QStringLiteral("Cancel"), QStringLiteral("OnOK:: Server Hosting a KDC must be filled in!"),
     QStringLiteral("Error"), false, false},
    {"EditHostServer", [](const QString& text) { return std::make_unique<CKrbEditHostServer>(text); }, "serverEdit",
     QStringLiteral("Edit a Kerberos Server"), QStringLiteral("Kerberos Server:"), kServerNoteEdit,
     QStringLiteral("&OK"), QStringLiteral("&Cancel"), QStringLiteral("OnOK::The Server field must be filled in!"),
     QStringLiteral("Error"), false, true},
};

/**
 * Runs the dialog modally: `act` gets its edit field once it is on screen, then OK is clicked, and when the
 * dialog stays open (a refusal) Cancel after it. Returns whether it was accepted.
 */
bool run(CKrbNameDialog* dialog, const char* field, const std::function<void(QLineEdit*)>& act)
{
    whenModal<CKrbNameDialog>([field, act](CKrbNameDialog* shown) {
        auto* edit = child<QLineEdit>(shown, field);
        act(edit);
        child<QPushButton>(shown, "okButton")->click();
        if (shown->isVisible())
            child<QPushButton>(shown, "cancelButton")->click();
    });
    return dialog->exec() == QDialog::Accepted;
}

class RealmDialogs : public SheetTest, public testing::WithParamInterface<DialogKind>
{
};

TEST_P(RealmDialogs, FormShowsTheTexts)
{
    const DialogKind& kind = GetParam();
    std::unique_ptr<CKrbNameDialog> dialog = kind.make(QStringLiteral("KDC.EXAMPLE.COM"));
    EXPECT_EQ(dialog->windowTitle(), kind.title);
    EXPECT_EQ(child<QLabel>(dialog.get(), "nameLabel")->text(), kind.label);
    EXPECT_EQ(child<QLabel>(dialog.get(), "noteLabel")->text(), kind.note);
    EXPECT_EQ(child<QPushButton>(dialog.get(), "okButton")->text(), kind.okText);
    EXPECT_EQ(child<QPushButton>(dialog.get(), "cancelButton")->text(), kind.cancelText);
    EXPECT_EQ(child<QLineEdit>(dialog.get(), kind.field)->text(),
              kind.editsGivenText ? QStringLiteral("KDC.EXAMPLE.COM") : QString());
}

struct Typed
{
    const char* typed;
    const char* realmResult;  ///< what a realm dialog returns; null: refused
    const char* serverResult; ///< what a host dialog returns; null: refused
    const char* refusal;      ///< "empty" for the dialog's empty-field message, else the message; null: accepted
};

const Typed kTyped[] = {
    {"example.com", "EXAMPLE.COM", "example.com", nullptr},
    {"  kdc.example.com\t ", "KDC.EXAMPLE.COM", "kdc.example.com", nullptr},
    {"   ", nullptr, nullptr, "empty"},
    {"", nullptr, nullptr, "empty"},
    {"kdc example", nullptr, nullptr, "OnOK::Illegal space found!"},
    {" kdc  example ", nullptr, nullptr, "OnOK::Illegal space found!"},
    // Only the blank is refused: a tab inside is let through.
    {"kdc\texample", "KDC\tEXAMPLE", "kdc\texample", nullptr},
};

TEST_P(RealmDialogs, OkChecksWhatWasTyped)
{
    const DialogKind& kind = GetParam();
    for (const Typed& typed : kTyped) {
        SCOPED_TRACE(typed.typed);
        m_boxes.clear();
        std::unique_ptr<CKrbNameDialog> dialog = kind.make(QStringLiteral("OLD.NAME"));
        const QString text = QString::fromLatin1(typed.typed);
        const bool accepted = run(dialog.get(), kind.field, [&text](QLineEdit* edit) {
            edit->selectAll();
            edit->del();
            // Typed key by key where it can be; a tab would move the focus instead.
            if (text.contains(QLatin1Char('\t')))
                edit->insert(text);
            else
                QTest::keyClicks(edit, text);
        });
        if (typed.refusal) {
            EXPECT_FALSE(accepted);
            const QString message = QLatin1String(typed.refusal) == QLatin1String("empty")
                                        ? kind.emptyMessage
                                        : QString::fromLatin1(typed.refusal);
            ASSERT_EQ(m_boxes.texts(), QStringList{message});
            EXPECT_EQ(m_boxes.shown().constFirst().caption, kind.caption);
        } else {
            EXPECT_TRUE(accepted);
            EXPECT_EQ(m_boxes.texts(), QStringList());
            EXPECT_EQ(dialog->text(), QString::fromLatin1(kind.upperCase ? typed.realmResult : typed.serverResult));
        }
    }
}

// A refused name leaves the dialog open for a correction, which OK then takes.
TEST_P(RealmDialogs, RefusalKeepsTheDialogOpen)
{
    const DialogKind& kind = GetParam();
    std::unique_ptr<CKrbNameDialog> dialog = kind.make(QString());
    const char* field = kind.field;
    bool stayedOpen = false;
    whenModal<CKrbNameDialog>([&](CKrbNameDialog* shown) {
        auto* edit = child<QLineEdit>(shown, field);
        edit->clear();
        QTest::keyClicks(edit, QStringLiteral("two words"));
        child<QPushButton>(shown, "okButton")->click();
        stayedOpen = shown->isVisible();
        edit->clear();
        QTest::keyClicks(edit, QStringLiteral("one"));
        child<QPushButton>(shown, "okButton")->click();
    });
    EXPECT_EQ(dialog->exec(), QDialog::Accepted);
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(m_boxes.texts(), QStringList{QStringLiteral("OnOK::Illegal space found!")});
    EXPECT_EQ(dialog->text(), kind.upperCase ? QStringLiteral("ONE") : QStringLiteral("one"));
}

INSTANTIATE_TEST_SUITE_P(Dialogs, RealmDialogs, testing::ValuesIn(kKinds),
                         [](const testing::TestParamInfo<DialogKind>& info) { return std::string(info.param.name); });

using EditDialogs = SheetTest;

// The edit dialogs give back the name they were given when the user leaves it as it is.
TEST_F(EditDialogs, UntouchedNameComesBack)
{
    CKrbEditRealm realm(QStringLiteral("EXAMPLE.COM"));
    EXPECT_TRUE(run(&realm, "realmEdit", [](QLineEdit*) {}));
    EXPECT_EQ(realm.text(), QStringLiteral("EXAMPLE.COM"));
    CKrbEditHostServer server(QStringLiteral("kdc1.example.com:88"));
    EXPECT_TRUE(run(&server, "serverEdit", [](QLineEdit*) {}));
    EXPECT_EQ(server.text(), QStringLiteral("kdc1.example.com:88"));
}

} // namespace
