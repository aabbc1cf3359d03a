// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QString>

namespace tavro {

/// Loads a shared library with every symbol resolved at once (RTLD_NOW); null on failure.
void* loadLibrary(const QString& file);
/// Looks an exported name up; null when the library does not have it.
void* findSymbol(void* library, const char* name);
/// Drops one load reference.
void freeLibrary(void* library);
/// The loader's text for the last failed load or lookup on this thread.
QString lastLibraryError();

} // namespace tavro
