// The interpreter as the built-ins see it: their dispatch by row, and what
// they reach of it (the clock, the float display, alert's stream, quit).
#include <ctime>

#include "runner/language/interpreter.h"
#include "runner/language/platform.h"

namespace ferrodex::runner {

Value Interpreter::CallBuiltin(const Expr& expr, std::span<Value> args) {
    BuiltinCall call{*this, expr.name, expr.pos, args};
    return CallBuiltinRow(expr.builtin, call);
}

std::optional<int> Interpreter::FloatPrecision() const {
    return floatPrecision_;
}

void Interpreter::SetFloatPrecision(std::optional<int> precision) {
    floatPrecision_ = precision;
}

std::chrono::milliseconds Interpreter::Elapsed() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start_);
}

std::chrono::milliseconds Interpreter::SinceTimer() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 timerStart_);
}

void Interpreter::StartTimer() {
    timerStart_ = std::chrono::steady_clock::now();
}

CivilTime Interpreter::Now() const {
    if (clock_) {
        return *clock_;
    }
    const std::tm local = LocalTime(std::time(nullptr));
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
            local.tm_min,         local.tm_sec,     local.tm_wday};
}

void Interpreter::Alert(std::string_view text) {
    if (alerts_ == nullptr) {
        return;
    }
    out_.flush();  // what was put before shows before the alert
    *alerts_ << text << '\n';
    alerts_->flush();
}

void Interpreter::Beep(int times) {
    if (bell_ == nullptr) {
        return;
    }
    for (int i = 0; i < times; ++i) {
        *bell_ << '\a';
    }
    bell_->flush();
}

void Interpreter::Quit() {
    quit_ = true;
    throw Halt{};
}

}  // namespace ferrodex::runner
