// Makes chosen DOS services fail, and keeps count of the handles the
// handlers open and close. While a DosFaults lives, the handlers call through
// a table that forwards to the platform's services; a call marked to fail
// answers failure without reaching the platform (a failed close still closes,
// so that tests leak nothing).
#pragma once

#include <string>
#include <vector>

#include "dos/dos_services.h"

namespace ferrodex::stamp::test {

class DosFaults {
public:
    DosFaults() {
        active_ = this;
        dos::SetDos(&kTable);
    }
    ~DosFaults() {
        dos::SetDos(nullptr);
        active_ = nullptr;
    }
    DosFaults(const DosFaults&) = delete;
    DosFaults& operator=(const DosFaults&) = delete;

    void FailOpen() { failOpen_ = true; }
    void FailGetStamp() { failGetStamp_ = true; }
    void FailSetStamp() { failSetStamp_ = true; }
    void FailClose() { failClose_ = true; }
    // osRemove answers this without touching the file.
    void AnswerRemove(dos::RemoveResult error) {
        removeAnswer_ = error;
        overrideRemove_ = true;
    }

    // Opens asked for, and opens that succeeded.
    int openCalls() const { return openCalls_; }
    int opens() const { return opens_; }
    int closes() const { return closes_; }
    int getStamps() const { return getStamps_; }
    int setStamps() const { return setStamps_; }
    int removes() const { return removes_; }
    // Handles opened and not closed again.
    int openHandles() const { return opens_ - closes_; }
    dos::DosAccess lastAccess() const { return lastAccess_; }
    const std::vector<std::string>& names() const { return names_; }

private:
    static const dos::DosServices& Real() { return dos::PlatformDos(); }

    static bool Open(const char* name, dos::DosAccess access, dos::DosHandle* handle) {
        DosFaults& self = *active_;
        self.names_.emplace_back(name);
        self.lastAccess_ = access;
        ++self.openCalls_;
        if (self.failOpen_ || !Real().osOpen(name, access, handle)) {
            return false;
        }
        ++self.opens_;
        return true;
    }
    static bool GetStamp(dos::DosHandle handle, dos::DosDateTime* stamp) {
        ++active_->getStamps_;
        return !active_->failGetStamp_ && Real().osGetStamp(handle, stamp);
    }
    static bool SetStamp(dos::DosHandle handle, dos::DosDateTime stamp) {
        ++active_->setStamps_;
        return !active_->failSetStamp_ && Real().osSetStamp(handle, stamp);
    }
    static bool Close(dos::DosHandle handle) {
        ++active_->closes_;
        const bool closed = Real().osClose(handle);
        return closed && !active_->failClose_;
    }
    static dos::RemoveResult Remove(const char* name) {
        DosFaults& self = *active_;
        ++self.removes_;
        self.names_.emplace_back(name);
        return self.overrideRemove_ ? self.removeAnswer_ : Real().osRemove(name);
    }

    static constexpr dos::DosServices kTable = {Open, GetStamp, SetStamp, Close, Remove};
    static inline DosFaults* active_ = nullptr;

    bool failOpen_ = false;
    bool failGetStamp_ = false;
    bool failSetStamp_ = false;
    bool failClose_ = false;
    bool overrideRemove_ = false;
    dos::RemoveResult removeAnswer_ = dos::RemoveResult::kRemoved;
    int openCalls_ = 0;
    int opens_ = 0;
    int closes_ = 0;
    int getStamps_ = 0;
    int setStamps_ = 0;
    int removes_ = 0;
    dos::DosAccess lastAccess_ = dos::DosAccess::kReadOnly;
    std::vector<std::string> names_;
};

}  // namespace ferrodex::stamp::test
