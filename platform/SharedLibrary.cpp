// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/SharedLibrary.h"

#include <QFile>

#include <dlfcn.h>

namespace tavro {
namespace {
thread_local QString t_lastError;
}

void* loadLibrary(const QString& file)
{
    // RTLD_NOW: a library that lacks a symbol it needs fails here, not at its first call.
    void* handle = ::dlopen(QFile::encodeName(file).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* error = ::dlerror();
        t_lastError = error ? QString::fromLocal8Bit(error) : QString();
    }
    return handle;
}

void* findSymbol(void* library, const char* name)
{
    if (!library)
        return nullptr;
    ::dlerror();
    void* address = ::dlsym(library, name);
    if (!address) {
        const char* error = ::dlerror();
        t_lastError = error ? QString::fromLocal8Bit(error) : QString();
    }
    return address;
}

void freeLibrary(void* library)
{
    if (library)
        ::dlclose(library);
}

QString lastLibraryError()
{
    return t_lastError;
}

} // namespace tavro
