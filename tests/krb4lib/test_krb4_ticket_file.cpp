// SPDX-License-Identifier: GPL-2.0-or-later
#include "Krb4TestSupport.h"

#include "krb4lib/Krb4TicketFile.h"

#include <fstream>
#include <iterator>
#include <random>

#include <sys/stat.h>
#include <unistd.h>

using namespace tavro::krb4;

namespace {

using Bytes = std::vector<unsigned char>;

/// Builds ticket-file bytes field by field, independently of the library's writer.
struct Layout
{
    Bytes bytes;
    Layout& str(const std::string& s)
    {
        bytes.insert(bytes.end(), s.begin(), s.end());
        bytes.push_back(0);
        return *this;
    }
    Layout& raw(const Bytes& b)
    {
        bytes.insert(bytes.end(), b.begin(), b.end());
        return *this;
    }
    // Least significant byte first: 0x8f becomes 8f 00 00 00. The explicit casts are needed
    // because a braced list does not allow narrowing.
    Layout& le32(uint32_t v) { return raw({uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}); }
    /// One credential with the given ticket length and that many 0xAB bytes.
    Layout& credential(const std::string& service, const std::string& realm, uint32_t lifetime = 96,
                       uint32_t ticketLength = 4)
    {
        // The instance is left empty and takes one zero byte. With krbtgt, EXAMPLE.COM and the
        // default ticket, the strings need 20 bytes and the rest 28, so a credential is 48 bytes
        // long.
        str(service).str("").str(realm);
        raw(Bytes(8, 0x11)).le32(lifetime).le32(3).le32(ticketLength).raw(Bytes(ticketLength, 0xab));
        return le32(1700000000);
    }
};

// Leaves the ticket for the caller to fill; the other fields hold fixed values that tests may
// overwrite.
Credential makeCredential(const std::string& service, const std::string& instance, const std::string& realm)
{
    Credential c;
    c.service = service;
    c.instance = instance;
    c.realm = realm;
    // Gives 0, 37, 74, 111, 148, 185, 222 and 3; the last is 259 cut to one byte.
    for (int i = 0; i < 8; ++i)
        c.sessionKey[i] = static_cast<unsigned char>(i * 37);
    c.lifetime = 0x8f;
    c.kvno = 5;
    c.issueDate = 1714000000;
    return c;
}

Bytes readBytes(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

int parse(const Bytes& bytes, TicketFile& out)
{
    return parseTicketFile(bytes.data(), bytes.size(), out);
}

class Krb4TicketFileTest : public test::Krb4Test
{
};

TEST_F(Krb4TicketFileTest, WriterProducesTheClassicLittleEndianLayout)
{
    TicketFile file;
    file.name = "alice";
    file.instance = "admin";
    // The reference stays valid because no further credential is added; another emplace_back could
    // move the elements.
    Credential& tgt = file.credentials.emplace_back(makeCredential("krbtgt", "EXAMPLE.COM", "EXAMPLE.COM"));
    tgt.ticket = {0x00, 0x01, 0xfe};
    // A negative date shows that the field is written as a 32-bit two's complement number,
    // 0xfffffffe for -2.
    tgt.issueDate = -2;

    const std::string name = path("tkt");
    ASSERT_EQ(writeTicketFile(name, file), 0);
    const Bytes expected = Layout()
                               .str("alice")
                               .str("admin")
                               .str("krbtgt")
                               .str("EXAMPLE.COM")
                               .str("EXAMPLE.COM")
                               .raw({0, 37, 74, 111, 148, 185, 222, 3})
                               .le32(0x8f)
                               .le32(5)
                               .le32(3)
                               .raw({0x00, 0x01, 0xfe})
                               .le32(0xfffffffe)
                               .bytes;
    EXPECT_EQ(readBytes(name), expected);

    struct stat st = {};
    ASSERT_EQ(::stat(name.c_str(), &st), 0);
    // The mask takes in the set-id and sticky bits too, so the mode must be exactly read and write
    // for the owner.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(Krb4TicketFileTest, RoundTripKeepsEveryField)
{
    TicketFile file;
    file.name = std::string(39, 'n'); // the longest name that fits with its NUL
    file.instance = "";
    file.credentials.push_back(makeCredential("krbtgt", "OTHER.ORG", "EXAMPLE.COM"));
    // 39 characters and the NUL fill a 40-byte field, so instance and realm are tested at their
    // limit as well.
    file.credentials.push_back(makeCredential("rcmd", std::string(39, 'i'), std::string(39, 'R')));
    // A ticket of the greatest length, nearly all zeros, shows that its bytes are taken by count
    // and not ended by a NUL; the 0x42 marks a position.
    file.credentials[1].ticket.assign(kMaxTicketLength, 0);
    file.credentials[1].ticket[7] = 0x42;
    file.credentials[1].lifetime = 255;
    file.credentials[1].kvno = 255;

    const std::string name = path("tkt");
    ASSERT_EQ(writeTicketFile(name, file), 0);
    TicketFile back;
    ASSERT_EQ(readTicketFile(name, back), 0);
    EXPECT_EQ(back.name, file.name);
    EXPECT_EQ(back.instance, "");
    // Must stop the test on a mismatch, since the loop below indexes both entries.
    ASSERT_EQ(back.credentials.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        const Credential& want = file.credentials[i];
        const Credential& got = back.credentials[i];
        EXPECT_EQ(got.service, want.service);
        EXPECT_EQ(got.instance, want.instance);
        EXPECT_EQ(got.realm, want.realm);
        // Copied into vectors because EXPECT_EQ on two arrays would compare their addresses.
        EXPECT_EQ(Bytes(got.sessionKey, got.sessionKey + 8), Bytes(want.sessionKey, want.sessionKey + 8));
        EXPECT_EQ(got.lifetime, want.lifetime);
        EXPECT_EQ(got.kvno, want.kvno);
        EXPECT_EQ(got.ticket, want.ticket);
        EXPECT_EQ(got.issueDate, want.issueDate);
    }
    // The realm of the file is that of its first ticket, the ticket-granting ticket.
    EXPECT_EQ(back.realm(), "EXAMPLE.COM");
}

TEST_F(Krb4TicketFileTest, FileWithoutTicketsHasNoRealm)
{
    TicketFile file;
    ASSERT_EQ(parse(Layout().str("bob").str("").bytes, file), 0);
    EXPECT_EQ(file.name, "bob");
    EXPECT_TRUE(file.credentials.empty());
    EXPECT_EQ(file.realm(), "");
}

TEST_F(Krb4TicketFileTest, MalformedFilesAreNotTicketFiles)
{
    // Kept const and copied by Layout(header) in each case that needs it, because the builder
    // calls change the object they are made on.
    const Layout header = Layout().str("alice").str("");
    const struct
    {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"empty file", {}},
        {"empty principal name", Layout().str("").str("").bytes},
        {"name without its NUL within 40 bytes", Layout().raw(Bytes(40, 'a')).raw({0, 0}).bytes},
        {"no instance", Layout().str("alice").bytes},
        {"empty service", Layout(header).credential("", "EXAMPLE.COM").bytes},
        {"empty realm", Layout(header).credential("krbtgt", "").bytes},
        {"realm of 40 characters", Layout(header).credential("krbtgt", std::string(40, 'R')).bytes},
        {"lifetime beyond one byte", Layout(header).credential("krbtgt", "EXAMPLE.COM", 256).bytes},
        {"ticket longer than 1250 bytes", Layout(header).credential("krbtgt", "EXAMPLE.COM", 96, 1251).bytes},
        {"negative ticket length",
         Layout(header).str("krbtgt").str("").str("R").raw(Bytes(8)).le32(96).le32(1).le32(0xffffffff).bytes},
        {"ticket cut short", Layout(header).str("krbtgt").str("").str("R").raw(Bytes(8)).le32(1).le32(1).le32(9).bytes},
        {"garbage after the last ticket", Layout(header).credential("krbtgt", "EXAMPLE.COM").raw({'x', 'y'}).bytes},
    };
    for (const auto& c : cases) {
        TicketFile file;
        EXPECT_EQ(parse(c.bytes, file), KRB4_TKT_FIL_FMT) << c.what;
    }
}

TEST_F(Krb4TicketFileTest, EveryTruncationIsAFormatErrorExceptAtATicketBoundary)
{
    Layout layout = Layout().str("alice").str("");
    const std::size_t header = layout.bytes.size();
    layout.credential("krbtgt", "EXAMPLE.COM");
    const std::size_t first = layout.bytes.size();
    layout.credential("rcmd", "EXAMPLE.COM", 12, 200);
    const Bytes& whole = layout.bytes;

    // The header takes 7 bytes, the first credential 48 and the second 242, so of the sizes 0 to
    // 297 only 7, 55 and 297 are whole files.
    for (std::size_t size = 0; size <= whole.size(); ++size) {
        TicketFile file;
        const int result = parseTicketFile(whole.data(), size, file);
        if (size == header || size == first || size == whole.size()) {
            EXPECT_EQ(result, 0) << size;
            EXPECT_EQ(file.credentials.size(), size == header ? 0u : size == first ? 1u : 2u) << size;
        } else {
            EXPECT_EQ(result, KRB4_TKT_FIL_FMT) << size;
        }
    }
}

TEST_F(Krb4TicketFileTest, DamagedAndRandomBytesNeverCrashTheReader)
{
    const Bytes valid =
        Layout().str("alice").str("").credential("krbtgt", "EXAMPLE.COM").credential("rcmd", "EXAMPLE.COM").bytes;
    // The fixed seed lets a failing round be repeated with the same standard library; the
    // distribution's output may differ between implementations.
    std::mt19937 random(20240611);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int round = 0; round < 4000; ++round) {
        Bytes bytes;
        // Odd rounds overwrite one to five bytes of a valid file, so damage can land past the
        // header; even rounds use up to 299 random bytes.
        if (round % 2) {
            bytes = valid;
            for (int flips = 1 + round % 5; flips > 0; --flips)
                bytes[random() % bytes.size()] = static_cast<unsigned char>(byte(random));
        } else {
            // Of the even rounds, those not divisible by 4 draw only 0, 1 and 2: the many zeros
            // end strings early, which helps the reader get to the numeric fields.
            bytes.resize(random() % 300);
            for (unsigned char& b : bytes)
                b = static_cast<unsigned char>(round % 4 ? byte(random) % 3 : byte(random));
        }
        TicketFile file;
        const int result = parse(bytes, file);
        ASSERT_TRUE(result == 0 || result == KRB4_TKT_FIL_FMT) << result;
        // Runs after a format error too, so whatever was parsed before the error must also respect
        // the limits.
        for (const Credential& c : file.credentials) {
            ASSERT_LE(c.ticket.size(), kMaxTicketLength);
            ASSERT_LT(c.realm.size(), kRealmSize);
        }
    }
}

TEST_F(Krb4TicketFileTest, FilesThatCannotBeOpenedAsTicketFiles)
{
    TicketFile valid;
    valid.name = "alice";
    valid.credentials.push_back(makeCredential("krbtgt", "EXAMPLE.COM", "EXAMPLE.COM"));
    const std::string real = path("tkt");
    ASSERT_EQ(writeTicketFile(real, valid), 0);
    // The link leads to the valid file, so it is refused for being a link and not for its content.
    ASSERT_EQ(::symlink(real.c_str(), path("link").c_str()), 0);
    // Opening a FIFO for reading normally waits for a writer, so a reader that does not guard
    // against it hangs here instead of failing.
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(path("directory"))));

    for (const char* name : {"missing", "link", "fifo", "directory"}) {
        TicketFile file;
        EXPECT_EQ(readTicketFile(path(name), file), KRB4_TKT_FIL_ACC) << name;
    }
    TicketFile file;
    EXPECT_EQ(readTicketFile(real, file), 0);
}

