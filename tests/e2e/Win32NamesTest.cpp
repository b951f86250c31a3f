// SPDX-License-Identifier: MIT
// Names on Windows, with real copies: a name that Windows cannot hold as
// given (a backslash past "Global\" or "Local\", more than 255 characters, a
// leading '#') guards under its SHA-256, the mutex and the mark alike; one
// that it holds keeps exactly CreateMutexA(name) and SetPropA(name, 1111);
// either way a later copy reaches its own first copy, and never that of a
// name that differs only in letter case (window properties ignore case,
// mutexes do not). The digest is the system's (CryptoAPI), not ours.
#include "Peer.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <wincrypt.h>

#include <string>
#include <vector>

using namespace e2e;

namespace {

Peer& P()
{
    return ThePeer();
}

HWND H(WindowId w)
{
    return reinterpret_cast<HWND>(w);
}

std::string Sha256Hex(const std::string& bytes)
{
    HCRYPTPROV provider = 0;
    HCRYPTHASH hash = 0;
    BYTE digest[32] = {};
    DWORD size = sizeof digest;
    std::string hex;
    if (CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT) &&
        CryptCreateHash(provider, CALG_SHA_256, 0, 0, &hash) &&
        CryptHashData(hash, reinterpret_cast<const BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size()), 0) &&
        CryptGetHashParam(hash, HP_HASHVAL, digest, &size, 0)) {
        static const char kHex[] = "0123456789abcdef";
        for (BYTE b : digest) hex += std::string{kHex[b >> 4], kHex[b & 15]};
    }
    if (hash) CryptDestroyHash(hash);
    if (provider) CryptReleaseContext(provider, 0);
    return hex;
}

std::string Base(const char* what)
{
    static int counter = 0;
    return "E2E." + std::to_string(GetCurrentProcessId()) + "." + std::to_string(++counter) + "." + what;
}

std::string Padded(std::string name, std::size_t length)
{
    name.resize(length, 'n');
    return name;
}

struct NameCase {
    const char* label;
    std::string name;
    std::string prefix;  // kept in front of the digest
    bool mapped;
};

void PrintTo(const NameCase& c, std::ostream* os)
{
    *os << c.label;
}

// What a peer finds the mutex and the mark under.
std::string ObjectName(const NameCase& c)
{
    return c.mapped ? c.prefix + "OneInstance." + Sha256Hex(c.name) : c.name;
}

long Prop(HWND w, const std::string& name)
{
    return static_cast<long>(reinterpret_cast<INT_PTR>(GetPropA(w, name.c_str())));
}

// Marked under object, and its case-safe companion.
bool IsMarked(Copy& c, const std::string& object)
{
    const HWND app = H(P().AppWindow(c));
    return app && Prop(app, object) == kMark && Prop(app, "OneInstance.Exact." + Sha256Hex(object)) == kMark &&
           P().IsShown(P().MainForm(c));
}

WindowId WaitDialog(Copy& c)
{
    WindowId dialog = 0;
    WaitUntil([&] {
        auto d = P().Dialogs(c);
        dialog = d.empty() ? 0 : d.front();
        return dialog && P().IsDialogUp(dialog);
    });
    return dialog;
}

// A later copy of name shows its box and, on OK, brings first's form to the
// front and ends.
void ExpectLaterCopyReaches(Copy& first, const std::string& name)
{
    const WindowId firstMain = P().MainForm(first);
    auto second = P().Start(Program::TestApp, {"--name", name});
    const WindowId box = WaitDialog(*second);
    ASSERT_NE(box, 0u) << "the later copy showed no box: it did not find the name taken";
    P().PressOk(box);
    EXPECT_EQ(second->WaitExit(), 0);
    EXPECT_TRUE(WaitUntil([&] { return P().ActiveWindow() == firstMain && P().IsShown(firstMain); }))
        << "the first copy of " << name << " did not come to the front (active " << P().ActiveWindow() << ", its form "
        << firstMain << ")";
}

class Names : public testing::TestWithParam<NameCase> {};

}  // namespace

TEST_P(Names, LaterCopyReachesItsFirstCopyUnderTheNameWindowsHolds)
{
    const NameCase& c = GetParam();
    const std::string object = ObjectName(c);
    auto first = P().Start(Program::TestApp, {"--name", c.name});
    ASSERT_TRUE(WaitUntil([&] { return IsMarked(*first, object); })) << "not marked under " << object;
    EXPECT_TRUE(P().Dialogs(*first).empty());
    if (c.mapped && c.name.size() <= 255) {
        EXPECT_EQ(Prop(H(P().AppWindow(*first)), c.name), 0) << "marked under the name as given";
    }
    // Held, and owned by the first copy (initial ownership): another process
    // cannot take it.
    HANDLE mutex = OpenMutexA(SYNCHRONIZE, FALSE, object.c_str());
    ASSERT_NE(mutex, nullptr) << "no mutex " << object << ": error " << GetLastError();
    EXPECT_EQ(WaitForSingleObject(mutex, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "the first copy does not own it";
    CloseHandle(mutex);

    auto cover = P().CoverWith(P().FrameRect(P().MainForm(*first)));
    ASSERT_TRUE(cover);
    ExpectLaterCopyReaches(*first, c.name);
    P().RequestClose(*first);
    EXPECT_EQ(first->WaitExit(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, Names,
    testing::Values(NameCase{"Held255", Padded(Base("held"), 255), "", false},
                    NameCase{"GlobalPrefix", "Global\\" + Base("global"), "", false},
                    NameCase{"LocalPrefix", "Local\\" + Base("local"), "", false},
                    NameCase{"Backslash", Base("a") + "\\b", "", true},
                    NameCase{"LocalPrefixAndBackslash", "Local\\" + Base("a") + "\\b", "Local\\", true},
                    NameCase{"Long256", Padded(Base("long"), 256), "", true},
                    NameCase{"Long260", Padded(Base("long"), 260), "", true},
                    NameCase{"Long400", Padded(Base("long"), 400), "", true},
                    NameCase{"Hash", "#" + Base("hash"), "", true}),
    [](const testing::TestParamInfo<NameCase>& i) { return std::string(i.param.label); });

TEST(Names, NamesThatDifferOnlyInLetterCaseEachReachTheirOwnFirstCopy)
{
    const std::string base = Base("");
    const std::string upper = base + "CaseApp", lower = base + "caseapp";
    auto a = P().Start(Program::TestApp, {"--name", upper});
    ASSERT_TRUE(WaitUntil([&] { return IsMarked(*a, upper); }));
    auto b = P().Start(Program::TestApp, {"--name", lower});
    ASSERT_TRUE(WaitUntil([&] { return IsMarked(*b, lower); }));
    EXPECT_TRUE(P().Dialogs(*a).empty() && P().Dialogs(*b).empty()) << "two mutexes: two first copies";
    // Both carry the property "caseapp", which is "CaseApp"; the newer
    // window is met first.
    ASSERT_EQ(Prop(H(P().AppWindow(*b)), upper), kMark);
    ASSERT_TRUE(P().IsAbove(P().AppWindow(*b), P().AppWindow(*a))) << "enumeration meets the other name's first";
    ExpectLaterCopyReaches(*a, upper);
    ExpectLaterCopyReaches(*b, lower);
    ExpectLaterCopyReaches(*a, upper);
    for (Copy* c : {a.get(), b.get()}) {
        P().RequestClose(*c);
        EXPECT_EQ(c->WaitExit(), 0);
    }
}
