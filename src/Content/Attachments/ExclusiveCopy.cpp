#include "ExclusiveCopy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>
#include <utility>

#include "Platform/ObjectStore/Uuid.h"
#include "Store/Files/SafeFileName.h"

namespace fs = std::filesystem;

namespace vantor {

namespace {
// Closes the descriptor on every path out.
struct Descriptor {
    int fd = -1;
    explicit Descriptor(int value) : fd(value) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

std::string failure(const char* what, const fs::path& path, int error) {
    return std::string(what) + " " + path.string() + ": " + std::strerror(error);
}

// Writes every byte of source to target; the errno of the failure, or 0.
int copy_bytes(int source, int target) {
    char buffer[64 * 1024];
    for (;;) {
        ssize_t n = ::read(source, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return 0;
        for (ssize_t done = 0; done < n;) {
            ssize_t w = ::write(target, buffer + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) return errno;
            done += w;
        }
    }
}

// Opened without waiting: a pipe or a device put where a file was expected would otherwise hold the caller
// until something writes to it. The caller refuses anything that is no regular file.
int open_for_copy(const fs::path& source) {
    int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// Tried before giving up: a folder holding this many copies of one name is not a case worth more.
constexpr long max_numbered_names = 10000;

// Moves the side file to path. An unsynced file is swapped with the old one, which is then removed: ext4
// writes a file renamed over another out at once (its guard for unsynced replacements), which costs more than
// the write, while a swap leaves the file to be written back later. Either way readers find the old file or
// the new one, never none.
int put_in_place(const fs::path& temporary, const fs::path& path, bool synced) {
    if (!synced) {
        if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE) == 0) {
            if (::unlink(temporary.c_str()) == 0) return 0;
            // What was at path is no file (a folder): it goes back, as a rename over it would have failed.
            int error = errno;
            ::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE);
            return error;
        }
        // No old file, or a file system that cannot swap: a plain rename.
        if (errno != ENOENT && errno != EINVAL && errno != ENOSYS) return errno;
    }
    return ::rename(temporary.c_str(), path.c_str()) == 0 ? 0 : errno;
}

// Writes bytes to a new side file beside path and renames it over path. The side file's name does not grow
// from the target's, which may already be as long as a name can be. write answers the errno of its
// failure, or 0.
template <class Write>
void write_beside_then_rename(const fs::path& path, const char* what, Write write, bool synced = true) {
    fs::path temporary = path.parent_path() / (".partial-" + os::make_uuid_text());
    Descriptor out(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (out.fd < 0) throw std::system_error(errno, std::generic_category(), "open " + temporary.string());
    int error = write(out.fd);
    if (error == 0 && synced && ::fsync(out.fd) != 0) error = errno;
    if (error == 0 && ::close(std::exchange(out.fd, -1)) != 0) error = errno;
    if (error == 0) error = put_in_place(temporary, path, synced);
    if (error != 0) {
        ::unlink(temporary.c_str());
        throw std::system_error(error, std::generic_category(), std::string(what) + " " + path.string());
    }
}
}  // namespace

void write_file_atomically(const fs::path& path, std::string_view bytes, bool synced) {
    write_beside_then_rename(path, "write", [&](int fd) {
        for (std::size_t done = 0; done < bytes.size();) {
            ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return errno;
            done += static_cast<std::size_t>(n);
        }
        return 0;
    }, synced);
}

void copy_file_atomically(const fs::path& source, const fs::path& path) {
    Descriptor in(open_for_copy(source));
    if (in.fd < 0) throw std::system_error(errno, std::generic_category(), "open " + source.string());
    struct stat info {};
    if (::fstat(in.fd, &info) != 0) throw std::system_error(errno, std::generic_category(), "stat " + source.string());
    if (!S_ISREG(info.st_mode)) throw std::system_error(EINVAL, std::generic_category(), "not a file " + source.string());
    write_beside_then_rename(path, "copy to", [&](int fd) { return copy_bytes(in.fd, fd); });
}

void link_or_copy_file_atomically(const fs::path& source, const fs::path& path) {
    fs::path temporary = path.parent_path() / (".partial-" + os::make_uuid_text());
    if (::link(source.c_str(), temporary.c_str()) == 0) {
        struct stat info {};
        // link() takes a symbolic link itself: only a regular file is kept.
        if (::lstat(temporary.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::rename(temporary.c_str(), path.c_str()) == 0)
            return;
        ::unlink(temporary.c_str());
    }
    copy_file_atomically(source, path);
}

std::string numbered_file_name(const std::string& name, long n) {
    fs::path path(name);
    std::string stem = path.stem().string();
    std::string extension = path.extension().string();  // with its dot, or empty
    std::string suffix = "_" + std::to_string(n);
    if (suffix.size() + extension.size() >= max_file_name_bytes) {  // an "extension" that is most of the name
        stem = name;
        extension.clear();
    }
    std::size_t room = max_file_name_bytes - suffix.size() - extension.size();
    return utf8_prefix(stem, room) + suffix + extension;
}

std::expected<fs::path, std::string> copy_file_exclusively(const fs::path& source, const fs::path& folder,
                                                           const std::string& name, mode_t mode) {
    if (!is_safe_component(name)) return std::unexpected("not a file name: " + name);
    Descriptor in(open_for_copy(source));
    if (in.fd < 0) return std::unexpected(failure("open", source, errno));
    struct stat info {};
    if (::fstat(in.fd, &info) != 0) return std::unexpected(failure("stat", source, errno));
    if (!S_ISREG(info.st_mode)) return std::unexpected("not a file: " + source.string());
    Descriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.fd < 0) return std::unexpected(failure("open", folder, errno));

    for (long n = 0; n <= max_numbered_names; ++n) {
        std::string candidate = n == 0 ? name : numbered_file_name(name, n);
        Descriptor out(::openat(directory.fd, candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                mode));
        if (out.fd < 0 && errno == EEXIST) continue;
        if (out.fd < 0) return std::unexpected(failure("create", folder / candidate, errno));
        int error = copy_bytes(in.fd, out.fd);
        if (error == 0 && ::fsync(out.fd) != 0) error = errno;
        if (error == 0) {
            int fd = std::exchange(out.fd, -1);
            if (::close(fd) != 0) error = errno;
        }
        if (error != 0) {
            ::unlinkat(directory.fd, candidate.c_str(), 0);
            return std::unexpected(failure("copy to", folder / candidate, error));
        }
        return folder / candidate;
    }
    return std::unexpected("no free name for " + name + " in " + folder.string());
}

bool is_private_folder(const fs::path& folder) {
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0) return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

std::expected<fs::path, std::string> make_unique_folder(const fs::path& folder, const std::string& prefix) {
    std::string pattern = (folder / (prefix + "XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) return std::unexpected(failure("mkdtemp", pattern, errno));
    return fs::path(pattern);
}

}  // namespace vantor