TEST_F(Krb4TicketFileTest, WriterRefusesWhatTheLayoutCannotHold)
{
    // Starts from a file the writer accepts and applies one change, so each refusal comes from
    // that change alone.
    const auto attempt = [this](auto change) {
        TicketFile file;
        file.name = "alice";
        file.credentials.push_back(makeCredential("krbtgt", "EXAMPLE.COM", "EXAMPLE.COM"));
        change(file);
        return writeTicketFile(path("tkt"), file);
    };
    EXPECT_EQ(attempt([](TicketFile& f) { f.name = std::string(40, 'n'); }), KRB4_TKT_FIL_FMT);
    EXPECT_EQ(attempt([](TicketFile& f) { f.name.clear(); }), KRB4_TKT_FIL_FMT);
    // The explicit length keeps the inner NUL, which would end the instance after the a when read
    // back.
    EXPECT_EQ(attempt([](TicketFile& f) { f.instance = std::string("a\0b", 3); }), KRB4_TKT_FIL_FMT);
    EXPECT_EQ(attempt([](TicketFile& f) { f.credentials[0].realm.clear(); }), KRB4_TKT_FIL_FMT);
    EXPECT_EQ(attempt([](TicketFile& f) { f.credentials[0].lifetime = 300; }), KRB4_TKT_FIL_FMT);
    EXPECT_EQ(attempt([](TicketFile& f) { f.credentials[0].ticket.resize(kMaxTicketLength + 1); }), KRB4_TKT_FIL_FMT);
    // None of the refused attempts may leave a file behind, not even a partial one.
    EXPECT_EQ(::access(path("tkt").c_str(), F_OK), -1);

    TicketFile file;
    file.name = "alice";
    EXPECT_EQ(writeTicketFile(path("no/such/directory/tkt"), file), KRB4_TKT_FIL_ACC);
}

TEST_F(Krb4TicketFileTest, EndTimeDecodesTheOneByteLifetime)
{
    // Codes up to 127 count units of 300 seconds, so 96 gives 28800; from 0x80 the steps grow, and
    // from 0xbf to 0xfe the span stays at 30 days.
    const struct
    {
        int code;
        int64_t seconds;
    } cases[] = {
        {0, 0},         {1, 300},        {96, 8 * 3600},     {127, 127 * 300},   {0x80, 38400},      {0x81, 41055},
        {0x98, 191077}, {0xbe, 2424367}, {0xbf, 30 * 86400}, {0xc0, 30 * 86400}, {0xfe, 30 * 86400},
    };
    for (const auto& c : cases) {
        Credential credential;
        credential.issueDate = 1000000000;
        credential.lifetime = c.code;
        EXPECT_EQ(credential.endTime(), 1000000000 + c.seconds) << c.code;
    }
    Credential never;
    never.issueDate = 1000000000;
    // 0xff stands apart: the expected end is 0xffffffff itself, not the issue date plus a span.
    never.lifetime = 0xff;
    EXPECT_EQ(never.endTime(), 0xffffffffLL);
}

} // namespace
