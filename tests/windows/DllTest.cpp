// Dravelin.aex as the host meets it: loaded with LoadLibrary, its export and
// import tables read from the file that was built, its property list read
// back through the resource functions.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "entry/Identity.h"
#include "registration/PiplResource.h"
#include "tests/support/TestHost.h"

namespace dravelin::test {
namespace {

// ---- The PE file on disk ------------------------------------------------

class PeFile {
public:
    // Reads the whole file into bytes_ and checks both headers before use. The pointers that nt()
    // and AtRva hand out lead into bytes_, so it must not change after construction.
    explicit PeFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        bytes_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        // A file that cannot be opened yields no characters, so this one check covers a missing
        // file as well as an empty one.
        if (bytes_.empty()) {
            throw std::runtime_error("cannot read " + path);
        }
        const auto* dos = At<IMAGE_DOS_HEADER>(0);
        if (dos->e_magic != IMAGE_DOS_SIGNATURE) {
            throw std::runtime_error(path + " is not a PE file");
        }
        // The DOS header says where the NT headers start. A negative e_lfanew becomes a huge
        // size_t here, which At rejects.
        nt_ = At<IMAGE_NT_HEADERS64>(static_cast<size_t>(dos->e_lfanew));
        // The section table follows the optional header, whose size the file itself states. Using
        // that size rather than sizeof keeps the table's start right when the two differ.
        const size_t sections = static_cast<size_t>(dos->e_lfanew) +
                                offsetof(IMAGE_NT_HEADERS64, OptionalHeader) +
                                nt_->FileHeader.SizeOfOptionalHeader;
        for (int i = 0; i < nt_->FileHeader.NumberOfSections; ++i) {
            sections_.push_back(
                *At<IMAGE_SECTION_HEADER>(sections + i * sizeof(IMAGE_SECTION_HEADER)));
        }
    }

    const IMAGE_NT_HEADERS64& nt() const { return *nt_; }

    const IMAGE_DATA_DIRECTORY& Directory(int index) const {
        return nt_->OptionalHeader.DataDirectory[index];
    }

    // Directories and tables in a PE file give addresses relative to the loaded image, while
    // bytes_ has the layout of the file on disk. Every such address has to pass through Offset
    // before it can index bytes_.
    template <typename T>
    const T* AtRva(DWORD rva) const {
        return At<T>(Offset(rva));
    }

    // The search for the closing zero stops at the end of the file, so a name without one throws
    // instead of running past the buffer.
    std::string StringAt(DWORD rva) const {
        const size_t start = Offset(rva);
        const auto end =
            std::find(bytes_.begin() + static_cast<ptrdiff_t>(start), bytes_.end(), '\0');
        if (end == bytes_.end()) {
            throw std::runtime_error("unterminated name in the PE file");
        }
        return std::string(bytes_.begin() + static_cast<ptrdiff_t>(start), end);
    }

private:
    template <typename T>
    const T* At(size_t offset) const {
        // The offset is compared with the size first, so that the subtraction cannot wrap. Adding
        // sizeof(T) to the offset instead could overflow for a huge offset and let it pass.
        if (offset > bytes_.size() || bytes_.size() - offset < sizeof(T)) {
            throw std::runtime_error("PE structure beyond the end of the file");
        }
        return reinterpret_cast<const T*>(bytes_.data() + offset);
    }

    // Finds the section that holds the address and moves it from the section's place in memory to
    // its place in the file. With VirtualAddress 0x2000 and PointerToRawData 0x600, address 0x2010
    // becomes offset 0x610.
    size_t Offset(DWORD rva) const {
        for (const IMAGE_SECTION_HEADER& s : sections_) {
            // The bound is SizeOfRawData because only that many bytes of a section are in the
            // file. An address in the part that is zero-filled at load has no offset and ends in
            // the throw.
            if (rva >= s.VirtualAddress && rva < s.VirtualAddress + s.SizeOfRawData) {
                return rva - s.VirtualAddress + s.PointerToRawData;
            }
        }
        throw std::runtime_error("address outside every section of the PE file");
    }

