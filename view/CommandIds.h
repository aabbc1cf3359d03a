// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

/**
 * The command numbers through which the menus, the tool bar, the tray menu
 * and the worker threads address the main window. They are part of how the
 * program talks to itself and stay fixed.
 */
enum Command : int {
    ID_TRAY_OPEN = 255,
    ID_TRAY_CLOSE = 257,

    ID_RENEW_TICKETS = 32776,
    ID_DESTROY_TICKETS = 32777,
    ID_SYNCHRONIZE_TIME = 32778,
    ID_CHANGE_PASSWORD = 32779,
    ID_UPDATE_DISPLAY = 32780,
    ID_DEBUG_WINDOW = 32781,
    ID_HELP_INDEX = 32783,
    ID_ABOUT_KERBEROS = 32784,
    ID_DESTROY_ON_EXIT = 32785,
    ID_LARGE_ICONS = 32786,
    ID_UPPERCASE_REALM = 32787,
    ID_RESET_WINDOW = 32790,
    ID_AFS_PROPERTIES = 32791,
    ID_KRB4_PROPERTIES = 32793,
    ID_KRB5_PROPERTIES = 32794,
    ID_TAVRO_PROPERTIES = 32795,
    ID_EXPIRATION_ALARM = 32798,
    ID_KRB_PROPERTIES = 32801,
    ID_HELP_CONTENTS = 32804,
    ID_WHY_USE_TAVRO = 32805,
    ID_IMPORT_TICKETS = 32806,
    ID_GET_TICKETS = 32807,
    ID_AUTO_RENEW = 32808,

    ID_APP_ABOUT = 57664,
    ID_APP_EXIT = 57665,
    ID_CONTEXT_HELP = 57669,
    ID_HELP = 57670,

    ID_VIEW_TOOLBAR = 59392,
    ID_VIEW_STATUS_BAR = 59393,
};

/// The idle prompt of the status bar's message pane.
inline constexpr const char* kIdlePrompt = "For Help, press F1";

/// Help contexts of the help commands and the properties dialogs.
enum HelpContext : int {
    HELP_CONTEXT_CONTENTS = 98319,
    HELP_CONTEXT_ABOUT_KERBEROS = 98320,
    HELP_CONTEXT_WHY_USE_TAVRO = 98341,
};
