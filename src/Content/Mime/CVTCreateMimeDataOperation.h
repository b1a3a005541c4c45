#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "Core/Operations/CVTDataOperation.h"

namespace vantor {

class CVTLocalMessageShadow;

// The store step that turns a draft into the bytes of its RFC 822 message, for the upload step after it.
class CVTCreateMimeDataOperation : public CVTDataOperation<std::string> {
public:
    std::shared_ptr<const CVTLocalMessageShadow> draft;
    std::int16_t include_attachments = 1;

    std::string run(os::Transaction& transaction) override;
};

}  // namespace vantor
