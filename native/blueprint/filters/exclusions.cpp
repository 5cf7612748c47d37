// Values the question excludes. A filter can only pin values, so an excluded
// value must never be read as a requested one (不要英国 is not 英国), and a
// field whose only mention is an exclusion cannot run as asked: running it
// unfiltered would include what the user left out.
#include "resolution_steps.hpp"

#include <algorithm>
#include <functional>
#include <optional>
#include <utility>

namespace blueprint::filters {
namespace {

constinit vx::Key k_asin{"asin"};
constinit vx::Key k_asin_label{"ASIN"};
constinit vx::Key k_dept_name{"dept_name"};
constinit vx::Key k_channel_name{"channel_name"};
constinit vx::Key k_clarify_required{"clarify_required"};
constinit vx::Key k_ask_user{"ask_user_for_component_filter"};
constinit vx::Key k_exclusion_unsupported{"component_filter_exclusion_unsupported"};
constinit vx::Key k_exclusion_open{"问题要求排除"};
constinit vx::Key k_exclusion_middle{
    "”；当前只能按授权取值等值筛选、无法按排除条件查询，已阻止扩大为全范围查询；请改为指定要查询的"};
constinit vx::Key k_exclusion_close{"取值。"};
constinit vx::Key k_exclusion_several_middle{
    "；当前只能按授权取值等值筛选、无法按排除条件查询，已阻止扩大为全范围查询；请改为指定要查询的"};
constinit vx::Key k_blank{" "};
constinit vx::Key k_hyphen{"-"};
constinit vx::Key k_stretch_break{"\x01"};

using Range = std::pair<Py_ssize_t, Py_ssize_t>;

// The question with the ranges blanked; overlapping ranges blank once.
nb::object blanked(nb::handle query, std::vector<Range> ranges) {
    std::sort(ranges.begin(), ranges.end());
    nb::list pieces;
    Py_ssize_t kept_from = 0;
    for (const auto& [from, to] : ranges) {
        if (to <= kept_from)
            continue;
        const Py_ssize_t start = std::max(from, kept_from);
        pieces.append(vx::slice(query, kept_from, start));
        pieces.append(vx::checked(PySequence_Repeat(k_blank.ptr(), to - start)));
        kept_from = to;
    }
    pieces.append(vx::slice(query, kept_from, vx::str_len(query)));
    return vx::join(k_empty, pieces);
}

// The field's authorized values as this run enumerated them, or null.
nb::object enumerated_values(nb::handle component, nb::handle field_name, nb::handle enum_cache) {
    nb::str table_text = vx::text_or_empty(vx::get(component, k_component_table_id));
    nb::object values = vx::get(enum_cache, vx::make_tuple({table_text, field_name}));
    return vx::truth(values) ? values : nb::none();
}

// The normal forms of a field's authorized values and of their heads, made
// once per field, so that the stretches in which none of them is written
// (most of them, in a question of many exclusions) are passed over without a
// reverse lookup of every value. Only a stretch that writes one is looked up.
class ValueScreen {
  public:
    ValueScreen(nb::handle values, const Normalizer& normalize) : normalize_(normalize) {
        if (values.is_none())
            return;
        for (nb::handle value : values) {
            const std::u32string form = vx::code_points(vx::text_or_empty(normalize(value)));
            if (form.empty())
                continue;
            const size_t hyphen = form.find(U'-');
            if (hyphen != std::u32string::npos && hyphen >= 2)
                wordings_.add(form.substr(0, hyphen), 0);
            wordings_.add(form, 0);
        }
        empty_ = false;
    }
    // Whether the stretch may write a value whole or by its head.
    bool may_name(nb::handle stretch) const {
        if (empty_)
            return false;
        bool found = false;
        wordings_.scan(vx::text_or_empty(normalize_(stretch)).ptr(), [](Py_UCS4 c) { return c; },
                       [&](size_t) { return !(found = true); });
        return found;
    }

