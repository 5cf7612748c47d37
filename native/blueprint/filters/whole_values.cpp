// Where values are written: on their own, and not only as part of a longer
// one of them (美国 inside 栖禾-美国 is no request for 美国), nor only inside
// a text the run has already claimed (加拿大 inside the currency word 加拿大元).
// A claimed text hides a value only where it is written, so a value the
// question also writes elsewhere is read there. Forms are taken longest
// first; the occurrences of the claimed texts and of the longer forms mark,
// for every position, how far an occurrence starting there or before reaches,
// so each occurrence is judged in one lookup: O(text × (forms + claimed +
// distinct lengths)) at worst.
#include "resolution_steps.hpp"

#include <algorithm>
#include <numeric>
#include <string_view>

namespace blueprint::filters {
namespace {

constinit vx::Key k_exact{"exact"};
constinit vx::Key k_base{"base"};
constinit vx::Key k_hyphen{"-"};

// Calls found(start) for every occurrence of `form` in `text` that is written
// whole, overlapping ones included, in O(text + form) whatever the text
// (Knuth-Morris-Pratt): a search restarted after each hit costs the form's
// length per hit.
template <typename Found>
void each_occurrence(const std::u32string& text, const std::u32string& form, std::vector<size_t>& border,
                     Found&& found) {
    const size_t m = form.size();
    if (m == 0)
        return;
    border.assign(m, 0);
    for (size_t i = 1, k = 0; i < m; ++i) {
        while (k > 0 && form[i] != form[k])
            k = border[k - 1];
        if (form[i] == form[k])
            ++k;
        border[i] = k;
    }
    for (size_t i = 0, k = 0; i < text.size(); ++i) {
        while (k > 0 && text[i] != form[k])
            k = border[k - 1];
        if (text[i] == form[k])
            ++k;
        if (k == m) {
            if (stands_whole(text, i + 1 - m, m))
                found(i + 1 - m);
            k = border[k - 1];
        }
    }
}

// reach[p]: the farthest end of the occurrences starting at p or before.
void fill_reach(const std::vector<size_t>& ends, std::vector<size_t>& reach) {
    size_t farthest = 0;
    for (size_t p = 0; p < ends.size(); ++p)
        reach[p] = farthest = std::max(farthest, ends[p]);
}

std::u32string form_of(const Normalizer& normalize, nb::handle value) {
    return vx::code_points(vx::text_or_empty(normalize(value)));
}

// The text before the first "-", or the whole text.
std::u32string head_form(const std::u32string& form) { return form.substr(0, form.find(U'-')); }

// The longest of the named values written whole around text[at, at + length),
// or null when only a claimed text holds it.
nb::object longest_around(const std::u32string& text, nb::handle named, const std::vector<std::u32string>& forms,
                          size_t at, size_t length) {
    nb::object longest;
    size_t longest_size = 0;
    std::vector<size_t> border;
    for (size_t i = 0; i < forms.size(); ++i) {
        if (forms[i].size() <= length || forms[i].size() <= longest_size)
            continue;
        each_occurrence(text, forms[i], border, [&](size_t start) {
            if (start <= at && start + forms[i].size() >= at + length && forms[i].size() > longest_size) {
                longest = nb::borrow(nb::handle(PyList_GET_ITEM(named.ptr(), static_cast<Py_ssize_t>(i))));
                longest_size = forms[i].size();
            }
        });
    }
    return longest;
}

}  // namespace

nb::str text_of(const std::u32string& form) {
    return nb::steal<nb::str>(vx::checked(PyUnicode_FromKindAndData(PyUnicode_4BYTE_KIND, form.data(),
                                                                     static_cast<Py_ssize_t>(form.size())))
                                  .release());
}

Claims::Claims(const std::u32string& text, nb::handle consumed, const Normalizer& normalize,
               const std::vector<std::u32string>& also)
    : ends_(text.size(), 0), reach_(text.size(), 0) {
    std::vector<size_t> border;
    auto mark = [&](const std::u32string& form) {
        each_occurrence(text, form, border, [&](size_t at) { ends_[at] = std::max(ends_[at], at + form.size()); });
    };
    if (!consumed.is_none())
        for (nb::handle member : consumed)
            if (vx::is_str(member))
                mark(form_of(normalize, member));
    for (const std::u32string& form : also)
        mark(form);
    fill_reach(ends_, reach_);
}

void Claims::add(const std::u32string& text, const std::u32string& form) {
    std::vector<size_t> border;
    each_occurrence(text, form, border, [&](size_t at) { ends_[at] = std::max(ends_[at], at + form.size()); });
    fill_reach(ends_, reach_);
}

std::vector<bool> written_on_their_own(const std::u32string& text, const std::vector<std::u32string>& forms,
                                       std::vector<size_t> ends) {
    const size_t n = text.size();
    ends.resize(n, 0);
    std::vector<size_t> order(forms.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return forms[a].size() > forms[b].size(); });
    // reach[p]: the farthest end of a claimed occurrence or of an occurrence
    // of a longer form that starts at p or before.
    std::vector<size_t> reach(n, 0);
    fill_reach(ends, reach);
    std::vector<bool> own(forms.size(), false);
    std::vector<size_t> starts, border;
    for (size_t i = 0; i < order.size();) {
        const size_t length = forms[order[i]].size();
        size_t j = i;
        starts.clear();
        for (; j < order.size() && forms[order[j]].size() == length; ++j) {
            each_occurrence(text, forms[order[j]], border, [&](size_t at) {
                own[order[j]] = own[order[j]] || reach[at] < at + length;
                starts.push_back(at);
            });
        }
        if (!starts.empty()) {
            for (size_t at : starts)
                ends[at] = std::max(ends[at], at + length);
            fill_reach(ends, reach);
        }
        i = j;
    }
    return own;
}

