// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

namespace tavro {

/**
 * A check run before anything that waits for the window thread: a dialog, a
 * message box, a blocking call onto that thread. The program installs one
 * that refuses such a wait while the calling thread holds a lock the window
 * thread may need; `what` names the wait for the report.
 */
using WindowThreadCheck = void (*)(const char* what);

/// Installs the check (nullptr removes it). Not owned; stays until replaced.
void setWindowThreadCheck(WindowThreadCheck check);

/// Runs the installed check, if any.
void checkWindowThreadCall(const char* what);

/**
 * Reports a thread rule broken: in builds with thread checks (debug and test
 * builds) the program ends here with the report, otherwise the report goes
 * to standard error, once for each rule.
 */
void threadRuleBroken(const char* rule);

} // namespace tavro
