// The ELF image checks: every range the header declares is compared with
// the file's size, in 64-bit arithmetic that cannot wrap, before it is used.
#include "posix/elf_image.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace ferrodex::host::posix {
namespace {

// Reads a module file whole into memory and then works on those bytes alone, either to judge
// whether the dynamic loader can be given the image or to copy one named section out of it. Both
// uses start with the identification bytes, which settle byte order and class. The loadable check
// takes only this machine's class and goes from header to segments, dynamic entries and sections,
// each step relying on ranges the earlier ones accepted. The section lookup takes either class and
// never looks at the machine or the segments. Failures answer false with a reason in the caller's
// error string. The limit here is 268,435,456 bytes.
constexpr std::uint64_t kMaxModuleFileSize = 256u << 20;

// [offset, offset + size) lies inside a file of `fileSize` bytes.
bool Inside(std::uint64_t offset, std::uint64_t size, std::uint64_t fileSize) {
    // Subtracting instead of adding keeps a huge offset plus size from wrapping to a small number.
    // The first test must come first so that the subtraction cannot go below zero. With a file of
    // 100 bytes, offset 90 and size 20 fail because 20 > 10; offset 100 with size 0 passes.
    return offset <= fileSize && size <= fileSize - offset;
}

// [offset, offset + count * entrySize) lies inside the file.
bool TableInside(std::uint64_t offset, std::uint64_t count, std::uint64_t entrySize,
                 std::uint64_t fileSize) {
    // The division bounds count before the multiplication, so count * entrySize never exceeds
    // fileSize and cannot wrap. In a file of 1000 bytes with 64-byte entries at most 15 fit; from
    // offset 100, 14 entries (896 bytes) pass and 15 (960) do not, as only 900 remain.
    return entrySize != 0 && count <= fileSize / entrySize &&
           Inside(offset, count * entrySize, fileSize);
}

// Copies a record out of the bytes, because a file offset need not be aligned for the record's
// type. It checks nothing itself: the caller must already know that the whole record lies inside
// the bytes.
template <typename Record>
Record At(std::string_view bytes, std::uint64_t offset) {
    Record record;
    std::memcpy(&record, bytes.data() + offset, sizeof record);
    return record;
}

// Bundles the record types of one ELF class, so that the templates below are written once and pick
// their layout by this parameter.
struct Elf64 {
    using Ehdr = Elf64_Ehdr;
    using Phdr = Elf64_Phdr;
    using Shdr = Elf64_Shdr;
    using Dyn = Elf64_Dyn;
    [[maybe_unused]] static constexpr unsigned char kClass = ELFCLASS64;
};
struct Elf32 {
    using Ehdr = Elf32_Ehdr;
    using Phdr = Elf32_Phdr;
    using Shdr = Elf32_Shdr;
    using Dyn = Elf32_Dyn;
    [[maybe_unused]] static constexpr unsigned char kClass = ELFCLASS32;
};
using NativeElf = std::conditional_t<sizeof(void*) == 8, Elf64, Elf32>;

// The machine this program runs on, or EM_NONE where it is not known here
// (the dynamic loader then judges alone).
constexpr std::uint16_t kNativeMachine =
#if defined(__x86_64__)
    EM_X86_64;
#elif defined(__aarch64__)
    EM_AARCH64;
#elif defined(__i386__)
    EM_386;
#elif defined(__arm__)
    EM_ARM;
#elif defined(__riscv)
    EM_RISCV;
#else
    EM_NONE;
#endif

// The identification bytes: an ELF file in this machine's byte order.
bool CheckIdent(std::string_view bytes, std::string& error) {
    // The size test also covers the later reads of the class and byte order bytes, here and in the
    // callers.
    if (bytes.size() < EI_NIDENT || std::memcmp(bytes.data(), ELFMAG, SELFMAG) != 0) {
        error = "not an ELF file";
        return false;
    }
    // Fields are copied out as they stand and never byte-swapped, so a file in the other order
    // would give meaningless offsets and counts.
    const unsigned char native =
        std::endian::native == std::endian::little ? ELFDATA2LSB : ELFDATA2MSB;
    if (static_cast<unsigned char>(bytes[EI_DATA]) != native) {
        error = "not in this machine's byte order";
        return false;
    }
    // FindSection treats whatever is not 64-bit as 32-bit, which is right only because other
    // classes are refused here.
    const auto elfClass = static_cast<unsigned char>(bytes[EI_CLASS]);
    if (elfClass != ELFCLASS32 && elfClass != ELFCLASS64) {
        error = "of an unknown ELF class";
        return false;
    }
    return true;
}

// The section table: where it is and how many entries it has (large counts
// and the names' index live in the first entry). False when it is absent or
// outside the file.
template <typename Elf>
bool SectionTable(std::string_view bytes, const typename Elf::Ehdr& header, std::uint64_t& count,
                  std::uint64_t& namesIndex, std::string& error) {
    using Shdr = typename Elf::Shdr;
    // The table is indexed in steps of sizeof(Shdr), so a file declaring another entry size cannot
    // be read this way.
    if (header.e_shoff == 0 || header.e_shentsize != sizeof(Shdr)) {
        error = "the file has no section table";
        return false;
    }
    // The first entry is read before the count is known, so it needs a range check of its own.
    if (!Inside(header.e_shoff, sizeof(Shdr), bytes.size())) {
        error = "the section table lies outside the file";
        return false;
    }
    const Shdr first = At<Shdr>(bytes, header.e_shoff);
    // A header count of 0 means the real one did not fit its 16-bit field and is in the first
    // entry's sh_size. The names' index is handed on unchecked; a caller that uses it must compare
    // it with count.
    count = header.e_shnum != 0 ? header.e_shnum : first.sh_size;
    namesIndex = header.e_shstrndx != SHN_XINDEX ? header.e_shstrndx : first.sh_link;
    if (!TableInside(header.e_shoff, count, sizeof(Shdr), bytes.size())) {
        error = "the section table lies outside the file";
        return false;
    }
    return true;
}

// [address, address + size) lies inside what one loaded segment maps; with
// `fileBacked`, inside the part of it read from the file, whose file offset
// goes to `offset`.
template <typename Elf>
bool Mapped(std::string_view bytes, const typename Elf::Ehdr& header, std::uint64_t address,
            std::uint64_t size, bool fileBacked = false, std::uint64_t* offset = nullptr) {
    using Phdr = typename Elf::Phdr;
    // Needs a program header table already checked against the file, as CheckImage does before its
    // first call.
    for (std::uint64_t i = 0; i < header.e_phnum; ++i) {
        const Phdr segment = At<Phdr>(bytes, header.e_phoff + i * sizeof(Phdr));
        // Memory size can exceed file size, the rest being zero-filled. For a segment at 0x1000
        // with 0x200 file bytes and 0x500 in memory, 0x100 bytes at 0x1300 are mapped but not
        // file-backed.
        const std::uint64_t extent = fileBacked ? segment.p_filesz : segment.p_memsz;
        // Comparing the address first keeps the subtraction from wrapping. The range must fit in a
        // single segment: one that runs across two neighbouring segments is refused.
        if (segment.p_type == PT_LOAD && address >= segment.p_vaddr &&
            Inside(address - segment.p_vaddr, size, extent)) {
            // A segment at file offset 0x2000 and address 0x3000 puts address 0x3040 at file
            // offset 0x2040. When nothing matches, the caller's offset is left untouched.
            if (offset != nullptr) {
                *offset = segment.p_offset + (address - segment.p_vaddr);
            }
            return true;
        }
    }
    return false;
}

// The dynamic loader follows the dynamic entries to the symbol, string,
// hash, relocation and version tables and reads names from the string
// table: each must lie in mapped memory, and the entries must end.
template <typename Elf>
bool CheckDynamicEntries(std::string_view bytes, const typename Elf::Ehdr& header,
                         const typename Elf::Phdr& dynamic, std::string& error) {
    using Dyn = typename Elf::Dyn;
    // Rounds down, so a partial entry at the end is never read. The count also bounds the loop
    // when no closing entry exists.
    const std::uint64_t count = dynamic.p_filesz / sizeof(Dyn);
    std::uint64_t strtab = 0;
    std::uint64_t strsz = 0;
    // An address and its size come in separate entries in any order, so they are gathered here and
    // checked after the loop. If a tag repeats, the later value replaces the earlier.
    std::uint64_t pairs[3][2] = {};  // rela, plt relocations, init array: address, size
    bool ended = false;
    for (std::uint64_t i = 0; i < count && !ended; ++i) {
        const Dyn entry = At<Dyn>(bytes, dynamic.p_offset + i * sizeof(Dyn));
        const std::uint64_t value = entry.d_un.d_val;
        switch (entry.d_tag) {
            case DT_NULL:
                ended = true;
                break;
            case DT_STRTAB:
                strtab = value;
                break;
            case DT_STRSZ:
                strsz = value;
                break;
            case DT_RELA:
            case DT_REL:
                pairs[0][0] = value;
                break;
            case DT_RELASZ:
            case DT_RELSZ:
                pairs[0][1] = value;
                break;
            case DT_JMPREL:
                pairs[1][0] = value;
                break;
            case DT_PLTRELSZ:
                pairs[1][1] = value;
                break;
            case DT_INIT_ARRAY:
                pairs[2][0] = value;
                break;
            case DT_INIT_ARRAYSZ:
                pairs[2][1] = value;
                break;
            case DT_SYMTAB:
            case DT_HASH:
            case DT_GNU_HASH:
            case DT_VERSYM:
            case DT_VERNEED:
            case DT_VERDEF:
            case DT_INIT:
            case DT_FINI:
            case DT_FINI_ARRAY:
            case DT_PLTGOT:
                // Only the first byte at the address is tested here, not a length.
                if (!Mapped<Elf>(bytes, header, value, 1)) {
                    error = "a dynamic entry points outside the loaded segments";
                    return false;
                }
                break;
            default:
                break;
        }
    }
    if (!ended) {
        error = "the dynamic entries do not end";
        return false;
    }
    // A size still 0 means there is no range to check.
    for (const auto& [address, size] : pairs) {
        if (size != 0 && !Mapped<Elf>(bytes, header, address, size)) {
            error = "a dynamic table lies outside the loaded segments";
            return false;
        }
    }
    std::uint64_t offset = 0;
    // The zero test comes first because the last byte is read at offset + strsz - 1: for 10 bytes
    // at offset 100, byte 109. That read stays in the file since CheckImage has already checked
    // the segments' file ranges. A closing zero byte means a name starting anywhere in the table
    // also ends in it.
    if (strsz == 0 || !Mapped<Elf>(bytes, header, strtab, strsz, true, &offset) ||
        bytes[offset + strsz - 1] != '\0') {
        error = "the dynamic string table lies outside the file or does not end";
        return false;
    }
    // A second pass is needed because a name entry may come before the one giving the string
    // table's size.
    for (std::uint64_t i = 0; i < count; ++i) {
        const Dyn entry = At<Dyn>(bytes, dynamic.p_offset + i * sizeof(Dyn));
        if (entry.d_tag == DT_NULL) {
            break;
        }
        const bool names = entry.d_tag == DT_NEEDED || entry.d_tag == DT_SONAME ||
                           entry.d_tag == DT_RPATH || entry.d_tag == DT_RUNPATH;
        if (names && entry.d_un.d_val >= strsz) {
            error = "a dynamic entry names a string outside the string table";
            return false;
        }
    }
    return true;
}

// Runs the checks in dependency order: header, program headers, segments, dynamic entries, then
// sections. Moving a step up would let it read through ranges not yet checked.
template <typename Elf>
bool CheckImage(std::string_view bytes, std::string& error) {
    using Ehdr = typename Elf::Ehdr;
    using Phdr = typename Elf::Phdr;
    using Shdr = typename Elf::Shdr;
    if (bytes.size() < sizeof(Ehdr)) {
        error = "the file is too short for an ELF header";
        return false;
    }
    const Ehdr header = At<Ehdr>(bytes, 0);
    if (header.e_type != ET_DYN) {
        error = "not a shared library";
        return false;
    }
    if (kNativeMachine != EM_NONE && header.e_machine != kNativeMachine) {
        error = "built for another machine";
        return false;
    }
    // The entry size must match because this loop and Mapped both step by sizeof(Phdr).
    if (header.e_phentsize != sizeof(Phdr) || header.e_phnum == 0 ||
        !TableInside(header.e_phoff, header.e_phnum, sizeof(Phdr), bytes.size())) {
        error = "the program headers lie outside the file";
        return false;
    }
    bool loads = false;
    // Points at the copy below, not at the loop's own record, which is gone after each turn. If
    // there are several dynamic segments, the last one counts.
    const Phdr* dynamic = nullptr;
    Phdr dynamicHeader{};
    for (std::uint64_t i = 0; i < header.e_phnum; ++i) {
        const Phdr segment = At<Phdr>(bytes, header.e_phoff + i * sizeof(Phdr));
        if (segment.p_type == PT_LOAD) {
            loads = true;
            // File size no larger than memory size means that a file-backed range is also a mapped
            // one.
            if (!Inside(segment.p_offset, segment.p_filesz, bytes.size()) ||
                segment.p_filesz > segment.p_memsz) {
                error = "a loaded segment lies outside the file (is it truncated?)";
                return false;
            }
        } else if (segment.p_type == PT_DYNAMIC) {
            dynamicHeader = segment;
            dynamic = &dynamicHeader;
        }
    }
    if (!loads || dynamic == nullptr) {
        error = "the file has no loaded or no dynamic segment";
        return false;
    }
    // The entries are read from the file bytes at p_offset, so this range must hold before
    // CheckDynamicEntries.
    if (!Inside(dynamic->p_offset, dynamic->p_filesz, bytes.size())) {
        error = "the dynamic segment lies outside the file";
        return false;
    }
    // The loader reads the dynamic segment from memory: it must fall inside
    // what a loaded segment maps.
    if (!Mapped<Elf>(bytes, header, dynamic->p_vaddr, dynamic->p_memsz)) {
        error = "the dynamic segment lies outside the loaded segments";
        return false;
    }
    if (!CheckDynamicEntries<Elf>(bytes, header, *dynamic, error)) {
        return false;
    }
    std::uint64_t count = 0;
    std::uint64_t namesIndex = 0;
    if (!SectionTable<Elf>(bytes, header, count, namesIndex, error)) {
        return false;
    }
    for (std::uint64_t i = 0; i < count; ++i) {
        const Shdr section = At<Shdr>(bytes, header.e_shoff + i * sizeof(Shdr));
        // A section without file contents, such as .bss, takes no room in the file, so its offset
        // and size are not held against the file's size.
        if (section.sh_type != SHT_NOBITS &&
            !Inside(section.sh_offset, section.sh_size, bytes.size())) {
            error = "section " + std::to_string(i) + " lies outside the file";
            return false;
        }
    }
    return true;
}

// The first section with the wanted name decides the result. The contents are written only on
// success.
template <typename Elf>
bool FindSectionOf(std::string_view bytes, std::string_view wanted, std::string& contents,
                   std::string& error) {
    using Ehdr = typename Elf::Ehdr;
    using Shdr = typename Elf::Shdr;
    if (bytes.size() < sizeof(Ehdr)) {
        error = "the file is too short for an ELF header";
        return false;
    }
    const Ehdr header = At<Ehdr>(bytes, 0);
    std::uint64_t count = 0;
    std::uint64_t namesIndex = 0;
    if (!SectionTable<Elf>(bytes, header, count, namesIndex, error)) {
        return false;
    }
    // The record is read only for an index within the table; otherwise an empty one stands in
    // until the next test refuses the file.
    const Shdr names =
        namesIndex < count ? At<Shdr>(bytes, header.e_shoff + namesIndex * sizeof(Shdr)) : Shdr{};
    if (namesIndex >= count || !Inside(names.sh_offset, names.sh_size, bytes.size())) {
        error = "the section names lie outside the file";
        return false;
    }
    const std::string_view nameTable = bytes.substr(names.sh_offset, names.sh_size);
    for (std::uint64_t i = 0; i < count; ++i) {
        const Shdr section = At<Shdr>(bytes, header.e_shoff + i * sizeof(Shdr));
        // A section whose name lies outside the name table is passed over, so it does not stop the
        // search for the others.
        if (section.sh_name >= nameTable.size()) {
            continue;
        }
        const std::string_view rest = nameTable.substr(section.sh_name);
        // The name runs to its zero byte, or to the table's end if there is none, and must match
        // in full: wanting "abc" does not find "abcd".
        if (rest.substr(0, rest.find('\0')) != wanted) {
            continue;
        }
        if (section.sh_type == SHT_NOBITS ||
            !Inside(section.sh_offset, section.sh_size, bytes.size())) {
            error = "section " + std::string(wanted) + " lies outside the file";
            return false;
        }
        contents.assign(bytes.data() + section.sh_offset, section.sh_size);
        return true;
    }
    error = "the file has no section " + std::string(wanted);
    return false;
}

}  // namespace

