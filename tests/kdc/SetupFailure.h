// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <gtest/gtest.h>

#include <QString>

#include <stdexcept>

namespace tavro::test {

/// Reports that a test realm or server could not be set up, and ends the test that asked for it.
[[noreturn]] inline void failSetup(const QString& error)
{
    ADD_FAILURE() << error.toStdString();
    throw std::runtime_error(error.toStdString());
}

} // namespace tavro::test
