/*
 * Builds and checks the text pieces of a mail. The message id joins the current time and a random
 * number to the machine's domain name, which comes from the resolver or, failing that, from the
 * host name itself. The date and the text check depend on their arguments alone.
 */
#include "MailText.h"

#include <netdb.h>
#include <sys/random.h>
#include <unistd.h>

#include <cstring>
#include <ctime>

#include "base/DateTime.h"

bool IsSafeMailText(const char* text) {
    for (const char* p = text; p && *p; ++p) {
        // Without the unsigned cast, bytes from 0x80 up could be negative, fall below 0x20 and
        // make UTF-8 text fail.
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c == 0x7f || c == '<' || c == '>')
            return false;
    }
    return true;
}

CStr MailDate(const SYSTEMTIME& local, int utcOffset_min) {
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const int month = local.wMonth >= 1 && local.wMonth <= 12 ? local.wMonth : 1;
    // The sign is printed apart, so the division works on the absolute value: -330 gives '-', 330
    // / 60 = 5 and 330 % 60 = 30, hence "-0530".
    const int offset_min = utcOffset_min < 0 ? -utcOffset_min : utcOffset_min;
    CStr date;
    date.format("%s, %d %s %04d %02d:%02d:%02d %c%02d%02d",
                kDays[DayOfWeek(local.wYear, month, local.wDay) % 7], local.wDay,
                kMonths[month - 1], local.wYear, local.wHour, local.wMinute, local.wSecond,
                utcOffset_min < 0 ? '-' : '+', offset_min / 60, offset_min % 60);
    return date;
}

CStr MachineDomainName() {
    char host[256] = "";
    // The last byte stays zero, so a name cut to fit still ends.
    if (gethostname(host, sizeof host - 1) != 0 || host[0] == '\0')
        return CStr("");
    addrinfo hints{};
    hints.ai_flags = AI_CANONNAME;
    addrinfo* found = nullptr;
    CStr name(strchr(host, '.') ? host : "");
    if (getaddrinfo(host, nullptr, &hints, &found) == 0 && found) {
        if (found->ai_canonname && strchr(found->ai_canonname, '.'))
            name = found->ai_canonname;
        freeaddrinfo(found);
    }
    return name;
}

CStr NewMessageId() {
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    unsigned long long random = 0;
    // When fewer than eight random bytes arrive, the process id and the nanoseconds are mixed in
    // instead.
    if (getrandom(&random, sizeof random, 0) != static_cast<ssize_t>(sizeof random))
        random ^= static_cast<unsigned long long>(getpid()) << 32 ^
                  static_cast<unsigned long long>(now.tv_nsec);
    CStr host = MachineDomainName();
    if (host.isEmpty())
        host = "localhost.localdomain";
    CStr id;
    id.format("<%llx.%09ld.%016llx@%s>", static_cast<unsigned long long>(now.tv_sec),
              static_cast<long>(now.tv_nsec), random, host.c_str());
    return id;
}
