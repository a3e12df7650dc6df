/*
 * Launches a program from a command line: the line is trimmed, split by wordexp and spawned with
 * this process's environment, then the child goes to a small detached thread that waits for its
 * end and runs the callback. Until the spawn succeeds, a failure fills the reason and the callback
 * is not called; after that StartProgram returns true.
 */
#include "ProgramStart.h"

#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <wordexp.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "base/Log.h"

extern char** environ;

namespace {

const char* WordError(int error) {
    switch (error) {
    case WRDE_BADCHAR:
        return "it holds a character the command line may not hold (| & ; < > ( ) { } or a line "
               "break)";
    case WRDE_CMDSUB:
        return "command substitution is not allowed";
    case WRDE_SYNTAX:
        return "its quotes or brackets do not match";
    case WRDE_NOSPACE:
        return "out of memory";
    default:
        return "it cannot be split into words";
    }
}

struct ChildWatch {
    pid_t child;
    std::function<void()> onExit;
};

void* Reap(void* arg) {
    std::unique_ptr<ChildWatch> watch(static_cast<ChildWatch*>(arg));
    pthread_setname_np(pthread_self(), "prgm-reaper");
    int status = 0;
    // An interrupted wait is repeated; another failure, such as ECHILD, falls through to the
    // callback.
    while (waitpid(watch->child, &status, 0) == -1 && errno == EINTR) {
    }
    if (watch->onExit)
        watch->onExit();
    return nullptr;
}

// Collects the child's exit status so it does not stay a zombie. A child
// that cannot be waited for counts as ended at once, so that nothing waits
// for it forever.
void ReapLater(pid_t child, std::function<void()> onExit) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    // onExit runs on this small stack, so it must not need deep calls or large locals.
    pthread_attr_setstacksize(&attributes, 64 * 1024);
    // Reap owns the watch once the thread exists and may free it at any moment, so it is touched
    // below only when creation failed.
    ChildWatch* watch = new ChildWatch{child, std::move(onExit)};
    pthread_t reaper;
    const int error = pthread_create(&reaper, &attributes, &Reap, watch);
    pthread_attr_destroy(&attributes);
    if (error != 0) {
        CStr line;
        line.format("Program %d started, but it cannot be waited for: %s", static_cast<int>(child),
                    strerror(error));
        WriteLog(line.c_str());
        // Here the callback runs on the caller's thread, before StartProgram returns.
        if (watch->onExit)
            watch->onExit();
        delete watch;
    }
}

} // namespace

CStr QuotedProgramPath(const char* path) {
    const char* text = path ? path : "";
    static const char kPlain[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/._-+,:@%";
    // An empty path is quoted as well, since '' reads back as one empty word and a blank line as
    // none.
    if (*text && strspn(text, kPlain) == strlen(text))
        return CStr(text);
    // Inside single quotes only the quote itself needs care: close, escape, reopen.
    std::string quoted = "'";
    for (const char* c = text; *c; ++c)
        quoted += *c == '\'' ? std::string("'\\''") : std::string(1, *c);
    quoted += "'";
    return CStr(quoted.c_str());
}

bool StartProgram(const char* commandLine, CStr& reason, std::function<void()> onExit) {
    CStr line(commandLine ? commandLine : "");
    line.trim();
    if (line.isEmpty()) {
        reason = "no program is set";
        return false;
    }
    wordexp_t words{};
    const int split = wordexp(line.c_str(), &words, WRDE_NOCMD);
    if (split != 0) {
        reason.format("the command line %s cannot be used: %s", line.c_str(), WordError(split));
        // Running out of memory can leave some words already allocated; the other errors leave
        // nothing to free.
        if (split == WRDE_NOSPACE)
            wordfree(&words);
        return false;
    }
    // A line holding just an unset variable is not empty, yet expands to no words.
    if (words.we_wordc == 0) {
        wordfree(&words);
        reason = "the command line names no program";
        return false;
    }
    pid_t child = 0;
    const int error =
        posix_spawnp(&child, words.we_wordv[0], nullptr, nullptr, words.we_wordv, environ);
    // The message reads the first word, so it is built before the words are freed.
    if (error != 0)
        reason.format("the program %s cannot be started: %s", words.we_wordv[0], strerror(error));
    wordfree(&words);
    if (error != 0)
        return false;
    ReapLater(child, std::move(onExit));
    return true;
}
