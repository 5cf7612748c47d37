#include "vexlor/common.hpp"

NB_MODULE(term_lexicon, m) {
    vx::init_module(m);
    m.def("normalize", [](nb::object value) -> nb::object {
        if (!vx::is_str(value))
            return vx::lit("");
        return vx::fold(value);
    }, vx::arg("value"));
}
