#include <fcntl.h>
#include <libebook/libebook.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "AddressBook.h"
#include "Platform/Foundation/CResource.h"
#include "Platform/Foundation/Localization.h"

namespace vantor {

namespace {

using Registry = CResource<ESourceRegistry, g_object_unref>;
using Client = CResource<EClient, g_object_unref>;
using Source = CResource<ESource, g_object_unref>;
using Contact = CResource<EContact, g_object_unref>;
using Error = CResource<GError, g_error_free>;
using Text = CResource<char, g_free>;

// The books are read as they stand: no waiting for a remote book to come on line (it answers from its cache).
constexpr guint32 connect_wait = static_cast<guint32>(-1);

// Cancels every call of one address-book request that is still running when its time is up, so a service that
// hangs never holds the caller: the calls fail as cancelled and the request says the book did not answer.
class Deadline {
public:
    explicit Deadline(std::chrono::milliseconds limit) : cancellable_(g_cancellable_new()) {
        watcher_ = std::thread([this, limit] {
            std::unique_lock lock(mutex_);
            if (!ended_.wait_for(lock, limit, [this] { return done_; })) g_cancellable_cancel(cancellable_.get());
        });
    }
    ~Deadline() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        ended_.notify_all();
        watcher_.join();
    }
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

    GCancellable* cancellable() const { return cancellable_.get(); }
    bool passed() const { return g_cancellable_is_cancelled(cancellable_.get()); }

private:
    CResource<GCancellable, g_object_unref> cancellable_;
    std::mutex mutex_;
    std::condition_variable ended_;
    bool done_ = false;
    std::thread watcher_;
};

// Set while a request runs on this thread: the calls below take its cancellable.
thread_local const Deadline* current_deadline = nullptr;

GCancellable* call_cancellable() { return current_deadline ? current_deadline->cancellable() : nullptr; }

AddressBookError failure(address_book_failure kind, std::string_view what, const GError* error) {
    if (current_deadline && current_deadline->passed())
        return {address_book_failure::failed, format_text("the address book service did not answer in time (%s)", what)};
    return {kind, std::string(what) + (error ? std::string(": ") + error->message : std::string())};
}

// Makes a main context of its own the calling thread's default while it lives. The library keeps the thread's
// default context of the moment in what it makes and runs that context when they go: on a worker thread that is
// the application's main context, which the worker would then run in place of the main thread (free once the
// main loop has ended, at quit), and the web views' sources abort the process when run off their thread.
class OwnMainContext {
public:
    OwnMainContext() : context_(g_main_context_new()) { g_main_context_push_thread_default(context_.get()); }
    ~OwnMainContext() { g_main_context_pop_thread_default(context_.get()); }
    OwnMainContext(const OwnMainContext&) = delete;
    OwnMainContext& operator=(const OwnMainContext&) = delete;

private:
    CResource<GMainContext, g_main_context_unref> context_;
};

// Runs one request under a deadline of its own, in a main context of its own.
template <class Request>
auto within(std::chrono::milliseconds limit, Request&& request) {
    OwnMainContext context;
    Deadline deadline(limit);
    current_deadline = &deadline;
    auto result = request();
    current_deadline = nullptr;
    return result;
}

// The service missing or refusing us reads as not authorised; anything else is an error of the read.
address_book_failure kind_of(const GError* error) {
    if (!error) return address_book_failure::failed;
    if (error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR) return address_book_failure::not_authorized;
    if (error->domain == E_CLIENT_ERROR &&
        (error->code == E_CLIENT_ERROR_PERMISSION_DENIED || error->code == E_CLIENT_ERROR_AUTHENTICATION_REQUIRED ||
         error->code == E_CLIENT_ERROR_REPOSITORY_OFFLINE))
        return address_book_failure::not_authorized;
    if (error->domain == E_BOOK_CLIENT_ERROR && error->code == E_BOOK_CLIENT_ERROR_NO_SUCH_BOOK)
        return address_book_failure::not_authorized;
    return address_book_failure::failed;
}

AddressBookResult<Registry> open_registry() {
    GError* raw = nullptr;
    Registry registry(e_source_registry_new_sync(call_cancellable(), &raw));
    Error error(raw);
    if (!registry) return std::unexpected(failure(address_book_failure::not_authorized, "address book service", raw));
    return registry;
}

AddressBookResult<Client> connect(ESource* source) {
    GError* raw = nullptr;
    Client client(e_book_client_connect_sync(source, connect_wait, call_cancellable(), &raw));
    Error error(raw);
    if (!client) return std::unexpected(failure(kind_of(raw), _("open address book"), raw));
    return client;
}

// Every contact of one book matching the query, in the book's order.
AddressBookResult<std::vector<Contact>> contacts_of(EClient* client, EBookQuery* query) {
    Text sexp(e_book_query_to_string(query));
    GSList* found = nullptr;
    GError* raw = nullptr;
    gboolean ok = e_book_client_get_contacts_sync(E_BOOK_CLIENT(client), sexp.get(), &found, call_cancellable(), &raw);
    Error error(raw);
    std::vector<Contact> out;
    for (GSList* at = found; at; at = at->next) out.emplace_back(E_CONTACT(at->data));
    g_slist_free(found);
    if (!ok) return std::unexpected(failure(kind_of(raw), _("read address book"), raw));
    return out;
}

std::string text_of(EContact* contact, EContactField field) {
    const char* value = static_cast<const char*>(e_contact_get_const(contact, field));
    return value ? value : "";
}

std::vector<std::string> mails_of(EContact* contact) {
    std::vector<std::string> out;
    GList* mails = static_cast<GList*>(e_contact_get(contact, E_CONTACT_EMAIL));
    for (GList* at = mails; at; at = at->next) {
        if (at->data) out.emplace_back(static_cast<const char*>(at->data));
    }
    g_list_free_full(mails, g_free);
    return out;
}

// The enabled address books, the default one first.
AddressBookResult<std::vector<Source>> books(ESourceRegistry* registry) {
    std::vector<Source> out;
    GList* sources = e_source_registry_list_enabled(registry, E_SOURCE_EXTENSION_ADDRESS_BOOK);
    for (GList* at = sources; at; at = at->next) out.emplace_back(E_SOURCE(at->data));
    g_list_free(sources);
    if (out.empty()) return std::unexpected(AddressBookError{address_book_failure::not_authorized, "no address book"});
    return out;
}

// A picture file a contact names: a regular file of at most address_book_picture_max_bytes, else nothing. The
// link comes from the book's data, so it may name a FIFO, a device or a link: opened without blocking or
// following a link, checked, then read no further than the cap.
std::optional<std::vector<std::uint8_t>> read_picture_file(const char* path) {
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::optional<std::vector<std::uint8_t>> out;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0 &&
        static_cast<std::uintmax_t>(info.st_size) <= address_book_picture_max_bytes) {
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(info.st_size) + 1);
        std::size_t length = 0;
        // One byte past the size, to see a file that grew past the cap since fstat.
        while (length < bytes.size()) {
            const ssize_t got = ::read(fd, bytes.data() + length, bytes.size() - length);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            length += static_cast<std::size_t>(got);
        }
        if (length > 0 && length <= address_book_picture_max_bytes) {
            bytes.resize(length);
            out = std::move(bytes);
        }
    }
    ::close(fd);
    return out;
}

