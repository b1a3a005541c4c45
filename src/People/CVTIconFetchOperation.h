#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CVTIconFetch.h"
#include "Core/Operations/CVTBaseOperation.h"
#include "Platform/ObjectStore/Value.h"

namespace vantor {

// The record a fetch job picked: its mail and its identity (fetched again inside each transaction).
struct CVTIconShadow {
    std::optional<std::string> mail;
    os::ObjectID icon;
};

// What the disk step stored: 1 for each source whose picture was written.
struct CVTSaveIcon {
    std::optional<std::string> mail;
    std::int16_t contact = 0, gmail = 0, gravatar = 0, storage = 0;
    bool any() const { return contact || gmail || gravatar || storage; }
};

// The job's answer.
struct CVTSaveIconData {
    std::string mail;
    bool saved = false;
};

// One avatar source: an operation that finishes with a CVTIconFetch whose mail is the sender's and whose image
// is the picture or nothing; an error only takes that source out of the job.
using CVTIconSourceOperation = CVTOperation<CVTIconFetch>;
using CVTIconSourceMaker = std::function<std::shared_ptr<CVTIconSourceOperation>(const CVTIconShadow&)>;

// The four sources in the order they are asked: address book, Gmail contact photos, Gravatar, icon storage.
std::vector<CVTIconSourceMaker> default_icon_sources();

// The record step: picks the sender's CVTIcon record and marks it as being fetched.
class CVTIconToFetchDataOperation : public CVTOperation<CVTIconShadow> {
public:
    std::optional<std::string> force_mail;
    void execute() override;
};

// Asks the sources one after the other; the first that answers a picture stops the others.
class CVTIconFetchModuleOperation : public CVTOperation<std::vector<CVTIconFetch>> {
public:
    std::optional<CVTIconShadow> mail_icon;
    std::vector<CVTIconSourceMaker> sources;
    void execute() override;
};

// Writes every picture received as an icon_size square PNG in its source's folder.
class CVTIconSaveToDiskOperation : public CVTOperation<CVTSaveIcon> {
public:
    std::optional<std::vector<CVTIconFetch>> icon_fetches;
    double icon_size = 32.0;
    std::optional<std::string> icon_path;
    std::optional<std::string> icon_extension;
    void execute() override;

    // Writes one answer; false (and a log line) when it is not stored.
    bool save(const CVTIconFetch& fetch) const;
};

// Records in the CVTIcon record which sources gave a picture and that the fetch finished.
class CVTIconSaveDataOperation : public CVTOperation<CVTSaveIconData> {
public:
    std::optional<CVTIconShadow> icon;
    std::optional<CVTSaveIcon> save_icon;
    void execute() override;
};

// Finds and stores the picture of one sender.
class CVTIconFetchOperation : public CVTOperation<CVTSaveIconData> {
public:
    std::optional<double> icon_size;
    std::optional<std::string> icon_path;
    std::optional<std::string> icon_extension;
    std::optional<std::string> force_mail;
    std::vector<CVTIconSourceMaker> sources = default_icon_sources();
    void execute() override;
};

}  // namespace vantor
