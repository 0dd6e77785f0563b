// Chunks are found by one pass from the start of the string.
#include "runner/language/chunks.h"

#include <algorithm>

namespace ferrodex::runner {
namespace {

bool IsWordSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

char Separator(ChunkType type, char delimiter) {
    return type == ChunkType::kLine ? '\r' : delimiter;
}

// The span of the `index`-th separated field (from 1); false past the end.
bool FindField(std::string_view text, char separator, std::int64_t index, ChunkSpan& out) {
    std::size_t start = 0;
    for (std::int64_t at = 1; at < index; ++at) {
        const std::size_t next = text.find(separator, start);
        if (next == std::string_view::npos) {
            return false;
        }
        start = next + 1;
    }
    const std::size_t stop = text.find(separator, start);
    out = {start, stop == std::string_view::npos ? text.size() : stop};
    return true;
}

bool FindWord(std::string_view text, std::int64_t index, ChunkSpan& out) {
    std::size_t pos = 0;
    std::int64_t at = 0;
    while (pos < text.size()) {
        while (pos < text.size() && IsWordSpace(text[pos])) {
            ++pos;
        }
        if (pos >= text.size()) {
            break;
        }
        const std::size_t start = pos;
        while (pos < text.size() && !IsWordSpace(text[pos])) {
            ++pos;
        }
        if (++at == index) {
            out = {start, pos};
            return true;
        }
    }
    return false;
}

bool FindOne(std::string_view text, ChunkType type, char delimiter, std::int64_t index,
             ChunkSpan& out) {
    switch (type) {
        case ChunkType::kChar:
            if (index > static_cast<std::int64_t>(text.size())) {
                return false;
            }
            out = {static_cast<std::size_t>(index - 1), static_cast<std::size_t>(index)};
            return true;
        case ChunkType::kWord:
            return FindWord(text, index, out);
        case ChunkType::kItem:
        case ChunkType::kLine:
            if (text.empty()) {
                return false;
            }
            return FindField(text, Separator(type, delimiter), index, out);
    }
    return false;
}

}  // namespace

std::int64_t CountChunks(std::string_view text, ChunkType type, char delimiter) {
    switch (type) {
        case ChunkType::kChar:
            return static_cast<std::int64_t>(text.size());
        case ChunkType::kWord: {
            std::int64_t count = 0;
            bool inWord = false;
            for (char c : text) {
                const bool space = IsWordSpace(c);
                count += (!space && !inWord) ? 1 : 0;
                inWord = !space;
            }
            return count;
        }
        case ChunkType::kItem:
        case ChunkType::kLine:
            if (text.empty()) {
                return 0;
            }
            return 1 + std::count(text.begin(), text.end(), Separator(type, delimiter));
    }
    return 0;
}

bool FindChunks(std::string_view text, ChunkType type, char delimiter, std::int64_t first,
                std::int64_t last, ChunkSpan& out) {
    first = std::max<std::int64_t>(first, 1);
    if (last < first) {
        return false;
    }
    ChunkSpan start;
    if (!FindOne(text, type, delimiter, first, start)) {
        return false;
    }
    const std::int64_t count = CountChunks(text, type, delimiter);
    ChunkSpan stop = start;
    if (last > first) {
        FindOne(text, type, delimiter, std::min(last, count), stop);
    }
    out = {start.start, std::max(start.stop, stop.stop)};
    return true;
}

std::string PutIntoChunk(std::string_view text, ChunkType type, char delimiter, std::int64_t first,
                         std::int64_t last, std::string_view piece, PutMode mode) {
    first = std::max<std::int64_t>(first, 1);
    last = std::max(last, first);
    std::string out;
    ChunkSpan span;
    if (!FindChunks(text, type, delimiter, first, last, span)) {
        // Past the end: fields are made up to the one named.
        out = std::string(text);
        if (type == ChunkType::kItem || type == ChunkType::kLine) {
            const std::int64_t count = CountChunks(text, type, delimiter);
            const std::int64_t missing = first - std::max<std::int64_t>(count, 1);
            out.append(static_cast<std::size_t>(text.empty() ? first - 1 : missing),
                       Separator(type, delimiter));
        } else if (type == ChunkType::kWord && !text.empty() && !IsWordSpace(text.back())) {
            out += ' ';
        }
        out += piece;
        return out;
    }
    const std::size_t at = mode == PutMode::kAfter    ? span.stop
                           : mode == PutMode::kBefore ? span.start
                                                      : span.start;
    out.reserve(text.size() + piece.size());
    out.append(text.substr(0, at));
    out.append(piece);
    out.append(text.substr(mode == PutMode::kInto ? span.stop : at));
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
