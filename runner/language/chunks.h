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

std::int64_t CountChunks(std::string_view text, ChunkType type, char delimiter);

// The span of chunks `first` to `last` (counted from 1, clipped to the
// string); false when no chunk of the range exists.
bool FindChunks(std::string_view text, ChunkType type, char delimiter, std::int64_t first,
                std::int64_t last, ChunkSpan& out);

// `text` with chunks `first` to `last` replaced by `piece` (kInto), or
// `piece` put after or before them. Items and lines missing at the end are
// made with delimiters; missing chars and words go at the end.
std::string PutIntoChunk(std::string_view text, ChunkType type, char delimiter, std::int64_t first,
                         std::int64_t last, std::string_view piece, PutMode mode);

// `text` without chunks `first` to `last`: an item or a line goes with its
// delimiter, words with the spaces after them; unchanged when none exists.
std::string DeleteChunk(std::string_view text, ChunkType type, char delimiter, std::int64_t first,
                        std::int64_t last);

}  // namespace ferrodex::runner
