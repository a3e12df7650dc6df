/*
 * Finds the one camera an operator means by a typed name, and words the refusal when there is
 * none. ChooseCamera tries full names first and then names cut by WithoutRunningNumber; its
 * result, with the same name list, goes to CameraChoiceText.
 */
#include "CameraChoice.h"

#include <cctype>
#include <cstring>

namespace {

constexpr const char kRunningNumber[] = "   NO.";

// "A, B, C"
CStr JoinNames(const std::vector<CStr>& names) {
    CStr joined;
    for (const CStr& name : names) {
        if (!joined.isEmpty())
            joined.append(", ");
        joined.append(name.c_str());
    }
    return joined;
}

} // namespace

CStr WithoutRunningNumber(const char* name) {
    const char* mark = nullptr;
    // Searching on from at + 1 leaves mark at the last marker, so "A   NO.1   NO.2" loses only its
    // final number and becomes "A   NO.1".
    for (const char* at = strstr(name, kRunningNumber); at; at = strstr(at + 1, kRunningNumber))
        mark = at;
    if (!mark)
        return CStr(name);
    const char* digits = mark + strlen(kRunningNumber);
    // A marker with nothing or a non-digit after it belongs to the name, which then stays whole.
    if (!*digits)
        return CStr(name);
    for (const char* c = digits; *c; ++c)
        if (!isdigit(static_cast<unsigned char>(*c)))
            return CStr(name);
    CStr shortName(name);
    // The copy has the same offsets as name: in "Door   NO.1" the mark is at 4, leaving "Door".
    shortName.data()[mark - name] = '\0';
    return shortName;
}

CameraChoice ChooseCamera(const char* asked, const std::vector<CStr>& names) {
    CameraChoice choice;
    // An exact match wins at once, so a camera named just "Door" is found even beside "Door
    // NO.1".
    for (size_t i = 0; i < names.size(); ++i) {
        if (names[i].equals(asked)) {
            choice.kind = CameraChoice::Kind::Found;
            choice.index = static_cast<int>(i);
            return choice;
        }
    }
    for (size_t i = 0; i < names.size(); ++i) {
        if (WithoutRunningNumber(names[i].c_str()).equals(asked)) {
            choice.candidates.push_back(names[i]);
            choice.index = static_cast<int>(i);
        }
    }
    // The index is the last match's, so it holds only for a single candidate; otherwise it returns
    // to -1.
    if (choice.candidates.size() == 1) {
        choice.kind = CameraChoice::Kind::Found;
        choice.candidates.clear();
    } else {
        choice.kind =
            choice.candidates.empty() ? CameraChoice::Kind::Unknown : CameraChoice::Kind::Ambiguous;
        choice.index = -1;
    }
    return choice;
}

CStr CameraChoiceText(const char* asked, const CameraChoice& choice,
                      const std::vector<CStr>& names) {
    // Stays empty for a found camera.
    CStr text;
    if (choice.kind == CameraChoice::Kind::Ambiguous)
        text.format("Camera %s is ambiguous: it may be %s; give the full name", asked,
                    JoinNames(choice.candidates).c_str());
    else if (choice.kind == CameraChoice::Kind::Unknown && names.empty())
        text.format("Camera %s is not connected; no camera is connected now", asked);
    else if (choice.kind == CameraChoice::Kind::Unknown)
        text.format("Camera %s is not connected; the cameras now are: %s", asked,
                    JoinNames(names).c_str());
    return text;
}
