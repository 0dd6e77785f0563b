// The PE image checks: every range the headers declare is compared with the
// file's size in 64-bit arithmetic that cannot wrap, before it is read. The
// layouts are those of the PE/COFF format, read field by field at their
// offsets, little-endian.
#include "windows/pe_image.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

namespace ferrodex::host::windows {
namespace {

constexpr std::uint64_t kMaxModuleFileSize = 256u << 20;

// Offsets and sizes of the headers.
constexpr std::uint64_t kDosHeaderSize = 64;
constexpr std::uint64_t kNewHeaderOffsetField = 0x3c;
constexpr std::uint64_t kCoffHeaderSize = 20;
constexpr std::uint64_t kSectionHeaderSize = 40;
constexpr std::uint64_t kSymbolSize = 18;
constexpr std::uint16_t kFileIsDll = 0x2000;
constexpr std::uint16_t kMagicPe32 = 0x10b;
constexpr std::uint16_t kMagicPe32Plus = 0x20b;

// Data directories: the certificate table holds a file offset, the others
// addresses in the image.
constexpr std::uint32_t kResourceDirectory = 2;
constexpr std::uint32_t kCertificateDirectory = 4;
constexpr std::uint32_t kArchitectureDirectory = 7;
constexpr std::uint32_t kGlobalPointerDirectory = 8;
constexpr std::uint32_t kDirectoryCount = 16;

constexpr std::uint32_t kVersionResourceType = 16;
constexpr std::uint32_t kSubdirectoryFlag = 0x80000000u;
constexpr std::uint32_t kNamedEntryFlag = 0x80000000u;
constexpr std::uint64_t kResourceDirectorySize = 16;
constexpr std::uint64_t kResourceEntrySize = 8;
constexpr std::uint64_t kResourceDataEntrySize = 16;

// [offset, offset + size) lies inside `limit` bytes.
bool Inside(std::uint64_t offset, std::uint64_t size, std::uint64_t limit) {
    return offset <= limit && size <= limit - offset;
}

// The bytes of a range already found inside `bytes`.
std::string_view Slice(std::string_view bytes, std::uint64_t offset, std::uint64_t size) {
    return bytes.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(size));
}

std::uint16_t Read16(std::string_view bytes, std::uint64_t offset) {
    unsigned char b[2];
    std::memcpy(b, bytes.data() + offset, sizeof b);
    return static_cast<std::uint16_t>(b[0] | b[1] << 8);
}

std::uint32_t Read32(std::string_view bytes, std::uint64_t offset) {
    unsigned char b[4];
    std::memcpy(b, bytes.data() + offset, sizeof b);
    return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
           static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
}

struct Section {
    std::string name;
    std::uint32_t virtualSize;
    std::uint32_t virtualAddress;
    std::uint32_t rawSize;
    std::uint32_t rawOffset;
};

struct Directory {
    std::uint32_t address;
    std::uint32_t size;
};

// The headers of an image whose header ranges were found inside the file.
struct Image {
    std::uint16_t machine = 0;
    std::uint16_t characteristics = 0;
    std::uint32_t symbolTable = 0;  // the COFF symbols' file offset, 0 for none
    std::uint32_t symbolCount = 0;
    std::uint16_t magic = 0;
    std::uint32_t imageSize = 0;
    std::uint32_t headersSize = 0;
    std::vector<Section> sections;
    std::vector<Directory> directories;
};

// Reads the headers and the section table, each checked to lie in the file.
bool ReadHeaders(std::string_view bytes, Image& image, std::string& error) {
    const std::uint64_t size = bytes.size();
    if (size < kDosHeaderSize || bytes.substr(0, 2) != "MZ") {
        error = "not a PE file";
        return false;
    }
    const std::uint64_t pe = Read32(bytes, kNewHeaderOffsetField);
    if (!Inside(pe, 4 + kCoffHeaderSize, size)) {
        error = "the PE header lies outside the file (is it truncated?)";
        return false;
    }
    if (Slice(bytes, pe, 4) != std::string_view("PE\0\0", 4)) {
        error = "not a PE file";
        return false;
    }
    const std::uint64_t coff = pe + 4;
    image.machine = Read16(bytes, coff);
    const std::uint16_t sectionCount = Read16(bytes, coff + 2);
    image.symbolTable = Read32(bytes, coff + 8);
    image.symbolCount = Read32(bytes, coff + 12);
    const std::uint16_t optionalSize = Read16(bytes, coff + 16);
    image.characteristics = Read16(bytes, coff + 18);
    const std::uint64_t optional = coff + kCoffHeaderSize;
    if (optionalSize < 2 || !Inside(optional, optionalSize, size)) {
        error = "the optional header lies outside the file (is it truncated?)";
        return false;
    }
    image.magic = Read16(bytes, optional);
    const bool plus = image.magic == kMagicPe32Plus;
    if (!plus && image.magic != kMagicPe32) {
        error = "the optional header is of an unknown kind";
        return false;
    }
    const std::uint64_t countField = plus ? 108 : 92;
    const std::uint64_t directoriesStart = countField + 4;
    if (optionalSize < directoriesStart) {
        error = "the optional header is too short";
        return false;
    }
    image.imageSize = Read32(bytes, optional + 56);
    image.headersSize = Read32(bytes, optional + 60);
    const std::uint32_t directoryCount = Read32(bytes, optional + countField);
    if (directoryCount > kDirectoryCount ||
        optionalSize < directoriesStart + std::uint64_t{directoryCount} * 8) {
        error = "the data directories do not fit the optional header";
        return false;
    }
    for (std::uint32_t i = 0; i < directoryCount; ++i) {
        const std::uint64_t at = optional + directoriesStart + i * 8;
        image.directories.push_back({Read32(bytes, at), Read32(bytes, at + 4)});
    }
    const std::uint64_t table = optional + optionalSize;
    if (!Inside(table, sectionCount * kSectionHeaderSize, size)) {
        error = "the section table lies outside the file (is it truncated?)";
        return false;
    }
    for (std::uint16_t i = 0; i < sectionCount; ++i) {
        const std::uint64_t at = table + i * kSectionHeaderSize;
        const std::string_view name = Slice(bytes, at, 8);
        image.sections.push_back({std::string(name.substr(0, name.find('\0'))),
                                  Read32(bytes, at + 8), Read32(bytes, at + 12),
                                  Read32(bytes, at + 16), Read32(bytes, at + 20)});
    }
    return true;
}

// The file offset of the image's [address, address + size), which must lie
// in the part of one section read from the file, inside the file; `limit`
// is the end of that part. False when it does not.
bool FileOffset(std::string_view bytes, const Image& image, std::uint64_t address,
                std::uint64_t size, std::uint64_t& offset, std::uint64_t& limit) {
    for (const Section& section : image.sections) {
        if (address >= section.virtualAddress &&
            Inside(address - section.virtualAddress, size, section.rawSize)) {
            offset = section.rawOffset + (address - section.virtualAddress);
            limit = std::min<std::uint64_t>(std::uint64_t{section.rawOffset} + section.rawSize,
                                            bytes.size());
            return Inside(offset, size, limit);
        }
    }
    return false;
}

// [address, address + size) lies in the headers or in one section's memory.
bool InImage(const Image& image, std::uint64_t address, std::uint64_t size) {
    if (!Inside(address, size, image.imageSize)) {
        return false;
    }
    if (Inside(address, size, image.headersSize)) {
        return true;
    }
    for (const Section& section : image.sections) {
        const std::uint64_t extent = std::max(section.virtualSize, section.rawSize);
        if (address >= section.virtualAddress &&
            Inside(address - section.virtualAddress, size, extent)) {
            return true;
        }
    }
    return false;
}

// ---- the resource tree and the version resource

// The first entry of a resource directory at `at` whose id is `id`, or the
// first entry of any name or id when `id` is null; its offset field goes to
// `target`.
bool FindResourceEntry(std::string_view tree, std::uint64_t at, const std::uint32_t* id,
                       std::uint32_t& target) {
    if (!Inside(at, kResourceDirectorySize, tree.size())) {
        return false;
    }
    const std::uint64_t count = std::uint64_t{Read16(tree, at + 12)} + Read16(tree, at + 14);
    const std::uint64_t entries = at + kResourceDirectorySize;
    if (!Inside(entries, count * kResourceEntrySize, tree.size())) {
        return false;
    }
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint32_t name = Read32(tree, entries + i * kResourceEntrySize);
        if (id == nullptr || ((name & kNamedEntryFlag) == 0 && name == *id)) {
            target = Read32(tree, entries + i * kResourceEntrySize + 4);
            return true;
        }
    }
    return false;
}