    std::vector<char> bytes_;
    const IMAGE_NT_HEADERS64* nt_ = nullptr;
    std::vector<IMAGE_SECTION_HEADER> sections_;
};

// Returns the names in the order of the file's name table, which the PE format keeps sorted.
// `functions` receives the size of the address table, which also counts exports that have an
// ordinal but no name. Without an export directory the results are empty and 0.
std::vector<std::string> ExportNames(const PeFile& pe, DWORD* functions) {
    const IMAGE_DATA_DIRECTORY& dir = pe.Directory(IMAGE_DIRECTORY_ENTRY_EXPORT);
    *functions = 0;
    if (dir.Size == 0) {
        return {};
    }
    const auto* exports = pe.AtRva<IMAGE_EXPORT_DIRECTORY>(dir.VirtualAddress);
    *functions = exports->NumberOfFunctions;
    std::vector<std::string> names;
    for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
        // The name table holds addresses of strings, not the strings, so each name takes two
        // translations: one for the table entry and one for the text.
        const DWORD name = *pe.AtRva<DWORD>(exports->AddressOfNames + i * sizeof(DWORD));
        names.push_back(pe.StringAt(name));
    }
    return names;
}

// Gathers the names from the ordinary and the delay-load import tables. Neither table stores a
// count: each ends at a descriptor whose name address is zero. A directory of size 0 is absent,
// and its loop never starts.
std::vector<std::string> ImportedDlls(const PeFile& pe) {
    std::vector<std::string> dlls;
    const IMAGE_DATA_DIRECTORY& dir = pe.Directory(IMAGE_DIRECTORY_ENTRY_IMPORT);
    for (DWORD at = dir.VirtualAddress; dir.Size != 0; at += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
        const auto* d = pe.AtRva<IMAGE_IMPORT_DESCRIPTOR>(at);
        if (d->Name == 0) {
            break;
        }
        dlls.push_back(pe.StringAt(d->Name));
    }
    // Delay-loaded DLLs are listed only in this directory. Without this second pass such a
    // dependency would go unnoticed by the tests that allow system DLLs only.
    const IMAGE_DATA_DIRECTORY& delay = pe.Directory(IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT);
    for (DWORD at = delay.VirtualAddress; delay.Size != 0;
         at += sizeof(IMAGE_DELAYLOAD_DESCRIPTOR)) {
        const auto* d = pe.AtRva<IMAGE_DELAYLOAD_DESCRIPTOR>(at);
        if (d->DllNameRVA == 0) {
            break;
        }
        dlls.push_back(pe.StringAt(d->DllNameRVA));
    }
    return dlls;
}

