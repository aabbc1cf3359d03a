// SPDX-License-Identifier: GPL-2.0-or-later
#include "helper/Secret.h"

#include <QLineEdit>

#include <cstring>
#include <string.h>

namespace tavro::helper {

void wipe(void* data, std::size_t size)
{
    if (data && size)
        ::explicit_bzero(data, size);
}

void wipe(std::string& text)
{
    // The whole capacity: a shorter string may have left older characters behind.
    if (text.capacity())
        wipe(text.data(), text.capacity());
    text.clear();
}

void wipe(QByteArray& text)
{
    auto& data = text.data_ptr();
    if (data.isMutable() && !text.isEmpty() && !data.isShared())
        wipe(const_cast<char*>(text.constData()), static_cast<std::size_t>(text.size()));
    text.clear();
}

void wipe(QString& text, int holders)
{
    // Writing through constData() reaches the shared buffer itself; data() would detach and wipe a copy.
    auto& data = text.data_ptr();
    if (data.isMutable() && !text.isEmpty() && data.d_ptr()->ref_.loadRelaxed() <= holders)
        wipe(const_cast<QChar*>(text.constData()), static_cast<std::size_t>(text.size()) * sizeof(QChar));
    text.clear();
}

Secret::Secret(const QString& text)
{
    QByteArray utf8 = text.toUtf8();
    m_text.reserve(static_cast<std::size_t>(utf8.size()) + 1);
    m_text.assign(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    wipe(utf8);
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
    Secret secret(text);
    // Ours and the field's own copy; anyone else who gave the field this text keeps theirs.
    wipe(text, 2);
    // setText, unlike clear(), also drops the field's undo history of typed characters.
    edit->setText(QString());
    return secret;
}

void clearSecretField(QLineEdit* edit)
{
    QString text = edit->text();
    wipe(text, 2);
    edit->setText(QString());
}

} // namespace tavro::helper
