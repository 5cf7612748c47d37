// The normal form every comparison of the lexicon goes through: NFKC, full
// case folding, then trimming of Unicode whitespace, exactly as the host's
// unicodedata and str compute them.
#include "lexicon.hpp"

namespace lexicon {

nb::str normalize(nb::handle value) {
    if (!vx::is_str(value))
        return vx::lit("");
    static nb::handle nfkc_form = vx::lit("NFKC").release();
    nb::object composed = vx::global("unicodedata").attr("normalize")(nfkc_form, value);
    // NFKC hands back a str subtype unchanged when it is already normal; fold
    // a plain copy so an override of casefold/strip on the subtype has no say.
    PyObject* plain = PyUnicode_FromObject(composed.ptr());
    if (!plain)
        vx::rethrow();
    return vx::strip(vx::casefold(nb::steal(plain)));
}

nb::object normalized(nb::handle value) { return vx::call("normalize", value); }

}  // namespace lexicon