std::string Lower(std::string s) {
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a plain char can hold.
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Windows ignores case in DLL names and import tables spell them either way, so KERNEL32.dll has
// to match kernel32.dll. The api-ms-win- names are a large family, matched by prefix: rfind with
// position 0 can only find it at the start.
bool IsSystemDll(const std::string& name) {
    static const std::set<std::string> system = {"kernel32.dll", "msvcrt.dll",   "ntdll.dll",
                                                 "user32.dll",   "advapi32.dll", "ucrtbase.dll"};
    const std::string n = Lower(name);
    return system.count(n) != 0 || n.rfind("api-ms-win-", 0) == 0;
}

TEST(DllFileTest, IsA64BitDll) {
    const PeFile pe(EffectPath());
    EXPECT_EQ(pe.nt().Signature, static_cast<DWORD>(IMAGE_NT_SIGNATURE));
    EXPECT_EQ(pe.nt().FileHeader.Machine, IMAGE_FILE_MACHINE_AMD64);
    EXPECT_NE(pe.nt().FileHeader.Characteristics & IMAGE_FILE_DLL, 0);
    EXPECT_EQ(pe.nt().OptionalHeader.Magic, IMAGE_NT_OPTIONAL_HDR64_MAGIC);
    // When the path has no separator, find_last_of gives npos, and npos + 1 is 0, so the whole
    // path is taken as the file name.
    EXPECT_EQ(EffectPath().substr(EffectPath().find_last_of("/\\") + 1), "Dravelin.aex");
}

TEST(DllFileTest, ExportsExactlyTheTwoEntryPointsUndecorated) {
    const PeFile pe(EffectPath());
    DWORD functions = 0;
    const std::vector<std::string> names = ExportNames(pe, &functions);
    // The order matters in this comparison: the names are expected sorted, as the name table holds
    // them.
    EXPECT_EQ(names, (std::vector<std::string>{"MainEntry", "PluginDataEntryFunction2"}));
    // No exports by ordinal alone either.
    EXPECT_EQ(functions, 2u);
}

TEST(DllFileTest, ImportsOnlyWindowsSystemDlls) {
    const PeFile pe(EffectPath());
    const std::vector<std::string> dlls = ImportedDlls(pe);
    // An empty list would let the loop below pass without checking anything.
    EXPECT_FALSE(dlls.empty());
    for (const std::string& dll : dlls) {
        EXPECT_TRUE(IsSystemDll(dll)) << dll << " is not a Windows system DLL";
    }
}

// The frei0r plug-ins of the same build, which the Windows editors load:
// the frei0r entry points are all they export, and the compiler's runtime
// is inside them, as in Dravelin.aex.
TEST(DllFileTest, Frei0rPluginsExportTheEntryPointsAndImportOnlySystemDlls) {
    // Keep this list in byte order, since it is compared whole with the sorted name table. A new
    // entry point goes in its sorted place, not at the end.
    const std::vector<std::string> entry_points = {
        "f0r_construct",       "f0r_deinit",          "f0r_destruct", "f0r_get_param_info",
        "f0r_get_param_value", "f0r_get_plugin_info", "f0r_init",     "f0r_set_param_value",
        "f0r_update",          "f0r_update2"};
    for (const char* file : {"dravelin.dll", "dravelin_mix.dll"}) {
        const PeFile pe(std::string(DRAVELIN_FREI0R_DIR) + "/" + file);
        DWORD functions = 0;
        EXPECT_EQ(ExportNames(pe, &functions), entry_points) << file;
        EXPECT_EQ(functions, entry_points.size()) << file;
        for (const std::string& dll : ImportedDlls(pe)) {
            EXPECT_TRUE(IsSystemDll(dll)) << file << " imports " << dll;
        }
    }
}

// ---- The loaded library -------------------------------------------------

class LoadedDll : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body but still run TearDown, which is
    // why TearDown checks module_ for null.
    void SetUp() override {
        module_ = LoadLibraryA(EffectPath().c_str());
        ASSERT_NE(module_, nullptr)
            << "LoadLibrary(" << EffectPath() << ") failed with error " << GetLastError();
    }
    void TearDown() override {
        if (module_ != nullptr) {
            FreeLibrary(module_);
        }
    }
    // Gives null when the export is missing, so callers assert on the result before they call it.
    // The pointer is valid only until TearDown frees the library.
    PF_PluginDataEntryFunc RegistrationEntry() const {
        return reinterpret_cast<PF_PluginDataEntryFunc>(
            reinterpret_cast<void*>(GetProcAddress(module_, "PluginDataEntryFunction2")));
    }
    HMODULE module_ = nullptr;
};

TEST_F(LoadedDll, FindsBothExportsByName) {
    EXPECT_NE(GetProcAddress(module_, "MainEntry"), nullptr);
    EXPECT_NE(GetProcAddress(module_, "PluginDataEntryFunction2"), nullptr);
    EXPECT_EQ(GetProcAddress(module_, "_MainEntry"), nullptr);
}

// ---- The property list --------------------------------------------------

std::vector<unsigned char> U32(uint32_t v) {
    // Lowest byte first, whatever the machine's own order: 0x65464B54 becomes 54 4B 46 65, which
    // reads "TKFe".
    return {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
            static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
}
std::vector<unsigned char> U16(uint16_t v) {
    return {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)};
}
// One length byte, then the characters with no closing zero: "Transition" becomes 0x0A and ten
// letters, 11 bytes. The single byte limits the text to 255 characters. Padding is not added,
// because Parse leaves it out of the data too.
std::vector<unsigned char> LengthPrefixed(const std::string& s) {
    std::vector<unsigned char> out(s.size() + 1);
    out[0] = static_cast<unsigned char>(s.size());
    std::copy(s.begin(), s.end(), out.begin() + 1);
    return out;
}
std::vector<unsigned char> Terminated(const std::string& s) {
    std::vector<unsigned char> out(s.begin(), s.end());
    out.push_back(0);
    return out;
}