nb::str head_of(nb::handle value) {
    nb::str text = vx::text_or_empty(value);
    const Py_ssize_t hyphen = vx::find(text, k_hyphen);
    return hyphen < 0 ? text : vx::slice(text, 0, hyphen);
}

bool written_outside(const std::u32string& text, const std::u32string& form, const Claims& claims) {
    bool seen = false;
    std::vector<size_t> border;
    each_occurrence(text, form, border, [&](size_t at) { seen = seen || !claims.covers(at, form.size()); });
    return seen;
}

nb::list named_in(const std::u32string& written, nb::handle candidates, const std::vector<std::u32string>& forms,
                  const Claims& claims) {
    nb::list named;
    const std::vector<bool> own = written_on_their_own(written, forms, claims.ends());
    bool any_whole = false;
    std::vector<size_t> border;
    for (size_t i = 0; i < forms.size(); ++i) {
        if (own[i])
            named.append(nb::handle(PyList_GET_ITEM(candidates.ptr(), static_cast<Py_ssize_t>(i))));
        each_occurrence(written, forms[i], border, [&](size_t) { any_whole = true; });
    }
    if (any_whole)
        return named;
    nb::object generic;  // loaded when a head is first met
    for (size_t i = 0; i < forms.size(); ++i) {
        const std::u32string head = head_form(forms[i]);
        if (head.size() < 2)
            continue;
        bool seen = false;
        each_occurrence(written, head, border, [&](size_t at) {
            const size_t end = at + head.size();
            seen = seen || (!claims.covers(at, head.size()) && (end >= written.size() || written[end] != U'-'));
        });
        if (!seen)
            continue;
        if (!generic.is_valid())
            generic = op::_generic_slot_terms();
        if (!vx::contains(generic, text_of(head)))
            named.append(nb::handle(PyList_GET_ITEM(candidates.ptr(), static_cast<Py_ssize_t>(i))));
    }
    return named;
}

