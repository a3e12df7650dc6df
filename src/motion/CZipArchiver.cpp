/*
 * Collects file paths in a table and packs them into one zip archive through libzip. setArchive
 * fixes the target path, addFile fills the list, and archive opens the zip, has addAll register
 * the files as sources, then closes it, which is when their data is read and compressed. The list
 * outlives the call, so clear it before packing a different set.
 */
#include "CZipArchiver.h"

#include <zip.h>

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "base/CObject.h"
#include "base/FileUtil.h"
#include "base/Log.h"

namespace {

struct ListedFile : CObject {
    explicit ListedFile(const char* p) : path(p) {}
    CStr path;
};

constexpr zip_uint32_t kDeflateLevel = 9;

const char* BaseName(const char* path) {
    const char* slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

void LogZipFailure(const char* archive, const char* what, const char* reason) {
    CStr line;
    line.format("Zip archive %s: %s: %s", archive, what, reason);
    WriteLog(line.c_str());
}

} // namespace

bool CZipArchiver::setArchive(const char* root, const char* name) {
    m_root = root ? root : "";
    m_root.trim();
    m_name = name ? name : "";
    m_name.trim();
    // Cleared before the name is checked, so after a refused name archive() declines to run rather
    // than writing to the previous target.
    m_path = "";
    if (m_name.isEmpty())
        return false;
    if (m_name.c_str()[0] == '/' || m_root.isEmpty()) {
        m_path = m_name;
        return true;
    }
    // The root is not empty here, so its last character exists. Both "/out" and "/out/" with
    // "a.zip" give "/out/a.zip".
    const bool slash = m_root.c_str()[m_root.length() - 1] == '/';
    m_path.format("%s%s%s", m_root.c_str(), slash ? "" : "/", m_name.c_str());
    return true;
}

bool CZipArchiver::addFile(const char* path) {
    CStr trimmed(path ? path : "");
    trimmed.trim();
    if (trimmed.isEmpty())
        return false;
    // A path already listed counts as success, so callers may add the same file repeatedly.
    if (m_files.find(trimmed.c_str()))
        return true;
    return m_files.insert(trimmed.c_str(), new ListedFile(trimmed.c_str()), true);
}

// A listed file that is gone by now is left out (and logged); the others
// still make the archive. False when nothing could be added.
bool CZipArchiver::addAll(zip_t* archive) {
    const int count = m_files.count();
    int added = 0;
    for (int i = 0; i < count; ++i) {
        const char* path = static_cast<ListedFile*>(m_files.at(i))->path.c_str();
        if (!FileExists(path)) {
            LogZipFailure(m_path.c_str(), path, "left out, the file is gone");
            continue;
        }
        zip_source_t* source = zip_source_file(archive, path, 0, 0);
        if (!source) {
            LogZipFailure(m_path.c_str(), path, zip_strerror(archive));
            return false;
        }
        const zip_int64_t index =
            zip_file_add(archive, BaseName(path), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_GUESS);
        if (index < 0) {
            LogZipFailure(m_path.c_str(), path, zip_strerror(archive));
            // libzip takes over the source only when the add succeeds; after a failure it still
            // belongs to this code and must be freed here.
            zip_source_free(source);
            return false;
        }
        if (zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE,
                                     kDeflateLevel) != 0) {
            LogZipFailure(m_path.c_str(), path, zip_strerror(archive));
            return false;
        }
        ++added;
    }
    // With zero files added the caller discards the archive instead of closing it.
    return added > 0;
}

bool CZipArchiver::archive(bool removeSources) {
    if (m_path.isEmpty() || m_files.count() == 0)
        return false;
    int error = 0;
    // Without a truncate flag, an existing archive is opened with its entries kept. On failure
    // there is no handle to ask, so the reason comes from the error code.
    zip_t* archive = zip_open(m_path.c_str(), ZIP_CREATE, &error);
    if (!archive) {
        zip_error_t why;
        zip_error_init_with_code(&why, error);
        LogZipFailure(m_path.c_str(), "cannot be opened", zip_error_strerror(&why));
        zip_error_fini(&why);
        return false;
    }
    if (!addAll(archive)) {
        // Discarding drops the pending changes and leaves an archive already on disk as it was.
        zip_discard(archive);
        return false;
    }
    // The sources are read only now, when the archive is written.
    if (zip_close(archive) != 0) {
        LogZipFailure(m_path.c_str(), "cannot be written", zip_strerror(archive));
        // A failed close leaves the handle open, so it must still be discarded, after its error
        // text has been read.
        zip_discard(archive);
        return false;
    }
    if (removeSources) {
        const int count = m_files.count();
        for (int i = 0; i < count; ++i) {
            const char* path = static_cast<ListedFile*>(m_files.at(i))->path.c_str();
            // A file that is already gone is no error here. Other deletion failures are only
            // logged, and the result stays true because the archive is written.
            if (unlink(path) != 0 && errno != ENOENT)
                LogZipFailure(m_path.c_str(), path, strerror(errno));
        }
    }
    return true;
}
