// Chunk expressions over byte strings: chars, words (runs of bytes other
// than space, tab, CR and LF), items (split at the item delimiter) and lines
// (split at RETURN). Every byte counts, zero bytes included.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "runner/language/ast.h"

namespace ferrodex::runner {

// A byte range [start, stop) of a string.
struct ChunkSpan {
    std::size_t start = 0;
    std::size_t stop = 0;
};

// `owner`, when given, holds the bytes `text` views, whole: the count is
// remembered for them until they change.
std::int64_t CountChunks(std::string_view text, ChunkType type, char delimiter,
                         const std::string* owner = nullptr);

// The span of chunks `first` to `last` (counted from 1, clipped to the
// string); false when no chunk of the range exists. The string is scanned
// only as far as the range. With `owner` (as above), the place where the
// range ended is remembered, and a later range of the same unchanged bytes
// that starts there or after scans on from it: reading chunk 1, 2, 3 ... of
// a string is linear in all.
bool FindChunks(std::string_view text, ChunkType type, char delimiter, std::int64_t first,
                std::int64_t last, ChunkSpan& out, const std::string* owner = nullptr);

// Forgets what was remembered for `bytes`: they change, or go.
void ForgetChunkPlace(const std::string* bytes) noexcept;

// `text` with chunks `first` to `last` replaced by `piece` (kInto), or
// `piece` put after or before them. Items and lines missing at the end are
// made with delimiters; missing chars and words go at the end. A result
// longer than kMaxStringBytes is refused before it is built (WalkStopped).
std::string PutIntoChunk(std::string_view text, ChunkType type, char delimiter, std::int64_t first,
                         std::int64_t last, std::string_view piece, PutMode mode);

// `text` without chunks `first` to `last`: an item or a line goes with its
// delimiter, words with the spaces after them; unchanged when none exists.
std::string DeleteChunk(std::string_view text, ChunkType type, char delimiter, std::int64_t first,
                        std::int64_t last);

}  // namespace ferrodex::runner
