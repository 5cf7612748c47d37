// Finding bare values: the account's authorized values of one field looked up
// in the question, because a value named without its label must not pass as
// "no filter". Whole values are exact hits; a value whose head before "-" is
// written is a base hit, an ambiguous mention the resolver asks about.
#include "resolution_steps.hpp"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace blueprint {
namespace {
using namespace filters;

constinit vx::Key k_slots{"slots"};
constinit vx::Key k_filter_fields{"filter_fields"};
constinit vx::Key k_domains{"domains"};
constinit vx::Key k_terms{"terms"};
constinit vx::Key k_known_values{"known_values"};
constinit vx::Key k_exact{"exact"};
constinit vx::Key k_base{"base"};
constinit vx::Key k_hyphen{"-"};
constinit vx::Key k_prefix_trim{"-_ "};
constinit vx::Key k_rstrip{"rstrip"};

// A rules section as an object; absent or empty counts as an empty one.
nb::object section(nb::handle rules, const vx::Key& name) {
    nb::object value = vx::get(rules, name);
    if (!vx::truth(value))
        return nb::object();
    if (!PyDict_Check(value.ptr()))
        vx::raise_format(PyExc_TypeError, "intent rules section '%s' must be an object, not %.200s", name.utf8(),
                         Py_TYPE(value.ptr())->tp_name);
    return value;
}

// Adds the normal form of every text entry of a term list.
void add_terms(nb::handle terms, nb::handle into) {
    if (!PyList_Check(terms.ptr()) && !PyTuple_Check(terms.ptr()))
        return;
    for (nb::handle term : terms)
        if (vx::is_str(term))
            vx::set_add(into, op::_normalize_component_value(term));
}

void add_rule_terms(nb::handle rule, nb::handle into) {
    if (PyDict_Check(rule.ptr()))
        add_terms(vx::get(rule, k_terms), into);
}

nb::str normal_text(const Normalizer& normalize, nb::handle value) {
    nb::object form = normalize(value);
    if (!vx::is_str(form))
        vx::raise_format(PyExc_TypeError, "normalize must return str, not %.200s", Py_TYPE(form.ptr())->tp_name);
    return nb::borrow<nb::str>(form);
}

// The values whose form the question writes whole, first occurrences kept.
nb::list hits(const std::vector<std::pair<nb::object, nb::str>>& forms, const TextIndex& text) {
    nb::list found;
    nb::set seen;
    for (const auto& [value, form] : forms) {
        if (!text.contains_whole(form) || vx::contains(seen, value))
            continue;
        seen.add(value);
        found.append(value);
    }
    return found;
}

// Length of the common prefix of two texts.
Py_ssize_t common_prefix(nb::handle a, nb::handle b) {
    const Py_ssize_t n = std::min(vx::str_len(a), vx::str_len(b));
    Py_ssize_t i = 0;
    while (i < n && vx::char_at(a, i) == vx::char_at(b, i))
        ++i;
    return i;
}

}  // namespace

// Terms of the packaged rules that never count as a head hit. An unreadable
// resource gives none: losing the exclusions is better than losing hits.
nb::object generic_slot_terms() {
    nb::object rules;
    try {
        rules = op::_load_rules_resource();
    } catch (nb::python_error& error) {
        if (!error.matches(PyExc_OSError) && !error.matches(PyExc_ValueError))
            throw;
        return nb::set();
    }
    if (!PyDict_Check(rules.ptr()))
        vx::raise_format(PyExc_TypeError, "intent rules must be an object, not %.200s", Py_TYPE(rules.ptr())->tp_name);
    nb::set generic;
    if (nb::object slots = section(rules, k_slots))
        for (nb::handle slot : nb::borrow<nb::dict>(slots).values())
            if (PyDict_Check(slot.ptr()))
                for (nb::handle rule : nb::borrow<nb::dict>(slot).values())
                    add_rule_terms(rule, generic);
    if (nb::object fields = section(rules, k_filter_fields))
        for (nb::handle labels : nb::borrow<nb::dict>(fields).values())
            if (vx::truth(labels))
                add_terms(labels, generic);
    if (nb::object domains = section(rules, k_domains))
        for (nb::handle domain : nb::borrow<nb::dict>(domains).values())
            add_rule_terms(domain, generic);
    if (PySet_Discard(generic.ptr(), k_empty.ptr()) < 0)
        vx::rethrow();
    return generic;
}

