#pragma once
#include <memory>
#include <variant>
#include <vector>

#include "CVTActionUIInfo.h"

namespace vantor {

class CVTAddress;
class CVTMessage;
class CVTThread;

using UIInfoPtr = std::shared_ptr<const CVTActionUIInfo>;

// What a composer window's menu items act on. The composer's controller derives from it; the actions see
// nothing more of it than its identity, and hand it back to the composer's handler.
class CVTComposerMenuSubject {
public:
    virtual ~CVTComposerMenuSubject() = default;
};

// The subject a menu entry acts on: the selected threads, one message, one address, a composer, or nothing.
// A handler reads the kind it expects (std::get_if) and does nothing when the entry holds another.
using CVTActionMenuObject =
    std::variant<std::monostate, std::vector<std::shared_ptr<CVTThread>>, std::shared_ptr<CVTMessage>,
                 std::shared_ptr<CVTAddress>, std::shared_ptr<CVTComposerMenuSubject>>;

// One menu entry: the presentation and the subject, which the handler receives with it.
struct CVTActionMenuItem {
    UIInfoPtr info;
    CVTActionMenuObject object;
    bool is_separator() const { return info->action_type == cvt_action_type::separator; }
};

}  // namespace vantor