// One entry of the list. The codes are kept in stored byte order, so the key written "kind" in the
// tests is "dnik" here. data has the stated length, without padding.
struct Property {
    std::string vendor;  // as the bytes read
    std::string key;     // as the bytes read
    uint32_t id;
    std::vector<unsigned char> data;
};

// The header's values are kept as stored. Parse does not use count to find the properties, so a
// test can compare it with the number actually read.
struct PropertyList {
    uint16_t first;
    uint32_t version;
    uint32_t count;
    std::vector<Property> properties;
};

// Built byte by byte because the properties start at offset 10, where four-byte alignment is not
// given. Each byte is widened before its shift, since a byte of 0x80 or more shifted by 24 would
// not fit in an int.
uint32_t ReadU32(const unsigned char* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// Reads the whole list; every property's padding must be zeros and the last
// one must end exactly at the end of the resource.
PropertyList Parse(const unsigned char* data, size_t size) {
    if (size < 10) {
        throw std::runtime_error("property list shorter than its header");
    }
    PropertyList list{
        static_cast<uint16_t>(data[0] | data[1] << 8), ReadU32(data + 2), ReadU32(data + 6), {}};
    size_t at = 10;
    while (at < size) {
        // A property's header is four fields of four bytes: vendor, key, id and data length.
        if (size - at < 16) {
            throw std::runtime_error("truncated property header at " + std::to_string(at));
        }
        Property p{std::string(reinterpret_cast<const char*>(data + at), 4),
                   std::string(reinterpret_cast<const char*>(data + at + 4), 4),
                   ReadU32(data + at + 8),
                   {}};
        const uint32_t length = ReadU32(data + at + 12);
        // Rounds the length up to a multiple of four: 11 gives 12, 2 gives 4, and 16 stays 16.
        const size_t padded = (length + 3u) & ~size_t{3};
        at += 16;
        // `at` cannot be past `size` here, as the header check above made sure of 16 more bytes,
        // so the subtraction does not wrap.
        if (size - at < padded) {
            throw std::runtime_error("property " + p.key + " runs past the end");
        }
        p.data.assign(data + at, data + at + length);
        for (size_t i = length; i < padded; ++i) {
            if (data[at + i] != 0) {
                throw std::runtime_error("property " + p.key + " has non-zero padding");
            }
        }
        at += padded;
        list.properties.push_back(std::move(p));
    }
    return list;
}

std::string Reversed(std::string code) {
    std::reverse(code.begin(), code.end());
    return code;
}

// What the last registration call passed, with the texts copied, and the answer that Record is to
// give back.
struct Registration {
    int calls = 0;
    void* plugin_data = nullptr;
    std::string name, match_name, category, entry_point, support_url;
    uint32_t kind = 0;
    int32_t api_major = 0, api_minor = 0, reserved_info = 0;
    PF_Err answer = PF_Err_NONE;
};
// Record is a plain function pointer with no state of its own, so it leaves its arguments here.
// Each test assigns a fresh Registration before the call; otherwise `calls` would add up from test
// to test.
Registration g_registration;

PF_Err Record(void* plugin_data, const char* name, const char* match_name, const char* category,
              const char* entry_point_name, uint32_t kind, int32_t api_version_major,
              int32_t api_version_minor, int32_t reserved_info, const char* support_url) {
    Registration& r = g_registration;
    ++r.calls;
    r.plugin_data = plugin_data;
    r.name = name;
    r.match_name = match_name;
    r.category = category;
    r.entry_point = entry_point_name;
    r.kind = kind;
    r.api_major = api_version_major;
    r.api_minor = api_version_minor;
    r.reserved_info = reserved_info;
    r.support_url = support_url;
    return r.answer;
}

// The host looks the list up in US English.
constexpr WORD kPiplLanguage = MAKELANGID(DRAVELIN_PIPL_LANGUAGE, DRAVELIN_PIPL_SUBLANGUAGE);
// Ties the macros from the resource's header to the Windows constants, so a change to either macro
// stops the build instead of making the lookup fail.
static_assert(kPiplLanguage == MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));

