// Business hints: which special business scopes a question names, and which
// of them a dataset card answers through its identity texts.
#include "scout.hpp"

namespace scout {
namespace {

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
    nb::object normalized = vx::call("_normalize", query);
    nb::object search = nb::borrow(re_search());
    nb::object flags = ignorecase_flag();
    nb::list named;
    for (nb::handle hint : vx::to_list(vx::global("DATASET_BUSINESS_HINTS"))) {
        nb::object source = hint[0].attr("pattern");
        if (!search(source, normalized, flags).is_none())
            named.append(hint);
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

void define_business_hints(nb::module_& m) {
    m.def("_business_hint_targets", &business_hint_targets, vx::arg("query"));
    m.def("_dataset_business_hint", &dataset_business_hint, vx::arg("profile"), vx::arg("query"));
}

}  // namespace scout
