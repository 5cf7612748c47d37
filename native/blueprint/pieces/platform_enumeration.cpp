// The command line the agent runs to list the account's authorized platform
// values, and the filter components a query may be narrowed through.
#include "../ops.hpp"

namespace blueprint {
namespace {
constinit vx::Key k_empty{""};
constinit vx::Key k_table_id{"tableId"};
constinit vx::Key k_dimensions{"dimensions"};
constinit vx::Key k_metrics{"metrics"};
constinit vx::Key k_limit{"limit"};
constinit vx::Key k_field{"field"};
constinit vx::Key k_alias{"alias"};
constinit vx::Key k_platform_name{"platform_name"};
constinit vx::Key k_command_head{"vexlor query simple --table-id "};
constinit vx::Key k_json_flag{" --json "};
constinit vx::Key k_command_tail{" --run --pretty"};

constinit vx::Key k_permission_scope{"permission_scope"};
constinit vx::Key k_filter_fields{"filter_fields"};
constinit vx::Key k_component_status{"component_status"};
constinit vx::Key k_component_available{"component_available"};
constinit vx::Key k_component_dataset_alias{"component_dataset_alias"};
constinit vx::Key k_component_table_id{"component_table_id"};
constinit vx::Key k_field_name{"field_name"};
constinit vx::Key k_verbose_name{"verbose_name"};
constinit vx::Key k_label_zh{"label_zh"};

constexpr long enumeration_limit = 100;
}  // namespace

// The table id comes from metadata, so it and the JSON that holds it are
// quoted as shell words: ordinary ids print exactly as 42 or t_1, and no id
// can end the word or add to the command.
nb::object platform_enum_command(nb::handle component_table_id) {
    if (component_table_id.is_none() || vx::equal(component_table_id, k_empty))
        return nb::none();
    nb::dict dimension = vx::make_dict({{k_field, k_platform_name}, {k_alias, k_platform_name}});
    nb::dict payload = vx::make_dict({{k_table_id, component_table_id},
                                      {k_dimensions, vx::make_list({dimension})},
                                      {k_metrics, nb::list()},
                                      {k_limit, vx::py_int(enumeration_limit)}});
    nb::str id_word = vx::shell_word(vx::text_form(component_table_id));
    nb::str json_word = vx::shell_word(vx::compact_json(payload));
    return vx::concat({k_command_head, id_word, k_json_flag, json_word, k_command_tail});
}

nb::object filter_components(nb::handle guidance) {
    vx::expect_dict(guidance, "guidance");
    nb::list components;
    nb::object scope = vx::filled(guidance, k_permission_scope);
    nb::object fields = scope.is_none() ? nb::none() : vx::filled(scope, k_filter_fields);
    if (fields.is_none())
        return components;
    const Py_ssize_t most = vx::as_index(op::MAX_FILTER_COMPONENTS.get());
    for (nb::handle entry : fields) {
        if (vx::length(components) >= most)
            break;
        if (!vx::equal(vx::get(entry, k_component_status), k_component_available))
            continue;
        nb::object alias = vx::get(entry, k_component_dataset_alias);
        if (!vx::truth(alias))
            continue;
        components.append(vx::make_dict({{k_field_name, vx::get(entry, k_field_name, k_empty)},
                                         {k_label_zh, vx::get(entry, k_verbose_name, k_empty)},
                                         {k_component_dataset_alias, alias},
                                         {k_component_table_id, vx::get(entry, k_component_table_id, k_empty)}}));
    }
    return components;
}

}  // namespace blueprint