LookupHits unclaimed_hits(QuestionForms& forms, nb::handle text, nb::handle values, nb::handle normalize_fn,
                          const Normalizer& normalize, nb::handle consumed,
                          const std::vector<std::u32string>& also_claimed) {
    nb::object found = op::_reverse_lookup_component_matches(forms, text, values, normalize_fn);
    nb::object kind = vx::item(found, vx::py_int(1));
    LookupHits hits;
    hits.exact = vx::equal(kind, k_exact);
    hits.by_head = vx::equal(kind, k_base);
    if (!hits.exact && !hits.by_head)
        return hits;
    nb::list candidates = vx::to_list(vx::item(found, vx::py_int(0)));
    const std::u32string written = form_of(normalize, text);
    const Claims claims(written, consumed, normalize, also_claimed);
    std::vector<std::u32string> value_forms;
    for (nb::handle value : candidates)
        value_forms.push_back(form_of(normalize, value));
    if (hits.exact) {
        // A value written only inside a longer one, or only inside a claimed
        // text, was not asked for.
        const std::vector<bool> own = written_on_their_own(written, value_forms, claims.ends());
        for (size_t i = 0; i < own.size(); ++i)
            if (own[i])
                hits.whole.append(candidates[i]);
        hits.matched = hits.whole;
        return hits;
    }
    // A head counts where it is written outside the claimed texts; written
    // there with "-" and a tail, it names a value the account does not hold.
    std::vector<size_t> border;
    for (size_t i = 0; i < value_forms.size(); ++i) {
        const std::u32string head = head_form(value_forms[i]);
        bool seen = false;
        each_occurrence(written, head, border, [&](size_t at) {
            if (claims.covers(at, head.size()))
                return;
            seen = true;
            const size_t end = at + head.size();
            hits.other_tail = hits.other_tail || (end < written.size() && written[end] == U'-');
        });
        if (seen)
            hits.matched.append(candidates[i]);
    }
    return hits;
}

DepartmentValues::DepartmentValues(QuestionForms& forms, nb::handle values, const Normalizer& normalize)
    : values(vx::to_list(values)) {
    const Normalizer component_form(op::_normalize_component_value.get(), forms);
    for (nb::handle value : values) {
        component.push_back(vx::text_or_empty(component_form(value)));
        department.push_back(normalize(value));
    }
}

// A department is read where it is written, as every other value: the
// numbered departments the pattern reads outside the claimed texts and
// outside every longer authorized value written whole (运营一部 holds 一部),
// and the other authorized values written whole on their own.
DepartmentReading read_departments(QuestionForms& forms, nb::handle text, const DepartmentValues& departments,
                                   const Normalizer& normalize, nb::handle consumed) {
    const Normalizer component(op::_normalize_component_value.get(), forms);
    nb::str folded = vx::text_or_empty(component(text));
    const std::u32string written = vx::code_points(folded);
    Claims around(written, consumed, component);
    // The authorized values written whole that are not numbered departments:
    // those are read by the pattern, which knows 九部 and 9部 as one.
    nb::object pattern = department_number_pattern();
    TextIndex index(folded);
    std::vector<Py_ssize_t> lengths;
    for (const nb::str& form : departments.component)
        lengths.push_back(vx::str_len(form));
    index.prepare_common(lengths, kIndexedLength);
    nb::list named;
    std::vector<std::u32string> named_forms;
    for (size_t i = 0; i < departments.component.size(); ++i) {
        const nb::str& form = departments.component[i];
        if (vx::str_len(form) == 0 || !index.contains_whole(form) || !vx::fullmatch(pattern, form).is_none())
            continue;
        named.append(nb::handle(PyList_GET_ITEM(departments.values.ptr(), static_cast<Py_ssize_t>(i))));
        named_forms.push_back(vx::code_points(form));
    }
    const std::vector<bool> own = written_on_their_own(written, named_forms, around.ends());
    for (const std::u32string& form : named_forms)
        around.add(written, form);

    DepartmentReading reading;
    nb::set numbered;
    bool first = true;
    for (nb::handle match : vx::finditer(pattern, folded)) {
        const Py_ssize_t start = vx::match_start(match), end = vx::match_end(match);
        if (numbered_word_at(folded, end))
            continue;
        nb::object form = normalize(vx::group(match));
        const size_t at = static_cast<size_t>(start), length = static_cast<size_t>(end - start);
        if (first)
            reading.first_read = form;
        if (!around.covers(at, length))
            numbered.add(form);
        else if (first)
            reading.containing = longest_around(written, named, named_forms, at, length);
        first = false;
    }
    nb::set own_named;
    for (size_t i = 0; i < own.size(); ++i)
        if (own[i])
            own_named.add(named[i]);
    for (size_t i = 0; i < departments.department.size(); ++i) {
        nb::handle value = PyList_GET_ITEM(departments.values.ptr(), static_cast<Py_ssize_t>(i));
        if (vx::contains(own_named, value) || vx::contains(numbered, departments.department[i]))
            reading.whole.append(value);
    }
    return reading;
}