std::optional<std::vector<std::uint8_t>> picture_of(EContact* contact) {
    auto* photo = static_cast<EContactPhoto*>(e_contact_get(contact, E_CONTACT_PHOTO));
    if (!photo) return std::nullopt;
    std::optional<std::vector<std::uint8_t>> out;
    if (photo->type == E_CONTACT_PHOTO_TYPE_INLINED && photo->data.inlined.data && photo->data.inlined.length > 0) {
        const auto* bytes = photo->data.inlined.data;
        out.emplace(bytes, bytes + photo->data.inlined.length);
    } else if (photo->type == E_CONTACT_PHOTO_TYPE_URI && photo->data.uri &&
               g_str_has_prefix(photo->data.uri, "file:")) {
        // The book keeps large pictures as files of its own; only local files are read, never the network.
        Text path(g_filename_from_uri(photo->data.uri, nullptr, nullptr));
        if (path) out = read_picture_file(path.get());
    }
    e_contact_photo_free(photo);
    return out;
}

class EdsAddressBook final : public AddressBook {
public:
    explicit EdsAddressBook(std::chrono::milliseconds limit) : limit_(limit) {}

    AddressBookResult<std::vector<AddressBookPerson>> people() override {
        return within(limit_, [this] { return read_people(); });
    }
    AddressBookResult<std::string> add_person(const std::string& family_name, const std::string& mail) override {
        return within(limit_, [&] { return add(family_name, mail); });
    }
    AddressBookResult<std::optional<std::vector<std::uint8_t>>> picture_for_mail(const std::string& mail) override {
        return within(limit_, [&] { return find_picture(mail); });
    }

private:
    std::chrono::milliseconds limit_;

