// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/CTavroApp.h"
#include "app/InformationOptions.h"

int main(int argc, char** argv)
{
    // Answered before anything starts, so that they work without a display or the libraries.
    if (const std::optional<int> status = tavro::AnswerInformationOption(argc, argv))
        return *status;
    CTavroApp app(argc, argv);
    if (!app.InitInstance())
        return app.handedOver() ? 0 : 1;
    if (app.commandLineOperationDone())
        return 0;
    return app.exec();
}
