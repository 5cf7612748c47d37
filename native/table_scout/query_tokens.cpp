// Residual terms of a question: the words left once request phrasing, stop
// words and what the rules already recognised are taken away, so that no word
// is scored twice; and the test which of them occur in one card text.
#include "ops.hpp"

#include <algorithm>
#include <vector>

namespace scout {
namespace {

// A token or a normal form that the cutting below takes for text.
bool ascii_token(nb::handle s) {
    if (!vx::is_str(s))
        vx::raise_wrong_kind("token", "str", s);
    return PyUnicode_IS_ASCII(s.ptr());
}

bool only_digits(nb::handle s) {
    const Py_ssize_t n = vx::str_len(s);
    for (Py_ssize_t i = 0; i < n; ++i) {
        const Py_UCS4 c = vx::char_at(s, i);
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

// Drops at most one table entry from the front (direction -1) or the back
// (+1); the tables list longer entries before the entries they contain.
nb::object strip_affix(nb::object token, nb::handle table, int direction) {
    for (nb::handle affix : table) {
        if (!vx::tail_match(token, affix, direction))
            continue;
        const Py_ssize_t n = vx::str_len(token), k = vx::str_len(affix);
        return direction < 0 ? vx::slice(token, k, n) : vx::slice(token, 0, n - k);
    }
    return token;
}

// Normal forms of the matched terms, made once per question and only when a
// token needs them.
class MatchedForms {
  public:
    MatchedForms(Plan& plan, nb::handle terms) : plan_(plan), terms_(terms) {}

    bool has(nb::handle piece) { return vx::contains(prepared().all_, piece); }
    const std::vector<nb::str>& cuts() { return prepared().cuts_; }

  private:
    MatchedForms& prepared() {
        if (ready_)
            return *this;
        ready_ = true;
        for (nb::handle term : terms_)
            all_.add(plan_.normalize(term));
        for (nb::handle form : all_)
            if (vx::str_len(form) > 0 && !ascii_token(form))
                cuts_.push_back(nb::borrow<nb::str>(form));
        // Longest first; equal lengths in code-point order, so overlapping
        // cuts do not depend on the hash order of the set.
        std::stable_sort(cuts_.begin(), cuts_.end(), [](const nb::str& a, const nb::str& b) {
            const Py_ssize_t la = vx::str_len(a), lb = vx::str_len(b);
            if (la != lb)
                return la > lb;
            return PyUnicode_Compare(a.ptr(), b.ptr()) < 0;
        });
        return *this;
    }

    Plan& plan_;
    nb::handle terms_;
    bool ready_ = false;
    nb::set all_;                // every normal form
    std::vector<nb::str> cuts_;  // the forms that are not ASCII
};

nb::object pieces_of(nb::object token, MatchedForms& forms) {
    if (ascii_token(token))
        return vx::make_list({token});
    nb::object text = token;
    for (const nb::str& form : forms.cuts())
        text = vx::replace(text, form, word::space);
    return vx::split(text);
}

}  // namespace

nb::object token_pattern() {
    // The escapes stay in the pattern text; the regex engine reads them as
    // the code points U+3400 and U+9FFF.
    return vx::compile(R"([a-z0-9]+|[\u3400-\u9fff]+)", vx::re_flag("IGNORECASE"));
}

// Longer openers and endings stand before the shorter ones they contain, so
// the first entry that applies is the longest.
nb::tuple query_prefixes() {
    return vx::str_tuple({"请帮我", "帮我", "请", "查询", "查看", "分析", "统计", "查", "看", "按", "用"});
}

nb::tuple query_suffixes() {
    return vx::str_tuple({"是否合理", "数据集", "看数据", "怎么样", "数据", "表现", "情况", "明细", "详细", "详情",
                          "效果", "排行", "趋势", "复盘", "一下"});
}

nb::object stop_tokens() {
    return vx::frozen_set(vx::str_tuple(
        {"and", "by", "data", "dataset", "for", "from", "please", "show", "the", "use", "using", "with"}));
}

nb::list query_tokens(Plan& plan, nb::handle query, nb::handle matched_terms) {
    vx::expect_str(query, "query");
    vx::expect_set(matched_terms, "matched_terms");
    nb::object normalized = plan.normalize(query);
    nb::object tokens = vx::findall(op::TOKEN_RE.get(), normalized);
    nb::object prefixes = op::QUERY_PREFIXES.get();
    nb::object suffixes = op::QUERY_SUFFIXES.get();
    nb::object stop = op::STOP_TOKENS.get();
    MatchedForms forms(plan, matched_terms);
    nb::list result;
    nb::set taken, seen;
    for (nb::handle raw : tokens) {
        // A token met before gives the same pieces, each of them taken or
        // refused already.
        if (vx::is_exact_str(raw)) {
            if (seen.contains(raw))
                continue;
            seen.add(raw);
        }
        nb::object token = strip_affix(nb::borrow(raw), prefixes, -1);
        token = strip_affix(token, suffixes, +1);
        for (nb::handle piece : pieces_of(token, forms)) {
            if (vx::str_len(piece) < 2 || only_digits(piece))
                continue;
            if (vx::contains(stop, piece) || taken.contains(piece))
                continue;
            if (ascii_token(piece) && forms.has(piece))
                continue;
            result.append(piece);
            taken.add(piece);
        }
    }
    return result;
}

nb::list matching_fragments(Plan& plan, nb::handle fragments, nb::handle text) {
    vx::expect_list(fragments, "fragments");
    vx::expect_str(text, "text");
    nb::list found;
    if (PyList_GET_SIZE(fragments.ptr()) == 0)
        return found;  // nothing to look for: the text's normal form is not needed
    nb::object normalized = plan.normalize_once(text);
    for (nb::handle fragment : fragments)
        if (vx::truth(op::_term_matches(fragment, normalized)))
            found.append(fragment);
    return found;
}

}  // namespace scout
