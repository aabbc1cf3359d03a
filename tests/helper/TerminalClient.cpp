// SPDX-License-Identifier: GPL-2.0-or-later
// A stand-in for the program on a machine without a display: loads libtavrow64.so by name, as the program
// does, and calls one dialog entry with a request record.
//
//   tavro-helper-terminal-client <library> kinit|changepw core|none [user [realm]]
//
// "core" makes a QCoreApplication first (what the program has without a display), "none" calls without
// any application object. Prints "result N" at the end.
#include "interfaces/TavroHelperApi.h"

#include <QCoreApplication>

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <memory>

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s <library> kinit|changepw core|none [user [realm]]\n", argv[0]);
        return 2;
    }
    std::unique_ptr<QCoreApplication> app;
    if (std::strcmp(argv[3], "core") == 0)
        app = std::make_unique<QCoreApplication>(argc, argv);

    void* library = ::dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "%s\n", ::dlerror());
        return 2;
    }
    const bool kinit = std::strcmp(argv[2], "kinit") == 0;
    using Dialog = int (*)(void*, KinitDialogInfo*);
    auto dialog = reinterpret_cast<Dialog>(::dlsym(library, kinit ? "Tavro_kinit_dlg_ex" : "Tavro_changepwd_dlg_ex"));
    if (!dialog) {
        std::fprintf(stderr, "%s\n", ::dlerror());
        return 2;
    }

    KinitDialogInfo info;
    std::memset(&info, 0, sizeof info);
    info.size = KINIT_DIALOG_INFO_SIZE;
    info.dialog_kind = kinit ? KINIT_DIALOG_GET_TICKETS : KINIT_DIALOG_CHANGE_PASSWORD;
    info.apply_defaults = 1;
    std::strncpy(info.title_text, kinit ? "Initialize Ticket" : "Change Password", sizeof info.title_text - 1);
    if (argc > 4)
        std::strncpy(info.username_text, argv[4], sizeof info.username_text - 1);
    if (argc > 5)
        std::strncpy(info.realm_text, argv[5], sizeof info.realm_text - 1);
    info.title = info.title_text;
    info.username = info.username_text;
    info.realm = info.realm_text;

    const int result = dialog(nullptr, &info);
    std::fflush(stderr);
    std::printf("\nresult %d\n", result);
    std::fflush(stdout);
    return 0;
}