  private:
    const Normalizer& normalize_;
    vx::Wordings wordings_;
    bool empty_ = true;
};

// The normal forms of the values this run has enumerated, of any field, that
// `text` writes whole, except the given ones: where one of them is written,
// a shorter value inside it is not named there (不要栖禾-美国 names no
// country 美国). One index of the text serves every value.
std::vector<std::u32string> enumerated_written(nb::handle enum_cache, nb::handle text, const Normalizer& normalize,
                                               const std::vector<std::u32string>& except) {
    std::vector<nb::str> cached;
    std::vector<Py_ssize_t> lengths;
    for (auto [key, values] : nb::borrow<nb::dict>(enum_cache)) {
        if (!PyTuple_Check(key.ptr()) || PyTuple_GET_SIZE(key.ptr()) != 2 || !PyList_Check(values.ptr()))
            continue;
        for (nb::handle value : values) {
            if (!vx::is_str(value))
                continue;
            cached.push_back(vx::text_or_empty(normalize(value)));
            lengths.push_back(vx::str_len(cached.back()));
        }
    }
    TextIndex index(nb::borrow<nb::str>(text));
    index.prepare_common(lengths, kIndexedLength);
    std::vector<std::u32string> written;
    for (const nb::str& form : cached) {
        if (vx::str_len(form) == 0 || !index.contains_whole(form))
            continue;
        std::u32string points = vx::code_points(form);
        if (std::find(except.begin(), except.end(), points) == except.end())
            written.push_back(std::move(points));
    }
    return written;
}

// The negated stretches as one text, each kept apart from the next by a
// character no value holds, so that one reading serves them all.
nb::str joined_stretches(const std::vector<nb::object>& stretches) {
    nb::list parts;
    for (const nb::object& stretch : stretches)
        parts.append(stretch);
    return vx::join(k_stretch_break, parts);
}

// The heads the values found by their head share, once each, in order: what
// the question writes (栖禾和澜岸), never a value itself.
nb::list heads_of(nb::handle values) {
    nb::list heads;
    for (nb::handle value : values) {
        nb::str head = head_of(value);
        if (!vx::contains(heads, head))
            heads.append(head);
    }
    return heads;
}

// The value of the field that one stretch, read on its own, names: what the
// field's own extractor reads there, then the authorized values written whole
// where no longer enumerated value holds them (or found by their head, echoed
// as their shared prefix), then a common value of the field written outside
// the longer values enumerated. A value written as a segment inside a code
// (日本 in 鲸选-日本-FBA) names no value of the field: the code is added to
// `codes`, as written.
nb::object named_value(QuestionForms& forms, nb::handle spec, nb::handle stretch, nb::handle values,
                       nb::handle normalize, const ValueScreen& screen, nb::handle consumed,
                       const std::function<std::vector<std::u32string>(const std::vector<std::u32string>&)>& longer,
                       nb::list& codes) {
    nb::object extracted = op::_spec_extract(forms, spec, stretch, vx::py_bool(false), consumed);
    if (vx::truth(extracted))
        return extracted;
    const Normalizer normal(normalize, forms);
    nb::object authorized = values.is_none() ? nb::object(nb::list()) : nb::borrow(values);
    if (screen.may_name(stretch)) {
        LookupHits hits = unclaimed_hits(forms, stretch, authorized, normalize, normal, consumed);
        if (hits.exact && (hits.matched.size() > 0 || hits.extended_values.size() > 0)) {
            std::vector<std::u32string> found;
            for (nb::handle value : hits.matched)
                found.push_back(vx::code_points(vx::text_or_empty(normal(value))));
            for (nb::handle value : hits.extended_values)
                found.push_back(vx::code_points(vx::text_or_empty(normal(value))));
            for (nb::handle value : hits.continued_values)
                found.push_back(vx::code_points(vx::text_or_empty(normal(value))));
            hits = unclaimed_hits(forms, stretch, authorized, normalize, normal, consumed, longer(found));
        }
        if (hits.extended_codes.size() > 0) {
            for (nb::handle code : hits.extended_codes)
                if (!vx::contains(codes, code))
                    codes.append(code);
            return nb::borrow(k_empty.get());
        }
        if (hits.extended.size() > 0)
            return vx::join(k_list_mark, hits.extended);
        if (hits.matched.size() == 1 && hits.other_tail)
            return head_of(hits.matched[0]);
        if (hits.matched.size() > 0)
            return vx::join(k_list_mark, hits.exact ? nb::object(hits.matched) : heads_of(hits.matched));
    }
    nb::object known = op::_mentioned_known_value(forms, spec, stretch, authorized, normalize, consumed);
    if (!vx::truth(known))
        return known;
    // A common value written only inside a longer value this run has
    // enumerated (美国 in the channel 栖禾-美国) is not named there: the
    // lookup is made again with those values claimed, only when it found one.
    nb::set claimed = consumed.is_none() ? vx::make_set() : vx::make_set(consumed);
    for (const std::u32string& form : longer({}))
        claimed.add(text_of(form));
    return op::_mentioned_known_value(forms, spec, stretch, authorized, normalize, claimed);
}

// Whether a text may write one of the forms or of their heads; a text that
// writes none is passed over without reading it.
bool may_write(nb::handle normalized, const std::vector<std::u32string>& forms) {
    const std::u32string text = vx::code_points(normalized);
    for (const std::u32string& form : forms) {
        const std::u32string head = form.substr(0, form.find(U'-'));
        if (text.find(form) != std::u32string::npos || (head.size() >= 2 && text.find(head) != std::u32string::npos))
            return true;
    }
    return false;
}

// Whether `value` is written in `stretch` only next to a "-".
bool in_code(nb::handle stretch, nb::handle value) {
    const std::u32string text = vx::code_points(vx::text_or_empty(stretch));
    const std::u32string form = vx::code_points(vx::text_or_empty(value));
    if (form.empty())
        return false;
    bool found = false;
    for (size_t at = text.find(form); at != std::u32string::npos; at = text.find(form, at + 1)) {
        const size_t end = at + form.size();
        if (!((at > 0 && text[at - 1] == U'-') || (end < text.size() && text[end] == U'-')))
            return false;
        found = true;
    }
    return found;
}

}  // namespace

nb::object clarify_exclusion(nb::handle contract, nb::handle execution, nb::handle label, nb::handle value,
                             nb::handle candidates) {
    nb::str message =
        vx::concat({k_exclusion_open, label, k_open_quote, value, k_exclusion_middle, label, k_exclusion_close});
    return op::_block_component_filter(contract, execution, k_clarify_required, k_clarify_required, k_ask_user,
                                       message, k_exclusion_unsupported, candidates, label);
}

nb::set excluded_values(QuestionForms& forms, const ExcludedReading& field, nb::handle values, nb::list* longer) {
    nb::set excluded;
    const std::vector<nb::object>& stretches = forms.exclusions();
    if (stretches.empty() || vx::length(values) == 0)
        return excluded;
    nb::list candidates = vx::to_list(values);
    auto take = [&](nb::handle named) {
        for (nb::handle value : named)
            if (vx::contains(candidates, value))
                excluded.add(value);
    };
    // The field's own reading of each stretch.
    // The department is read with the longer departments written whole
    // around a numbered one (不要运营一部 excludes 运营一部, not 一部), so its
    // extractor, which reads 一部 there, is not asked.
    nb::str joined = joined_stretches(stretches);
    if (field.departments)
        take(read_departments(forms, joined, *field.departments, field.normalize, field.consumed, false).whole);
    for (const nb::object& stretch : field.departments ? std::vector<nb::object>{} : stretches) {
        nb::object extracted = op::_spec_extract(forms, field.spec, stretch, vx::py_bool(false), field.consumed);
        if (!vx::truth(extracted))
            continue;
        nb::str target = vx::text_or_empty(field.normalize(extracted));
        for (nb::handle value : candidates)
            if (vx::str_equal(vx::text_or_empty(field.normalize(value)), target))
                excluded.add(value);
    }
    // The candidates written whole, or by their head, in each stretch read
    // on its own: a value written whole in one stretch does not keep a head
    // written in another from naming its values (不要栖禾-美国，不要栖禾
    // excludes every 栖禾 channel). The department's reading above takes the
    // departments written whole already, and knows the number a longer name
    // ends in for part of it (不要运营1部 excludes no 一部).
    std::vector<std::u32string> candidate_forms;
    for (nb::handle value : candidates)
        candidate_forms.push_back(vx::code_points(vx::text_or_empty(field.normalize(value))));
    HeldForms held(field.values, field.normalize);
    std::vector<std::pair<size_t, size_t>> written_longer;
    for (const nb::object& stretch : field.departments ? std::vector<nb::object>{} : stretches) {
        nb::str text = vx::text_or_empty(field.normalize(stretch));
        if (!may_write(text, candidate_forms))
            continue;
        const std::u32string written = vx::code_points(text);
        const Claims claims(written, field.consumed, field.normalize,
                            enumerated_written(field.enum_cache, text, field.normalize, candidate_forms));
        written_longer.clear();
        take(named_in(written, candidates, candidate_forms, claims, &held, &written_longer));
        if (!longer)
            continue;
        for (const auto& [at, end] : written_longer) {
            nb::str shown = as_written(forms, stretch, written, at, end);
            if (!vx::contains(*longer, shown))
                longer->append(shown);
        }
    }
    return excluded;
}

bool field_written(nb::handle execution, nb::handle field_name) {
    nb::object records = vx::get(execution, k_resolved_filters);
    if (!vx::truth(records))
        return false;
    for (nb::handle record : records)
        if (PyDict_Check(record.ptr()) && vx::equal(vx::get(record, k_field_name), field_name))
            return true;
    return false;
}

// Stretches that overlap are read as one: each place of the question is read
// once, however often the host's stretches repeat it.
Exclusions read_exclusions(QuestionForms& forms, nb::handle query) {
    const Py_ssize_t length = vx::str_len(query);
    Exclusions exclusions;
    std::vector<Range> ranges;
    std::u32string written;  // the question's characters, read when a stretch may end in a code
    for (QuestionForms::Range stretch : merged(forms.negated_ranges(query))) {
        Range range{static_cast<Py_ssize_t>(stretch.from), static_cast<Py_ssize_t>(stretch.to)};
        // A stretch ends at a blank; a suffix after the blank continues the
        // code the stretch ends in (不含澜岸-德国 FBM) and is excluded with it.
        if (range.second < length && vx::find(vx::slice(query, range.first, range.second), k_hyphen) >= 0) {
            if (written.empty())
                written = vx::code_points(query);
            range.second = static_cast<Py_ssize_t>(code_suffix_end(written, static_cast<size_t>(range.second)));
        }
        ranges.push_back(range);
        exclusions.stretches.push_back(vx::slice(query, range.first, range.second));
    }
    exclusions.visible = ranges.empty() ? nb::borrow(query) : blanked(query, std::move(ranges));
    return exclusions;
}

namespace {

// The departments the stretches write, as each writes it (运营一部, 人事部,
// 一部 of 第一部门), never its negation cue; in question order, once each.
nb::list written_departments(QuestionForms& forms, const std::vector<nb::object>& stretches) {
    nb::list written;
    nb::set seen;
    for (const nb::object& stretch : stretches) {
        const QuestionReading& reading = forms.reading(stretch);
        for (const DepartmentSpan& span : reading.departments()) {
            nb::str value = reading.value(span);
            if (vx::contains(seen, value))
                continue;
            seen.add(value);
            written.append(value);
        }
    }
    return written;
}

// What the negated stretches name, field by field in the order the fields
// are read (ASIN first), each field once: one clarification names them all.
class ExcludedFields {
  public:
    // `bare`: the values a lookup found (not read with the label, as a
    // department or as a code), which a longer value named can hold.
    void add(nb::handle label, nb::handle values, nb::handle candidates, nb::handle bare = nb::handle()) {
        auto field = fields_.begin();
        while (field != fields_.end() && !vx::equal(field->label, label))
            ++field;
        if (field == fields_.end())
            field = fields_.insert(fields_.end(), {nb::borrow(label), nb::list(), nb::borrow(candidates), {}});
        // An echo of several values (栖禾、澜岸) is listed value by value, so
        // that a value named twice is named once.
        for (nb::handle value : values) {
            const bool found_bare = bare.is_valid() && vx::contains(bare, value);
            nb::object parts = vx::checked(PyUnicode_Split(vx::text_or_empty(value).ptr(), k_list_mark.ptr(), -1));
            for (nb::handle part : parts) {
                if (vx::str_len(part) == 0 || vx::contains(field->values, part))
                    continue;
                field->values.append(part);
                field->bare.push_back(found_bare);
            }
        }
    }

