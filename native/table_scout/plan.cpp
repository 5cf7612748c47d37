/*
 * Memoizes, for one planning call, what the host's `_normalize` and the cards yield. Every cached
 * read first passes the current `_normalize` object to follow, which empties the text memo, the
 * card and domain tables and the named hints when that object is not the one they were made with.
 * Results made while host code runs are stored only if `_normalize` is still that object
 * afterwards, so a rebinding in the middle of a computation leaves no entry made by two functions.
 * The card and domain tables are keyed by object address and hold a reference to the key object,
 * so that address stays taken.
 */
#include "ops.hpp"

#include <algorithm>
#include <cstring>

namespace scout {

void Plan::follow(nb::handle normalize) {
    // Compared by identity: binding an equal but distinct function still drops everything. The
    // identifier runs are left alone here.
    if (normalize_.is(normalize))
        return;
    texts_.clear();
    cards_.clear();
    domains_.clear();
    hint_query_ = hint_table_ = hint_named_ = nb::object();
    normalize_ = nb::borrow(normalize);
}

nb::object Plan::normalize(nb::handle value) {
    nb::object fn = op::_normalize.get();
    follow(fn);
    // A str subclass or any other value is normalized on every call, since the memo reproduces
    // only exact str equality.
    const bool remembered = value.is_none() || vx::is_exact_str(value);
    if (remembered)
        if (PyObject* found = texts_.find(value.ptr()))
            return nb::borrow(found);
    nb::object form = vx::call(fn, {value});
    // The host code run above may have replaced `_normalize` meanwhile.
    if (remembered && fn.is(normalize_))
        texts_.put(value.ptr(), form.ptr());
    return form;
}

namespace {

// The hash of an exact str, which the str keeps once made.
Py_hash_t text_hash(PyObject* text) {
    // CPython keeps a str's hash in its header, with -1 meaning not yet computed; reading it skips
    // a call for strs already hashed.
    const Py_hash_t kept = reinterpret_cast<PyASCIIObject*>(text)->hash;
    if (kept != -1)
        return kept;
    const Py_hash_t h = PyObject_Hash(text);
    // A -1 from PyObject_Hash means an exception was raised.
    if (h == -1)
        vx::rethrow();
    return h;
}

// A str's code units as bytes, with its kind: equal strs have equal kinds,
// since a str is always stored in the narrowest kind that holds it.
uint64_t text_shape(PyObject* text) {
    // Byte length above three low bits that hold the kind (1, 2 or 4): "abc" has kind 1 and 3
    // units, giving 3<<3|1 = 25; a two-unit kind-2 str gives 4<<3|2 = 34.
    return (uint64_t)(PyUnicode_GET_LENGTH(text) * PyUnicode_KIND(text)) << 3 |
           (uint64_t)PyUnicode_KIND(text);
}

}  // namespace

bool Plan::TextMemo::Slot::holds(PyObject* text, Py_hash_t text_hash, uint64_t shape) const {
    if (key.ptr() == text)
        return true;
    if (hash != text_hash || this->shape != shape)
        return false;
    // Recovers the byte length, e.g. 25 >> 3 = 3.
    const size_t bytes = shape >> 3;
    // A short key is compared with its copied head, without reading the key.
    const void* own = bytes <= sizeof head ? head : PyUnicode_DATA(key.ptr());
    return memcmp(own, PyUnicode_DATA(text), bytes) == 0;
}

size_t Plan::TextMemo::probe(PyObject* text, Py_hash_t hash) const {
    // slots_ has 256 slots at first and doubles from there, so its size is a power of two and
    // masking the hash picks the start slot.
    const size_t mask = slots_.size() - 1;
    const uint64_t shape = text_shape(text);
    // Linear probing stops at the key's slot or the first empty one; put keeps at most half the
    // slots used, so an empty slot always ends the loop.
    for (size_t i = (size_t)hash & mask;; i = (i + 1) & mask) {
        const Slot& slot = slots_[i];
        if (!slot.key.is_valid() || slot.holds(text, hash, shape))
            return i;
    }
}

PyObject* Plan::TextMemo::find(PyObject* text) const {
    if (text == Py_None)
        return none_form_.ptr();
    // Before the first put the table has no slots, and probe's mask would wrap around to the
    // largest size_t.
    if (slots_.empty())
        return nullptr;
    const Slot& slot = slots_[probe(text, text_hash(text))];
    return slot.key.is_valid() ? slot.form.ptr() : nullptr;
}

void Plan::TextMemo::put(PyObject* text, PyObject* form) {
    if (text == Py_None) {
        none_form_ = nb::borrow(form);
        return;
    }
    // Grows once the new count would pass half: at 256 slots the 128th key fits and the 129th
    // first doubles the table to 512. The first put on an empty table makes 256 slots. The check
    // runs even when the key is already present.
    if (2 * (used_ + 1) > slots_.size())
        grow();
    const Py_hash_t hash = text_hash(text);
    Slot& slot = slots_[probe(text, hash)];
    if (!slot.key.is_valid()) {
        ++used_;
        slot.hash = hash;
        slot.key = nb::borrow(text);
        slot.shape = text_shape(text);
        // At most the first 20 bytes are copied; holds compares keys that fit from this head.
        memcpy(slot.head, PyUnicode_DATA(text), std::min<size_t>(slot.shape >> 3, sizeof slot.head));
    }
    // An existing key keeps its slot and only gets the new form.
    slot.form = nb::borrow(form);
}

void Plan::TextMemo::grow() {
    // The larger vector is swapped in and the old slots are reinserted with their stored hashes,
    // so no str is hashed again; nothing is ever removed, so no slot marks a deletion.
    std::vector<Slot> old(slots_.empty() ? 256 : slots_.size() * 2);
    old.swap(slots_);
    for (Slot& slot : old) {
        if (!slot.key.is_valid())
            continue;
        Slot& to = slots_[probe(slot.key.ptr(), slot.hash)];
        to = std::move(slot);
    }
}

void Plan::TextMemo::clear() {
    slots_.clear();
    used_ = 0;
    none_form_ = nb::object();
}

nb::object Plan::normalize_once(nb::handle value) {
    nb::object fn = op::_normalize.get();
    follow(fn);
    // follow still runs, so forms of an earlier `_normalize` are dropped even though this result
    // is not stored.
    return vx::call(fn, {value});
}

nb::str Plan::normal_form(nb::handle value) {
    nb::object form = normalize(value);
    // None becomes the shared empty str.
    if (form.is_none())
        return nb::borrow<nb::str>(word::empty.get());
    if (!vx::is_str(form))
        vx::raise_format(PyExc_TypeError, "normal form must be str or None, not %.200s", Py_TYPE(form.ptr())->tp_name);
    return nb::borrow<nb::str>(form);
}

Plan::CardForms& Plan::forms_of(nb::handle card) {
    follow(op::_normalize.get());
    // Keyed by address; storing the card keeps that object alive, so no other object can take the
    // address while the entry exists.
    auto [at, added] = cards_.try_emplace(card.ptr());
    if (added)
        at->second.card = nb::borrow(card);
    return at->second;
}

nb::str Plan::identity_text(nb::handle card) {
    static constinit const vx::Key* keys[] = {&word::dataset_alias, &word::dataset_name, &word::description,
                                              &word::remarks};
    if (nb::object known = forms_of(card).identity; known.is_valid())
        return nb::borrow<nb::str>(known);
    // Taken before normalizing: host code may rebind `_normalize`, and follow inside normalize
    // then clears cards_, which is also why the entry is looked up again below rather than held
    // across the loop.
    nb::object made_with = normalize_;
    nb::object parts = vx::checked(PyTuple_New(4));
    for (Py_ssize_t i = 0; i < 4; ++i)
        PyTuple_SET_ITEM(parts.ptr(), i, normalize(vx::get(card, *keys[i])).release().ptr());
    nb::str text = vx::join(word::space, parts);
    // Kept only when `_normalize` stayed the same while the forms were made.
    if (normalize_.is(made_with))
        forms_of(card).identity = text;
    return text;
}

Plan::FieldTerms Plan::field_terms(nb::handle card) {
    nb::object keys = op::FIELD_TERM_KEYS.get();
    // Reused only while FIELD_TERM_KEYS is the same object as when the terms were read.
    if (CardForms& known = forms_of(card); known.terms && known.terms_keys.is(keys))
        return known.terms;
    nb::object made_with = normalize_;
    auto forms = std::make_shared<std::vector<nb::object>>();
    for (nb::handle key : keys) {
        nb::object values = vx::get(card, key);
        if (values.is_none())
            continue;
        // Any other iterable is read in one pass, each value through normal_form.
        if (!PyList_CheckExact(values.ptr())) {
            for (nb::handle value : values)
                forms->push_back(normal_form(value));
            continue;
        }
        // Indexed afresh each time: host code run for a form the plan has
        // not seen may change the list. Each item is held while it is read,
        // since reading `_normalize` may let go of the object the name held
        // before, whose finalizer may change the list too.
        for (Py_ssize_t i = 0; i < PyList_GET_SIZE(values.ptr()); ++i) {
            nb::object value = nb::borrow(PyList_GET_ITEM(values.ptr(), i));
            // Skips the call into host code when the memo already holds a str form made by the
            // current `_normalize`.
            if (PyObject* form = known_text_form(value.ptr()))
                forms->push_back(nb::borrow(form));
            else
                forms->push_back(normal_form(value));
        }
    }
    FieldTerms made = std::move(forms);
    if (normalize_.is(made_with)) {
        CardForms& entry = forms_of(card);
        entry.terms = made;
        entry.terms_keys = keys;
    }
    return made;
}

PyObject* Plan::known_text_form(PyObject* value) {
    // peek reads the name without follow: once `_normalize` is rebound, the memo belongs to the
    // old function and is not consulted.
    if (!PyUnicode_CheckExact(value) || !normalize_.is_valid() || op::_normalize.peek() != normalize_.ptr())
        return nullptr;
    PyObject* form = texts_.find(value);
    // A remembered None or other non-str form goes to normal_form, which maps None to the empty
    // text or raises.
    return form && PyUnicode_CheckExact(form) ? form : nullptr;
}

nb::str Plan::field_text(nb::handle card) {
    nb::object keys = op::FIELD_TERM_KEYS.get();
    // No made_with check: building this text calls no `_normalize`, so only the keys' identity
    // matters.
    if (CardForms& known = forms_of(card); known.text.is_valid() && known.text_keys.is(keys))
        return nb::borrow<nb::str>(known.text);
    // The lists are held while their items are read; reading them runs no
    // host code, so the items stay put until the text is made.
    std::vector<nb::object> lists;
    bool plain = true;
    for (nb::handle key : keys) {
        lists.push_back(vx::item(card, key));
        // The fast join needs every value to be an exact list; a single other value sends all
        // lists through iteration.
        plain = plain && PyList_CheckExact(lists.back().ptr());
    }
    nb::str text;
    if (plain) {
        std::vector<PyObject*> terms;
        for (const nb::object& list : lists)
            terms.insert(terms.end(), PySequence_Fast_ITEMS(list.ptr()),
                         PySequence_Fast_ITEMS(list.ptr()) + PyList_GET_SIZE(list.ptr()));
        // The lists' item arrays are passed straight to the join; the held lists keep the items
        // alive.
        text = vx::join(word::space, terms.data(), (Py_ssize_t)terms.size());
    } else {
        nb::list terms;
        for (const nb::object& list : lists)
            for (nb::handle term : list)
                terms.append(term);
        text = vx::join(word::space, terms);
    }
    CardForms& entry = forms_of(card);
    entry.text = text;
    entry.text_keys = keys;
    return text;
}

void Plan::Evidence::add(nb::str form) {
    static constinit vx::Key line_feed{"\n"};
    // Forms with a line feed are kept apart and searched by str containment; the rest go into
    // forms_ with value 0.
    if (vx::contains(form, line_feed))
        with_line_feed_.push_back(form);
    else
        forms_.add(vx::code_points(form), 0);
}

bool Plan::Evidence::inside(PyObject* term) const {
    bool found = false;
    // The scan maps each code point to itself, and its match callback records a hit in found.
    forms_.scan(term, [](Py_UCS4 c) { return c; }, [&](size_t) { return !(found = true); });
    if (found)
        return true;
    for (const nb::str& form : with_line_feed_)
        if (vx::contains(term, form))
            return true;
    return false;
}

std::shared_ptr<const Plan::Evidence> Plan::domain_evidence(nb::handle record) {
    static constinit const vx::Key* evidence_keys[] = {&word::terms, &word::description_patterns};
    follow(op::_normalize.get());
    // Cached per record address; the record is held alongside, as in cards_.
    if (auto known = domains_.find(record.ptr()); known != domains_.end())
        return known->second.evidence;
    nb::object made_with = normalize_;
    auto evidence = std::make_shared<Evidence>();
    for (const vx::Key* key : evidence_keys) {
        for (nb::handle value : vx::item(record, *key)) {
            nb::str form = normal_form(value);
            // Empty forms are skipped, since an empty str lies inside every term.
            if (vx::str_len(form) > 0)
                evidence->add(form);
        }
    }
    // Stored only when `_normalize` stayed the same object while the forms were made.
    if (normalize_.is(made_with))
        domains_[record.ptr()] = DomainForms{nb::borrow(record), evidence};
    return evidence;
}

nb::object Plan::named_hints(nb::handle query, nb::handle table) {
    follow(op::_normalize.get());
    // The hint table is matched by identity, the query by identity or equal text.
    if (!hint_named_.is_valid() || !hint_table_.is(table))
        return nb::object();
    if (!hint_query_.is(query) && !vx::str_equal(hint_query_, query))
        return nb::object();
    return hint_named_;
}

void Plan::remember_hints(nb::handle query, nb::handle table, nb::handle named) {
    // A single entry: each call replaces the last query, table and hints, and none of this runs
    // follow.
    hint_query_ = nb::borrow(query);
    hint_table_ = nb::borrow(table);
    hint_named_ = nb::borrow(named);
}

const Plan::IdentifierRuns& Plan::identifier_runs(nb::handle query, void (*make)(nb::handle, IdentifierRuns&)) {
    // A one-question cache, matched by identity or equal text.
    if (runs_query_.is_valid() && (runs_query_.is(query) || vx::str_equal(runs_query_, query)))
        return runs_;
    // Cleared before make runs, so if make raises, a partly built runs_ is never returned for the
    // old question.
    runs_query_ = nb::object();
    runs_.starts.clear();
    make(query, runs_);
    // Set only after make has returned.
    runs_query_ = nb::borrow(query);
    return runs_;
}

}  // namespace scout
