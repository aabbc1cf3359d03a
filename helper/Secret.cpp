// SPDX-License-Identifier: GPL-2.0-or-later
#include "helper/Secret.h"

#include "platform/CString.h"

#include <QLineEdit>
#include <QStringEncoder>

#include <cstring>

namespace tavro::helper {

namespace {

/// Empties a password field; `text` is the field's text, moved in so that no further reference holds it.
void emptyField(QLineEdit* edit, QString text)
{
    // setText, unlike clear(), also drops the field's undo history of typed characters. With the field's own
    // reference gone, `text` holds the buffer alone and is overwritten where it lies, unless whoever gave the
    // field its text keeps it too.
    edit->setText(QString());
    wipe(text);
}

} // namespace

void wipe(std::string& text)
{
    // The whole capacity: a shorter string may have left older characters behind.
    if (text.capacity())
        wipeMemory(text.data(), text.capacity());
    text.clear();
}

void overwrite(QString& text)
{
    if (text.isEmpty())
        return;
    // data() copies a buffer that others share before it hands it out: theirs stays theirs.
    wipeMemory(text.data(), static_cast<std::size_t>(text.size()) * sizeof(QChar));
}

void wipe(QString& text)
{
    overwrite(text);
    text.clear();
}

Secret::Secret(const char* data, std::size_t size)
{
    // Room for the NUL from the start, so the bytes are never moved and leave no copy behind.
    m_text.reserve(size + 1);
    m_text.assign(data, size);
}

Secret Secret::take(char* data, std::size_t size)
{
    Secret secret(data, size);
    wipeMemory(data, size);
    return secret;
}

Secret Secret::fromText(QStringView text)
{
    QStringEncoder encoder(QStringEncoder::Utf8);
    const auto room = static_cast<std::size_t>(encoder.requiredSpace(text.size()));
    Secret secret;
    secret.m_text.reserve(room + 1);
    secret.m_text.resize(room);
    char* end = encoder.appendToBuffer(secret.m_text.data(), text);
    // Shrinking keeps the buffer: nothing is copied.
    secret.m_text.resize(static_cast<std::size_t>(end - secret.m_text.data()));
    return secret;
}

Secret& Secret::operator=(Secret&& other) noexcept
{
    if (this != &other) {
        clear();
        m_text = std::move(other.m_text);
        other.clear();
    }
    return *this;
}

bool Secret::operator==(const Secret& other) const
{
    return m_text.size() == other.m_text.size() && std::memcmp(m_text.data(), other.m_text.data(), m_text.size()) == 0;
}

Secret takeSecret(QLineEdit* edit)
{
    QString text = edit->text();
    Secret secret = Secret::fromText(text);
    emptyField(edit, std::move(text));
    return secret;
}

void clearSecretField(QLineEdit* edit)
{
    emptyField(edit, edit->text());
}

} // namespace tavro::helper
