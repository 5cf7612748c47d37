// Fallback guidance for a dataset-query contract that carries no runnable
// template: the only table, dataset and fields an agent may use if it goes on
// fetching data, and the policy that forbids inventing any others. It only
// adds information; status, next action and decisions stay as they are.
#include "projection.hpp"
#include "words.hpp"

namespace blueprint {
namespace {

namespace words = projection::words;

constinit vx::Key k_fallback_catalog{"fallback_catalog"};
constinit vx::Key k_fallback_level{"fallback_level"};
constinit vx::Key k_no_guess_policy_zh{"no_guess_policy_zh"};
constinit vx::Key k_source{"source"};
constinit vx::Key k_planner_contract{"planner_contract"};
constinit vx::Key k_unavailable{"unavailable"};
constinit vx::Key k_contract_catalog_level{"L1_contract_catalog"};
constinit vx::Key k_metadata_refresh_level{"L3_metadata_refresh"};
constinit vx::Key k_no_guess_policy{
    "本次未下发可执行模板。若要继续取数，只能使用 execution_ref.fallback_catalog 中出现的 table_id、dataset_alias 与 "
    "field_name；禁止凭记忆或推测编造数据集名、字段名与枚举值。目录为空时不得构造任何查询，先按 next_action 恢复元数据。"};

// One catalog entry per field record that names a field; anything else in
// the list is skipped, repeats stay.
nb::list fallback_fields(nb::handle execution, const vx::Key& key) {
    nb::list out;
    for (nb::handle field : vx::or_new_list(vx::get(execution, key))) {
        if (!PyDict_Check(field.ptr()) || !vx::truth(vx::get(field, words::field_name)))
            continue;
        out.append(vx::make_dict({{words::field_name, nb::str(vx::item(field, words::field_name))},
                                  {words::label_zh, vx::entry_text(field, words::label_zh)}}));
    }
    return out;
}

}  // namespace

nb::object attach_fallback_guidance(nb::handle contract) {
    vx::expect_dict(contract, "contract");
    nb::object result = nb::borrow(contract);
    if (vx::equal(vx::get(contract, words::status), words::planned) ||
        !vx::equal(vx::get(contract, words::query_mode), words::dataset_query))
        return result;
    nb::object execution = vx::get(contract, words::execution_ref);
    nb::object view = vx::get(contract, words::model_view);
    if (!PyDict_Check(execution.ptr()) || !PyDict_Check(view.ptr()))
        return result;

    nb::list dimensions = fallback_fields(execution, words::dimensions);
    nb::list metrics = fallback_fields(execution, words::metrics);
    nb::list date_fields = fallback_fields(execution, words::date_fields);
    // Date fields alone give no catalog to query by.
    const bool available = PyList_GET_SIZE(dimensions.ptr()) != 0 || PyList_GET_SIZE(metrics.ptr()) != 0;
    nb::dict catalog = vx::make_dict({
        {k_source, available ? k_planner_contract : k_unavailable},
        {words::metadata_version, vx::entry_text(contract, words::metadata_version)},
        {words::table_id, vx::get(execution, words::table_id)},
        {words::dataset_alias, vx::get(execution, words::dataset_alias)},
        {words::dimensions, dimensions},
        {words::metrics, metrics},
        {words::date_fields, date_fields},
    });
    execution[k_fallback_catalog.get()] = catalog;
    view[k_fallback_level.get()] = available ? k_contract_catalog_level : k_metadata_refresh_level;
    view[k_no_guess_policy_zh.get()] = k_no_guess_policy;
    return result;
}

}  // namespace blueprint
