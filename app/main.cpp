// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/CTavroApp.h"

int main(int argc, char** argv)
{
    CTavroApp app(argc, argv);
    if (!app.InitInstance())
        return app.handedOver() ? 0 : 1;
    if (app.commandLineOperationDone())
        return 0;
    return app.exec();
}
