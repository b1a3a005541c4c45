// Contact suggestions over 100,000 contacts: the store's search for one to three typed characters (bound text,
// folded case and accents, best ranked first, twenty shown) against a plain SQLite LIKE query over the same table;
// then from a key press in a composer's To row (the real recipient rows in a window) until the suggestion list
// shows its rows laid out, beside a key in a plain entry whose pop-up GtkListBox shows as many rows of the plain
// query, timed the same way. Needs a display; without one it runs itself again under xvfb-run.
#include <sqlite3.h>

#include <filesystem>
#include <map>
#include <random>

#include "BenchSupport.h"
#include "PlainSuggestionPopup.h"
#include "Composer/Recipients/CVTComposerRecipientsViewController.h"
#include "Composer/Recipients/CVTComposerSuggestionWindowController.h"
#include "Composer/Recipients/CVTComposerTokenViewController.h"
#include "EditorMessage.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/ObjectStore/ObjectStore.h"
#include "RealInput.h"
#include "Store/Model/CVTContact.h"
#include "Store/Model/VantorModel.h"
#include "Store/Queries/CVTContactQueryUtility.h"
#include "WebBench.h"

namespace {

using namespace vantor;
namespace fs = std::filesystem;

constexpr int contact_count = 100000;
constexpr std::int64_t shown = 20;

std::string word(std::mt19937& random, int length) {
    static const char* syllables[] = {"an", "be", "co", "de", "el", "fa", "go", "hi", "jo", "ka", "lu", "mé",
                                      "no", "or", "pa", "qu", "ri", "sa", "tö", "ul", "va", "wi", "xa", "zo"};
    std::string out;
    for (int i = 0; i < length; ++i) out += syllables[random() % std::size(syllables)];
    return out;
}

using namespace std::chrono_literals;

// The plain query's time for the text.
double plain_seconds(sqlite3_stmt* plain, const std::string& typed, int rounds) {
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        times.push_back(bench::seconds_of([&] {
            std::string pattern = "%" + typed + "%";
            sqlite3_bind_text(plain, 1, pattern.c_str(), -1, SQLITE_TRANSIENT);
            while (sqlite3_step(plain) == SQLITE_ROW) {
            }
            sqlite3_reset(plain);
        }));
    }
    return bench::median(times);
}

struct KeyTimes {
    std::string typed;
    std::vector<std::string> rows, before;  // as the client's list shows them, for the text and the text before it
    double seconds = 0;
    bool timed_out = false;
};

// Times the key that completes each text (after the text before it, its list settled), `rounds` times after a
// first that warms up; the median each.
std::vector<KeyTimes> time_keys(test::RealInput& input, Gtk::Entry& entry, std::vector<KeyTimes> texts, int rounds,
                                const std::function<bool(const KeyTimes&, bool last_key)>& shows) {
    for (auto& text : texts) {
        std::vector<double> times;
        for (int i = 0; i <= rounds; ++i) {
            entry.set_text(text.typed.substr(0, text.typed.size() - 1));
            entry.set_position(-1);
            if (text.typed.size() > 1) main_queue::spin_until([&] { return shows(text, false); }, 60s);
            main_queue::spin_until([] { return false; }, 20ms);
            double took = bench::seconds_of([&] {
                input.key(static_cast<unsigned char>(text.typed.back()));
                text.timed_out |= !main_queue::spin_until([&] { return shows(text, true); }, 10s);
            });
            if (i > 0) times.push_back(took);
        }
        text.seconds = bench::median(times);
    }
    return texts;
}