// The bytes of the first version resource: type 16, then its first name and
// its first language.
bool FindVersionResource(std::string_view bytes, const Image& image, std::string_view& resource,
                         std::string& error) {
    if (image.directories.size() <= kResourceDirectory ||
        image.directories[kResourceDirectory].size == 0) {
        error = "the file has no resources";
        return false;
    }
    const Directory directory = image.directories[kResourceDirectory];
    std::uint64_t start = 0;
    std::uint64_t limit = 0;
    if (!FileOffset(bytes, image, directory.address, kResourceDirectorySize, start, limit)) {
        error = "the resources lie outside the file";
        return false;
    }
    // Offsets in the tree count from its start; the tree may not leave the
    // section's data.
    const std::string_view tree = Slice(bytes, start, limit - start);
    const std::uint32_t versionType = kVersionResourceType;
    std::uint32_t at = 0;
    if (!FindResourceEntry(tree, 0, &versionType, at)) {
        error = "the file has no version resource";
        return false;
    }
    for (int level = 0; level < 2; ++level) {
        if ((at & kSubdirectoryFlag) == 0 ||
            !FindResourceEntry(tree, at & ~kSubdirectoryFlag, nullptr, at)) {
            error = "the resource tree is damaged";
            return false;
        }
    }
    if ((at & kSubdirectoryFlag) != 0 || !Inside(at, kResourceDataEntrySize, tree.size())) {
        error = "the resource tree is damaged";
        return false;
    }
    const std::uint32_t address = Read32(tree, at);
    const std::uint32_t size = Read32(tree, at + 4);
    std::uint64_t offset = 0;
    if (!FileOffset(bytes, image, address, size, offset, limit)) {
        error = "the version resource lies outside the file";
        return false;
    }
    resource = Slice(bytes, offset, size);
    return true;
}