    // What is named only inside a longer value named is not named on its
    // own (澜岸 of the code 澜岸-德国).
    void keep_apart(QuestionForms& forms, nb::handle text) {
        std::vector<nb::object> values;
        std::vector<bool> bare;
        for (const Field& field : fields_) {
            for (nb::handle value : field.values)
                values.push_back(nb::borrow(value));
            bare.insert(bare.end(), field.bare.begin(), field.bare.end());
        }
        const std::vector<bool> apart = written_apart(forms, text, values, bare);
        size_t k = 0;
        std::vector<Field> kept;
        for (Field& field : fields_) {
            Field listed{field.label, nb::list(), field.candidates, {}};
            for (size_t i = 0; i < field.bare.size(); ++i, ++k)
                if (apart[k]) {
                    listed.values.append(nb::handle(PyList_GET_ITEM(field.values.ptr(), static_cast<Py_ssize_t>(i))));
                    listed.bare.push_back(field.bare[i]);
                }
            if (listed.values.size() > 0)
                kept.push_back(std::move(listed));
        }
        fields_ = std::move(kept);
    }

    nb::object clarify(nb::handle contract, nb::handle execution) const {
        if (fields_.empty())
            return nb::borrow(contract);
        const Field& first = fields_.front();
        if (fields_.size() == 1)
            return clarify_exclusion(contract, execution, first.label, vx::join(k_list_mark, first.values),
                                     first.candidates);
        nb::list items, labels;
        for (const Field& field : fields_) {
            items.append(vx::concat({field.label, quoted(vx::join(k_list_mark, field.values))}));
            labels.append(field.label);
        }
        nb::str message = vx::concat({k_exclusion_open, vx::join(k_list_mark, items), k_exclusion_several_middle,
                                      vx::join(k_list_mark, labels), k_exclusion_close});
        op::_block_component_filter(contract, execution, k_clarify_required, k_clarify_required, k_ask_user, message,
                                    k_exclusion_unsupported, first.candidates, first.label);
        for (size_t i = 1; i < fields_.size(); ++i)
            append_candidates(contract, fields_[i].label, fields_[i].candidates);
        return nb::borrow(contract);
    }

