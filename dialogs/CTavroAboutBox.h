// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "app/LibraryBinding.h"

#include <QDialog>
#include <QString>

#include <memory>

namespace Ui {
class CTavroAboutBox;
}

/**
 * The modal "About Tavro" box: the program's icon, version and licence, and the modules of the running
 * process in three views: the program's own modules ("Tavro Modules", the view it opens with), the Kerberos
 * libraries start-up could not load ("Missing Modules") and every loaded module ("All Modules"). The list is
 * sorted; the count beside "Modules Loaded:" is its number of entries. "&Properties", or a double-click on
 * an entry, opens the file-properties dialog of the selected entry.
 *
 * Which modules can be listed depends on the services the library binding kept (hPsapiLib, hToolhelpLib);
 * with neither, the box says so once it is on screen and only the missing libraries can be listed.
 */
class CTavroAboutBox : public QDialog
{
    Q_OBJECT
public:
    /// `tried` are the library files start-up bound, which the missing-libraries view names.
    explicit CTavroAboutBox(QWidget* parent = nullptr, LibraryFiles tried = LibraryFiles::installed());
    ~CTavroAboutBox() override;

    /// The version line: "Tavro Version " and the build's version, at most 99 characters.
    static QString versionLine();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void listModules(bool ownOnly);
    void listMissingLibraries();
    void fillList(const QStringList& entries);
    void updateCount();
    void showProperties();

    std::unique_ptr<Ui::CTavroAboutBox> m_ui;
    LibraryFiles m_tried;
    /// Neither module service is there: said once, in the first queued call after the box is shown.
    bool m_errorPending = false;
    bool m_shown = false;
};
