// The normal form every comparison of the lexicon goes through: NFKC, full
// case folding, then trimming of Unicode whitespace, exactly as the host's
// unicodedata and str compute them.
#include "ops.hpp"

namespace lexicon {
namespace {

nb::handle host_unicodedata() {
    static PyObject* module = vx::import_module("unicodedata").release().ptr();
    return module;
}

}  // namespace

nb::str normalize(nb::handle value) {
    static constinit vx::Key empty{""}, nfkc_form{"NFKC"}, normalize_name{"normalize"};
    if (!vx::is_str(value))
        return nb::borrow<nb::str>(empty.get());
    nb::object unicodedata = op::unicodedata.get();
    // Most card terms are already in normal form; the host's work is skipped
    // only while `unicodedata` is still the host's own module.
    if (unicodedata.ptr() == host_unicodedata().ptr() && vx::is_folded(value))
        return nb::borrow<nb::str>(value);
    nb::object composed = vx::call_method(unicodedata, normalize_name, nfkc_form, value);
    // NFKC hands back a str subtype unchanged when it is already normal; fold
    // a plain copy so an override of casefold/strip on the subtype has no say.
    nb::object plain = vx::checked(PyUnicode_FromObject(composed.ptr()));
    return vx::strip(vx::casefold(plain));
}

}  // namespace lexicon
