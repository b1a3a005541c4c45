/*
 * Gives tests temporary folders and, with TempHome, an environment that points into one. The
 * constructor saves each variable's old value before overwriting it, and the destructor puts the
 * values back before it deletes the folder. The environment belongs to the whole process, so
 * nested TempHome objects must end in reverse order of creation.
 */
#include "TempHome.h"

#include <cstdlib>
#include <stdexcept>

namespace vantor::test {

namespace fs = std::filesystem;

namespace {
fs::path make_temp_dir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/vantor-test-XXXXXX";
    // mkdtemp fills in the X's in place, so pattern then holds the name of the created folder.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    return pattern;
}
}  // namespace

TempHome::TempHome() : root_(make_temp_dir()) {
    const std::map<std::string, fs::path> vars = {
        {"HOME", root_},
        {"XDG_DATA_HOME", root_ / ".local/share"},
        {"XDG_CACHE_HOME", root_ / ".cache"},
        {"XDG_CONFIG_HOME", root_ / ".config"},
        {"XDG_STATE_HOME", root_ / ".local/state"},
    };
    for (auto& [name, value] : vars) {
        const char* old = std::getenv(name.c_str());
        // An empty optional marks a variable that was unset, which the destructor unsets again
        // instead of leaving it as an empty string.
        saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        setenv(name.c_str(), value.c_str(), 1);
    }
}

TempHome::~TempHome() {
    for (auto& [name, value] : saved_) {
        if (value) setenv(name.c_str(), value->c_str(), 1);
        else unsetenv(name.c_str());
    }
    std::error_code ec;
    // A test may have taken rights away from the folder, and remove_all needs them to empty it.
    // Errors go to ec, so the destructor does not throw.
    fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(root_, ec);
}

TempDir::TempDir() : path_(make_temp_dir()) {}

TempDir::~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
}

}  // namespace vantor::test