// One block of a version resource: a length, a value, a key, children.
struct VersionBlock {
    std::u16string key;
    std::string_view value;     // its bytes
    std::uint16_t valueLength;  // as stored: characters for text
    std::uint16_t type;         // 1 text, 0 binary
    std::uint64_t children;     // where they start, relative to the resource
    std::uint64_t end;          // where the block ends
};

std::uint64_t Align4(std::uint64_t offset) {
    return (offset + 3) & ~std::uint64_t{3};
}

// The block at `at`, which must end by `end`.
bool ReadBlock(std::string_view resource, std::uint64_t at, std::uint64_t end,
               VersionBlock& block) {
    if (!Inside(at, 6, end)) {
        return false;
    }
    const std::uint16_t length = Read16(resource, at);
    if (length < 6 || !Inside(at, length, end)) {
        return false;
    }
    block.end = at + length;
    block.valueLength = Read16(resource, at + 2);
    block.type = Read16(resource, at + 4);
    block.key.clear();
    std::uint64_t cursor = at + 6;
    for (;;) {
        if (!Inside(cursor, 2, block.end)) {
            return false;
        }
        const char16_t unit = Read16(resource, cursor);
        cursor += 2;
        if (unit == 0) {
            break;
        }
        block.key += unit;
    }
    const std::uint64_t valueStart = std::min(Align4(cursor), block.end);
    const std::uint64_t valueBytes =
        block.type == 1 ? std::uint64_t{block.valueLength} * 2 : block.valueLength;
    // Text values are cut at the block's end, where some writers count the
    // value's length in bytes rather than characters.
    const std::uint64_t valueEnd = std::min(valueStart + valueBytes, block.end);
    block.value = Slice(resource, valueStart, valueEnd - valueStart);
    block.children = std::min(Align4(valueEnd), block.end);
    return true;
}

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xc0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xe0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3f));
        out += static_cast<char>(0x80 | (c & 0x3f));
    } else {
        out += static_cast<char>(0xf0 | c >> 18);
        out += static_cast<char>(0x80 | (c >> 12 & 0x3f));
        out += static_cast<char>(0x80 | (c >> 6 & 0x3f));
        out += static_cast<char>(0x80 | (c & 0x3f));
    }
}

// UTF-16 units up to the first zero, as UTF-8; a lone surrogate becomes
// U+FFFD.
std::string Utf8(const std::u16string& units) {
    std::string out;
    for (std::size_t i = 0; i < units.size() && units[i] != 0; ++i) {
        const char32_t unit = units[i];
        if (unit >= 0xd800 && unit < 0xdc00 && i + 1 < units.size() && units[i + 1] >= 0xdc00 &&
            units[i + 1] < 0xe000) {
            AppendUtf8(out, 0x10000 + ((unit - 0xd800) << 10) + (units[i + 1] - 0xdc00));
            ++i;
        } else if (unit >= 0xd800 && unit < 0xe000) {
            AppendUtf8(out, 0xfffd);
        } else {
            AppendUtf8(out, unit);
        }
    }
    return out;
}

std::u16string Units(std::string_view bytes) {
    std::u16string units;
    for (std::uint64_t i = 0; i + 1 < bytes.size(); i += 2) {
        units += static_cast<char16_t>(Read16(bytes, i));
    }
    return units;
}

