/*
 * Splits a set-aside name into the originals it may stand for, tests for plain names, and gathers
 * a record's names into one set, all from strings alone.
 */
#include "card/commit/RecoveryGate.h"

namespace KD {
namespace recovery {

std::vector<std::string> SetAsideOriginals(const std::string& name) {
    const std::string prefix = SetAsideName("");
    std::vector<std::string> originals;
    // A name no longer than the prefix has no original after it, so it yields none.
    if (name.size() <= prefix.size() || !SameCardName(name.substr(0, prefix.size()), prefix))
        return originals;
    const std::string rest = name.substr(prefix.size());
    originals.push_back(rest);
    const std::size_t dot = rest.rfind('.');
    // Both readings are kept, the longer first: what looks like a free-name suffix may belong to
    // the original's own name.
    if (dot != std::string::npos && IsFreeNameOf(rest, rest.substr(0, dot)))
        originals.push_back(rest.substr(0, dot));
    return originals;
}

bool IsPlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

CNames HeldNames(const CIntent& x, std::initializer_list<std::string> own) {
    CNames held(own);
    for (const std::string* name :
         {&x.prepared, &x.stagedSamples, &x.stagedPatterns, &x.oldSamples, &x.oldPatterns}) {
        // An empty field names nothing, so it is skipped.
        if (!name->empty())
            held.insert(*name);
    }
    for (const CIntent::CCopy& copy : x.copies) {
        held.insert(copy.name);
        held.insert(copy.target);
    }
    for (const CIntent::CAside& aside : x.asides) {
        held.insert(aside.original);
        held.insert(aside.aside);
    }
    return held;
}

}  // namespace recovery
}  // namespace KD
