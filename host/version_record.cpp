// The version record of a module file, read from its section without
// running the module's code.
#include "host/version_record.h"

#include <elf.h>

#include <bit>
#include <cstring>
#include <fstream>
#include <sstream>

namespace ferrodex::host {
namespace {

constexpr std::uintmax_t kMaxModuleFileSize = 256u << 20;
constexpr const char* kVersionSection = ".ferrodex.version";
constexpr const char* kVersionBlock = "040904b0";

template <typename Ehdr, typename Shdr>
bool FindSection(const std::string& file, std::string_view wanted, std::string& contents,
                 std::string& error) {
    if (file.size() < sizeof(Ehdr)) {
        error = "the file is too short for an ELF header";
        return false;
    }
    Ehdr header;
    std::memcpy(&header, file.data(), sizeof header);
    if (header.e_shoff == 0 || header.e_shentsize != sizeof(Shdr)) {
        error = "the file has no section table";
        return false;
    }
    auto readSection = [&](std::uint64_t index, Shdr& section) {
        const std::uint64_t offset = header.e_shoff + index * sizeof(Shdr);
        if (offset < header.e_shoff || offset + sizeof(Shdr) > file.size()) {
            return false;
        }
        std::memcpy(&section, file.data() + offset, sizeof section);
        return true;
    };
    Shdr first;
    if (!readSection(0, first)) {
        error = "the section table lies outside the file";
        return false;
    }
    // Large counts and indexes live in the first entry.
    const std::uint64_t count = header.e_shnum != 0 ? header.e_shnum : first.sh_size;
    const std::uint64_t namesIndex =
        header.e_shstrndx != SHN_XINDEX ? header.e_shstrndx : first.sh_link;
    Shdr names;
    if (namesIndex >= count || !readSection(namesIndex, names) ||
        names.sh_offset + names.sh_size > file.size() || names.sh_offset > file.size()) {
        error = "the section names lie outside the file";
        return false;
    }
    const std::string_view nameTable(file.data() + names.sh_offset, names.sh_size);
    for (std::uint64_t i = 0; i < count; ++i) {
        Shdr section;
        if (!readSection(i, section)) {
            error = "the section table lies outside the file";
            return false;
        }
        if (section.sh_name >= nameTable.size()) {
            continue;
        }
        const std::string_view rest = nameTable.substr(section.sh_name);
        if (rest.substr(0, rest.find('\0')) != wanted) {
            continue;
        }
        if (section.sh_type == SHT_NOBITS || section.sh_offset > file.size() ||
            section.sh_size > file.size() - section.sh_offset) {
            error = "section " + std::string(wanted) + " lies outside the file";
            return false;
        }
        contents.assign(file.data() + section.sh_offset, section.sh_size);
        return true;
    }
    error = "the file has no section " + std::string(wanted);
    return false;
}

bool ReadWholeFile(const std::string& path, std::string& file, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open " + path;
        return false;
    }
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0 || static_cast<std::uintmax_t>(size) > kMaxModuleFileSize) {
        error = "cannot read " + path;
        return false;
    }
    in.seekg(0, std::ios::beg);
    file.resize(static_cast<std::size_t>(size));
    if (!in.read(file.data(), size)) {
        error = "cannot read " + path;
        return false;
    }
    return true;
}

}  // namespace

std::map<std::string, std::string> ReadVersionRecord(const std::string& path, std::string& error) {
    std::map<std::string, std::string> record;
    std::string file;
    if (!ReadWholeFile(path, file, error)) {
        return record;
    }
    if (file.size() < EI_NIDENT || std::memcmp(file.data(), ELFMAG, SELFMAG) != 0) {
        error = path + " is not an ELF file";
        return record;
    }
    const auto elfClass = static_cast<unsigned char>(file[EI_CLASS]);
    const auto elfData = static_cast<unsigned char>(file[EI_DATA]);
    const unsigned char native =
        std::endian::native == std::endian::little ? ELFDATA2LSB : ELFDATA2MSB;
    if (elfData != native) {
        error = path + " is not in this machine's byte order";
        return record;
    }
    std::string contents;
    bool found = false;
    if (elfClass == ELFCLASS64) {
        found = FindSection<Elf64_Ehdr, Elf64_Shdr>(file, kVersionSection, contents, error);
    } else if (elfClass == ELFCLASS32) {
        found = FindSection<Elf32_Ehdr, Elf32_Shdr>(file, kVersionSection, contents, error);
    } else {
        error = path + " is of an unknown ELF class";
    }
    if (!found) {
        if (error.find(path) == std::string::npos) {
            error = path + ": " + error;
        }
        return record;
    }
    contents = contents.substr(0, contents.find('\0'));
    // "[block]" lines open a string block; "key=value" lines are its entries.
    std::istringstream lines(contents);
    std::string line;
    std::string block;
    bool sawBlock = false;
    while (std::getline(lines, line)) {
        if (line.empty()) {
            continue;
        }
        if (line.front() == '[' && line.back() == ']') {
            block = line.substr(1, line.size() - 2);
            sawBlock = sawBlock || block == kVersionBlock;
            continue;
        }
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos || equals == 0) {
            error = path + ": version record line \"" + line + "\" is not key=value";
            record.clear();
            return record;
        }
        if (block == kVersionBlock) {
            record[line.substr(0, equals)] = line.substr(equals + 1);
        }
    }
    if (!sawBlock) {
        error = path + ": the version record has no string block " + kVersionBlock;
    }
    return record;
}

}  // namespace ferrodex::host
