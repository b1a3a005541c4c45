#include "PageFiles.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <glib.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <unordered_map>
#include <system_error>

#include "Content/Attachments/ExclusiveCopy.h"
#include "Core/Errors/CVTError.h"
#include "Reader/CVTHtmlManager.h"
#include "Store/Files/SafeFileName.h"

namespace vantor::page_files {

namespace fs = std::filesystem;

namespace {
[[noreturn]] void throw_file_error(const std::error_code& ec, const fs::path& path) {
    throw CVTError::platform(error_domain::file, ec.value(), ec.message() + ": " + path.string());
}

// A page or its resource written whole under its name, or not at all; not synced: pages are made again
// whenever they are shown.
void put_file(const fs::path& path, std::string_view text) {
    try {
        write_file_atomically(path, text, /*synced=*/false);
    } catch (const std::system_error& error) {
        throw_file_error(error.code(), path);
    }
}

bool same_file_state(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// The resource files last read to hold exactly our text, as they were then, so a page shown again checks its
// script and style sheet with one lstat each instead of reading them back. Any change to a file since sets its
// ctime anew, and a file put in its place is another inode. A stamp can lag the clock by a tick and be cut to
// the file system's granularity (a second at worst on the file systems taken), so a file is remembered only
// when its ctime is two seconds older than the moment its check began: a change after that gets a later stamp.
// Elsewhere (network file systems, whose lstat may answer from a cache, or coarse stamps) nothing is
// remembered and every render reads the files back.
class CheckedResources {
public:
    using Clock = std::chrono::system_clock;

    bool unchanged(const fs::path& path) {
        struct stat now {};
        if (::lstat(path.c_str(), &now) != 0) return false;
        std::lock_guard hold(lock_);
        auto found = seen_.find(path.native());
        return found != seen_.end() && same_file_state(found->second, now);
    }

    void remember(const fs::path& path, const struct stat& state, Clock::time_point check_began) {
        auto changed = Clock::time_point(std::chrono::duration_cast<Clock::duration>(
            std::chrono::seconds(state.st_ctim.tv_sec) + std::chrono::nanoseconds(state.st_ctim.tv_nsec)));
        if (changed >= check_began - k_settled) return;
        std::lock_guard hold(lock_);
        if (seen_.size() >= k_most) seen_.clear();  // one pair per thread folder shown: kept small
        seen_.insert_or_assign(path.native(), state);
    }

private:
    static constexpr std::size_t k_most = 4096;
    static constexpr auto k_settled = std::chrono::seconds(2);
    std::mutex lock_;
    std::unordered_map<std::string, struct stat> seen_;
};

CheckedResources& checked_resources() {
    static CheckedResources checked;
    return checked;
}

// Local file systems whose lstat is never stale and whose ctime is stamped to a second or finer.
bool stamps_changes_finely(int fd) {
    struct statfs info {};
    if (::fstatfs(fd, &info) != 0) return false;
    switch (static_cast<unsigned long>(info.f_type)) {
        case EXT4_SUPER_MAGIC:  // ext2, ext3 and ext4
        case XFS_SUPER_MAGIC:
        case BTRFS_SUPER_MAGIC:
        case F2FS_SUPER_MAGIC:
        case TMPFS_MAGIC:
            return true;
        default:
            return false;
    }
}

// Whether the file is a plain file (no link) holding exactly the text; remembered when it does.
bool holds_exactly(const fs::path& path, std::string_view text) {
    auto check_began = CheckedResources::Clock::now();
    // Non-blocking, so a FIFO put there is never waited on.
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat before {};
    bool same = ::fstat(fd, &before) == 0 && S_ISREG(before.st_mode) &&
                static_cast<std::size_t>(before.st_size) == text.size();
    if (same) {
        std::string held(text.size() + 1, '\0');
        std::size_t got = 0;
        // One byte more than the text is asked for, so a file that grew since fstat is not taken as ours.
        while (got < held.size()) {
            auto n = ::read(fd, held.data() + got, held.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        same = got == text.size() && std::string_view(held.data(), got) == text;
        // Remembered only as it was both before and after the read, so what was read is what is remembered.
        struct stat after {};
        if (same && ::fstat(fd, &after) == 0 && same_file_state(before, after) && stamps_changes_finely(fd))
            checked_resources().remember(path, after, check_began);
    }
    ::close(fd);
    return same;
}

// The page's script and style sheet, beside every page so the page needs nothing outside its folder; written
// again unless the file there holds our text already, so no file that came there another way is ever loaded as
// ours, and a thread shown again costs no writes beyond its page. Whether the folder still holds both as they
// were last read is asked first: then the folder is there too and nothing is read.
bool resources_unchanged(const fs::path& folder) {
    auto& checked = checked_resources();
    return checked.unchanged(folder / "reader.js") && checked.unchanged(folder / "reader.css");
}

void put_page_resources(const fs::path& folder) {
    for (const char* name : {"reader.js", "reader.css"}) {
        fs::path target = folder / name;
        const std::string text = CVTHtmlManager::shared().resource_text(name);
        if (!holds_exactly(target, text)) put_file(target, text);
    }
}
}  // namespace

std::string content_security_policy(bool remote_images) {
    // 'self' does not cover a page of the web view's own scheme ("vantorpage", which the view serves): the
    // scheme is named as well.
    std::string self = "'self' vantorpage:";
    std::string images = "img-src " + self + " cid: data:";
    if (remote_images) images += " https: http:";
    return "default-src 'none'; script-src " + self + "; style-src " + self + " 'unsafe-inline'; " + images +
           "; font-src " + self + " data:; media-src 'none'; object-src 'none'; frame-src 'none'; child-src 'none'; "
           "worker-src 'none'; connect-src 'none'; form-action 'none'; base-uri 'none'";
}

fs::path write_page(const fs::path& folder, const std::string& file_name, std::string_view text) {
    if (!resources_unchanged(folder)) {
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (ec) throw_file_error(ec, folder);
        put_page_resources(folder);
    }
    fs::path target = folder / file_name;
    put_file(target, text);
    return target;
}

std::string page_form(std::string_view zguid) {
    std::string out(zguid);
    for (char& c : out)
        if (c == '-') c = '_';
    return out;
}

std::string attachment_link(std::string_view zguid) {
    gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(zguid.data()), zguid.size());
    std::string link = std::string("vantorattachment://") + encoded;
    g_free(encoded);
    return link;
}

std::string safe_name(std::string_view name) {
    std::string safe = safe_file_name(name);
    // A name the file system would take but that is no plain file name beside the page.
    if (safe.empty() || safe.find('\\') != std::string::npos || safe.front() == '.') {
        std::string cleaned;
        for (char c : safe) cleaned += (c == '\\') ? '_' : c;
        while (!cleaned.empty() && cleaned.front() == '.') cleaned.erase(0, 1);
        safe = cleaned;
    }
    if (safe.empty()) return "attachment";
    // The page's own files keep their names to themselves.
    std::string lower;
    for (char c : safe) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    for (const char* own : {"reader.js", "reader.css", "body.html", "body_print.html", "void.html", "multiple.html",
                            "vantor.html"})
        if (lower == own) return "attachment_" + safe;
    return safe;
}

std::string file_url(std::string_view file_name) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : file_name) {
        bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '_' || c == '.' || c == '~';
        if (unreserved) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

}  // namespace vantor::page_files
