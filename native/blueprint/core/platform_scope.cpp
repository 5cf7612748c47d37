// The platform side of a plan: the platforms the question asks for and the
// ones it negates, the semantic members they stand for under the intent
// rules, and how the account's enumerated platform values resolve onto them.
#include "../ops.hpp"
#include "keys.hpp"

namespace blueprint {
namespace {

namespace k = core_keys;

constinit vx::Key k_slots{"slots"};
constinit vx::Key k_platform{"platform"};
constinit vx::Key k_platform_scope{"platform_scope"};
constinit vx::Key k_members{"members"};
constinit vx::Key k_filter_values{"filter_values"};
constinit vx::Key k_extract_query_semantics{"extract_query_semantics"};
constinit vx::Key k_requested_slots{"requested_slots"};
constinit vx::Key k_excluded_slots{"excluded_slots"};
constinit vx::Key k_excluded_semantic_members{"excluded_semantic_members"};
constinit vx::Key k_semantic_members{"semantic_members"};
constinit vx::Key k_authorized_enum_values{"authorized_enum_values"};
constinit vx::Key k_permission_field{"permission_field"};
constinit vx::Key k_authorization_rule{"authorization_rule"};
constinit vx::Key k_from_component_enum{"resolve_only_from_current_account_component_enum"};
constinit vx::Key k_empty{""};
constinit vx::Key k_resolved_filter_values{"resolved_filter_values"};
constinit vx::Key k_resolved_values_are_authorized{"resolved_values_are_authorized"};
constinit vx::Key k_resolved_semantic_members{"resolved_semantic_members"};
constinit vx::Key k_missing_semantic_members{"missing_semantic_members"};
constinit vx::Key k_ambiguous_values{"ambiguous_values"};
constinit vx::Key k_required{"required"};
constinit vx::Key k_resolved{"resolved"};
constinit vx::Key k_no_authorized_overlap{"no_authorized_overlap"};
constinit vx::Key k_ambiguous{"ambiguous"};
constinit vx::Key k_values_must_be_strings{"authorized_platform_values_must_be_strings"};

// The question's platform slot values as the selection read them; anything
// but a list reads as none.
nb::object requested_platform_values(nb::handle selection) {
    nb::object slots = vx::get(selection, k_slots, vx::empty_mapping());
    nb::object values = vx::get(slots, k_platform, vx::empty_tuple());
    return vx::is_list(values) ? values : nb::borrow(vx::empty_tuple());
}

// Platform slot values named inside the negated stretches of the question,
// in order, repeats included.
nb::list negated_platform_values(QuestionForms& forms, nb::handle query, nb::handle rules) {
    nb::list values;
    auto read = [&](nb::handle stretch) {
        nb::object semantics = vx::call_method(op::schema.get(), k_extract_query_semantics, stretch, rules);
        nb::object slots = vx::get(semantics, k_slots, vx::empty_mapping());
        for (nb::handle value : vx::get(slots, k_platform, vx::empty_tuple()))
            values.append(value);
    };
    // The host's stretches, sliced as it hands them out.
    for (nb::handle span : forms.negated_spans(query)) {
        auto [start, end] = vx::unpack<2>(span);
        read(vx::sliced(query, start, end));
    }
    return values;
}

// Platform slot values the user takes back (上月Walmart，不对，Temu): read
// in what a correction takes back and not in what it puts instead, where
// that names a platform; a correction of another slot takes none back.
nb::list taken_back_platform_values(QuestionForms& forms, nb::handle query, nb::handle rules) {
    nb::list values;
    if (!PyUnicode_Check(query.ptr()))
        return values;
    auto read = [&](size_t from, size_t to) {
        nb::object stretch = vx::slice(query, static_cast<Py_ssize_t>(from), static_cast<Py_ssize_t>(to));
        nb::object semantics = vx::call_method(op::schema.get(), k_extract_query_semantics, stretch, rules);
        return vx::to_list(vx::get(vx::get(semantics, k_slots, vx::empty_mapping()), k_platform, vx::empty_tuple()));
    };
    // Copied: the host is called while they are read.
    const std::vector<QuestionForms::Retraction> retractions = forms.retractions(query);
    for (const QuestionForms::Retraction& retraction : retractions) {
        nb::list put = read(retraction.put_from, retraction.put_to);
        if (put.size() == 0)
            continue;
        for (nb::handle value : read(retraction.back_from, retraction.back_to))
            if (!vx::contains(put, value) && !vx::contains(values, value))
                values.append(value);
    }
    return values;
}

nb::object platform_members(nb::handle rules, const vx::Key& table) {
    return vx::item(vx::item(rules, k_platform_scope), table);
}

nb::dict enum_record(nb::handle status, nb::handle resolved, bool authorized, nb::handle resolved_members,
                     nb::handle missing_members) {
    return vx::make_dict({
        {k::status, status},
        {k_resolved_filter_values, resolved},
        {k_resolved_values_are_authorized, vx::py_bool(authorized)},
        {k_resolved_semantic_members, resolved_members},
        {k_missing_semantic_members, missing_members},
    });
}

// The values trimmed, after refusing a lone string and any item that is not
// non-blank text.
nb::list trimmed_platform_values(nb::handle authorized_values) {
    if (PyUnicode_Check(authorized_values.ptr()) || PyBytes_Check(authorized_values.ptr()))
        vx::raise(PyExc_TypeError, k_values_must_be_strings.utf8());
    nb::list trimmed;
    for (nb::handle item : authorized_values) {
        if (!vx::is_str(item) || vx::is_blank(item))
            vx::raise(PyExc_TypeError, k_values_must_be_strings.utf8());
        trimmed.append(vx::strip(item));
    }
    return trimmed;
}

// Each semantic member with the normal forms of the enumeration texts that
// stand for it.
nb::dict member_forms(nb::handle members, nb::handle rules) {
    nb::object filter_values = platform_members(rules, k_filter_values);
    nb::dict forms;
    for (nb::handle member : members) {
        nb::set texts;
        for (nb::handle text : vx::get(filter_values, member, vx::empty_tuple()))
            texts.add(op::_normalize_enum(text));
        forms[member] = texts;
    }
    return forms;
}

}  // namespace

nb::object platform_scope(QuestionForms& forms, nb::handle selection, nb::handle rules,
                          nb::handle authorized_platform_values, nb::handle query) {
    vx::expect_dict(selection, "selection");
    vx::expect_dict(rules, "rules");
    vx::expect_str(query, "query");
    nb::object raw = requested_platform_values(selection);
    nb::object excluded_slots = op::_deduplicate(negated_platform_values(forms, query, rules));
    nb::list requested_slots;
    for (nb::handle value : raw)
        if (!vx::contains(excluded_slots, value))
            requested_slots.append(value);
    // Of those left, what a correction takes back is not requested.
    if (requested_slots.size() > 1) {
        nb::list taken_back = taken_back_platform_values(forms, query, rules);
        nb::list kept;
        for (nb::handle value : requested_slots)
            if (!vx::contains(taken_back, value))
                kept.append(value);
        requested_slots = kept;
    }

    nb::object members = platform_members(rules, k_members);
    nb::set excluded_members;
    for (nb::handle value : excluded_slots)
        for (nb::handle member : vx::get(members, value, vx::empty_tuple()))
            excluded_members.add(member);
    nb::list expanded;
    for (nb::handle value : requested_slots)
        for (nb::handle member : vx::get(members, value, vx::empty_tuple()))
            if (!excluded_members.contains(member))
                expanded.append(member);
    nb::object semantic_members = op::_deduplicate(expanded);

    // The caller's values as text, trimmed, blanks left out; order and repeats kept.
    nb::list enum_values;
    if (vx::truth(authorized_platform_values))
        enum_values = vx::stripped_texts(authorized_platform_values, [](nb::handle v) { return nb::str(v); });
    const bool validate = vx::length(requested_slots) > 0 || vx::truth(excluded_slots);
    nb::object resolution = op::_resolve_platform_enum(semantic_members, authorized_platform_values, rules);
    return vx::make_dict({
        {k_requested_slots, requested_slots},
        {k_excluded_slots, excluded_slots},
        {k_excluded_semantic_members, vx::sorted(excluded_members)},
        {k_semantic_members, semantic_members},
        {k_authorized_enum_values, enum_values},
        {k::requires_permission_enum_validation, vx::py_bool(validate)},
        {k_permission_field, validate ? k::platform_name : k_empty},
        {k::component_lookup, Py_None},
        {k::enum_resolution, resolution},
        {k_authorization_rule, validate ? k_from_component_enum : k::not_applicable},
    });
}

// Nothing is guessed: a value that stands for several requested members
// makes the whole resolution ambiguous.
nb::object resolve_platform_enum(nb::handle semantic_members, nb::handle authorized_values, nb::handle rules) {
    vx::expect_dict(rules, "rules");
    if (!vx::truth(semantic_members))
        return enum_record(k::not_applicable, nb::list(), false, nb::list(), nb::list());
    nb::list members = vx::to_list(semantic_members);
    if (authorized_values.is_none())
        return enum_record(k_required, nb::list(), false, nb::list(), members);
    nb::list trimmed = trimmed_platform_values(authorized_values);
    nb::dict forms = member_forms(members, rules);

    nb::list resolved, ambiguous;
    nb::set resolved_members;
    for (nb::handle value : op::_deduplicate(trimmed)) {
        nb::object form = op::_normalize_enum(value);
        nb::handle hit;
        Py_ssize_t hits = 0;
        for (auto [member, member_texts] : forms)
            if (nb::borrow<nb::set>(member_texts).contains(form)) {
                hit = member;
                ++hits;
            }
        if (hits == 1) {
            resolved.append(value);
            resolved_members.add(hit);
        } else if (hits > 1) {
            ambiguous.append(value);
        }
    }

    const bool is_ambiguous = vx::length(ambiguous) > 0;
    nb::list hit_members, missing_members;
    for (nb::handle member : members)
        (resolved_members.contains(member) ? hit_members : missing_members).append(member);
    nb::handle status = is_ambiguous ? k_ambiguous : vx::length(resolved) > 0 ? k_resolved : k_no_authorized_overlap;
    nb::dict record = enum_record(status, is_ambiguous ? nb::list() : resolved,
                                  !is_ambiguous && vx::length(resolved) > 0,
                                  is_ambiguous ? nb::list() : hit_members, missing_members);
    record[k_ambiguous_values.get()] = ambiguous;
    return record;
}

}  // namespace blueprint