  private:
    struct Field {
        nb::object label;
        nb::list values;
        nb::object candidates;
        std::vector<bool> bare;
    };
    std::vector<Field> fields_;
};

}  // namespace

nb::object clarify_first_exclusion(QuestionForms& forms, nb::handle contract,
                                   const std::vector<nb::object>& stretches, nb::handle adapter,
                                   nb::handle enum_cache, nb::handle consumed) {
    nb::object execution = vx::get(contract, k_execution_ref);
    if (stretches.empty() || !PyDict_Check(execution.ptr()))
        return nb::borrow(contract);
    ExcludedFields named;
    // What one field names is claimed for the fields read after it: 澜岸 of
    // the department 澜岸七部 names no channel.
    nb::set claimed = consumed.is_none() ? nb::set() : vx::make_set(consumed);
    auto claim = [&](nb::handle values) {
        for (nb::handle value : values)
            for (nb::handle part : vx::checked(PyUnicode_Split(vx::text_or_empty(value).ptr(), k_list_mark.ptr(), -1)))
                vx::set_add(claimed, op::_normalize_component_value(forms, part));
    };
    if (!field_written(execution, k_asin) && op::_dataset_has_field(execution, k_asin, adapter)) {
        nb::list identifiers;
        for (const nb::object& stretch : stretches)
            for (nb::handle identifier : op::_extract_asin_values(forms, stretch))
                if (!vx::contains(identifiers, identifier))
                    identifiers.append(identifier);
        if (identifiers.size() > 0)
            named.add(k_asin_label, identifiers, nb::none());
    }
    for (nb::handle spec : op::_ENUM_COMPONENT_SPECS.get()) {
        nb::object field_name = vx::item(spec, k_field_name);
        if (field_written(execution, field_name))
            continue;
        nb::object component = op::_lookup_component(execution, field_name, adapter);
        if (!vx::truth(component))
            continue;
        nb::object values = enumerated_values(component, field_name, enum_cache);
        nb::object normalize = normalize_of(spec);
        const Normalizer normal(normalize, forms);
        const ValueScreen screen(values, normal);
        nb::str label = vx::text_or_empty(vx::item(spec, k_label_zh));
        // The enumerated values the stretches write, found once per field
        // when a stretch first writes a value of it.
        std::optional<std::vector<std::u32string>> enumerated;
        auto longer = [&](const std::vector<std::u32string>& found) {
            if (!enumerated)
                enumerated = enumerated_written(enum_cache, vx::text_or_empty(normal(joined_stretches(stretches))),
                                                normal, {});
            std::vector<std::u32string> blockers;
            for (const std::u32string& form : *enumerated)
                if (std::find(found.begin(), found.end(), form) == found.end())
                    blockers.push_back(form);
            return blockers;
        };
        // Every department a stretch writes is echoed as written, held or not.
        if (vx::equal(field_name, k_dept_name) && !values.is_none()) {
            nb::list written = written_departments(forms, stretches);
            if (written.size() > 0) {
                named.add(label, written, values);
                claim(written);
                continue;
            }
        }
        // A head written as the name of another field (不要栖禾品牌) names
        // that field's value, not this field's values.
        nb::set field_claimed = claimed;
        if (!values.is_none())
            for (const nb::object& stretch : stretches)
                for (const auto& [other, heads] : heads_labelled_as_other_fields(forms, spec, stretch, values, claimed)) {
                    named.add(vx::text_or_empty(vx::item(other, k_label_zh)), heads, nb::none());
                    if (field_claimed.is(claimed))
                        field_claimed = vx::make_set(claimed);
                    for (nb::handle head : heads)
                        vx::set_add(field_claimed, op::_normalize_component_value(forms, head));
                }
        // Each stretch names its own values: all of them are echoed. A code
        // written around a value of another field names a channel.
        nb::list values_named, codes, bare;
        for (const nb::object& stretch : stretches) {
            nb::object value =
                named_value(forms, spec, stretch, values, normalize, screen, field_claimed, longer, codes);
            if (!vx::truth(value) || vx::contains(values_named, value))
                continue;
            values_named.append(value);
            if (!vx::truth(op::_spec_extract(forms, spec, stretch, vx::py_bool(false), field_claimed)))
                bare.append(value);
        }
        nb::object channel_spec = component_spec(k_channel_name);
        if (codes.size() > 0 && !vx::equal(field_name, k_channel_name) && channel_spec.is_valid()) {
            nb::object channel = op::_lookup_component(execution, k_channel_name, adapter);
            if (vx::truth(channel)) {
                named.add(vx::text_or_empty(vx::item(channel_spec, k_label_zh)), codes,
                          enumerated_values(channel, k_channel_name, enum_cache));
                claim(codes);
                codes = nb::list();
            }
        }
        for (nb::handle code : codes)
            values_named.append(code);
        if (values_named.size() > 0) {
            named.add(label, values_named, values, bare);
            claim(values_named);
        }
    }
    named.keep_apart(forms, joined_stretches(stretches));
    return named.clarify(contract, execution);
}

nb::object ask_exclusion_outside_dataset(QuestionForms& forms, const Run& run) {
    const std::vector<nb::object>& stretches = forms.exclusions();
    nb::object execution = vx::get(run.contract, k_execution_ref);
    if (stretches.empty() || !PyDict_Check(execution.ptr()))
        return nb::borrow(run.contract);
    nb::set claimed = run.consumed.is_none() ? nb::set() : vx::make_set(run.consumed);
    const std::function<std::vector<std::u32string>(const std::vector<std::u32string>&)> none =
        [](const std::vector<std::u32string>&) { return std::vector<std::u32string>{}; };
    for (nb::handle entry : op::_ENUM_COMPONENT_SPECS.get()) {
        nb::object spec = nb::borrow(entry);
        nb::object field_name = vx::item(spec, k_field_name);
        if (field_written(execution, field_name) ||
            vx::truth(op::_lookup_component(execution, field_name, run.adapter)))
            continue;
        nb::list named;
        if (vx::equal(field_name, k_dept_name)) {
            named = written_departments(forms, stretches);
        } else {
            // The field's own reading and its common values: the account's
            // values of a field the dataset lacks are not enumerated.
            nb::object normalize = normalize_of(spec);
            const Normalizer normal(normalize, forms);
            const ValueScreen screen(nb::none(), normal);
            nb::list codes;
            for (const nb::object& stretch : stretches) {
                nb::object value = named_value(forms, spec, stretch, nb::none(), normalize, screen, claimed, none, codes);
                // A value written as a segment of a code (德国 of 澜岸-德国-FBA) names the code.
                if (!vx::truth(value) || vx::contains(named, value) || in_code(stretch, value))
                    continue;
                named.append(value);
            }
        }
        if (named.size() == 0)
            continue;
        // One clarification names what the stretches name of every field
        // the dataset lacks: they are read as the question.
        const nb::str joined = joined_stretches(stretches);
        const Run excluded{run.contract, joined, run.enum_fn, run.adapter, run.enum_cache, claimed, run.auto_enum};
        return ask_field_not_in_dataset(forms, excluded, spec, vx::join(k_list_mark, named));
    }
    return nb::borrow(run.contract);
}

}  // namespace blueprint::filters