// On failure the bytes may already be resized or partly filled, so they count only when the answer
// is true.
bool ReadModuleFile(const std::string& path, std::string& bytes, std::string& error) {
    // Without the non-blocking flag, opening a named pipe that has no writer would wait forever,
    // before the regular-file test below could refuse it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        error = std::string("cannot open it: ") + std::strerror(errno);
        return false;
    }
    struct stat status {};
    bool ok = ::fstat(fd, &status) == 0;
    if (!ok || !S_ISREG(status.st_mode)) {
        // The message is built before the close, which could change errno.
        error =
            std::string("cannot read it: ") + (ok ? "not a regular file" : std::strerror(errno));
        ::close(fd);
        return false;
    }
    // Tested before the buffer is sized. The cast turns a negative size into a huge one, which is
    // refused too.
    if (static_cast<std::uint64_t>(status.st_size) > kMaxModuleFileSize) {
        error = "cannot read it: larger than a module can be";
        ::close(fd);
        return false;
    }
    bytes.resize(static_cast<std::size_t>(status.st_size));
    std::size_t got = 0;
    while (ok && got < bytes.size()) {
        // A read may give fewer bytes than asked for. If the first of 10,000 gives 4,096, the next
        // asks for 5,904 and writes from position 4,096.
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A result of 0 means that the file ended before the size taken at the start, and it ends
        // the loop as a failure.
        ok = n > 0;
        got += ok ? static_cast<std::size_t>(n) : 0;
    }
    ::close(fd);
    if (!ok) {
        error = "cannot read it: the file changed size while it was read";
        return false;
    }
    return true;
}

bool CheckLoadableImage(std::string_view bytes, std::string& error) {
    if (!CheckIdent(bytes, error)) {
        return false;
    }
    // Must precede CheckImage, which would otherwise read the header with the other class's
    // layout.
    if (static_cast<unsigned char>(bytes[EI_CLASS]) != NativeElf::kClass) {
        error = "not of this machine's ELF class";
        return false;
    }
    return CheckImage<NativeElf>(bytes, error);
}

bool FindSection(std::string_view bytes, std::string_view wanted, std::string& contents,
                 std::string& error) {
    if (!CheckIdent(bytes, error)) {
        return false;
    }
    // The file's own class picks the layout, so a module of the other word size can be searched
    // even though it could not be loaded here.
    return static_cast<unsigned char>(bytes[EI_CLASS]) == ELFCLASS64
               ? FindSectionOf<Elf64>(bytes, wanted, contents, error)
               : FindSectionOf<Elf32>(bytes, wanted, contents, error);
}

}  // namespace ferrodex::host::posix
