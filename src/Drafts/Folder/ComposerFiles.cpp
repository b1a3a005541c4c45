/*
 * Brings files into a composer folder: it resolves the path of a stored attachment, reduces a name
 * from outside to one file name, copies a file and zips a folder. The copy and the zip both take
 * their target name from composer_file_name and create the target exclusively with mode 0600.
 * Failures the code detects come back as an empty optional or an error text for the caller to
 * handle.
 */
#include "ComposerFiles.h"

#include <fcntl.h>
#include <minizip/zip.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <memory>

#include "Content/Attachments/ExclusiveCopy.h"
#include "Core/Singletons/Log.h"
#include "Store/Files/CVTPathUtility.h"
#include "Store/Files/SafeFileName.h"
#include "Platform/Foundation/Localization.h"

namespace fs = std::filesystem;

namespace vantor {

// Turns an exception from attachment_path into an empty result, so a caller can leave out one
// attachment and go on. Whether the file exists is not checked here.
std::optional<fs::path> stored_attachment_file(const CVTAttachment& attachment, std::string_view log_prefix) {
    try {
        return fs::path(CVTPathUtility::attachment_path(attachment));
    } catch (const std::exception& e) {
        log_error(std::string(log_prefix) + e.what());
        return std::nullopt;
    }
}

// ComposerPage builds the page's references to attachments with this same function, so a change
// here alters those links along with the names on disk.
std::string composer_file_name(std::string_view name) {
    std::string slashed(name);
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    std::string safe = safe_file_name(slashed);
    // Leading dots and spaces go together: ".. .profile" becomes "profile". A name of nothing else
    // finds no first character and ends as the translated fallback.
    auto first = safe.find_first_not_of(". ");
    safe = first == std::string::npos ? std::string() : safe.substr(first);
    return safe.empty() ? translated_file_name(N_("Unknow")) : safe;
}

std::expected<fs::path, std::string> copy_into_composer_folder(const fs::path& source, const fs::path& folder,
                                                               std::string_view name) {
    return copy_file_exclusively(source, folder, composer_file_name(name), 0600);
}

namespace {

struct ZipClose {
    void operator()(zipFile zip) const { zipClose(zip, nullptr); }
};

// Adds every regular file under root (links skipped) with its path relative to root.
std::expected<void, std::string> add_folder(zipFile zip, const fs::path& root) {
    std::error_code ec;
    fs::recursive_directory_iterator it(root, fs::directory_options::none, ec), end;
    if (ec) return std::unexpected(ec.message());
    for (; it != end; it.increment(ec)) {
        if (ec) return std::unexpected(ec.message());
        // The link test comes first because is_regular_file follows links. Folders get no entry of
        // their own, so an empty one is absent from the zip.
        if (it->is_symlink() || !it->is_regular_file()) continue;
        std::string entry = fs::relative(it->path(), root).generic_string();
        std::ifstream in(it->path(), std::ios::binary);
        if (!in) return std::unexpected("cannot read " + entry);
        zip_fileinfo info{};
        // The last argument turns on zip64 for the entry, which files past 4 GB need.
        if (zipOpenNewFileInZip64(zip, entry.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                  Z_DEFAULT_COMPRESSION, 1) != ZIP_OK)
            return std::unexpected("cannot add " + entry);
        char buffer[64 * 1024];
        // The final short read sets the fail state but still holds data, hence the gcount test:
        // 100,000 bytes arrive as 65,536 and then 34,464.
        while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
            if (zipWriteInFileInZip(zip, buffer, static_cast<unsigned>(in.gcount())) != ZIP_OK) {
                zipCloseFileInZip(zip);
                return std::unexpected("cannot write " + entry);
            }
        }
        if (zipCloseFileInZip(zip) != ZIP_OK) return std::unexpected("cannot close " + entry);
    }
    return {};
}

}  // namespace

std::expected<fs::path, std::string> zip_into_composer_folder(const fs::path& source_folder, const fs::path& folder) {
    fs::path source = source_folder;
    // "/a/Photos/" has an empty last component; its parent path is "/a/Photos", which gives the
    // stem "Photos".
    if (!source.has_filename()) source = source.parent_path();
    std::string stem = source.stem().string();
    if (stem.empty() || stem == "." || stem == "..") return std::unexpected("no folder name");
    std::string base = composer_file_name(stem) + ".zip";
    // Claim a free name first, exclusively: the zip is then written over our own empty file only.
    fs::path target;
    for (long n = 0; n < 10000 && target.empty(); ++n) {
        fs::path candidate = folder / (n == 0 ? base : numbered_file_name(base, n));
        int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            target = candidate;
        } else if (errno != EEXIST) {
            return std::unexpected(std::string("cannot create ") + candidate.filename().string());
        }
    }
    if (target.empty()) return std::unexpected("no free name for " + base);
    std::unique_ptr<void, ZipClose> zip(zipOpen64(target.c_str(), APPEND_STATUS_CREATE));
    auto added = zip ? add_folder(zip.get(), source) : std::unexpected(std::string("cannot open the zip file"));
    // zipClose writes the archive's directory, so its failure spoils the zip. It also runs after a
    // failed add, whose earlier error is kept.
    if (zip && zipClose(zip.release(), nullptr) != ZIP_OK && added) added = std::unexpected(std::string("cannot finish the zip"));
    if (!added) {
        std::error_code ec;
        fs::remove(target, ec);
        return std::unexpected(added.error());
    }
    return target;
}

}  // namespace vantor
