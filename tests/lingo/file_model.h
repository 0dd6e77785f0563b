// A small model of Lingo objects over one file, as a script sees them: the
// file's bytes and whether it exists, and each object's open mode, position,
// byte order and limit flag. Each method answers what the call should answer
// and changes the model as the call should change the file and the object.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "host/strict_host.h"

namespace ferrodex::lingo::test {

using host::Symbol;
using host::Value;

inline Value Text(const char* text) {
    return Value{std::string(text)};
}

// What one object should be, as the script sees it.
struct ObjectModel {
    bool isOpen = false;
    bool canWrite = false;
    std::int32_t position = 0;
    bool bigEndian = false;
    bool limit64k = true;
};

// The file and the objects over it, and the answer each call should give.
class Model {
public:
    bool exists = true;
    std::string bytes;
    std::array<ObjectModel, 2> objects;

    const ObjectModel& Other(std::size_t self) const { return objects[1 - self]; }

    Value Open(std::size_t self, std::int32_t permissions) {
        ObjectModel& o = objects[self];
        if (permissions < 1 || permissions > 2) {
            return Text("Error: permissions must be 1 (read only) or 2 (read/write)");
        }
        if (o.isOpen) {
            return Text("Error: file already open");
        }
        const ObjectModel& other = Other(self);
        const bool shared = other.isOpen && (other.canWrite || permissions == 2);
        if (shared || (!exists && permissions == 1)) {
            return Text("Error: couldn't create or open file");
        }
        if (!exists) {
            exists = true;
            bytes.clear();
        }
        o.isOpen = true;
        o.canWrite = permissions == 2;
        o.position = 0;
        return Text("OK");
    }

    Value Gated(std::size_t self) const {
        return objects[self].isOpen ? Value{} : Text("Error: file has not been opened");
    }

    Value Close(std::size_t self) {
        objects[self].isOpen = false;
        return Text("OK");
    }

    Value SetSize(std::size_t self, std::int32_t size) {
        ObjectModel& o = objects[self];
        if (!o.canWrite) {
            return Text("Error: file is not open for writing");
        }
        if (size < 0) {
            return Text("Error: negative file size");
        }
        bytes.resize(static_cast<std::size_t>(size), '\0');
        if (o.position > size) {
            o.position = size;
        }
        return Text("OK");
    }

    Value SetPosition(std::size_t self, std::int32_t position) {
        ObjectModel& o = objects[self];
        if (position < 0) {
            return Text("Error: negative file position");
        }
        if (position > Size()) {
            return Text("Error: position larger than file size");
        }
        o.position = position;
        return Text("OK");
    }

    // The bytes a read of `count` finds, moving the position past them.
    std::string Take(std::size_t self, std::int32_t count) {
        ObjectModel& o = objects[self];
        const std::string found =
            bytes.substr(static_cast<std::size_t>(o.position), static_cast<std::size_t>(count));
        o.position += static_cast<std::int32_t>(found.size());
        return found;
    }

    Value ReadBytes(std::size_t self, std::int32_t count) {
        if (count == 0) {
            return Value{std::string()};
        }
        if (count < 0) {
            return Value{Symbol{"byteCountNegative"}};
        }
        if (count > 64000) {
            return Value{Symbol{"maxWin31ByteCountIs64000"}};
        }
        const std::string found = Take(self, count);
        if (found.size() < static_cast<std::size_t>(count)) {
            return Value{Symbol{"readSizeMismatch"}};
        }
        return Value{found};
    }

    Value Write(std::size_t self, const std::string& data) {
        ObjectModel& o = objects[self];
        if (!o.canWrite) {
            return Text("Error: file not opened for writing");
        }
        const auto at = static_cast<std::size_t>(o.position);
        if (bytes.size() < at + data.size()) {
            bytes.resize(at + data.size());
        }
        bytes.replace(at, data.size(), data);
        o.position += static_cast<std::int32_t>(data.size());
        return Text("OK");
    }

    Value WriteShort(std::size_t self, std::int32_t value) {
        if (!objects[self].canWrite) {
            return Text("Error: file not opened for writing");
        }
        if (value < -32768 || value > 65535) {
            return Text("Error: value must be -32768 to 65535");
        }
        const auto low = static_cast<char>(value & 0xFF);
        const auto high = static_cast<char>((value >> 8) & 0xFF);
        return Write(self,
                     objects[self].bigEndian ? std::string{high, low} : std::string{low, high});
    }

    Value ReadUnsignedShort(std::size_t self) {
        const std::string found = Take(self, 2);
        if (found.size() < 2) {
            return Text("Error: read size mismatch");
        }
        const auto first = static_cast<unsigned char>(found[0]);
        const auto second = static_cast<unsigned char>(found[1]);
        return Value{objects[self].bigEndian ? first * 256 + second : second * 256 + first};
    }

    Value ReadSignedChar(std::size_t self) {
        const std::string found = Take(self, 1);
        if (found.empty()) {
            return Text("Error: read size mismatch");
        }
        return Value{static_cast<std::int32_t>(static_cast<signed char>(found[0]))};
    }

    Value Delete() {
        if (objects[0].isOpen || objects[1].isOpen) {
            return Text("Error: can't delete file");
        }
        if (!exists) {
            return Text("Error: file not found");
        }
        exists = false;
        bytes.clear();
        return Text("OK");
    }

    // The global handlers' own opens share as the old compatibility-mode
    // open: a set is refused beside any holder, a get beside a read/write one.
    Value SetStamp() const {
        const bool held = objects[0].isOpen || objects[1].isOpen;
        return exists && !held ? Text("OK") : Text("Error: couldn't open file for read/write");
    }
    // Empty when the answer is the file's stamp, whatever it is by now.
    std::optional<Value> GetStamp() const {
        const bool heldForWriting = (objects[0].isOpen && objects[0].canWrite) ||
                                    (objects[1].isOpen && objects[1].canWrite);
        if (!exists || heldForWriting) {
            return Text("Error: couldn't open file for read");
        }
        return std::nullopt;
    }

    std::int32_t Size() const { return static_cast<std::int32_t>(bytes.size()); }
};

}  // namespace ferrodex::lingo::test
