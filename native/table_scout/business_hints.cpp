// Business hints: which special business scopes a question names, and which
// of them a dataset card answers through its identity texts.
#include "scout.hpp"

#include <algorithm>
#include <iterator>
#include <memory>
#include <vector>

namespace scout {

// The hints a question names, remembered while one semantic-tier run is in
// progress on this thread: the tier asks for them about three times per card,
// and each answer searches the whole question sixteen times. The memo is only
// used when the question, the hint table and the normal form are the very ones
// it was filled with, so a table or `_normalize` replaced mid-run is seen.
struct HintMemo {
    nb::object query, table, normalize, named;
};

namespace {

// The memos of the runs open on this thread, innermost last. A run closes its
// own memo even when runs do not end in the order they began (host code that
// switches stacks on one thread), so no entry ever outlives its run.
thread_local std::vector<HintMemo*> open_hint_memos;

HintMemo* innermost_hint_memo() { return open_hint_memos.empty() ? nullptr : open_hint_memos.back(); }

nb::list copy_of(nb::handle list) {
    PyObject* copy = PyList_GetSlice(list.ptr(), 0, PY_SSIZE_T_MAX);
    if (!copy)
        vx::rethrow();
    return nb::steal<nb::list>(copy);
}

bool memo_answers(const HintMemo* memo, nb::handle query, nb::handle table, nb::handle normalize) {
    return memo->named.is_valid() && memo->table.is(table) && memo->normalize.is(normalize) &&
           (memo->query.is(query) || vx::str_equal(memo->query, query));
}

// re.search and re.IGNORECASE of the host, looked up once and kept for the
// life of the process like the module's own patterns.
PyObject* re_search() {
    static PyObject* fn = nullptr;
    if (!fn) {
        nb::object re = vx::import_module("re");
        fn = nb::object(re.attr("search")).release().ptr();
    }
    return fn;
}

nb::object ignorecase_flag() {
    static PyObject* flag = nullptr;
    if (!flag) {
        nb::object re = vx::import_module("re");
        flag = nb::object(re.attr("IGNORECASE")).release().ptr();
    }
    return nb::borrow(flag);
}

// The stored patterns are compiled without flags; the question's normal form
// may have lowered the Latin letters of a wording such as "VC售罄率", so the
// source text is searched case-insensitively.
nb::object business_hint_targets(nb::object query) {
    vx::expect_str(query, "query");
    nb::object normalize = vx::global("_normalize");
    HintMemo* memo = innermost_hint_memo();
    if (memo && memo_answers(memo, query, vx::global("DATASET_BUSINESS_HINTS"), normalize))
        return copy_of(memo->named);
    nb::object normalized = normalize(query);
    nb::object table = vx::global("DATASET_BUSINESS_HINTS");
    nb::object search = nb::borrow(re_search());
    nb::object flags = ignorecase_flag();
    nb::list named;
    for (nb::handle hint : vx::to_list(table)) {
        nb::object source = hint[0].attr("pattern");
        if (!search(source, normalized, flags).is_none())
            named.append(hint);
    }
    // Host code run above may have opened or closed runs: fill only a memo
    // that is still open, and with its full key.
    if (memo && memo == innermost_hint_memo()) {
        nb::list kept = copy_of(named);
        memo->query = query;
        memo->table = table;
        memo->normalize = normalize;
        memo->named = kept;
    }
    return named;
}

nb::object dataset_business_hint(nb::object profile, nb::object query) {
    vx::expect_dict(profile, "profile");
    vx::expect_str(query, "query");
    nb::object card = vx::item(profile, "card");
    nb::object normalize = vx::global("_normalize");
    nb::list parts;
    for (const char* key : {"dataset_alias", "dataset_name", "description", "remarks"})
        parts.append(normalize(vx::get(card, key)));
    nb::str identity = vx::join(" ", parts);
    for (nb::handle hint : vx::to_list(vx::call("_business_hint_targets", query))) {
        nb::object pattern = hint[0];
        nb::object targets = hint[1];
        // A plain substring: an alias may sit inside a longer alias or in the
        // description or remarks, and that counts.
        for (nb::handle alias : vx::to_list(targets))
            if (vx::contains(identity, normalize(alias)))
                return vx::make_tuple({pattern, targets});
    }
    return nb::none();
}

}  // namespace

HintMemo* open_hint_memo() {
    auto memo = std::make_unique<HintMemo>();
    open_hint_memos.push_back(memo.get());
    return memo.release();
}

void close_hint_memo(HintMemo* memo) noexcept {
    auto at = std::find(open_hint_memos.rbegin(), open_hint_memos.rend(), memo);
    if (at != open_hint_memos.rend())
        open_hint_memos.erase(std::next(at).base());
    delete memo;
}

void define_business_hints(nb::module_& m) {
    m.def("_business_hint_targets", &business_hint_targets, vx::arg("query"));
    m.def("_dataset_business_hint", &dataset_business_hint, vx::arg("profile"), vx::arg("query"));
}

}  // namespace scout