class PropertyListTest : public LoadedDll {
protected:
    void SetUp() override {
        LoadedDll::SetUp();
        // The assertion inside LoadedDll::SetUp only returns from that function. Without this
        // second check the lookup would go on with a null module, which Windows takes to mean the
        // test program itself.
        ASSERT_NE(module_, nullptr);
        const HRSRC found =
            FindResourceExA(module_, "PIPL", MAKEINTRESOURCEA(DRAVELIN_PIPL_ID), kPiplLanguage);
        ASSERT_NE(found, nullptr) << "no PIPL " << DRAVELIN_PIPL_ID << " in language "
                                  << kPiplLanguage;
        const HGLOBAL loaded = LoadResource(module_, found);
        ASSERT_NE(loaded, nullptr);
        // The pointer leads into the loaded library and needs no release. Parse copies what it
        // reads, so list_ does not depend on it.
        const auto* data = static_cast<const unsigned char*>(LockResource(loaded));
        ASSERT_NE(data, nullptr);
        list_ = Parse(data, SizeofResource(module_, found));
    }
    PropertyList list_;
};

// `into` carries the address of the caller's vector. Returning TRUE keeps the enumeration going;
// FALSE would end it at the first language and hide a second copy.
BOOL CALLBACK AddLanguage(HMODULE, LPCSTR, LPCSTR, WORD language, LONG_PTR into) {
    reinterpret_cast<std::vector<WORD>*>(into)->push_back(language);
    return TRUE;
}

TEST_F(PropertyListTest, IsStoredOnceInUsEnglish) {
    std::vector<WORD> languages;
    ASSERT_TRUE(EnumResourceLanguagesA(module_, "PIPL", MAKEINTRESOURCEA(DRAVELIN_PIPL_ID),
                                       AddLanguage, reinterpret_cast<LONG_PTR>(&languages)));
    EXPECT_EQ(languages, std::vector<WORD>{kPiplLanguage});
}

// The other tests find properties by the positions fixed here. The address in the last row comes
// from the list itself, so that row proves only that the length byte fits the text; the size check
// keeps the lookup from reading past a shorter list.
TEST_F(PropertyListTest, HoldsTheThirteenPropertiesInOrder) {
    // The support address is checked against the registration call below.
    const std::string url =
        list_.properties.size() == 13
            ? std::string(list_.properties[12].data.begin() + 1, list_.properties[12].data.end())
            : "";
    const struct {
        const char* key;
        std::vector<unsigned char> data;
    } expected[] = {
        {"kind", U32(0x65464B54)},
        {"name", LengthPrefixed("Quav Dravelin")},
        {"catg", LengthPrefixed("Transition")},
        {"8664", Terminated("MainEntry")},
        {"ePVR", U32(2 * 65536 + 0)},
        {"eSVR", U32(13 * 65536 + 28)},
        {"eVER", U32(identity::kVersion)},
        {"eINF", U16(0)},
        {"eGLO", U32(0x02000040)},
        {"eGL2", U32(0x08000000)},
        {"eMNA", LengthPrefixed("Quav Dravelin")},
        {"aeFL", U32(0)},
        {"eURL", LengthPrefixed(url)},
    };
    EXPECT_EQ(list_.first, 1);
    EXPECT_EQ(list_.version, 0u);
    EXPECT_EQ(list_.count, 13u);
    // Fatal, because the loop indexes the list by the expected count.
    ASSERT_EQ(list_.properties.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        const Property& p = list_.properties[i];
        SCOPED_TRACE(expected[i].key);
        EXPECT_EQ(p.vendor, "MIB8");
        EXPECT_EQ(p.key, Reversed(expected[i].key));
        EXPECT_EQ(p.id, 0u);
        EXPECT_EQ(p.data, expected[i].data);
    }
    // Written as literal text, so this check holds the byte order without relying on U32 or
    // Reversed.
    EXPECT_EQ(std::string(list_.properties[0].data.begin(), list_.properties[0].data.end()),
              "TKFe");
}

