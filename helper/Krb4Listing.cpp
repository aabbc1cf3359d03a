// SPDX-License-Identifier: GPL-2.0-or-later
#include "helper/TicketListing.h"

#include "krb4lib/Krb4TicketFile.h"
#include "platform/Platform.h"

#include <QFile>

#include <dlfcn.h>

#include <algorithm>
#include <climits>
#include <cstring>

namespace tavro::helper {

namespace {

using TicketFileNameFunction = const char* (*)();

/**
 * tkt_string of the Kerberos 4 library: which ticket file is the user's is that library's state
 * (krb_set_tkt_string changes it), so the listing asks it rather than keeping a copy of its own.
 * The program has loaded the library already where it is installed; otherwise the library is
 * taken from where the program would load it.
 */
TicketFileNameFunction ticketFileNameFunction()
{
    static const TicketFileNameFunction function = []() -> TicketFileNameFunction {
        void* library = ::dlopen("libostrel64.so", RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
        if (!library) {
            const QByteArray path = QFile::encodeName(programLibraryDirectory() + QStringLiteral("/libostrel64.so"));
            library = ::dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
        }
        return library ? reinterpret_cast<TicketFileNameFunction>(::dlsym(library, "tkt_string")) : nullptr;
    }();
    return function;
}

std::string principalText(const std::string& name, const std::string& instance, const std::string& realm)
{
    std::string text = name;
    if (!instance.empty())
        text += '.' + instance;
    if (!realm.empty())
        text += '@' + realm;
    return text;
}

} // namespace

int listKerberos4Tickets(TicketInfo* info, TicketList** list)
{
    if (info)
        std::memset(info, 0, sizeof *info);
    if (list)
        *list = nullptr;
    if (!info || !list)
        return EINVAL;

    const TicketFileNameFunction ticketFileName = ticketFileNameFunction();
    const char* name = ticketFileName ? ticketFileName() : nullptr;
    if (!name || !*name)
        return KRB4_TKT_FIL_ACC; // without the Kerberos 4 library there are no Kerberos 4 tickets to find
    krb4::TicketFile file;
    const int code = krb4::readTicketFile(name, file);
    if (code != 0)
        return code;

    const std::string realm = file.realm();
    const std::string principal = principalText(file.name, file.instance, realm);
    setRecordPrincipal(info, principal.c_str(), principal.size());

    TicketList* head = nullptr;
    TicketList** tail = &head;
    std::string text;
    for (const krb4::Credential& credential : file.credentials) {
        const int64_t end = credential.endTime();
        const bool never = end >= krb4::kNeverDate;
        if (info->state == TICKETS_NONE && credential.service == "krbtgt" && credential.instance == credential.realm &&
            credential.realm == realm) {
            info->state = TICKETS_VALID;
            info->issue_time = credential.issueDate;
            // A ticket that never expires lasts as long as the record can say, and its time left as long as a
            // signed count of seconds can.
            const int64_t issued = credential.issueDate;
            const int64_t lifetime = never ? std::min<int64_t>(UINT32_MAX - issued, INT32_MAX) : end - issued;
            info->lifetime = static_cast<uint32_t>(std::max<int64_t>(0, std::min<int64_t>(lifetime, UINT32_MAX)));
        }
        text.clear();
        appendTime(text, credential.issueDate);
        text += "  ";
        if (never)
            text += "never expires  ";
        else {
            appendTime(text, end);
            text += "  ";
        }
        text += principalText(credential.service, credential.instance, credential.realm);
        TicketList* node = makeTicketNode(text, nullptr, nullptr, nullptr, 0);
        if (!node) {
            freeTicketList(&head);
            std::memset(info, 0, sizeof *info);
            return ENOMEM;
        }
        *tail = node;
        tail = &node->next;
    }
    *list = head;
    return 0;
}

} // namespace tavro::helper
