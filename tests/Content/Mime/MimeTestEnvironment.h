/*
 * Carries a test from stored records to message bytes and back to JSON. A test creates a draft and
 * its parts inside one write call, keeps only the object ID, hands it to built, which fetches the
 * draft again in a transaction of its own, and passes the bytes to read_by_python. The helpers
 * that create records take the caller's transaction, so their records can be joined to the same
 * draft. The constructor sets up the shared sender account before any of this, and draft and
 * signature_attachment depend on it.
 */
#pragma once
// A store with one sender account, helpers that make drafts with recipients, identifiers and attachment
// files, and an independent reader of the built message: Python's email package, which prints a summary.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "../../Accounts/AccountsTestEnvironment.h"
#include "Content/Mime/CVTMimeUtility.h"
#include "Store/Files/CVTPathUtility.h"
#include "Store/Model/CVTAddress.h"
#include "Store/Model/CVTLocalAttachment.h"
#include "Store/Model/CVTLocalMessage.h"
#include "Store/Model/CVTMessageId.h"
#include "Store/Model/CVTSignature.h"
#include "Store/Model/CVTSignatureAttachment.h"
#include "Store/Model/CVTThread.h"
#include "Store/Enumerations/RecordEnumerations.h"

namespace vantor::test {

inline constexpr const char* sender_mail = "me@example.com";

struct MimeTestEnvironment : AccountsTestEnvironment {
    // Held as an ID rather than an object; each transaction that needs the account fetches it
    // anew.
    os::ObjectID sender;

    MimeTestEnvironment() {
        sender = account(sender_mail);
        // The name is not ASCII, so the From header has to be encoded unless a test renames the
        // account.
        write([&](os::Transaction& t) { t.fetch_existing<CVTAccount>(sender)->set_name("Jürgen Öster"); });
    }

    // A draft of the sender with the subject, bodies and a thread, stored in the caller's transaction.
    std::shared_ptr<CVTLocalMessage> draft(os::Transaction& t, std::optional<std::string> subject = "Subject",
                                           std::optional<std::string> text = "Text",
                                           std::optional<std::string> html = std::nullopt) {
        auto account = t.fetch_existing<CVTAccount>(sender);
        auto d = t.create<CVTLocalMessage>();
        d->set_account(account);
        // Account and sender are the same record by default. Tests of the sender rules clear or
        // replace only this link.
        d->set_sender(account);
        d->set_subject(subject);
        d->set_text(text);
        d->set_html(html);
        // Each draft gets this same id, and each thread the same thread id, so tests have to tell
        // drafts apart by object ID.
        d->set_gmailMessageId("local-draft");
        auto thread = t.create<CVTThread>();
        thread->set_account(account);
        thread->set_gmailThreadId("18c2f0a1b2c3d4e5");
        d->set_thread(thread);
        return d;
    }
    // Hands the text on as given, with or without angle brackets, so a test can check how the
    // builder normalises it.
    static std::shared_ptr<CVTMessageId> message_id(os::Transaction& t, const std::string& text) {
        auto id = t.create<CVTMessageId>();
        id->set_messageId(text);
        return id;
    }
    // The mail is not checked here, which lets tests pass malformed addresses through to the
    // builder. A nullopt name makes an address without a display name.
    static std::shared_ptr<CVTAddress> address(os::Transaction& t, const std::string& mail, std::optional<std::string> name) {
        auto a = t.create<CVTAddress>();
        a->set_mail(mail);
        a->set_fullName(name);
        return a;
    }
    static void write_file(const std::string& path, const std::string& bytes) {
        // Binary mode keeps line endings and zero bytes as they are. The stream is a temporary
        // that closes at the end of the statement, so the file is complete when the function
        // returns.
        std::ofstream(path, std::ios::binary) << bytes;
    }
    // An attachment of the draft with its file written where the draft's files live.
    static std::shared_ptr<CVTLocalAttachment> attachment(os::Transaction& t, const std::shared_ptr<CVTLocalMessage>& d,
                                                          const std::string& name, std::int16_t external,
                                                          std::optional<std::string> content_id, const std::string& bytes) {
        auto a = t.create<CVTLocalAttachment>();
        a->set_name(name);
        a->set_external(external);
        a->set_contentId(content_id);
        a->set_message(d);
        // attachment_path is given nothing but the record, so the name and the message are set
        // before it is asked.
        write_file(CVTPathUtility::attachment_path(*a), bytes);
        return a;
    }
    std::shared_ptr<CVTSignatureAttachment> signature_attachment(os::Transaction& t, const std::shared_ptr<CVTLocalMessage>& d,
                                                                 const std::string& name, std::int16_t external,
                                                                 const std::string& content_id, const std::string& bytes) {
        // The first call for a draft creates its signature and later calls reuse it, so several
        // signature files end up in one signature.
        auto signature = d->signature();
        if (!signature) {
            signature = t.create<CVTSignature>();
            signature->set_account(t.fetch_existing<CVTAccount>(sender));
            // Opening an ofstream does not create folders, so the signature's folder has to exist
            // before write_file runs below.
            CVTPathUtility::create_signature_folder(*signature);
            d->set_signature(signature);
        }
        auto a = t.create<CVTSignatureAttachment>();
        a->set_name(name);
        a->set_external(external);
        a->set_contentId(content_id);
        a->set_is_signature(1);
        a->set_signature(signature);
        write_file(CVTPathUtility::attachment_path(*a), bytes);
        return a;
    }

    // With include_attachments at 0, inline images are left out along with attached files. An
    // error from build_mime passes through to the caller, which the test for a required sender
    // relies on.
    std::string built(const os::ObjectID& id, std::int16_t include_attachments = 1) {
        return write([&](os::Transaction& t) {
            return CVTMimeUtility::build_mime(*t.fetch_existing<CVTLocalMessage>(id), std::nullopt, include_attachments);
        });
    }

    // The messages as Python's email package reads them, one summary each (one interpreter for all).
    nlohmann::json read_by_python(const std::vector<std::string>& messages) {
        std::string command = std::string("python3 ") + VANTOR_MIME_PARSE_SCRIPT;
        for (std::size_t i = 0; i < messages.size(); ++i) {
            // Files are numbered and passed in the order of the messages, so summary i belongs to
            // message i. The next call writes over the same names.
            auto file = home.path() / ("message" + std::to_string(i) + ".eml");
            write_file(file.string(), messages[i]);
            command += " " + file.string();
        }
        // pclose is the deleter, so the process is waited for on every way out. If popen gives
        // null, the loop is skipped, the output stays empty and the check below fails.
        std::unique_ptr<FILE, decltype(&pclose)> pipe(popen(command.c_str(), "r"), pclose);
        std::string out;
        char buffer[4096];
        while (pipe && !feof(pipe.get())) {
            auto n = fread(buffer, 1, sizeof buffer, pipe.get());
            out.append(buffer, n);
        }
        // The false argument turns exceptions off: output that is not JSON gives a discarded
        // value, which is no array, so the expectation fails and the caller gets an empty array.
        auto summaries = nlohmann::json::parse(out, nullptr, false);
        EXPECT_TRUE(summaries.is_array() && summaries.size() == messages.size()) << "python could not read the messages";
        return summaries.is_array() ? summaries : nlohmann::json::array();
    }
    nlohmann::json read_by_python(const std::string& bytes) {
        // Returns a null JSON value when nothing could be read, so callers can check is_object
        // before looking at fields.
        auto summaries = read_by_python(std::vector<std::string>{bytes});
        return summaries.empty() ? nlohmann::json() : summaries[0];
    }
};

}  // namespace vantor::test
