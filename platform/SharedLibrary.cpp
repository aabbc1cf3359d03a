// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/SharedLibrary.h"

#include <QFile>

#include <dlfcn.h>

namespace tavro {

void* loadLibrary(const QString& file, QString* error)
{
    // RTLD_NOW: a library that lacks a symbol it needs fails here, not at its first call.
    void* handle = ::dlopen(QFile::encodeName(file).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle && error) {
        const char* text = ::dlerror();
        *error = text ? QString::fromLocal8Bit(text) : QString();
    }
    return handle;
}

void* findSymbol(void* library, const char* name)
{
    return library ? ::dlsym(library, name) : nullptr;
}

void freeLibrary(void* library)
{
    if (library)
        ::dlclose(library);
}

} // namespace tavro
