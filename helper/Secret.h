// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <string>

class QLineEdit;

namespace tavro::helper {

/// Overwrites memory in a way the compiler may not drop.
void wipe(void* data, std::size_t size);
/// Overwrites and empties the string's buffer.
void wipe(std::string& text);
void wipe(QByteArray& text);
/**
 * Overwrites the characters of the string in place and empties it. The
 * buffer may be shared with at most `holders` QStrings in all (this one
 * included), such as the copy a QLineEdit keeps of its text; a buffer shared
 * more widely belongs to others too and is only let go. Read-only literal
 * data is left alone.
 */
void wipe(QString& text, int holders = 1);

/**
 * A password or other secret in UTF-8, NUL-terminated for the Kerberos calls,
 * wiped when it goes. Move-only so that no stray copies are made.
 */
class Secret
{
public:
    Secret() = default;
    explicit Secret(const QString& text);
    ~Secret() { clear(); }
    Secret(Secret&& other) noexcept : m_text(std::move(other.m_text)) { other.clear(); }
    Secret& operator=(Secret&& other) noexcept;
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;

    const char* c_str() const { return m_text.c_str(); }
    std::size_t size() const { return m_text.size(); }
    bool empty() const { return m_text.empty(); }
    bool operator==(const Secret& other) const;
    void clear() { wipe(m_text); }

private:
    std::string m_text;
};

/// Takes the text out of a password field: the field's own buffer is overwritten and the field emptied.
Secret takeSecret(QLineEdit* edit);
/// Empties a password field, overwriting what it held.
void clearSecretField(QLineEdit* edit);

} // namespace tavro::helper
