#include "EventRows.h"

#include <cstdio>

#include "base/JsonText.h"

namespace {

std::string JsonFiles(const std::vector<EventFileRow>& files) {
    std::string out = "[";
    for (size_t i = 0; i < files.size(); ++i)
        out += (i ? ", " : "") + std::string("{\"kind\": ") + JsonText(files[i].kind) +
               ", \"path\": " + JsonText(files[i].path) +
               ", \"deleted_at\": " + JsonText(files[i].deletedAt) + "}";
    return out + "]";
}

std::string JsonJobs(const std::vector<EventJobRow>& jobs) {
    std::string out = "[";
    for (size_t i = 0; i < jobs.size(); ++i)
        out += (i ? ", " : "") + std::string("{\"kind\": ") + JsonText(jobs[i].kind) +
               ", \"outbox\": " + JsonText(jobs[i].outbox) +
               ", \"state\": " + JsonText(jobs[i].state) + ", \"at\": " + JsonText(jobs[i].at) +
               ", \"reason\": " + JsonText(jobs[i].reason) + "}";
    return out + "]";
}

} // namespace

std::string EventLines(const std::vector<EventRow>& rows) {
    std::string out;
    char line[512];
    for (const EventRow& row : rows) {
        snprintf(line, sizeof line,
                 "%lld %s %s %.1f s, largest change %d %%, %lld motion frames, %s\n",
                 static_cast<long long>(row.id), row.startLocal.c_str(), row.camera.c_str(),
                 row.length_ms / 1000.0, row.largestChange_pct,
                 static_cast<long long>(row.motionFrames), row.state.c_str());
        out += line;
        for (const EventFileRow& file : row.files)
            out += "  " + file.kind + " " + file.path +
                   (file.deletedAt.empty() ? "" : " (deleted " + file.deletedAt + ")") + "\n";
        for (const EventJobRow& job : row.jobs)
            out += "  " + job.kind + " " + job.outbox + " " + job.state + " " + job.at +
                   (job.reason.empty() ? "" : ": " + job.reason) + "\n";
    }
    return out;
}

std::string EventJson(const std::vector<EventRow>& rows) {
    std::string out = "[";
    for (size_t i = 0; i < rows.size(); ++i) {
        const EventRow& r = rows[i];
        out += (i ? ",\n " : "\n ") + std::string("{\"id\": ") + std::to_string(r.id) +
               ", \"camera\": " + JsonText(r.camera) +
               ", \"start_local\": " + JsonText(r.startLocal) +
               ", \"start_utc\": " + JsonText(r.startUtc) +
               ", \"end_local\": " + JsonText(r.endLocal) + ", \"end_utc\": " + JsonText(r.endUtc) +
               ", \"length_ms\": " + std::to_string(r.length_ms) +
               ", \"largest_change\": " + std::to_string(r.largestChange_pct) +
               ", \"motion_frames\": " + std::to_string(r.motionFrames) +
               ", \"state\": " + JsonText(r.state) + ", \"files\": " + JsonFiles(r.files) +
               ", \"jobs\": " + JsonJobs(r.jobs) + "}";
    }
    return out + "\n]\n";
}

bool ValidSinceText(const std::string& text) {
    int y, mo, d, h, mi;
    char tail;
    if (text.size() != 16 ||
        sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d%c", &y, &mo, &d, &h, &mi, &tail) != 5)
        return false;
    static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return y >= 1970 && mo >= 1 && mo <= 12 && d >= 1 && d <= kDays[mo - 1] && h >= 0 && h < 24 &&
           mi >= 0 && mi < 60;
}

namespace {

std::string JobText(const EventJobRow& job) {
    if (job.state == "kept")
        return job.reason.empty() ? "kept in outbox" : "kept in outbox: " + job.reason;
    if (job.state == "refused")
        return job.reason.empty() ? "refused" : "refused: " + job.reason;
    if (job.state == "given_up")
        return "given up";
    return job.state; // queued, sent
}

} // namespace

std::string DeliveryText(const EventRow& row) {
    if (row.jobs.empty())
        return "none";
    if (row.jobs.size() == 1)
        return JobText(row.jobs[0]);
    std::string out;
    for (const EventJobRow& job : row.jobs)
        out += (out.empty() ? "" : ", ") + job.kind + " " + JobText(job);
    return out;
}

std::string FilesText(const EventRow& row) {
    int pictures = 0;
    std::string others;
    for (const EventFileRow& file : row.files) {
        if (!file.deletedAt.empty())
            continue;
        if (file.kind == "picture")
            ++pictures;
        else
            others += ", " + file.kind;
    }
    if (pictures == 0 && others.empty())
        return row.files.empty() ? "none" : "deleted";
    std::string out;
    if (pictures > 0)
        out = std::to_string(pictures) + (pictures == 1 ? " picture" : " pictures");
    return out.empty() ? others.substr(2) : out + others;
}
