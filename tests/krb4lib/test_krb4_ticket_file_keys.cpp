// SPDX-License-Identifier: GPL-2.0-or-later
// Session keys never go back to the allocator unwiped while a ticket file is read or written. This test
// program replaces the global allocation functions to look into every block handed back while it watches.
#include "Krb4TestSupport.h"

#include "krb4lib/Krb4TicketFile.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include <malloc.h>

namespace {

// No ticket byte, name or length of the files below looks like this.
constexpr unsigned char kSessionKey[8] = {0xd4, 0x1c, 0x8e, 0x77, 0x05, 0xb2, 0x69, 0xf3};

thread_local bool t_watching = false;
std::atomic<int> g_keysFreed{0};

void inspect(const void* block, std::size_t size)
{
    if (t_watching && block && ::memmem(block, size, kSessionKey, sizeof kSessionKey))
        ++g_keysFreed;
}

/// Counts the blocks handed back with a session key still in them while it lives.
class KeyWatch
{
public:
    KeyWatch()
    {
        g_keysFreed = 0;
        t_watching = true;
    }
    ~KeyWatch() { t_watching = false; }
    int keysFreed() const { return g_keysFreed; }
};

} // namespace

void* operator new(std::size_t size)
{
    if (void* block = std::malloc(size ? size : 1))
        return block;
    throw std::bad_alloc();
}

void operator delete(void* block) noexcept
{
    if (block)
        inspect(block, ::malloc_usable_size(block));
    std::free(block);
}

void operator delete(void* block, std::size_t size) noexcept
{
    inspect(block, size);
    std::free(block);
}

namespace {

using namespace tavro::krb4;

class Krb4TicketFileKeys : public test::Krb4Test
{
protected:
    /// Tickets enough for the file to span several reads, each with the session key.
    static TicketFile ticketsWithKeys()
    {
        TicketFile file;
        file.name = "alice";
        file.credentials.reserve(6);
        for (int i = 0; i < 6; ++i) {
            Credential& c = file.credentials.emplace_back();
            c.service = i == 0 ? "krbtgt" : "rcmd";
            c.instance = i == 0 ? "EXAMPLE.COM" : "host" + std::to_string(i);
            c.realm = "EXAMPLE.COM";
            std::memcpy(c.sessionKey, kSessionKey, sizeof kSessionKey);
            c.lifetime = 96;
            c.kvno = 1;
            c.ticket.assign(kMaxTicketLength, 0xab);
            c.issueDate = 1714000000;
        }
        return file;
    }
};

TEST_F(Krb4TicketFileKeys, TheWatchSeesAnUnwipedKey)
{
    KeyWatch watch;
    {
        const std::vector<unsigned char> copy(kSessionKey, kSessionKey + sizeof kSessionKey);
    }
    EXPECT_EQ(watch.keysFreed(), 1);
}

TEST_F(Krb4TicketFileKeys, WritingAndReadingFreeNoUnwipedKey)
{
    const TicketFile file = ticketsWithKeys();
    const std::string name = path("tkt");
    KeyWatch watch;
    ASSERT_EQ(writeTicketFile(name, file), 0);
    {
        TicketFile back;
        ASSERT_EQ(readTicketFile(name, back), 0);
        ASSERT_EQ(back.credentials.size(), 6u);
        for (const Credential& c : back.credentials)
            EXPECT_EQ(std::memcmp(c.sessionKey, kSessionKey, sizeof kSessionKey), 0);
    }
    EXPECT_EQ(watch.keysFreed(), 0);
}

} // namespace