nb::list unheld_departments(QuestionForms& forms, nb::handle text, const DepartmentValues& departments,
                            const Normalizer& normalize, nb::handle consumed) {
    nb::set held;
    for (const nb::object& form : departments.department)
        held.add(form);
    // The held departments are blanked where they are written, so that what
    // is left names the others (市场部和人事部, 3部和5部) and a name that
    // holds a held one (华东一部, read as 一部) names none.
    const Normalizer component(op::_normalize_component_value.get(), forms);
    std::u32string written = vx::code_points(vx::text_or_empty(component(text)));
    std::vector<size_t> border;
    for (const nb::str& form : departments.component) {
        const size_t n = static_cast<size_t>(vx::str_len(form));
        each_occurrence(written, vx::code_points(form), border, [&](size_t at) {
            std::fill_n(written.begin() + static_cast<std::ptrdiff_t>(at), n, U' ');
        });
    }
    nb::object pattern = department_number_pattern();
    for (nb::handle match : vx::finditer(pattern, text_of(written)))
        if (vx::contains(held, normalize(vx::group(match))))
            std::fill(written.begin() + vx::match_start(match), written.begin() + vx::match_end(match), U' ');
    // A conjunction right after 部 ends a name (八部和人事部 names two).
    for (size_t i = 0; i + 1 < written.size(); ++i)
        if (written[i] == U'部' && std::u32string_view(U"和与及或").find(written[i + 1]) != std::u32string_view::npos)
            written[i + 1] = U' ';
    nb::str rest = text_of(written);

    std::vector<std::pair<Py_ssize_t, nb::object>> names;
    std::vector<std::pair<Py_ssize_t, Py_ssize_t>> spans;
    each_wide_suffix_candidate(rest, [&](Py_ssize_t start, nb::handle candidate) {
        names.emplace_back(start, nb::borrow(candidate));
        spans.emplace_back(start, start + vx::str_len(candidate));
        return true;
    });
    for (nb::handle match : vx::finditer(pattern, rest)) {
        const Py_ssize_t start = vx::match_start(match), end = vx::match_end(match);
        const bool inside = std::any_of(spans.begin(), spans.end(),
                                        [&](const auto& span) { return span.first <= start && end <= span.second; });
        if (!inside && !numbered_word_at(rest, end))
            names.emplace_back(start, vx::group(match));
    }
    std::stable_sort(names.begin(), names.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    nb::list unheld;
    nb::set seen;
    for (const auto& [start, name] : names) {
        nb::object form = normalize(name);
        if (vx::contains(held, form) || vx::contains(seen, form) ||
            op::_value_already_consumed(vx::text_or_empty(component(name)), consumed))
            continue;
        seen.add(form);
        unheld.append(name);
    }
    return unheld;
}

}  // namespace blueprint::filters
