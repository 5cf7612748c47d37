/*
 * Mapping, sequence and set helpers over the C API, each passing a failed call's error on through
 * checked or rethrow. get reads exact dicts directly and asks any other mapping through its own
 * get method. filled and the or_ helpers build on Python truth, and the two shared empty objects
 * are made once and kept for the process.
 */
#include "vexlor/common.hpp"

namespace vx {

nb::object get(nb::handle mapping, nb::handle key, nb::handle fallback) {
    // Only an exact dict is read directly; a dict subclass goes through its own get method, like
    // any other mapping.
    if (PyDict_CheckExact(mapping.ptr())) {
        PyObject* v = nullptr;
        int r = PyDict_GetItemRef(mapping.ptr(), key.ptr(), &v);
        if (r < 0)
            rethrow();
        return r ? nb::steal(v) : nb::borrow(fallback);
    }
    static Key get_name{"get"};
    // Another mapping tells "absent" through a marker of our own when the
    // caller asked for a null fallback.
    static PyObject* absent = checked(PyBaseObject_Type.tp_alloc(&PyBaseObject_Type, 0)).release().ptr();
    PyObject* args[] = {mapping.ptr(), key.ptr(), fallback ? fallback.ptr() : absent};
    nb::object value = call_method_array(get_name, args, 3);
    return value.ptr() == absent ? nb::object() : value;
}

nb::object filled(nb::handle mapping, nb::handle key) {
    nb::object value = get(mapping, key);
    // Any false value (0, "", an empty container) comes back as None.
    if (!truth(value))
        return nb::none();
    return value;
}

nb::object item(nb::handle mapping, nb::handle key) {
    return checked(PyObject_GetItem(mapping.ptr(), key.ptr()));
}

bool contains(nb::handle container, nb::handle item) {
    int r = PySequence_Contains(container.ptr(), item.ptr());
    if (r < 0)
        rethrow();
    return r == 1;
}

nb::handle empty_tuple() {
    // Never released, so the handle stays valid for the process's life.
    static nb::handle empty = nb::tuple().release();
    return empty;
}

nb::handle empty_mapping() {
    // A read-only proxy over a dict that nothing else holds, so it stays empty.
    static nb::handle empty = mapping_proxy(nb::dict()).release();
    return empty;
}

nb::object or_new_dict(nb::handle value) {
    // A true value comes back as the same object, not a copy.
    return truth(value) ? nb::borrow(value) : nb::object(nb::dict());
}
nb::object or_new_list(nb::handle value) {
    return truth(value) ? nb::borrow(value) : nb::object(nb::list());
}
nb::object or_empty_tuple(nb::handle value) {
    return nb::borrow(truth(value) ? value : empty_tuple());
}

nb::object head(nb::handle sequence, Py_ssize_t n) {
    // Python slice rules apply: an `n` past the end takes the whole sequence.
    return checked(PySequence_GetSlice(sequence.ptr(), 0, n));
}

nb::object sliced(nb::handle sequence, nb::handle start, nb::handle stop) {
    // `start` or `stop` may be None for an open end, as in sequence[start:stop].
    nb::object bounds = checked(PySlice_New(start.ptr(), stop.ptr(), nullptr));
    return item(sequence, bounds);
}

nb::list sorted(nb::handle iterable) {
    // Sorts a new list, so `iterable` is left as it is; a failed < comparison raises.
    nb::list out = to_list(iterable);
    if (PyList_Sort(out.ptr()) != 0)
        rethrow();
    return out;
}

nb::list to_list(nb::handle iterable) {
    return nb::steal<nb::list>(checked(PySequence_List(iterable.ptr())).release());
}

nb::set make_set(nb::handle iterable) {
    return nb::steal<nb::set>(checked(PySet_New(iterable.ptr())).release());
}

nb::list concatenated(nb::handle first, nb::handle second) {
    nb::list out = to_list(first);
    // `second` is iterated item by item, so any iterable works.
    for (nb::handle item : second)
        out.append(item);
    return out;
}

void set_add(nb::handle set, nb::handle value) {
    if (PySet_Add(set.ptr(), value.ptr()) != 0)
        rethrow();
}

nb::dict dict_copy(nb::handle d) {
    return nb::steal<nb::dict>(checked(PyDict_Copy(d.ptr())).release());
}

nb::dict dict_of(nb::handle value) {
    // dict(value): a mapping, or an iterable of key-value pairs.
    return nb::steal<nb::dict>(checked(PyObject_CallOneArg((PyObject*)&PyDict_Type, value.ptr())).release());
}

void update(nb::handle d, nb::handle mapping) {
    // With override set, keys from `mapping` replace existing keys in `d`.
    if (PyDict_Merge(d.ptr(), mapping.ptr(), 1) != 0)
        rethrow();
}

}  // namespace vx
