#include "OperatorNotice.h"

#include <mutex>

namespace {

std::mutex s_lock;
CStr s_text;           // guarded by s_lock
uint64_t s_number = 0; // guarded by s_lock: how many notices came so far

} // namespace

void PostOperatorNotice(const char* text) {
    std::lock_guard<std::mutex> hold(s_lock);
    s_text = text ? text : "";
    s_text.trim();
    ++s_number;
}

bool TakeOperatorNotice(uint64_t& seen, CStr& text) {
    std::lock_guard<std::mutex> hold(s_lock);
    if (s_number == seen)
        return false;
    seen = s_number;
    text = s_text;
    return true;
}
