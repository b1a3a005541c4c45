#pragma once
#include <memory>
#include <optional>
#include <string>

#include "CVTIconFetch.h"
#include "CVTPersonModuleIcon.h"
#include "Core/Errors/CVTError.h"
#include "Core/Operations/CVTDataOperation.h"

namespace vantor {

// One avatar request, as the manager builds it.
struct CVTGetIconInfo {
    std::optional<std::string> mail;       // normalised
    std::optional<std::string> user_name;  // normalised, may be empty
    double icon_size = 32.0;
    std::optional<std::string> icon_path;
    std::optional<std::string> icon_extension;
    std::shared_ptr<CVTPersonModuleIcon> person_module;
    std::optional<std::string> gmail_path;
    bool bw = false;
};

// The answer of a lookup, also what the manager's caches keep.
struct CVTGetIconResult {
    std::optional<std::string> ir_mail;
    std::optional<CVTError> ir_error;
    AvatarImagePtr ir_image;
    bool ir_person = false;  // from the initials path, with or without a picture
    std::optional<std::string> ir_path;
};

// The record step: what the sender's CVTIcon record says (creating it for a sender met the first time).
class CVTIconGetDataOperation : public CVTDataOperation<CVTIconFetch> {
public:
    std::optional<std::string> mail;
    std::optional<std::string> user_name;
    CVTIconFetch run(os::Transaction& transaction) override;
};

// The file step: the stored picture the record names, or the initials picture.
class CVTIconGetDiskOperation : public CVTOperation<CVTGetIconResult> {
public:
    std::optional<CVTIconFetch> icon_fetch;
    std::optional<CVTGetIconInfo> icon_info;
    void execute() override;

    // The picture of a stored source answer, by the source's rule (plain, Gmail account folders, domains).
    static std::optional<CVTImagePath> plain_lookup(const CVTGetIconInfo& info, const CVTIconFetch& fetch);
    static std::optional<CVTImagePath> gmail_lookup(const CVTGetIconInfo& info, const CVTIconFetch& fetch);
    static std::optional<CVTImagePath> domain_lookup(const CVTGetIconInfo& info, CVTIconFetch& fetch);
};

// A lookup of stored avatars: the record step, then the file step. Never uses the network.
class CVTIconGetOperation : public CVTOperation<CVTGetIconResult> {
public:
    std::optional<CVTGetIconInfo> icon_info;
    void execute() override;
};

}  // namespace vantor
