// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QString>

#include <optional>

namespace tavro {

/// What `tavro --help` prints: the options, what they do and where the settings are.
QString ProgramHelpText();
/// What `tavro --version` prints: "tavro <version>".
QString ProgramVersionText();

/**
 * Answers a first argument of exactly "--help" or "--version" on standard output and gives the exit status (0).
 * Every other start gives nothing and goes on as usual: the program's own options, and the usage box for
 * anything it does not know. Needs no display, no library and no application object.
 */
std::optional<int> AnswerInformationOption(int argc, char** argv);

} // namespace tavro