// The version and the two sets of flags exist twice: in the resource and in what the effect
// reports when called. Positions 6, 8 and 9 are eVER, eGLO and eGL2, so a change to one side needs
// the same change on the other.
TEST_F(PropertyListTest, AgreesWithGlobalSetUp) {
    ASSERT_EQ(list_.properties.size(), 13u);
    PF_OutData out{};
    minihost::Instance inst;
    ASSERT_EQ(SharedHost().Call(PF_Cmd_GLOBAL_SETUP, inst, minihost::RenderSettings{}, &out,
                                nullptr, nullptr),
              PF_Err_NONE);
    EXPECT_EQ(list_.properties[6].data, U32(out.my_version));
    EXPECT_EQ(list_.properties[8].data, U32(static_cast<uint32_t>(out.out_flags)));
    EXPECT_EQ(list_.properties[9].data, U32(static_cast<uint32_t>(out.out_flags2)));
}

TEST_F(PropertyListTest, CarriesTheIdentityOfTheRegistrationCall) {
    ASSERT_EQ(list_.properties.size(), 13u);
    const PF_PluginDataEntryFunc entry = RegistrationEntry();
    ASSERT_NE(entry, nullptr);
    g_registration = Registration{};
    ASSERT_EQ(entry(nullptr, Record, nullptr, "host", "1.0"), PF_Err_NONE);
    ASSERT_EQ(g_registration.calls, 1);
    const Registration& r = g_registration;
    // Drops the length byte of a length-prefixed text. The entry point's name at position 3 is
    // zero-terminated instead, so it loses its last byte below.
    auto text = [&](size_t i) {
        const std::vector<unsigned char>& d = list_.properties[i].data;
        return std::string(d.begin() + 1, d.end());
    };
    EXPECT_EQ(text(1), r.name);
    EXPECT_EQ(text(2), r.category);
    EXPECT_EQ(std::string(list_.properties[3].data.begin(), list_.properties[3].data.end() - 1),
              r.entry_point);
    EXPECT_EQ(list_.properties[0].data, U32(r.kind));
    // Major version in the upper 16 bits, minor in the lower: 13 and 28 make 851996, or
    // 0x000D001C.
    EXPECT_EQ(list_.properties[5].data,
              U32(static_cast<uint32_t>(r.api_major) * 65536 + static_cast<uint32_t>(r.api_minor)));
    EXPECT_EQ(text(10), r.match_name);
    EXPECT_EQ(text(12), r.support_url);
}

// ---- The registration call ----------------------------------------------

class RegistrationCallTest : public LoadedDll, public ::testing::WithParamInterface<PF_Err> {};

TEST_P(RegistrationCallTest, PassesTenArgumentsAndReturnsTheCallbacksResult) {
    const PF_PluginDataEntryFunc entry = RegistrationEntry();
    ASSERT_NE(entry, nullptr);
    // Only the address of this variable matters: the callback must receive the very pointer given
    // to the entry.
    int opaque = 0;
    g_registration = Registration{};
    // Set after the reset, which would put the answer back to PF_Err_NONE.
    g_registration.answer = GetParam();
    EXPECT_EQ(entry(&opaque, Record, nullptr, nullptr, nullptr), GetParam());
    const Registration& r = g_registration;
    EXPECT_EQ(r.calls, 1);
    EXPECT_EQ(r.plugin_data, &opaque);
    EXPECT_EQ(r.name, "Quav Dravelin");
    EXPECT_EQ(r.match_name, "Quav Dravelin");
    EXPECT_EQ(r.category, "Transition");
    EXPECT_EQ(r.entry_point, "MainEntry");
    EXPECT_EQ(r.kind, 0x65464B54u);
    EXPECT_EQ(r.api_major, 13);
    EXPECT_EQ(r.api_minor, 28);
    EXPECT_EQ(r.reserved_info, 8);
    EXPECT_EQ(r.support_url.rfind("https://", 0), 0u) << r.support_url;
    // The same address is stored in the property list behind a single length byte, which cannot
    // count beyond 255.
    EXPECT_LE(r.support_url.size(), 255u);
}

// Success, a named error and a bare number: the entry has to hand back the callback's value as it
// is, not map it to a fixed error.
INSTANTIATE_TEST_SUITE_P(Results, RegistrationCallTest,
                         ::testing::Values(PF_Err_NONE, PF_Err_BAD_CALLBACK_PARAM, -7));

}  // namespace
}  // namespace dravelin::test
