// A deterministic large mailbox for the synchronisation benchmarks: realistic threads (1 to 30
// messages), several labels, attachments, charsets and transfer encodings.
#include "GmailTestServer.h"

#include "Codec.h"

#include <nlohmann/json.hpp>

#include <array>
#include <fstream>
#include <stdexcept>

namespace vantor::testpeer {

namespace {

// splitmix64: the same sequence on every platform and compiler.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    // The result depends only on the seed and the number of draws made before. Adding, removing or
    // reordering a single draw in the generator therefore changes everything produced after it.
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // Yields 0 to n - 1; n must not be zero, as it is the divisor.
    std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
    // True for draws below percent: chance(15) holds for 0 to 14, chance(0) never and chance(100)
    // always.
    bool chance(int percent) { return below(100) < std::size_t(percent); }
    template <class T, std::size_t N>
    const T& pick(const std::array<T, N>& items) { return items[below(N)]; }

private:
    std::uint64_t state_;
};

const std::string kOwner = "bench@vantor.test";

constexpr std::array<const char*, 12> kPeople{
    "Ada Park <ada@example.org>",       "Bruno Silva <bruno@example.com>",  "Chloé Martin <chloe@example.fr>",
    "Dev Rao <dev@example.in>",         "Eva Novak <eva@example.cz>",       "Femi Ade <femi@example.ng>",
    "Gus Berg <gus@example.se>",        "Hana Sato <hana@example.jp>",      "Ivan Petrov <ivan@example.ru>",
    "Jo Walsh <jo@example.ie>",         "Kim Lee <kim@example.kr>",         "Lotte Vries <lotte@example.nl>"};
constexpr std::array<const char*, 16> kTopics{
    "Quarterly budget", "Trip to Lisbon",   "Release checklist", "Dinner on Friday", "Invoice 2291",
    "Design review",    "Offsite agenda",   "Server migration",  "Book club",        "Lease renewal",
    "Hiring plan",      "Weekly newsletter", "Photos from the weekend", "Bug in the importer", "Garden plans",
    "Conference talk"};
constexpr std::array<const char*, 24> kWords{
    "the", "plan", "looks", "good", "we", "should", "meet", "next", "week", "about", "numbers", "draft",
    "please", "review", "attached", "thanks", "schedule", "update", "before", "friday", "team", "notes",
    "budget", "idea"};

struct UserLabel {
    const char* id;
    const char* name;
    const char* text;
    const char* background;
};
// The ids go into the manifest's label list and also into the label lists of single messages, so
// both come from this table and cannot drift apart.
constexpr std::array<UserLabel, 6> kUserLabels{{{"Label_1", "Work", "#ffffff", "#4a86e8"},
                                            {"Label_2", "Family", "#000000", "#fad165"},
                                            {"Label_3", "Travel", "#ffffff", "#16a766"},
                                            {"Label_4", "Receipts", "#000000", "#ffad47"},
                                            {"Label_5", "Projects/Alpha", "#ffffff", "#a479e2"},
                                            {"Label_6", "Newsletters", "#000000", "#cccccc"}}};

// Needs at least one word, because the first character is overwritten; the generator asks for 8 to
// 47. The cast to unsigned char keeps toupper within its defined range.
std::string sentence(Random& rng, std::size_t words) {
    std::string out;
    for (std::size_t i = 0; i < words; ++i) out += (i ? " " : "") + std::string(rng.pick(kWords));
    out[0] = char(std::toupper(static_cast<unsigned char>(out[0])));
    return out + ".";
}

std::string quoted_printable(std::string_view bytes) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // Read as unsigned char so that the shift below gives an index of 0 to 15 even for bytes above
    // 127. For example 0xE9 splits into 14 and 9 and becomes "=E9".
    for (unsigned char c : bytes) {
        if (c == '\n' || (c >= 32 && c < 127 && c != '=')) {
            out += char(c);
        } else {
            out += '=';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Every line, the last included, ends in a newline, so a caller can put a boundary's "--" straight
// after it. 100 encoded characters become lines of 76 and 24.
std::string wrapped_base64(std::string_view bytes) {
    std::string b = codec::base64_encode(bytes), out;
    for (std::size_t i = 0; i < b.size(); i += 76) out += b.substr(i, 76) + "\n";
    return out;
}

// The body of one message in one of six shapes; the headers after Subject end in a blank line.
std::string body_of(Random& rng, std::size_t serial, const std::string& text) {
    // The serial differs for every message, and so does the boundary.
    std::string boundary = "gen-" + std::to_string(serial);
    switch (rng.below(6)) {
    case 0:
        return "Content-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: 8bit\n\n" + text + "\nMerci, à bientôt\n";
    case 1:  // Latin-1, quoted-printable
        // The literal is split before "crit" because a hex escape takes in every hex digit that
        // follows, and the c would become part of it.
        return "Content-Type: text/plain; charset=iso-8859-1\nContent-Transfer-Encoding: quoted-printable\n\n" +
               quoted_printable(text + "\nJo\xEBl a \xE9" "crit: d\xE9j\xE0 vu\n");
    case 2:
        return "Content-Type: multipart/alternative; boundary=\"" + boundary + "\"\n\n--" + boundary +
               "\nContent-Type: text/plain; charset=utf-8\n\n" + text + "\n--" + boundary +
               "\nContent-Type: text/html; charset=utf-8\nContent-Transfer-Encoding: base64\n\n" +
               wrapped_base64("<html><body><p>" + text + "</p><p>&mdash; sent from the web</p></body></html>") + "--" +
               boundary + "--\n";
    case 3: {
        std::string blob;
        // The size, 2048 to 32047 bytes, is drawn once in the loop's initializer; each byte then
        // takes a draw of its own. The content is random, so only the name and the declared type
        // make it a PDF or a JPEG.
        for (std::size_t i = 0, size = 2048 + rng.below(30000); i < size; ++i) blob += char(rng.next() & 0xff);
        const char* name = rng.chance(50) ? "report.pdf" : "photo.jpg";
        const char* type = name[0] == 'r' ? "application/pdf" : "image/jpeg";
        return "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\n\n--" + boundary +
               "\nContent-Type: text/plain; charset=utf-8\n\n" + text + "\n--" + boundary + "\nContent-Type: " + type +
               "; name=\"" + name + "\"\nContent-Disposition: attachment; filename=\"" + name +
               "\"\nContent-Transfer-Encoding: base64\n\n" + wrapped_base64(blob) + "--" + boundary + "--\n";
    }
    case 4:  // Windows-1252, 8bit
        // The bytes are curly quotes, an en dash and the euro sign in Windows-1252. The "5" stands
        // in a literal of its own to stay out of the escape before it.
        return "Content-Type: text/plain; charset=windows-1252\nContent-Transfer-Encoding: 8bit\n\n" + text +
               "\n\x93Quoted\x94 \x96 \x80" "5\n";
    // Plain us-ascii holds here because the text is built from kWords alone.
    default:
        return "Content-Type: text/html; charset=us-ascii\n\n<div>" + text + "</div>\n";
    }
}

}  // namespace

// Writes one .eml file per message into the "bench" subfolder, plus a manifest that maps each file
// name to its label ids. The seed is fixed, so the same count gives the same mailbox, and a
// smaller count gives the first messages of a larger one.
void GmailTestServer::generate_mailbox(const std::filesystem::path& folder, std::size_t messages) {
    namespace fs = std::filesystem;
    fs::path dir = folder / "bench";
    fs::create_directories(dir);
    Random rng(0x5EEDF00DULL);
    nlohmann::json manifest{{"email", kOwner}, {"name", "Bench User"}, {"order", 1}};
    nlohmann::json labels = nlohmann::json::array();
    for (const auto& l : kUserLabels)
        labels.push_back({{"id", l.id}, {"name", l.name}, {"color", {{"textColor", l.text}, {"backgroundColor", l.background}}}});
    manifest["labels"] = labels;
    nlohmann::json files = nlohmann::json::object();

    std::int64_t clock = 1672531200;  // 2023-01-01T00:00:00Z, moving forward
    std::size_t serial = 0, thread_no = 0;
    while (serial < messages) {
        // Mostly short threads, some long ones, never past 30.
        std::size_t roll = rng.below(100);
        // Rolls 0 to 54 give 1 to 3 messages, 55 to 89 give 4 to 10, and 90 to 99 give 11 to 30.
        std::size_t length = roll < 55 ? 1 + rng.below(3) : roll < 90 ? 4 + rng.below(7) : 11 + rng.below(20);
        // The last thread is cut to hit the exact total: with 998 of 1000 written, a length of 5
        // becomes 2.
        length = std::min(length, messages - serial);
        ++thread_no;
        // Topics repeat across threads, so the number keeps unrelated threads from sharing a
        // subject.
        std::string topic = rng.pick(kTopics) + std::string(" #") + std::to_string(thread_no);
        // Drawn once per thread, like the label below, so all messages of a thread agree on both.
        bool encoded_subject = rng.chance(15);
        std::string label = rng.chance(35) ? kUserLabels[rng.below(kUserLabels.size())].id : "";
        std::string references;
        std::string first_sender = rng.pick(kPeople);
        for (std::size_t k = 0; k < length; ++k, ++serial) {
            // The clock advances by 60 to 21659 seconds per message and is never reset between
            // threads, so dates rise strictly in file order.
            clock += 60 + std::int64_t(rng.below(6 * 3600));
            // The owner never opens a thread; owner replies go to the sender who did.
            bool mine = k > 0 && rng.chance(30);
            std::string from = mine ? "Bench User <" + kOwner + ">" : (k == 0 ? first_sender : std::string(rng.pick(kPeople)));
            std::string to = mine ? first_sender : "Bench User <" + kOwner + ">";
            std::string subject = (k ? "Re: " : "") + topic;
            // The check mark puts a non-ASCII character into the subject, and the "Re: " ends up
            // inside the encoded text as well.
            if (encoded_subject) subject = "=?UTF-8?B?" + codec::base64_encode(subject + " \xE2\x9C\x93") + "?=";
            std::string mid = "t" + std::to_string(thread_no) + "." + std::to_string(k) + "@gen.vantor.test";
            std::string raw = "From: " + from + "\nTo: " + to + "\nSubject: " + subject +
                              "\nDate: " + codec::format_mail_date(clock * 1000) + "\nMessage-ID: <" + mid + ">\n";
            if (!references.empty()) {
                // The last id in the chain is the direct parent: with t7.0 and t7.1 collected, the
                // third message replies to t7.1 and references both.
                std::string parent = references.substr(references.rfind('<'));
                raw += "In-Reply-To: " + parent + "\nReferences: " + references + "\n";
            }
            // body_of starts with the content headers and supplies the blank line that ends them,
            // so no header can be added after this point.
            raw += "MIME-Version: 1.0\n" + body_of(rng, serial, sentence(rng, 8 + rng.below(40)));
            // Appended only after the headers are built, or the message would name itself as its
            // parent.
            references += (references.empty() ? "<" : " <") + mid + ">";

            nlohmann::json ids = nlohmann::json::array();
            if (mine) {
                ids.push_back("SENT");
            } else {
                ids.push_back("INBOX");
                if (rng.chance(25)) ids.push_back("UNREAD");
            }
            if (rng.chance(5)) ids.push_back("STARRED");
            if (rng.chance(10)) ids.push_back("IMPORTANT");
            if (!label.empty()) ids.push_back(label);
            char name[32];
            // Zero padding makes the order by name equal the order by number, as in 0000009.eml
            // before 0000010.eml.
            std::snprintf(name, sizeof name, "%07zu.eml", serial + 1);
            std::ofstream out(dir / name, std::ios::binary);
            out << raw;
            // Also catches a file that could not be opened, since writing to it fails too.
            if (!out) throw std::runtime_error("cannot write " + (dir / name).string());
            files[name] = ids;
        }
    }
    manifest["messages"] = files;
    // Written after all messages, so a run that throws on one of them does not get as far as a
    // manifest naming files it never wrote.
    std::ofstream(dir / "manifest.json") << manifest.dump(1);
}

}  // namespace vantor::testpeer
