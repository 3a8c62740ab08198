// The Windows program file syscheck.exe: its headers, its resources byte for byte and the
// libraries it imports. Resources are read with a small reader of the PE format below; the
// import list comes from mingw-w64's objdump.

#include "launch.h"

#include <gtest/gtest.h>

#include <stdio.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <sstream>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

namespace syscheck_test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Resolved once at static initialisation. An empty result makes every WindowsImage test skip
// rather than fail.
const std::string program = windows_program(SYSCHECK_WINDOWS_PROGRAM);

Bytes bytes_of(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// Reads `size` bytes at `offset` as a little-endian number, starting from the last byte and
// shifting each earlier one in below it. Bytes past the end count as zero, so a truncated file or
// bogus offset gives zeros instead of reading out of range. Example: bytes 4D 5A at offset 0 with
// size 2 give 0x5A4D.
std::uint32_t le(const Bytes& data, std::size_t offset, int size) {
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = value << 8 | (offset + i < data.size() ? data[offset + i] : 0);
    return value;
}
std::uint16_t u16(const Bytes& data, std::size_t offset) {
    return static_cast<std::uint16_t>(le(data, offset, 2));
}
std::uint32_t u32(const Bytes& data, std::size_t offset) {
    return le(data, offset, 4);
}

// ---- A reader of the parts of a PE file that the tests look at ------------------------------

struct Resource {
    // The identifiers under which the resource sits at the three directory levels. `data` stays
    // empty when the resource's location falls outside the file.
    std::uint32_t type, id, language;
    Bytes data;
};

// Parses the DOS and PE headers and the section table once, in the constructor, and keeps the raw
// bytes for later resource walks. When either signature is missing, `valid` stays false and every
// other field keeps its default.
class PeFile {
public:
    explicit PeFile(Bytes data) : data_(std::move(data)) {
        if (data_.size() < 0x40 || u16(data_, 0) != 0x5A4D) return;  // "MZ"
        // The word at 0x3C gives the file offset of the PE signature. Every header field read
        // below lies at a fixed distance from it, and the optional header starts 24 bytes on.
        const std::uint32_t pe = u32(data_, 0x3C);
        if (u32(data_, pe) != 0x00004550) return;  // "PE\0\0"
        machine = u16(data_, pe + 4);
        const std::uint16_t sections = u16(data_, pe + 6);
        const std::uint16_t optional_size = u16(data_, pe + 20);
        const std::size_t optional = pe + 24;
        magic = u16(data_, optional);
        subsystem = u16(data_, optional + 68);
        // Each data directory entry is 8 bytes, an address and then a size, so entry 2 starts 16
        // bytes past the first. Only its address is kept.
        resource_rva_ = u32(data_, optional + 112 + 2 * 8);  // data directory 2: resources
        for (std::size_t i = 0; i < sections; ++i) {
            // Section headers are 40 bytes each and start right after the optional header, whose
            // length is taken from the header rather than assumed. The size kept is the larger of
            // the two size fields at 8 and 16.
            const std::size_t s = optional + optional_size + i * 40;
            sections_.push_back({u32(data_, s + 12),
                                 std::max(u32(data_, s + 8), u32(data_, s + 16)),
                                 u32(data_, s + 20)});
        }
        valid = true;
    }

    bool valid = false;
    std::uint16_t machine = 0, magic = 0, subsystem = 0;

    // Every resource as (type, identifier, language); named entries would show as failures.
    std::vector<Resource> resources() const {
        std::vector<Resource> found;
        const std::size_t root = offset_of(resource_rva_);
        // offset_of returns 0 for an address outside every section, so a root that maps to 0 is
        // treated as absent as well.
        if (resource_rva_ == 0 || root == 0) return found;
        // Three nested levels: type, then identifier, then language. The leaf reached at the third
        // level is a data entry whose first word is the data's address and whose second is its
        // size.
        for (auto [type, types] : entries(root, root))
            for (auto [id, ids] : entries(root, types))
                for (auto [language, leaf] : entries(root, ids)) {
                    const std::size_t data = offset_of(u32(data_, leaf));
                    const std::uint32_t size = u32(data_, leaf + 4);
                    Resource r{type, id, language, {}};
                    // Data that maps nowhere or runs past the end of the file leaves `data` empty,
                    // so the byte comparisons fail instead of reading out of range.
                    if (data != 0 && data + size <= data_.size())
                        r.data.assign(data_.begin() + data, data_.begin() + data + size);
                    found.push_back(r);
                }
        return found;
    }

private:
    struct Section {
        std::uint32_t rva, size, file_offset;
    };

    // Translates a relative virtual address into a file offset through the section that contains
    // it. 0 means no section does, which the callers treat as not found.
    std::size_t offset_of(std::uint32_t rva) const {
        for (const Section& s : sections_)
            if (rva >= s.rva && rva < s.rva + s.size) return s.file_offset + (rva - s.rva);
        return 0;
    }

    // The entries of the resource directory at `directory`: (identifier, offset of the
    // subdirectory or data entry).
    std::vector<std::pair<std::uint32_t, std::size_t>> entries(std::size_t root,
                                                               std::size_t directory) const {
        std::vector<std::pair<std::uint32_t, std::size_t>> result;
        // A directory header is 16 bytes, with the counts of named and numbered entries at 12 and
        // 14. Its 8-byte entries follow it, named ones first.
        const std::size_t named = u16(data_, directory + 12);
        const std::size_t numbered = u16(data_, directory + 14);
        EXPECT_EQ(named, 0u) << "resources are identified by number only";
        for (std::size_t i = 0; i < named + numbered; ++i) {
            const std::size_t entry = directory + 16 + i * 8;
            // The second word, with its top bit cleared, is an offset from the root of the
            // resource directory, not from this directory. The same rule serves both
            // subdirectories and data entries.
            result.emplace_back(u32(data_, entry), root + (u32(data_, entry + 4) & 0x7FFFFFFF));
        }
        return result;
    }

    Bytes data_;
    // Stays 0 when the file has no resource directory, which resources() checks first.
    std::uint32_t resource_rva_ = 0;
    std::vector<Section> sections_;
};

// ---- The expected resources, built from their description -----------------------------------

void put16(Bytes& out, std::uint32_t value) {
    out.push_back(value & 0xFF);
    out.push_back(value >> 8 & 0xFF);
}
void put32(Bytes& out, std::uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}
void align4(Bytes& out) {
    while (out.size() % 4 != 0) out.push_back(0);
}
// Widens each character to a 16-bit unit and adds a 16-bit terminator, so "ab" becomes 61 00 62 00
// 00 00. Only ASCII text encodes correctly this way.
Bytes utf16z(const std::string& ascii) {
    Bytes out;
    for (char c : ascii) put16(out, static_cast<unsigned char>(c));
    put16(out, 0);
    return out;
}

// One node of a version resource: length, value length, type, key, padding, value,
// padding, children (each aligned to four bytes).
struct VersionNode {
    std::string key;
    Bytes value;
    std::uint16_t value_length;  // in bytes for binary values, in characters for text
    std::uint16_t type;          // 0 binary, 1 text
    std::vector<VersionNode> children;

    // The length word is written as 0 and patched at the end with the node's full size, children
    // included. Padding goes before the value and before each child, never after the last one, so
    // the length excludes trailing padding. Example: key Translation with a 4-byte value gives 6 +
    // 24 = 30 bytes, padded to 32, plus 4, a length of 36.
    Bytes encode() const {
        Bytes out;
        put16(out, 0);  // length, filled in below
        put16(out, value_length);
        put16(out, type);
        const Bytes name = utf16z(key);
        out.insert(out.end(), name.begin(), name.end());
        align4(out);
        out.insert(out.end(), value.begin(), value.end());
        for (const VersionNode& child : children) {
            align4(out);
            const Bytes bytes = child.encode();
            out.insert(out.end(), bytes.begin(), bytes.end());
        }
        // Only the low 16 bits of the size fit in the length word.
        out[0] = out.size() & 0xFF;
        out[1] = out.size() >> 8 & 0xFF;
        return out;
    }
};

VersionNode text_value(const std::string& key, const std::string& value) {
    // The value length counts characters including the terminator: "0.0.0" gives 6, while the
    // value itself holds 12 bytes.
    return {key, utf16z(value), static_cast<std::uint16_t>(value.size() + 1), 1, {}};
}

// The fields of the version resource's fixed block after its signature and structure
// version, in their order.
struct FixedField {
    const char* name;
    std::uint32_t value;
};

// Listed in the order the block stores them, after the signature and structure version. The
// fixed-block test reads them back starting 8 bytes into the block.
const FixedField expected_fixed[] = {
    {"file version, high word pair", 0x00020000},     // 2.0
    {"file version, low word pair", 0x00010000},      // 1.0
    {"product version, high word pair", 0x00020000},  // 2.0
    {"product version, low word pair", 0x00010000},   // 1.0
    {"file flags mask", 0x3F},
    {"file flags", 0},
    {"operating system", 0x00040004},  // Windows NT, 32-bit Windows interface
    {"file type", 1},                  // application
    {"file subtype", 0},
    {"file date, high", 0},
    {"file date, low", 0},
};

// Keys in the order the string table must hold them. Both the encoder and the order check in the
// string test follow this array.
const std::pair<const char*, const char*> expected_strings[] = {
    {"FileVersion", "0.0.0"},      {"ProductVersion", "0.0.0"}, {"ProductName", "Vornak"},
    {"FileDescription", "Vornak"}, {"CompanyName", "vornak"},
};

// The fixed block is 2 + 11 words, 52 bytes, which becomes the root's value length. The root key
// VS_VERSION_INFO takes 6 + 32 = 38 bytes of header and key, padded to 40, which is where the
// version test expects the fixed block.
Bytes expected_version_resource() {
    Bytes fixed;
    put32(fixed, 0xFEEF04BD);  // signature
    put32(fixed, 0x00010000);  // structure version 1.0
    for (const FixedField& field : expected_fixed) put32(fixed, field.value);

    // The table key 000004b0 is language 0 with code page 0x04b0, that is 1200, the same pair the
    // Translation value holds.
    VersionNode table{"000004b0", {}, 0, 1, {}};
    for (const auto& [key, value] : expected_strings)
        table.children.push_back(text_value(key, value));
    Bytes translation;
    put16(translation, 0x0000);  // language neutral
    put16(translation, 1200);    // UTF-16
    const VersionNode root{
        "VS_VERSION_INFO",
        fixed,
        static_cast<std::uint16_t>(fixed.size()),
        0,
        {VersionNode{"StringFileInfo", {}, 0, 1, {table}},
         VersionNode{"VarFileInfo", {}, 0, 1, {VersionNode{"Translation", translation, 4, 0, {}}}}},
    };
    return root.encode();
}

// The image of the icon file's one entry (bitmap header, pixels, mask).
Bytes icon_file_image() {
    // An icon file starts with a 6-byte header, with the type at 2 and the count at 4, followed by
    // 16-byte directory entries. Within the first entry, the image size is at 8 and the image's
    // file offset at 12.
    const Bytes ico = bytes_of(read_file(SYSCHECK_ICON_FILE));
    EXPECT_EQ(u16(ico, 2), 1u) << "an icon file";
    EXPECT_EQ(u16(ico, 4), 1u) << "with one image";
    const std::uint32_t size = u32(ico, 6 + 8), offset = u32(ico, 6 + 12);
    // An entry pointing past the end of the file yields an empty image, which the resource test
    // rejects before comparing.
    if (offset + size > ico.size()) return {};
    return Bytes(ico.begin() + offset, ico.begin() + offset + size);
}

class WindowsImage : public testing::Test {
protected:
    void SetUp() override {
        if (program.empty())
            GTEST_SKIP() << "syscheck.exe was not built (needs mingw-w64 and VORNAK_WINDOWS=ON)";
        // The file is read and parsed once per test. A file that is not PE stops the test here.
        file_ = PeFile(bytes_of(read_file(program)));
        ASSERT_TRUE(file_.valid) << program << " is not a PE file";
    }

    // Re-reads every resource into `resources_` and returns a pointer into it, so the pointer is
    // valid only until the next call to find. `resources_` is mutable because find is const.
    const Resource* find(std::uint32_t type, std::uint32_t id) const {
        resources_ = file_.resources();
        for (const Resource& r : resources_)
            if (r.type == type && r.id == id) return &r;
        return nullptr;
    }

    // Starts as an invalid parse of no bytes and is replaced in SetUp.
    PeFile file_{{}};
    mutable std::vector<Resource> resources_;
};

constexpr std::uint32_t rt_icon = 3, rt_group_icon = 14, rt_version = 16, rt_manifest = 24;
constexpr std::uint32_t english_us = 1033;

TEST_F(WindowsImage, IsAConsoleProgramForX64) {
    EXPECT_EQ(file_.machine, 0x8664) << "x86-64";
    EXPECT_EQ(file_.magic, 0x20B) << "PE32+";
    EXPECT_EQ(file_.subsystem, 3) << "Windows console subsystem";
}

TEST_F(WindowsImage, HoldsExactlyTheFourResources) {
    std::vector<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>> found;
    for (const Resource& r : file_.resources()) found.emplace_back(r.type, r.id, r.language);
    // Sorting makes the check independent of directory order. `expected` is already in ascending
    // order of type, so the two lists compare element by element.
    std::sort(found.begin(), found.end());
    const decltype(found) expected{{rt_icon, 1, english_us},
                                   {rt_group_icon, 32512, english_us},
                                   {rt_version, 1, english_us},
                                   {rt_manifest, 1, english_us}};
    EXPECT_EQ(found, expected);
}

// Each resource against the bytes it must have.
struct ResourceCase {
    const char* name;
    std::uint32_t type, id;
    // Called inside the test, so a source file that cannot be read fails only that case.
    Bytes (*expected)();
};

// Names the case in gtest messages.
void PrintTo(const ResourceCase& c, std::ostream* out) { *out << c.name; }

// Case names become test names, so they must be unique and valid identifiers.
const ResourceCase resource_cases[] = {
    {"icon_1", rt_icon, 1, icon_file_image},
    {"icon_group_32512", rt_group_icon, 32512,
     [] {
         return Bytes{0,    0,    1, 0, 1, 0,         // icon group with one entry:
                      32,   32,   0, 0, 1, 0, 32, 0,  // 32 x 32, 1 plane, 32 bits per pixel,
                      0xA8, 0x10, 0, 0, 1, 0};        // 4,264 bytes, icon 1
     }},
    {"manifest_1", rt_manifest, 1, [] { return bytes_of(read_file(SYSCHECK_MANIFEST_FILE)); }},
    {"version_1", rt_version, 1, expected_version_resource},
};

class WindowsResource : public WindowsImage, public testing::WithParamInterface<ResourceCase> {};

TEST_P(WindowsResource, MatchesByteForByte) {
    const ResourceCase& c = GetParam();
    const Resource* resource = find(c.type, c.id);
    ASSERT_NE(resource, nullptr);
    EXPECT_EQ(resource->language, english_us);
    const Bytes expected = c.expected();
    // An empty expectation means its source could not be read. Stopping here keeps it from passing
    // against an empty resource.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(resource->data.size(), expected.size());
    // Comparing with == reports only the note, not both byte vectors.
    EXPECT_TRUE(resource->data == expected) << "resource bytes differ";
}

INSTANTIATE_TEST_SUITE_P(Resources, WindowsResource, testing::ValuesIn(resource_cases),
                         [](const testing::TestParamInfo<ResourceCase>& info) {
                             return info.param.name;
                         });

TEST_F(WindowsImage, IconImageIs32By32At32BitsWithMask) {
    const Resource* icon = find(rt_icon, 1);
    ASSERT_NE(icon, nullptr);
    const Bytes& d = icon->data;
    // A 40-byte header, 32 × 32 × 4 = 4096 bytes of pixels and a 1-bit mask of 32 rows padded to 4
    // bytes each, 128 bytes: 4264 in all.
    ASSERT_EQ(d.size(), 4264u);
    EXPECT_EQ(u32(d, 0), 40u) << "bitmap header size";
    EXPECT_EQ(u32(d, 4), 32u) << "width";
    EXPECT_EQ(u32(d, 8), 64u) << "height of pixels and mask together";
    EXPECT_EQ(u16(d, 12), 1u) << "planes";
    EXPECT_EQ(u16(d, 14), 32u) << "bits per pixel";
    EXPECT_EQ(u32(d, 16), 0u) << "uncompressed";
    // Each pixel is four bytes with alpha last, so byte 3 of each pixel is its alpha. The mask
    // after the pixels is not checked.
    for (std::size_t pixel = 40; pixel < 40 + 4096; pixel += 4)
        ASSERT_EQ(d[pixel + 3], 0xFF) << "every pixel is opaque";
}

TEST_F(WindowsImage, ManifestHasOnlyTheCommonControlsDependency) {
    const Resource* manifest = find(rt_manifest, 1);
    ASSERT_NE(manifest, nullptr);
    const std::string text(manifest->data.begin(), manifest->data.end());
    // Counts occurrences by restarting the search one byte past each match, so overlapping matches
    // are counted too.
    auto count = [&](const std::string& what) {
        std::size_t n = 0;
        for (std::size_t at = text.find(what); at != std::string::npos;
             at = text.find(what, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count("xmlns=\"urn:schemas-microsoft-com:asm.v1\""), 1u);
    EXPECT_EQ(count("manifestVersion=\"1.0\""), 1u);
    EXPECT_EQ(count("<dependency>"), 1u);
    EXPECT_EQ(count("<assemblyIdentity"), 1u);
    for (const char* attribute :
         {"type=\"win32\"", "name=\"Microsoft.Windows.Common-Controls\"", "version=\"6.0.0.0\"",
          "processorArchitecture=\"*\"", "publicKeyToken=\"6595b64144ccf1df\"", "language=\"*\""})
        EXPECT_EQ(count(attribute), 1u) << attribute;
    // These are substring counts: dpiAware also catches dpiAwareness, and application catches any
    // element or attribute containing that word.
    for (const char* absent : {"trustInfo", "requestedExecutionLevel", "compatibility", "dpiAware",
                               "dpiAwareness", "application"})
        EXPECT_EQ(count(absent), 0u) << absent;
}

TEST_F(WindowsImage, VersionResourceFixedBlockAndStrings) {
    const Resource* version = find(rt_version, 1);
    ASSERT_NE(version, nullptr);
    const Bytes& d = version->data;
    // The fixed block follows the 6-byte node header and the key, aligned to four bytes.
    const std::size_t fixed = 40;
    ASSERT_GE(d.size(), fixed + 52);
    // The word at 2 is the root node's value length, which must equal the fixed block's 13 words.
    EXPECT_EQ(u16(d, 2), 52u) << "fixed block length";
    EXPECT_EQ(u32(d, fixed), 0xFEEF04BDu) << "signature";
    // Fields begin 8 bytes into the block, after the signature and the structure version.
    for (std::size_t i = 0; i < std::size(expected_fixed); ++i)
        EXPECT_EQ(u32(d, fixed + 8 + 4 * i), expected_fixed[i].value) << expected_fixed[i].name;

    // The keys of the string table, in their order.
    std::string text;
    // Keeps every even byte and turns each zero into a newline, so every ASCII UTF-16 string
    // becomes a line of its own.
    for (std::size_t i = 0; i + 1 < d.size(); i += 2) text += static_cast<char>(d[i] ? d[i] : '\n');
    std::size_t at = text.find("000004b0");
    ASSERT_NE(at, std::string::npos) << "string table 000004b0";
    for (const auto& [key, value] : expected_strings) {
        // Each key is searched from where the previous one was found, so a key out of order fails.
        // Its value only has to appear somewhere after the key.
        at = text.find(std::string(key) + '\n', at);
        ASSERT_NE(at, std::string::npos) << key << " in its place";
        EXPECT_NE(text.find(std::string(value) + '\n', at), std::string::npos) << key;
    }
}

// ---- Imports --------------------------------------------------------------------------------

// Library (lower case) -> imported names, from objdump -p.
std::map<std::string, std::set<std::string>> imports(const std::string& objdump) {
    std::map<std::string, std::set<std::string>> result;
    // The program path is wrapped in single quotes for the shell that popen runs.
    const std::string command = objdump + " -p '" + program + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return result;
    std::string text;
    char buffer[4096];
    // All output is collected before pclose. pclose must return 0, meaning objdump succeeded.
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
    EXPECT_EQ(::pclose(pipe), 0) << command;

    std::istringstream lines(text);
    std::string line, library;
    bool in_table = false;
    while (std::getline(lines, line)) {
        // A DLL Name line opens a library. The name is lower-cased so comparisons with the lists
        // below ignore case, and its map entry is created even if no names follow.
        const std::size_t dll = line.find("DLL Name: ");
        if (dll != std::string::npos) {
            library = line.substr(dll + 10);
            std::transform(library.begin(), library.end(), library.begin(), ::tolower);
            result[library];
            in_table = false;
            continue;
        }
        if (library.empty()) continue;
        // Only lines after the Hint/Ord header of the current library are import entries.
        if (line.find("Hint/Ord") != std::string::npos) {
            in_table = true;
            continue;
        }
        if (!in_table) continue;
        // "\t<rva>\t <hint>  <name>"
        std::istringstream fields(line);
        std::string rva, hint, name;
        // The first line that does not split into three fields, such as a blank line, ends the
        // table. Later lines are ignored until the next DLL Name.
        if (!(fields >> rva >> hint >> name)) {
            in_table = false;
            library.clear();
            continue;
        }
        result[library].insert(name);
    }
    return result;
}

class WindowsImports : public WindowsImage {
protected:
    void SetUp() override {
        WindowsImage::SetUp();
        // GTEST_SKIP in the base SetUp only returns from that function, so the skip has to be
        // checked here before going on.
        if (IsSkipped()) return;
        const std::string objdump = SYSCHECK_OBJDUMP;
        if (objdump.empty()) GTEST_SKIP() << "x86_64-w64-mingw32-objdump not found";
        imports_ = imports(objdump);
        // An empty map means objdump could not be started or printed no DLL Name lines.
        ASSERT_FALSE(imports_.empty()) << "no imports read";
    }
    std::map<std::string, std::set<std::string>> imports_;
};

// The libraries the program may import: kernel32, ntdll, the synchronisation API set and
// these API sets of the Universal C Runtime. It need not import from each of them.
const std::set<std::string> allowed_libraries = {
    "kernel32.dll",
    "ntdll.dll",
    "api-ms-win-core-synch-l1-2-0.dll",
    "api-ms-win-crt-runtime-l1-1-0.dll",
    "api-ms-win-crt-heap-l1-1-0.dll",
    "api-ms-win-crt-stdio-l1-1-0.dll",
    "api-ms-win-crt-string-l1-1-0.dll",
    "api-ms-win-crt-locale-l1-1-0.dll",
    "api-ms-win-crt-math-l1-1-0.dll",
};

TEST_F(WindowsImports, OnlyFromTheAllowedLibraries) {
    for (const auto& [library, names] : imports_)
        EXPECT_TRUE(allowed_libraries.count(library)) << "imports from " << library;
    // All lower case, to match the lower-cased keys of `imports_`.
    for (const char* absent :
         {"msvcrt.dll", "ucrtbase.dll", "vcruntime140.dll", "libgcc_s_seh-1.dll", "libstdc++-6.dll",
          "libwinpthread-1.dll", "api-ms-win-crt-private-l1-1-0.dll"})
        EXPECT_EQ(imports_.count(absent), 0u) << absent;
}

struct ImportCase {
    const char* library;
    const char* function;
};

// Names the case in gtest messages.
void PrintTo(const ImportCase& c, std::ostream* out) { *out << c.function; }

// Function names double as test names, so each must be unique.
const ImportCase required_imports[] = {
    {"kernel32.dll", "GetStdHandle"},
    {"kernel32.dll", "GetConsoleMode"},
    {"kernel32.dll", "MultiByteToWideChar"},
    {"kernel32.dll", "WriteConsoleW"},
    {"kernel32.dll", "GetEnvironmentVariableW"},
    {"ntdll.dll", "NtWriteFile"},
    {"ntdll.dll", "RtlNtStatusToDosError"},
    {"api-ms-win-crt-runtime-l1-1-0.dll", "exit"},
    {"api-ms-win-core-synch-l1-2-0.dll", "WaitOnAddress"},
};

class WindowsImport : public WindowsImports, public testing::WithParamInterface<ImportCase> {};

TEST_P(WindowsImport, IsTakenFromItsLibrary) {
    const ImportCase& c = GetParam();
    // The assertion comes first so that at() below never meets a missing library.
    ASSERT_TRUE(imports_.count(c.library)) << "no imports from " << c.library;
    EXPECT_TRUE(imports_.at(c.library).count(c.function)) << c.function << " from " << c.library;
}

INSTANTIATE_TEST_SUITE_P(Writer, WindowsImport, testing::ValuesIn(required_imports),
                         [](const testing::TestParamInfo<ImportCase>& info) {
                             return std::string(info.param.function);
                         });

}  // namespace
}  // namespace syscheck_test
