// Avatar lookups of stored pictures: 1,000 answers from the manager's caches, and 1,000 from the records and
// the files on disk (senders the caches do not hold), each beside a plain PNG load of the same files.
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "BenchSupport.h"
#include "People/CVTIconManager.h"
#include "Platform/Foundation/Services.h"
#include "Platform/ObjectStore/ObjectStore.h"
#include "Store/Model/CVTIcon.h"
#include "Store/Model/VantorModel.h"

using namespace vantor;
namespace fs = std::filesystem;

namespace {

constexpr int lookups = 1000;
constexpr int rounds = 3;

std::string mail_of(int i) { return "sender" + std::to_string(i) + "@bench.example"; }

// Asks the manager for each mail and waits for every answer.
void ask_all(const std::vector<std::string>& mails) {
    auto& manager = CVTIconManager::shared();
    std::atomic<int> answered{0}, pictures{0};
    for (const auto& mail : mails) {
        manager.get_icon(mail, "", false, false, [&](std::optional<CVTGetIconResult> answer) {
            if (answer && answer->ir_image && !answer->ir_person) ++pictures;
            ++answered;
        });
    }
    while (answered.load() < int(mails.size())) std::this_thread::sleep_for(std::chrono::microseconds(50));
    if (pictures.load() != int(mails.size())) std::fprintf(stderr, "missing pictures: %d\n", pictures.load());
}

void load_all(const std::vector<std::string>& files) {
    for (const auto& file : files) {
        GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(file.c_str(), nullptr);
        if (pixbuf) g_object_unref(pixbuf);
    }
}

}  // namespace

int main() {
    ScopedServices services;
    auto folder = fs::temp_directory_path() / ("vantor-avatar-bench-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    auto store = os::ObjectStore::open({folder / "bench.sqlite", vantor_model(), {}});
    os::ObjectStore::set_default_store(store);
    auto& manager = CVTIconManager::shared();
    manager.set_icon_path((folder / "Icons").string());
    manager.create_icon_folders();
    manager.active = true;

    // (1 + rounds) slices of senders read from disk, one slice of cached ones: each a record and a 32 by 32 file.
    const int senders = lookups * (rounds + 2);
    GdkPixbuf* square = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 32, 32);
    gdk_pixbuf_fill(square, 0x3080c0ff);
    std::vector<std::string> mails, files;
    for (int i = 0; i < senders; ++i) {
        mails.push_back(mail_of(i));
        files.push_back((folder / "Icons" / "Gravatar" / (mails.back() + ".png")).string());
        gdk_pixbuf_save(square, files.back().c_str(), "png", nullptr, nullptr);
    }
    g_object_unref(square);
    store->perform_and_wait([&](os::Transaction& t) {
        for (const auto& mail : mails) {
            auto icon = t.create<CVTIcon>();
            icon->set_mail(mail);
            icon->set_fetched(2);
            icon->set_gravatar(1);
        }
        return 0;
    });

    // From the caches: the last 200 senders asked once, then 1,000 answers over them.
    std::vector<std::string> cached_mails, cached_files;
    for (int i = 0; i < lookups; ++i) {
        const int sender = senders - int(CVTIconManager::cache_limit) + i % int(CVTIconManager::cache_limit);
        cached_mails.push_back(mails[sender]);
        cached_files.push_back(files[sender]);
    }
    ask_all({cached_mails.begin(), cached_mails.begin() + CVTIconManager::cache_limit});
    auto cached = bench::compare(rounds, [&] { ask_all(cached_mails); }, [&] { load_all(cached_files); });

    // From disk: each round a slice of senders never asked before.
    int slice = 0;
    auto slice_of = [&](const std::vector<std::string>& all, int at) {
        return std::vector<std::string>(all.begin() + at * lookups, all.begin() + (at + 1) * lookups);
    };
    int plain_slice = 0;
    auto disk = bench::compare(
        rounds, [&] { ask_all(slice_of(mails, slice++)); }, [&] { load_all(slice_of(files, plain_slice++)); });

    std::printf("avatar lookups: %d per run, %d runs (median)\n", lookups, rounds);
    std::printf("%-34s %8.3f ms each (goal < 1 ms) | plain PNG load %8.3f ms each | ratio %6.2fx %s\n",
                "from the caches", cached.subject * 1e3 / lookups, cached.baseline * 1e3 / lookups, cached.ratio(),
                cached.subject * 1e3 / lookups < 1.0 ? "ok" : "OVER");
    std::printf("%-34s %8.3f ms each (goal < 5 ms) | plain PNG load %8.3f ms each | ratio %6.2fx %s\n",
                "from records and files on disk", disk.subject * 1e3 / lookups, disk.baseline * 1e3 / lookups,
                disk.ratio(), disk.subject * 1e3 / lookups < 5.0 ? "ok" : "OVER");
    manager.wait_until_idle();
    store->close();
    fs::remove_all(folder);
    return 0;
}
