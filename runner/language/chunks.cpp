// Chunks are found by one pass from the start of the string, or from where
// the last look-up of the same bytes ended.
#include "runner/language/chunks.h"

#include <algorithm>

#include "runner/language/value.h"

namespace ferrodex::runner {
namespace {

// Cuts byte strings into chars, words, items and lines, and counts, replaces or deletes such
// pieces. FindChunks turns a chunk range into a byte span, stepping a cursor with Advance for all
// but chars; PutIntoChunk and DeleteChunk build new strings around that span. Two thread-local
// records keep the last place and the last count for callers that pass an owner, so a loop over
// chunks need not start over. They hold bare addresses and a size, no bytes, so ForgetChunkPlace
// must be called whenever the owner's bytes change or go.
bool IsWordSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

char Separator(ChunkType type, char delimiter) {
    return type == ChunkType::kLine ? '\r' : delimiter;
}

// Chunk number `index` (from 1; 0 before the first) and its span.
struct Cursor {
    std::int64_t index = 0;
    ChunkSpan span;
};

// Moves the cursor to the next word or field; false when there is none.
bool Advance(std::string_view text, ChunkType type, char separator, Cursor& at) {
    if (type == ChunkType::kWord) {
        std::size_t pos = at.index == 0 ? 0 : at.span.stop;
        while (pos < text.size() && IsWordSpace(text[pos])) {
            ++pos;
        }
        if (pos >= text.size()) {
            return false;
        }
        const std::size_t start = pos;
        while (pos < text.size() && !IsWordSpace(text[pos])) {
            ++pos;
        }
        at = {at.index + 1, {start, pos}};
        return true;
    }
    std::size_t start = 0;
    if (at.index == 0) {
        // Empty text has no fields, but a lone comma makes two empty items, {0,0} and {1,1}, the
        // same number as CountChunks gives.
        if (text.empty()) {
            return false;
        }
    } else {
        if (at.span.stop >= text.size()) {
            return false;  // no separator after the last field
        }
        start = at.span.stop + 1;
    }
    const std::size_t stop = text.find(separator, start);
    at = {at.index + 1, {start, stop == std::string_view::npos ? text.size() : stop}};
    return true;
}

// What is remembered of one string: where the last range ended, and its
// count. Both are checked against the bytes' address and size too.
struct Remembered {
    const std::string* owner = nullptr;
    const char* data = nullptr;
    std::size_t size = 0;
    ChunkType type = ChunkType::kChar;
    char delimiter = 0;

