// The locals and arguments of the handlers being run and the arguments of
// the calls being made: one block, taken once, so that slots stay put while
// a frame holds them. Pushing and dropping cost no more than the value's
// kind needs: a number or VOID is written in place and left without its
// destructor, which does nothing for them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

#include "runner/language/value.h"

namespace ferrodex::runner {

// VOID and the numbers hold nothing to release.
static_assert(std::is_trivially_destructible_v<std::variant_alternative_t<0, Value>> &&
              std::is_trivially_destructible_v<std::variant_alternative_t<1, Value>> &&
              std::is_trivially_destructible_v<std::variant_alternative_t<2, Value>>);
static_assert(std::is_same_v<std::variant_alternative_t<1, Value>, std::int32_t>);

class ValueStack {
public:
    explicit ValueStack(std::size_t capacity)
        : values_(std::allocator<Value>().allocate(capacity)), capacity_(capacity) {}
    ~ValueStack() {
        Trim(0);
        std::allocator<Value>().deallocate(values_, capacity_);
    }
    ValueStack(const ValueStack&) = delete;
    ValueStack& operator=(const ValueStack&) = delete;

    std::size_t size() const { return size_; }
    std::size_t capacity() const { return capacity_; }
    Value* data() { return values_; }
    Value& operator[](std::size_t i) { return values_[i]; }
    const Value& operator[](std::size_t i) const { return values_[i]; }

    // The caller has made sure of the room (size() < capacity()).
    void Push(Value&& value) {
        Value* at = values_ + size_;
        if (const auto* n = std::get_if<std::int32_t>(&value)) {
            ::new (at) Value(std::in_place_index<1>, *n);
        } else {
            ::new (at) Value(std::move(value));
        }
        ++size_;
    }
    void Push(const Value& value) {
        Value* at = values_ + size_;
        if (const auto* n = std::get_if<std::int32_t>(&value)) {
            ::new (at) Value(std::in_place_index<1>, *n);
        } else {
            ::new (at) Value(value);
        }
        ++size_;
    }
    // Fills up to `size` with VOID, set or not.
    void Grow(std::size_t size, bool unset) {
        for (; size_ < size; ++size_) {
            ::new (values_ + size_) Value(std::in_place_index<0>, Void{unset});
        }
    }
    // Drops the values from `keep` up, first to last.
    void Trim(std::size_t keep) {
        for (std::size_t i = keep; i < size_; ++i) {
            if (values_[i].index() > 2) {
                values_[i].~Value();
            }
        }
        if (keep < size_) {
            size_ = keep;
        }
    }

private:
    Value* values_;
    std::size_t capacity_;
    std::size_t size_ = 0;
};

// Gives back, when it goes, what was pushed on the stack since it was made.
class StackMark {
public:
    explicit StackMark(ValueStack& stack) : stack_(stack), keep_(stack.size()) {}
    ~StackMark() { stack_.Trim(keep_); }
    StackMark(const StackMark&) = delete;
    StackMark& operator=(const StackMark&) = delete;

private:
    ValueStack& stack_;
    std::size_t keep_;
};

}  // namespace ferrodex::runner
