// Keys, codes and small helpers that the component filter sources share.
#pragma once

#include "../ops.hpp"

namespace blueprint::filters {

inline constinit vx::Key k_empty{""};
inline constinit vx::Key k_status{"status"};
inline constinit vx::Key k_planned{"planned"};
inline constinit vx::Key k_model_view{"model_view"};
inline constinit vx::Key k_execution_ref{"execution_ref"};
inline constinit vx::Key k_answer_contract{"answer_contract"};
inline constinit vx::Key k_query_template{"query_template"};
inline constinit vx::Key k_fill_rules{"query_template_fill_rules_zh"};
inline constinit vx::Key k_filters{"filters"};
inline constinit vx::Key k_field{"field"};
inline constinit vx::Key k_operator{"operator"};
inline constinit vx::Key k_value{"value"};
inline constinit vx::Key k_equals{"="};
inline constinit vx::Key k_in{"in"};
inline constinit vx::Key k_field_name{"field_name"};
inline constinit vx::Key k_label_zh{"label_zh"};
inline constinit vx::Key k_normalize{"normalize"};
inline constinit vx::Key k_requested_value{"requested_value"};
inline constinit vx::Key k_resolved_value{"resolved_value"};
inline constinit vx::Key k_match_strategy{"match_strategy"};
inline constinit vx::Key k_resolved_filters{"resolved_component_filters"};
inline constinit vx::Key k_filter_disclosures{"component_filter_disclosures_zh"};
inline constinit vx::Key k_dataset_alias{"dataset_alias"};
inline constinit vx::Key k_component_table_id{"component_table_id"};
inline constinit vx::Key k_error{"error"};
inline constinit vx::Key k_list_mark{"、"};
// Under (this key,) in a run's enumeration cache: the set of fields the run
// enumerated through a component of the account because the chosen dataset
// cannot filter on them; their values are the account's, not the dataset's.
inline constinit vx::Key k_unfilterable_fields{"unfilterable_fields"};
inline constinit vx::Key k_open_quote{"“"};
inline constinit vx::Key k_close_quote{"”"};

// "“" + text + "”", the quotation of values in user-visible texts.
inline nb::str quoted(nb::handle text) {
    return vx::concat({k_open_quote, vx::text_or_empty(text), k_close_quote});
}

// Appends to the list under `key`, creating it after the object's existing
// keys on first append; a null placeholder is replaced in its place.
inline void append_to(nb::handle owner, const vx::Key& key, nb::handle item) {
    nb::object current = vx::get(owner, key);
    if (current.is_none()) {
        current = nb::list();
        owner[key.get()] = current;
    }
    if (!PyList_Check(current.ptr()))
        vx::raise_format(PyExc_TypeError, "'%s' must be a list, not %.200s", key.utf8(),
                         Py_TYPE(current.ptr())->tp_name);
    nb::borrow<nb::list>(current).append(item);
}

// A normal form passed as a function; when it is the module's component
// normal form, the operation is called without going through Python, with
// the run's question forms.
class Normalizer {
  public:
    Normalizer(nb::handle fn, filters::QuestionForms& forms)
        : fn_(nb::borrow(fn)), forms_(forms), own_(fn.ptr() == op::_normalize_component_value.get().ptr()) {}
    nb::object operator()(nb::handle value) const {
        return own_ ? op::_normalize_component_value(forms_, value) : vx::call(fn_, {value});
    }

  private:
    nb::object fn_;  // held: a temporary may have handed it over
    filters::QuestionForms& forms_;
    bool own_;
};

// The normal form a component field's values are compared in: its own, or
// the module's component normal form.
inline nb::object normalize_of(nb::handle spec) {
    nb::object own = vx::get(spec, k_normalize);
    return vx::truth(own) ? own : op::_normalize_component_value.get();
}

// The component field named `field_name`, or null; held, since the host may
// rebind the table before the entry is read.
inline nb::object component_spec(nb::handle field_name) {
    for (nb::handle spec : op::_ENUM_COMPONENT_SPECS.get())
        if (vx::equal(vx::get(spec, k_field_name), field_name))
            return nb::borrow(spec);
    return nb::object();
}

inline bool is_planned(nb::handle contract) {
    nb::object status = vx::get(contract, k_status);
    return vx::is_str(status) && vx::str_equal(status, k_planned);
}

// The result of a step the driver calls must be an object.
inline nb::object expect_contract_result(nb::object result, const char* step) {
    if (!PyDict_Check(result.ptr()))
        vx::raise_format(PyExc_TypeError, "%s must return a dict, not %.200s", step,
                         Py_TYPE(result.ptr())->tp_name);
    return result;
}

}  // namespace blueprint::filters
