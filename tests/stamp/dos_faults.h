// Makes chosen DOS services fail, and keeps count of the handles the
// handlers open and close: the seam guards of seam_faults.h over every DOS
// service. A call marked to fail answers failure without reaching the
// platform (a failed close still closes, so that tests leak nothing).
#pragma once

#include <string>
#include <vector>

#include "dos/dos_services.h"
#include "support/seam_faults.h"

namespace ferrodex::stamp::test {

class DosFaults {
public:
    DosFaults() {
        open_.Watch([this](bool opened, const char* name, dos::DosAccess access, dos::DosHandle*) {
            names_.emplace_back(name);
            lastAccess_ = access;
            opens_ += opened ? 1 : 0;
        });
        remove_.Watch([this](dos::RemoveResult, const char* name) { names_.emplace_back(name); });
    }
    DosFaults(const DosFaults&) = delete;
    DosFaults& operator=(const DosFaults&) = delete;

    void FailOpen() { open_.Fail(0, -1); }
    void FailGetStamp() { getStamp_.Fail(0, -1); }
    void FailSetStamp() { setStamp_.Fail(0, -1); }
    void FailClose() { close_.Fail(0, -1); }
    // osRemove answers this without touching the file.
    void AnswerRemove(dos::RemoveResult result) { remove_.Answer(result); }

    // Opens asked for, and opens that succeeded.
    int openCalls() const { return open_.calls(); }
    int opens() const { return opens_; }
    int closes() const { return close_.calls(); }
    int getStamps() const { return getStamp_.calls(); }
    int setStamps() const { return setStamp_.calls(); }
    int removes() const { return remove_.calls(); }
    // Handles opened and not closed again.
    int openHandles() const { return opens_ - close_.calls(); }
    dos::DosAccess lastAccess() const { return lastAccess_; }
    const std::vector<std::string>& names() const { return names_; }

private:
    ferrodex::testing::ScopedFault<&dos::DosServices::osOpen> open_;
    ferrodex::testing::ScopedFault<&dos::DosServices::osGetStamp> getStamp_;
    ferrodex::testing::ScopedFault<&dos::DosServices::osSetStamp> setStamp_;
    ferrodex::testing::ScopedFault<&dos::DosServices::osClose> close_;
    ferrodex::testing::ScopedFault<&dos::DosServices::osRemove> remove_;
    int opens_ = 0;
    dos::DosAccess lastAccess_ = dos::DosAccess::kReadOnly;
    std::vector<std::string> names_;
};

}  // namespace ferrodex::stamp::test