    AddressBookResult<std::vector<AddressBookPerson>> read_people() {
        auto registry = open_registry();
        if (!registry) return std::unexpected(registry.error());
        auto sources = books(registry->get());
        if (!sources) return std::unexpected(sources.error());
        CResource<EBookQuery, e_book_query_unref> everyone(e_book_query_any_field_contains(""));
        std::vector<AddressBookPerson> people;
        for (auto& source : *sources) {
            auto client = connect(source.get());
            if (!client) return std::unexpected(client.error());
            auto contacts = contacts_of(client->get(), everyone.get());
            if (!contacts) return std::unexpected(contacts.error());
            for (auto& contact : *contacts) {
                people.push_back({text_of(contact.get(), E_CONTACT_UID), text_of(contact.get(), E_CONTACT_GIVEN_NAME),
                                  text_of(contact.get(), E_CONTACT_FAMILY_NAME), mails_of(contact.get())});
            }
        }
        return people;
    }

    AddressBookResult<std::string> add(const std::string& family_name, const std::string& mail) {
        auto registry = open_registry();
        if (!registry) return std::unexpected(registry.error());
        Source book(e_source_registry_ref_default_address_book(registry->get()));
        if (!book) return std::unexpected(AddressBookError{address_book_failure::not_authorized, "no address book"});
        auto client = connect(book.get());
        if (!client) return std::unexpected(client.error());
        Contact person(e_contact_new());
        e_contact_set(person.get(), E_CONTACT_FAMILY_NAME, family_name.c_str());
        e_contact_set(person.get(), E_CONTACT_FULL_NAME, family_name.c_str());
        e_contact_set(person.get(), E_CONTACT_EMAIL_1, mail.c_str());
        gchar* added = nullptr;
        GError* raw = nullptr;
        gboolean ok = e_book_client_add_contact_sync(E_BOOK_CLIENT(client->get()), person.get(),
                                                     E_BOOK_OPERATION_FLAG_NONE, &added, call_cancellable(), &raw);
        Error error(raw);
        Text uid(added);
        if (!ok) return std::unexpected(failure(kind_of(raw), _("add to address book"), raw));
        return std::string(uid ? uid.get() : "");
    }

    AddressBookResult<std::optional<std::vector<std::uint8_t>>> find_picture(const std::string& mail) {
        Text copy(g_strdup(mail.c_str()));
        Text trimmed(g_utf8_strdown(g_strstrip(copy.get()), -1));
        auto registry = open_registry();
        if (!registry) return std::unexpected(registry.error());
        auto sources = books(registry->get());
        if (!sources) return std::unexpected(sources.error());
        CResource<EBookQuery, e_book_query_unref> query(
            e_book_query_field_test(E_CONTACT_EMAIL, E_BOOK_QUERY_IS, trimmed.get()));
        for (auto& source : *sources) {
            auto client = connect(source.get());
            if (!client) return std::unexpected(client.error());
            auto contacts = contacts_of(client->get(), query.get());
            if (!contacts) return std::unexpected(contacts.error());
            for (auto& contact : *contacts) {
                if (auto picture = picture_of(contact.get())) return picture;
            }
        }
        return std::optional<std::vector<std::uint8_t>>{};
    }
};

}  // namespace

std::shared_ptr<AddressBook> make_eds_address_book(std::chrono::milliseconds limit) {
    return std::make_shared<EdsAddressBook>(limit);
}

}  // namespace vantor
