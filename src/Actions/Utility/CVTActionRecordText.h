#pragma once
#include <string>

namespace vantor {

class CVTAction;

// The three lines the actions window shows for one stored action: its title (own name, undo or redo, the
// names of its sub-actions, the error of a failure), the subject it concerns, and the details (folders added
// and removed, retries, threads, state, retryable, run and creation date). Every line is complete in itself:
// a record without a subject gets an empty subject line. Main thread (the records
// are the main context's, the date formatter is shared).
struct CVTActionRecordText {
    std::string name;
    std::string subject;
    std::string detail;

    static CVTActionRecordText of(const CVTAction& action);
    bool operator==(const CVTActionRecordText&) const = default;
};

}  // namespace vantor
