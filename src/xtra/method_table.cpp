// The method table text, cut into pieces at line starts, and Register.
#include "xtra/method_table.h"

#include <cstring>

#include "ferrodex_version.h"
#include "xtra/class_table.h"

namespace ferrodex::xtra {
namespace {

// The version macros must expand to string literals, since they are joined to their neighbours at
// compile time. The view takes its length up to the first zero byte, so no piece may contain one.
// Apart from the first line, which names the Xtra, each line here is a Lingo comment and declares
// no handler.
constexpr std::string_view kHeader =
    "xtra Ferrodex\n"
    "-- Ferrodex Xtra, for use with Macromedia Director 5 and later (Windows; now using 16-bit "
    "code).\n"
    "-- \n"
    "-- Version " FERRODEX_RELEASE_TEXT " (" FERRODEX_FILE_VERSION_TEXT
    "), released " FERRODEX_RELEASE_DATE
    ".\n"
    "-- \n"
    "-- Random-access binary file input and output: one object per open file, a byte\n"
    "-- position and size, raw byte strings, signed and unsigned 8-, 16- and 32-bit integers\n"
    "-- and 32- and 64-bit floats in Mac or Windows byte order, and global handlers for a\n"
    "-- file's date and time stamp and for deleting a file.\n"
    "-- \n"
    "-- Every method except new() answers a value: \"OK\", a number, a string, or a string\n"
    "-- whose first word is \"Error:\" (readBytes() answers a symbol on error instead).\n"
    "-- \n";

// Holds methods 0 and 1. A handler's number is its place among the declaration lines, counted from
// 0 with comment lines left out, so inserting, removing or moving a declaration renumbers those
// after it. The star that ends openFile's parameters admits further arguments, here the optional
// creator signature and file type described below it.
constexpr std::string_view kFromNew =
    "new object me\n"
    "-- Creates a new object. Several files, each with its own object, can be used at the\n"
    "-- same time.\n"
    "openFile object me, integer permissions, string fileName, *\n"
    "-- Opens the file named by fileName, which should include a full path name.\n"
    "-- permissions 1 opens the file read-only; permissions 2 opens it for reading and\n"
    "-- writing, and creates it if it does not exist.\n"
    "-- Answers \"OK\" or a string whose first word is \"Error:\".\n"
    "-- On the Macintosh two further, optional 4-character strings give the Finder creator\n"
    "-- signature and the file type used when the file must be created for writing; they\n"
    "-- default to \"ttxt\" and \"TEXT\", the SimpleText pair. On Windows they are ignored.\n"
    "-- Neither is required on either platform.\n";

// Holds methods 2 to 4: getFileSize, setFileSize and getFilePosition. Like the other pieces it
// must end with a line feed, or the first declaration of the next piece would be glued to the last
// comment line here and lost.
constexpr std::string_view kFromGetFileSize =
    "getFileSize object me\n"
    "-- Answers the total number of bytes in the file as an integer, or an \"Error:\" string.\n"
    "setFileSize object me, integer newSize\n"
    "-- Sets the total number of bytes in the file to newSize; answers \"OK\" or an \"Error:\"\n"
    "-- string. writeBytes() enlarges the file by itself where needed, so setFileSize()\n"
    "-- serves to reserve disk space in advance or to shrink the file. Bytes added to the\n"
    "-- file are garbage values: they are not set to any value.\n"
    "getFilePosition object me\n"
    "-- Answers the current read/write position as an integer, or an \"Error:\" string.\n"
    "-- The first byte is at position 0; the largest value is what getFileSize() answers,\n"
    "-- and at that position no more bytes can be read.\n";

// Holds methods 5 to 7. The script lines inside the writeBytes description begin with \"--\" as
// well, which keeps them comments; without it the host would take them for declarations.
constexpr std::string_view kFromSetFilePosition =
    "setFilePosition object me, integer newPosition\n"
    "-- Sets the current read/write position to newPosition (position 0 is the first byte);\n"
    "-- answers \"OK\" or an \"Error:\" string. The largest allowed value is what\n"
    "-- getFileSize() answers; there the next writeBytes() adds bytes at the end of the file.\n"
    "readBytes object me, integer byteCount\n"
    "-- Reads byteCount bytes from the current position. Answers a symbol on error, else a\n"
    "-- string with the data. The string can hold numToChar(0) characters, which Lingo does\n"
    "-- not always handle well; Lingo such as \"the number of chars in s\" and \"char 23 of s\"\n"
    "-- gets at all of it.\n"
    "-- On Windows 3.1 Lingo strings are limited to 64K, so byteCount is at most 64000 there.\n"
    "-- For identical behaviour the same limit is enforced on all platforms; it can be\n"
    "-- relaxed for better performance with relax64kLimit().\n"
    "writeBytes object me, string binaryData\n"
    "-- Writes the string at the current position; the number of bytes written is the\n"
    "-- string's size. To put a zero character into a string:\n"
    "--   set s = \"abcde\"\n"
    "--   put numToChar(0) into char 3 of s\n"
    "-- Answers \"OK\" or an \"Error:\" string; enlarges the file if necessary.\n"
    "-- On Windows 3.1 Lingo strings are limited to 64K, so the number of chars in\n"
    "-- binaryData is at most 64000 there. For identical behaviour the same limit is\n"
    "-- enforced on all platforms; it can be relaxed for better performance with\n"
    "-- relax64kLimit().\n";

// Holds methods 8 to 16. The first two declarations stand directly below each other and share one
// description, yet they count as two methods, 8 and 9, so writeChar is 10 and writeShort is 16.
constexpr std::string_view kFromRelax64kLimit =
    "relax64kLimit object me\n"
    "enforce64kLimit object me\n"
    "-- Relaxes or enforces a limit of 64000 bytes on read and write sizes on all platforms.\n"
    "-- On Windows 3.1 the limit is always in effect, regardless of these methods; elsewhere\n"
    "-- it is enforced by default when an object is created. Relaxing it gives better\n"
    "-- performance at the cost of more complicated multiplatform Lingo on Windows 95,\n"
    "-- Windows NT and the Mac; Lingo's \"the platform\" tells a script which case applies.\n"
    "writeChar object me, integer theValue\n"
    "-- Writes one byte: -128 to -1 as a signed byte, 0 to 255 as an unsigned byte (0 to 127\n"
    "-- are the same in both). Answers \"OK\" or an \"Error:\" string.\n"
    "readSignedChar object me\n"
    "-- Reads a byte and answers it as an integer -128 to 127, or an \"Error:\" string.\n"
    "readUnsignedChar object me\n"
    "-- Reads a byte and answers it as an integer 0 to 255, or an \"Error:\" string.\n"
    "usePlatformByteOrder object me\n"
    "-- Uses the Mac standard byte order on the Mac and the Windows standard byte order on\n"
    "-- Windows for short, long and float reads and writes. This is the default for new\n"
    "-- objects.\n"
    "useMacByteOrder object me\n"
    "-- Uses the Mac standard byte order for short, long and float reads and writes.\n"
    "useWinByteOrder object me\n"
    "-- Uses the Windows standard byte order for short, long and float reads and writes.\n"
    "writeShort object me, integer theValue\n"
    "-- Writes a two-byte short: -32768 to -1 as signed, 0 to 65535 as unsigned (0 to 32767\n"
    "-- are the same in both). Answers \"OK\" or an \"Error:\" string.\n";

constexpr std::string_view kFromReadSignedShort =
    "readSignedShort object me\n"
    "-- Reads a two-byte short and answers it as an integer -32768 to 32767, or an \"Error:\"\n"
    "-- string.\n"
    "readUnsignedShort object me\n"
    "-- Reads a two-byte short and answers it as an integer 0 to 65535, or an \"Error:\"\n"
    "-- string.\n"
    "writeSignedLong object me, integer theValue\n"
    "-- Writes a four-byte signed long in the range -2147483648 to 2147483647 (0 to\n"
    "-- 2147483647 are the same signed and unsigned). Answers \"OK\" or an \"Error:\" string.\n"
    "writeUnsignedLong object me, any theValue\n"
    "-- Writes a four-byte unsigned long in the range 0 to 4294967295. Numbers above\n"
    "-- 2147483647 must be given as floats, not integers, because of Director's limit\n"
    "-- \"the maxInteger\". Answers \"OK\" or an \"Error:\" string.\n"
    "readSignedLong object me\n"
    "-- Reads a four-byte signed long and answers an integer -2147483648 to 2147483647, or\n"
    "-- an \"Error:\" string.\n"
    "readUnsignedLong object me\n"
    "-- Reads a four-byte unsigned long and answers an integer 0 to 2147483647 or a float\n"
    "-- 2147483648.0 to 4294967295.0, or an \"Error:\" string.\n"
    "writeFloat object me, float theValue\n"
    "-- Writes an eight-byte float (64-bit IEEE-754). Answers \"OK\" or an \"Error:\" string.\n"
    "readFloat object me\n"
    "-- Reads an eight-byte float (64-bit IEEE-754) and answers a float, or an \"Error:\"\n"
    "-- string.\n";

// Holds methods 25 to 32. A declaration that starts with a star is a global handler, called
// without an object, which is why those lines have no `object me` parameter. They take part in the
// same numbering: closeFile is 27, the first global handler is 28 and frdxDeleteFile is 32.
constexpr std::string_view kFromWriteFloat32 =
    "writeFloat32 object me, float theValue\n"
    "-- Writes a four-byte float (32-bit IEEE-754). Answers \"OK\" or an \"Error:\" string.\n"
    "-- Note that precision may be lost!\n"
    "readFloat32 object me\n"
    "-- Reads a four-byte float (32-bit IEEE-754) and answers a float, or an \"Error:\"\n"
    "-- string.\n"
    "closeFile object me\n"
    "-- Closes the file; answers \"OK\" or an \"Error:\" string.\n"
    "--\n"
    "* frdxGetFileCreationTime string fileName\n"
    "-- Answers the file's creation date and time stamp in the form \"yyyy/mm/dd hh:mm:ss\",\n"
    "-- or an \"Error:\" string.\n"
    "* frdxSetFileCreationTime string fileName, string timeStamp\n"
    "-- Sets the file's creation date and time stamp from text in the form\n"
    "-- \"yyyy/mm/dd hh:mm:ss\"; answers \"OK\" or an \"Error:\" string.\n"
    "* frdxGetFileModificationTime string fileName\n"
    "-- Answers the file's modification date and time stamp in the form\n"
    "-- \"yyyy/mm/dd hh:mm:ss\", or an \"Error:\" string.\n"
    "* frdxSetFileModificationTime string fileName, string timeStamp\n"
    "-- Sets the file's modification date and time stamp from text in the form\n"
    "-- \"yyyy/mm/dd hh:mm:ss\"; answers \"OK\" or an \"Error:\" string.\n"
    "* frdxDeleteFile string fileName\n"
    "-- Deletes a file; answers \"OK\" or an \"Error:\" string.\n"
    "--\n";

// Adds up the characters alone; the terminating zero is not included, so the check below adds 1
// for it. It is constexpr so that the sum is known while compiling.
constexpr std::size_t TextSize(const std::array<std::string_view, kMsgTablePieceCount>& pieces) {
    std::size_t size = 0;
    for (std::string_view piece : pieces) {
        size += piece.size();
    }
    return size;
}

// The order here is the order of the assembled text and therefore fixes the method numbers. A new
// piece needs kMsgTablePieceCount raised too: too many initialisers do not compile, while too few
// would leave an empty view at the end.
constexpr std::array<std::string_view, kMsgTablePieceCount> kPieces = {kHeader,
                                                                       kFromNew,
                                                                       kFromGetFileSize,
                                                                       kFromSetFilePosition,
                                                                       kFromRelax64kLimit,
                                                                       kFromReadSignedShort,
                                                                       kFromWriteFloat32};

// The text and its zero byte must fit, so that assembling never overruns.
static_assert(TextSize(kPieces) + 1 <= kMsgTableCapacity);

}  // namespace

// A copy of the array with external linkage, made from a constant and so ready before any dynamic
// initialisation runs. Its views refer to the same literals; Register itself walks kPieces.
const std::array<std::string_view, kMsgTablePieceCount> kMsgTablePieces = kPieces;

// Static storage starts as zeros, so this reads as an empty string until Register first fills it.
// The capacity includes the terminating zero.
char MsgTableBuffer[kMsgTableCapacity];

// The steps run in a fixed order: the registry hands out the entry's dictionary, the text is
// assembled, and then the text is put into that dictionary. The object itself plays no part, so
// the result depends on the registry and the dictionary alone.
MoaError Register(InterfaceObject* /*self*/, HostRegistry* registry, HostDict* xtraDict) {
    HostEntryDict* entry = nullptr;
    // Ties the Lingo class to its IMoaDrxLingo interface. On success `entry` receives the
    // dictionary that the method table goes into.
    const MoaError added = registry->methods->hostAddRegistryEntry(
        registry, xtraDict, &kClassIdCLingo, &moa_ids::kIMoaDrxLingo, &entry);
    // Leaving here, before the buffer is touched, keeps a text published by an earlier call
    // intact.
    if (added != kMoaOk) {
        return added;
    }
    // Start again at the first byte: the buffer holds the whole text after
    // every call, whatever it held before.
    std::size_t length = 0;
    // Each piece starts on the zero byte that the previous round wrote. If the header has n bytes,
    // it fills 0 to n - 1, the zero goes to n, and the next piece overwrites that zero; only the
    // last one remains.
    for (std::string_view piece : kPieces) {
        std::memcpy(MsgTableBuffer + length, piece.data(), piece.size());
        length += piece.size();
        // The view's size excludes the literal's own zero, so memcpy does not bring one along. The
        // compile-time check limits `length` to 15999 here, the last index of the buffer.
        MsgTableBuffer[length] = '\0';
    }
    // The buffer's address is passed, which is why the text is not built in a local variable: it
    // has to stay valid after this function returns. The dictionary's answer, success or failure,
    // becomes Register's own.
    return entry->methods->hostDictPut(entry, kMsgTableType, MsgTableBuffer, 0, "msgTable");
}

}  // namespace ferrodex::xtra