// Calls `visit` for each child block of `parent`; false when one is damaged.
template <typename Visit>
bool EachChild(std::string_view resource, const VersionBlock& parent, Visit visit) {
    std::uint64_t at = parent.children;
    while (at < parent.end) {
        VersionBlock child;
        if (!ReadBlock(resource, at, parent.end, child)) {
            return false;
        }
        if (!visit(child)) {
            return false;
        }
        at = std::min(Align4(child.end), parent.end);
    }
    return true;
}

}  // namespace

bool ReadModuleFile(const std::string& path, std::string& bytes, std::string& error) {
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(path, ec);
    if (ec) {
        error = "cannot open it: " + ec.message();
        return false;
    }
    if (!std::filesystem::is_regular_file(status)) {
        error = "cannot read it: not a regular file";
        return false;
    }
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec) {
        error = "cannot read it: " + ec.message();
        return false;
    }
    if (size > kMaxModuleFileSize) {
        error = "cannot read it: larger than a module can be";
        return false;
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "cannot open it: it cannot be opened for reading";
        return false;
    }
    bytes.resize(static_cast<std::size_t>(size));
    file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (static_cast<std::uintmax_t>(file.gcount()) != size || file.peek() != EOF) {
        error = "cannot read it: the file changed size while it was read";
        return false;
    }
    return true;
}

bool CheckLoadableImage(std::string_view bytes, std::string& error, std::uint16_t machine) {
    Image image;
    if (!ReadHeaders(bytes, image, error)) {
        return false;
    }
    if (image.machine != machine) {
        error = "built for another machine";
        return false;
    }
    if ((image.characteristics & kFileIsDll) == 0) {
        error = "not a DLL";
        return false;
    }
    if ((machine == kMachineAmd64) != (image.magic == kMagicPe32Plus)) {
        error = "the optional header does not match the machine";
        return false;
    }
    if (!Inside(0, image.headersSize, bytes.size())) {
        error = "the headers lie outside the file (is it truncated?)";
        return false;
    }
    for (std::size_t i = 0; i < image.sections.size(); ++i) {
        const Section& section = image.sections[i];
        if (section.rawSize != 0 && !Inside(section.rawOffset, section.rawSize, bytes.size())) {
            error = "section " + std::to_string(i) + " (" + section.name +
                    ") lies outside the file (is it truncated?)";
            return false;
        }
        if (!Inside(section.virtualAddress, std::max(section.virtualSize, section.rawSize),
                    image.imageSize)) {
            error =
                "section " + std::to_string(i) + " (" + section.name + ") lies outside the image";
            return false;
        }
    }
    // The loader reads no symbols, but a symbol table cut short or pointing
    // away is the mark of a truncated or damaged file.
    if (image.symbolTable != 0) {
        const std::uint64_t strings =
            std::uint64_t{image.symbolTable} + std::uint64_t{image.symbolCount} * kSymbolSize;
        if (!Inside(image.symbolTable, strings - image.symbolTable + 4, bytes.size()) ||
            !Inside(strings, Read32(bytes, strings), bytes.size())) {
            error = "the symbol table lies outside the file (is it truncated?)";
            return false;
        }
    }
    for (std::uint32_t i = 0; i < image.directories.size(); ++i) {
        const Directory& directory = image.directories[i];
        if (directory.size == 0 || i == kArchitectureDirectory || i == kGlobalPointerDirectory) {
            continue;
        }
        const bool inside = i == kCertificateDirectory
                                ? Inside(directory.address, directory.size, bytes.size())
                                : InImage(image, directory.address, directory.size);
        if (!inside) {
            error = "data directory " + std::to_string(i) + " lies outside the image";
            return false;
        }
    }
    return true;
}

bool ReadVersionStrings(std::string_view bytes, std::string& text, std::string& error) {
    Image image;
    std::string_view resource;
    if (!ReadHeaders(bytes, image, error) || !FindVersionResource(bytes, image, resource, error)) {
        return false;
    }
    VersionBlock root;
    if (!ReadBlock(resource, 0, resource.size(), root) || root.key != u"VS_VERSION_INFO") {
        error = "the version resource is damaged";
        return false;
    }
    text.clear();
    const bool whole = EachChild(resource, root, [&](const VersionBlock& info) {
        if (info.key != u"StringFileInfo") {
            return true;  // VarFileInfo and others hold no strings
        }
        return EachChild(resource, info, [&](const VersionBlock& table) {
            text += "[" + Utf8(table.key) + "]\n";
            return EachChild(resource, table, [&](const VersionBlock& entry) {
                text += Utf8(entry.key) + "=" + Utf8(Units(entry.value)) + "\n";
                return true;
            });
        });
    });
    if (!whole) {
        error = "the version resource is damaged";
        return false;
    }
    return true;
}

}  // namespace ferrodex::host::windows