// From the key that completes the text in the To row until the list shows the text's rows, laid out; beside a
// plain GtkListBox pop-up under an entry showing as many rows of a plain query, timed the same way.
void key_to_list(const std::shared_ptr<os::ObjectStore>& store, sqlite3* db, sqlite3_stmt* plain, int rounds) {
    auto expected = [&](const std::string& text) {
        std::vector<std::string> rows;
        bool answered = false;
        store_suggestion_source(store, CVTComposerRecipientsViewController::suggestion_limit)(
            text, [&](std::vector<CVTComposerSuggestion> suggestions) {
                for (auto& s : suggestions) rows.push_back(s.display_name);
                answered = true;
            });
        main_queue::spin_until([&] { return answered; }, 60s);
        return rows;
    };
    // Texts whose lists differ from the list of the text before the last key.
    std::vector<KeyTimes> texts;
    for (std::string typed : {"l", "lu", "luk"})
        texts.push_back({typed, expected(typed), expected(typed.substr(0, typed.size() - 1))});

    std::vector<KeyTimes> ours, theirs;
    std::map<std::string, int> theirs_rows;
    {
        Gtk::Window window;
        window.set_default_size(640, 400);
        CVTComposerRecipientsViewController block(store);
        window.set_child(block);
        block.load_message(std::make_shared<test::EditorMessage>());
        window.present();
        auto& row = block.token_row(recipient_type::to);
        auto& entry = row.field_token.entry();
        main_queue::spin_until([&] { return window.is_active() && entry.get_width() > 0; }, 60s);
        test::RealInput input(GTK_WIDGET(window.gobj()));
        input.move(320, 380);  // keys go to the window under the pointer
        entry.grab_focus();
        auto shows = [&](const std::vector<std::string>& rows) {
            auto* list = block.suggestion_window_controller();
            return list && list->is_shown() && list->row_texts() == rows && list->list().get_mapped() &&
                   list->list().get_height() >= 20 * static_cast<int>(std::min<std::size_t>(rows.size(), 10));
        };
        ours = time_keys(input, entry, texts, rounds,
                         [&](const KeyTimes& text, bool last) { return shows(last ? text.rows : text.before); });
        window.unset_child();
    }
    {
        bench::PlainSuggestionPopup popup(db);
        popup.window.present();
        main_queue::spin_until([&] { return popup.window.is_active() && popup.entry.get_width() > 0; }, 60s);
        test::RealInput input(GTK_WIDGET(popup.window.gobj()));
        input.move(320, 380);
        popup.entry.grab_focus();
        std::map<std::string, std::int64_t> counts;
        for (auto& text : texts) {
            counts[text.typed] = static_cast<std::int64_t>(text.rows.size());
            counts.emplace(text.typed.substr(0, text.typed.size() - 1), static_cast<std::int64_t>(text.before.size()));
        }
        popup.set_limit([&](const std::string& typed) { return counts.contains(typed) ? counts[typed] : 0; });
        theirs = time_keys(input, popup.entry, texts, rounds, [&](const KeyTimes& text, bool last) {
            bool shown = popup.shows(last ? text.typed : text.typed.substr(0, text.typed.size() - 1));
            if (shown && last) theirs_rows[text.typed] = popup.rows();
            return shown;
        });
    }
    for (std::size_t i = 0; i < ours.size(); ++i) {
        auto& text = ours[i];
        bench::print("key to list shown for \"" + text.typed + "\" (" + std::to_string(text.rows.size()) + " rows)", 1,
                     bench::Comparison{text.seconds, theirs[i].seconds}, 2.0);
        std::printf("%-40s %s%s | plain list box pop-up %.2f ms (%d rows)%s | bare LIKE query %.2f ms\n", "",
                    text.seconds * 1e3 < 20 ? "under 20 ms" : "OVER 20 ms", text.timed_out ? " (TIMED OUT)" : "",
                    theirs[i].seconds * 1e3, theirs_rows[text.typed], theirs[i].timed_out ? " (TIMED OUT)" : "",
                    plain_seconds(plain, text.typed, rounds) * 1e3);
    }
}

void run(int rounds) {
    auto dir = fs::temp_directory_path() / ("vantor-contact-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    auto file = dir / "contacts.sqlite";
    auto store = os::ObjectStore::open({file, vantor_model(), {}});
    store->perform_and_wait([](os::Transaction& t) {
        std::mt19937 random(7);
        for (int i = 0; i < contact_count; ++i) {
            auto contact = t.create<CVTContact>();
            auto first = word(random, 2), last = word(random, 3);
            contact->set_mail(first + "." + last + std::to_string(i) + "@" + word(random, 2) + ".org");
            contact->set_fullName(first + " " + last);
            contact->set_rank(static_cast<std::int32_t>(random() % 1000));
        }
        return true;
    });

    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* plain = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT rowid FROM CVTContact WHERE mail LIKE ?1 OR fullName LIKE ?1 ORDER BY rank DESC LIMIT 20",
                       -1, &plain, nullptr);
    auto& main_context = store->main_context();
    std::printf("contact suggestions over %d contacts, %lld shown (goal: under 20 ms, within 2x of plain LIKE)\n",
                contact_count, static_cast<long long>(shown));
    for (std::string typed : {"k", "ka", "kaé"}) {
        std::size_t found = 0;
        auto c = bench::compare(
            std::max(rounds, 15),
            [&] {
                found = main_context.fetch(CVTContactQueryUtility::contacts_search_clauses(typed, shown)).size();
            },
            [&] {
                std::string pattern = "%" + typed + "%";
                sqlite3_bind_text(plain, 1, pattern.c_str(), -1, SQLITE_TRANSIENT);
                while (sqlite3_step(plain) == SQLITE_ROW) {
                }
                sqlite3_reset(plain);
            });
        bench::print("suggestions for \"" + typed + "\" (" + std::to_string(found) + " shown)", 1, c, 2.0);
        // The same search folding every row's mail and name while it runs, as it did before the folded copies.
        std::vector<double> per_row;
        for (int i = 0; i < std::max(rounds, 15); ++i) {
            per_row.push_back(bench::seconds_of([&] {
                auto request = os::fetch_of<CVTContact>();
                request.where(CVTContact::k_mail.contains(typed, os::folded) || CVTContact::k_fullName.contains(typed, os::folded));
                request.order_by(CVTContact::k_rank, false);
                request.limit = shown;
                main_context.fetch(request);
            }));
        }
        double folding = bench::median(per_row);
        std::printf("%-40s %s | folding each row instead: %.2f ms, ratio %.2fx\n", "",
                    c.subject * 1e3 < 20 ? "under 20 ms" : "OVER 20 ms", folding * 1e3, folding / c.baseline);
    }
    key_to_list(store, db, plain, rounds);
    sqlite3_finalize(plain);
    sqlite3_close(db);
    store->close();
    fs::remove_all(dir);
}

}  // namespace

int main(int argc, char** argv) { return bench::web_bench_main(argc, argv, "org.vantor.bench.contacts", run); }