    // A null owner never matches, which is how both a call without one and a forgotten record
    // miss. The delimiter is left out for words, as it does not affect them.
    bool Of(std::string_view text, ChunkType t, char d, const std::string* o) const {
        return o != nullptr && owner == o && data == text.data() && size == text.size() &&
               type == t && (t == ChunkType::kWord || delimiter == d);
    }
    void Set(std::string_view text, ChunkType t, char d, const std::string* o) {
        owner = o;
        data = text.data();
        size = text.size();
        type = t;
        delimiter = d;
    }
};

// Kept apart from gCount, so that a loop that counts the words and then reads each one does not
// push out its own place.
thread_local struct {
    Remembered key;
    Cursor cursor;
} gPlace;

thread_local struct {
    Remembered key;
    std::int64_t count = 0;
} gCount;

}  // namespace

// Clearing the owner alone is enough: Of cannot match without it, so the old address and cursor
// are not used again.
void ForgetChunkPlace(const std::string* bytes) noexcept {
    if (gPlace.key.owner == bytes) {
        gPlace.key.owner = nullptr;
    }
    if (gCount.key.owner == bytes) {
        gCount.key.owner = nullptr;
    }
}

std::int64_t CountChunks(std::string_view text, ChunkType type, char delimiter,
                         const std::string* owner) {
    if (gCount.key.Of(text, type, delimiter, owner)) {
        return gCount.count;
    }
    std::int64_t count = 0;
    switch (type) {
        case ChunkType::kChar:
            return static_cast<std::int64_t>(text.size());
        case ChunkType::kWord: {
            bool inWord = false;
            for (char c : text) {
                const bool space = IsWordSpace(c);
                count += (!space && !inWord) ? 1 : 0;
                inWord = !space;
            }
            break;
        }
        case ChunkType::kItem:
        case ChunkType::kLine:
            count = text.empty()
                        ? 0
                        : 1 + std::count(text.begin(), text.end(), Separator(type, delimiter));
            break;
    }
    if (owner != nullptr) {
        gCount.key.Set(text, type, delimiter, owner);
        gCount.count = count;
    }
    return count;
}

bool FindChunks(std::string_view text, ChunkType type, char delimiter, std::int64_t first,
                std::int64_t last, ChunkSpan& out, const std::string* owner) {
    // A start of 0 or less means chunk 1; a last below the start is an empty range and finds
    // nothing.
    first = std::max<std::int64_t>(first, 1);
    if (last < first) {
        return false;
    }
    if (type == ChunkType::kChar) {
        const auto size = static_cast<std::int64_t>(text.size());
        if (first > size) {
            return false;
        }
        out = {static_cast<std::size_t>(first - 1), static_cast<std::size_t>(std::min(last, size))};
        return true;
    }
    const char separator = Separator(type, delimiter);
    Cursor at;
    // The remembered chunk can be used if it is the first one wanted or lies before it. The cursor
    // cannot go back, so an earlier chunk is scanned for from the start.
    if (gPlace.key.Of(text, type, delimiter, owner) && gPlace.cursor.index <= first) {
        at = gPlace.cursor;
    }
    while (at.index < first) {
        if (!Advance(text, type, separator, at)) {
            return false;
        }
    }
    // Taken before the cursor moves on: items 2 to 3 of a,b,c start at 2 and end with the cursor
    // on {4,5}, giving {2,5}.
    const std::size_t start = at.span.start;
    while (at.index < last && Advance(text, type, separator, at)) {
    }
    out = {start, at.span.stop};
    if (owner != nullptr) {
        gPlace.key.Set(text, type, delimiter, owner);
        gPlace.cursor = at;
    }
    return true;
}

std::string PutIntoChunk(std::string_view text, ChunkType type, char delimiter, std::int64_t first,
                         std::int64_t last, std::string_view piece, PutMode mode) {
    first = std::max<std::int64_t>(first, 1);
    // A last below first is raised to it, so a miss below can only mean that chunk first does not
    // exist.
    last = std::max(last, first);
    const auto refuseOver = [](std::uint64_t size) {
        if (size > kMaxStringBytes) {
            throw WalkStopped(TooLongReason());
        }
    };
    std::string out;
    ChunkSpan span;
    if (!FindChunks(text, type, delimiter, first, last, span)) {
        // Past the end: fields are made up to the one named.
        std::uint64_t padding = 0;
        if (type == ChunkType::kItem || type == ChunkType::kLine) {
            const std::int64_t count = CountChunks(text, type, delimiter);
            // To reach item 5 of a,b, which has 2 items, 5 - 2 = 3 commas are added: a,b,,,X. In
            // empty text item 3 needs 3 - 1 = 2.
            padding = static_cast<std::uint64_t>(
                text.empty() ? first - 1 : first - std::max<std::int64_t>(count, 1));
        } else if (type == ChunkType::kWord && !text.empty() && !IsWordSpace(text.back())) {
            padding = 1;
        }
        // Checked in 64 bits before the reserve, as a huge chunk number makes a huge padding.
        refuseOver(std::uint64_t{text.size()} + padding + piece.size());
        out.reserve(text.size() + static_cast<std::size_t>(padding) + piece.size());
        out.assign(text);
        out.append(static_cast<std::size_t>(padding),
                   type == ChunkType::kWord ? ' ' : Separator(type, delimiter));
        out += piece;
        return out;
    }
    const std::size_t at = mode == PutMode::kAfter ? span.stop : span.start;
    // Only kInto skips the old bytes. For item 2 of a,b,c, span {2,3}, X gives a,X,c into, a,bX,c
    // after and a,Xb,c before.
    const std::size_t resumeAt = mode == PutMode::kInto ? span.stop : at;
    refuseOver(std::uint64_t{at} + piece.size() + (text.size() - resumeAt));
    out.reserve(at + piece.size() + (text.size() - resumeAt));
    out.append(text.substr(0, at));
    out.append(piece);
    out.append(text.substr(resumeAt));
    return out;
}

}  // namespace ferrodex::runner

namespace ferrodex::runner {

std::string DeleteChunk(std::string_view text, ChunkType type, char delimiter, std::int64_t first,
                        std::int64_t last) {
    ChunkSpan span;
    if (!FindChunks(text, type, delimiter, first, last, span)) {
        return std::string(text);
    }
    std::size_t start = span.start;
    std::size_t stop = span.stop;
    if (type == ChunkType::kWord) {
        // The spaces after the words go with them; after the last word, those before.
        std::size_t after = stop;
        while (after < text.size() && IsWordSpace(text[after])) {
            ++after;
        }
        // Deleting word 2 of "a b c" takes bytes 2 and 3 and leaves "a c"; for word 3 the start
        // moves back from 4 to 3, leaving "a b".
        if (after > stop && after < text.size()) {
            stop = after;
        } else {
            while (start > 0 && IsWordSpace(text[start - 1])) {
                --start;
            }
        }
    } else if (type != ChunkType::kChar) {
        // An item or line takes its delimiter: the one after it, or for the
        // last, the one before.
        const char separator = Separator(type, delimiter);
        // Item 2 of a,b,c goes with the comma at 3, and item 3 with that same comma; a sole item
        // has neither and leaves empty text.
        if (stop < text.size() && text[stop] == separator) {
            ++stop;
        } else if (start > 0 && text[start - 1] == separator) {
            --start;
        }
    }
    std::string out(text.substr(0, start));
    out.append(text.substr(stop));
    return out;
}

}  // namespace ferrodex::runner