// Every value is normalized once; whole values are looked up first, and only
// when none is written are the heads looked up. Both lookups go through the
// question's window index, so thousands of values cost their own lengths.
nb::object reverse_lookup_component_matches(QuestionForms& forms, nb::handle query, nb::handle values,
                                            nb::handle normalize) {
    vx::expect_str(query, "query");
    vx::expect_list(values, "values");
    const Normalizer normal(normalize, forms);
    TextIndex text(normal_text(normal, query));
    nb::object generic = op::_generic_slot_terms();
    std::vector<std::pair<nb::object, nb::str>> value_forms;
    std::vector<Py_ssize_t> lengths;
    for (nb::handle value : values) {
        nb::str form = normal_text(normal, value);
        if (vx::str_len(form) == 0)
            continue;
        lengths.push_back(vx::str_len(form));
        value_forms.emplace_back(nb::borrow(value), std::move(form));
    }
    text.prepare_common(lengths, kIndexedLength);
    if (nb::list exact = hits(value_forms, text); exact.size() > 0)
        return vx::make_tuple({exact, k_exact});

    std::vector<std::pair<nb::object, nb::str>> heads;
    lengths.clear();
    for (const auto& [value, form] : value_forms) {
        const Py_ssize_t hyphen = vx::find(form, k_hyphen);
        nb::str head = hyphen < 0 ? form : vx::slice(form, 0, hyphen);
        if (vx::str_len(head) < 2 || vx::contains(generic, head))
            continue;
        lengths.push_back(vx::str_len(head));
        heads.emplace_back(value, std::move(head));
    }
    text.prepare_common(lengths, kIndexedLength);
    if (nb::list base = hits(heads, text); base.size() > 0)
        return vx::make_tuple({base, k_base});
    return vx::make_tuple({nb::list(), k_empty});
}

nb::object reverse_lookup_component_values(nb::handle query, nb::handle values, nb::handle normalize) {
    return vx::item(op::_reverse_lookup_component_matches(query, values, normalize), vx::py_int(0));
}

// The echo of several candidates: their common prefix without a trailing
// separator, or the first value when they share nothing.
nb::object shared_prefix(nb::handle values) {
    vx::expect_list(values, "values");
    if (vx::length(values) == 0)
        return nb::borrow(k_empty.get());
    nb::str first = vx::text_or_empty(vx::item(values, vx::py_int(0)));
    Py_ssize_t prefix = vx::str_len(first);
    for (nb::handle value : values) {
        if (prefix == 0)
            break;
        prefix = std::min(prefix, common_prefix(first, vx::text_or_empty(value)));
    }
    nb::object trimmed = vx::call_method(vx::slice(first, 0, prefix), k_rstrip, k_prefix_trim);
    return vx::str_len(trimmed) > 0 ? trimmed : nb::object(first);
}

// The first common value of the field that the question names and the
// account is not authorized for, unless another step already claimed it.
nb::object mentioned_known_value(QuestionForms& forms, nb::handle spec, nb::handle query, nb::handle values,
                                 nb::handle normalize, nb::handle consumed) {
    vx::expect_dict(spec, "spec");
    vx::expect_str(query, "query");
    nb::object known = vx::get(spec, k_known_values);
    if (!vx::truth(known))
        return nb::borrow(k_empty.get());
    const Normalizer normal(normalize, forms);
    nb::str text = normal_text(normal, query);
    nb::set authorized;
    for (nb::handle value : values)
        authorized.add(normal_text(normal, value));
    std::u32string written;
    std::optional<Claims> claims;  // made when a named value is first met
    for (nb::handle entry : known) {
        nb::str form = normal_text(normal, entry);
        if (vx::str_len(form) == 0 || vx::contains(authorized, form) || vx::find(text, form) < 0)
            continue;
        if (!claims) {
            written = vx::code_points(text);
            claims.emplace(written, consumed, normal);
        }
        // Only inside a text another step claimed (加拿大 in 加拿大元) it is
        // not named.
        if (!written_outside(written, vx::code_points(form), *claims))
            continue;
        return nb::borrow(entry);
    }
    return nb::borrow(k_empty.get());
}

}  // namespace blueprint
