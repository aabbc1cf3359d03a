// SPDX-License-Identifier: GPL-2.0-or-later
#include "ScopedEnv.h"

#include <cstdlib>

namespace tavro::test {

// Changes one environment variable and restores it on destruction, so nested objects for one name
// must end in reverse order.
ScopedEnv::ScopedEnv(const char* name, const QString& value) : m_name(name)
{
    if (const char* previous = std::getenv(name)) {
        // Tells a variable that was set but empty from one that was not set.
        m_wasSet = true;
        m_previous = previous;
    }
    if (value.isNull())
        ::unsetenv(name);
    else
        ::setenv(name, value.toLocal8Bit().constData(), 1);
}

ScopedEnv::~ScopedEnv()
{
    if (m_wasSet)
        ::setenv(m_name.constData(), m_previous.constData(), 1);
    else
        ::unsetenv(m_name.constData());
}

} // namespace tavro::test
