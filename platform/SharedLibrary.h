// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QString>

namespace tavro {

/// Loads a shared library with every symbol resolved at once (RTLD_NOW); null on failure, with the loader's
/// words in `error` when one is given.
void* loadLibrary(const QString& file, QString* error = nullptr);
/// Looks an exported name up; null when the library does not have it.
void* findSymbol(void* library, const char* name);
/// Drops one load reference.
void freeLibrary(void* library);

} // namespace tavro
