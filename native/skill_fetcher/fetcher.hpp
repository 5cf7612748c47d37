// Marketplace skill installer: shared declarations of its sources.
#pragma once

#include "vexlor/common.hpp"

namespace fetcher {

// Operations, one source each, defined in load order by module.cpp.
void define_identifier(nb::module_& m);
void define_download(nb::module_& m);
void define_skill_dir(nb::module_& m);
void define_install(nb::module_& m);

// Raises `type` with a message that is already a str.
[[noreturn]] void raise_str(PyObject* type, nb::handle message);

// Raises an exception object made by a host class.
[[noreturn]] void raise_instance(nb::handle error);

// Whether a skill name is one plain path component: not empty, not "." or
// "..", no slash, backslash or NUL. The name becomes a folder name.
bool is_plain_component(nb::handle name);

// base / part, through the path object's own "/" operator.
using vx::path_join;
nb::object path_join(nb::handle base, const char* part);

// The skill's folder: the central skill directory joined with the name.
nb::object skill_folder(nb::handle skill_name);

// One GET through the bound HTTP client: redirects followed, 60-second
// timeout. A final status outside 200-299 raises the client's HTTPError.
struct HttpReply {
    nb::object status;
    nb::object body;
};
HttpReply http_get(nb::handle url);

// The HTTPError class of the bound HTTP client.
nb::object http_error_type();

// An ordinary error (an Exception); interrupts and exits are not.
inline bool is_ordinary(nb::python_error& e) { return e.matches(PyExc_Exception); }

}  // namespace fetcher
