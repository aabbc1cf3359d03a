// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QString>
#include <QStringView>

#include <cstddef>
#include <string>

class QLineEdit;

namespace tavro::helper {

/// Overwrites and empties the string's buffer.
void wipe(std::string& text);
/**
 * Overwrites the characters of the string with zeros, its length kept. A buffer the string holds alone is
 * overwritten where it lies; one it shares with other strings belongs to them too and stays as it is, the
 * string getting a copy of its own first.
 */
void overwrite(QString& text);
/// Overwrites the string's characters as overwrite() does, then empties it.
void wipe(QString& text);

/**
 * A password or other secret in UTF-8, NUL-terminated for the Kerberos calls,
 * wiped when it goes. Move-only so that no stray copies are made.
 */
class Secret
{
public:
    Secret() = default;
    /// A copy of `size` bytes; the source stays as it is, for its holder to wipe.
    Secret(const char* data, std::size_t size);
    /// Takes `size` bytes: copies them and overwrites the source.
    static Secret take(char* data, std::size_t size);
    /// The text in UTF-8, encoded straight into the secret's own buffer.
    static Secret fromText(QStringView text);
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
