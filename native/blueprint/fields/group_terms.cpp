// Group wordings (各X, 每个X) whose X no authorized dimension of the dataset
// can stand for: the user's grouping request must not vanish silently.
#include "../ops.hpp"
#include "records.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace blueprint {
using namespace fields;

nb::object group_dimension_re() {
    return vx::compile(R"((?:各个|各大|每一个|每个|各)(?P<term>[\u4e00-\u9fffA-Za-z0-9]{1,12}))");
}

nb::object group_term_stop_re() {
    return vx::compile(
        R"(的|每|按|和|与|及|、|，|,|。|（|\(|近|本|上|昨|今|前|去年|最近|下|库存|销售|销量|订单|广告|流量|转化|退款|退货|利润|毛利|成本|费用|收入|支出|点击|曝光|访问|评分|评论)");
}

nb::object time_grain_group_terms() {
    return vx::frozen_set(vx::str_tuple({"日", "月", "周", "年", "天", "季度", "月份", "星期", "小时", "日期"}));
}

namespace {
constinit vx::Key k_label_zh{"label_zh"};
constinit vx::Key k_label_terms{"label_terms"};
constinit vx::Key k_term{"term"};

std::u32string code_points(nb::handle text) {
    if (!PyUnicode_Check(text.ptr()))
        vx::raise_wrong_kind("term", "str", text);
    return vx::code_points(text);
}

// The known terms (dimension labels, then alias terms of the component
// fields the dataset has), indexed so that each group term is tested in
// time independent of how many terms are known. A group term is known when
// a known term of two or more characters occurs in it, or when it has two or
// more characters and occurs in a known term. Group terms hold at most
// kPiece characters; a longer one (a replaced pattern) is tested directly.
class KnownTerms {
  public:
    explicit KnownTerms(const std::vector<nb::object>& terms) {
        for (const nb::object& t : terms) {
            std::u32string k = code_points(t);
            if (k.size() >= 2 && k.size() <= kPiece)
                whole_.insert(k);
            for (size_t i = 0; i + 2 <= k.size(); ++i)
                for (size_t n = 2; n <= kPiece && i + n <= k.size(); ++n)
                    pieces_.insert(k.substr(i, n));
            all_.push_back(std::move(k));
        }
    }

    bool knows(const std::u32string& term) const {
        if (term.size() > kPiece)
            return knows_directly(term);
        if (term.size() >= 2 && pieces_.count(term))
            return true;
        for (size_t i = 0; i + 2 <= term.size(); ++i)
            for (size_t n = 2; i + n <= term.size(); ++n)
                if (whole_.count(term.substr(i, n)))
                    return true;
        return false;
    }

  private:
    static constexpr size_t kPiece = 12;

    bool knows_directly(const std::u32string& term) const {
        for (const std::u32string& k : all_)
            if ((k.size() > 1 && term.find(k) != std::u32string::npos) ||
                (term.size() > 1 && k.find(term) != std::u32string::npos))
                return true;
        return false;
    }

    std::unordered_set<std::u32string> whole_;
    std::unordered_set<std::u32string> pieces_;
    std::vector<std::u32string> all_;
};

std::vector<nb::object> known_terms(nb::handle authorized_dimensions) {
    std::vector<nb::object> terms;
    nb::set names;
    for (nb::handle entry : authorized_dimensions) {
        nb::object item = as_record(entry);
        if (item.is_none())
            continue;
        nb::object label = label_of(item);
        if (!is_empty_text(label))
            terms.push_back(label);
        names.add(field_name_of(item));
    }
    // A component field the dataset has is also known by its label words.
    for (nb::handle spec : op::_ENUM_COMPONENT_SPECS.get()) {
        if (!vx::contains(names, vx::item(spec, k_field_name)))
            continue;
        for (nb::handle word : vx::or_empty_tuple(vx::get(spec, k_label_terms)))
            terms.push_back(op::_normalize(word));
        terms.push_back(op::_normalize(vx::item(spec, k_label_zh)));
    }
    return terms;
}

// The group term is cut before a stop word or a named metric word found at
// its second character or later.
nb::object cut_group_term(nb::handle term, const std::vector<nb::object>& metric_words) {
    Py_ssize_t cut = vx::str_len(term);
    nb::object stop = vx::search(op::_GROUP_TERM_STOP_RE.get(), term, vx::py_int(1));
    if (!stop.is_none())
        cut = std::min(cut, vx::match_start(stop));
    for (const nb::object& word : metric_words) {
        const Py_ssize_t at = vx::find(term, word, 1);
        if (at >= 0)
            cut = std::min(cut, at);
    }
    return vx::slice(term, 0, cut);
}

}  // namespace

nb::object unmatched_group_dimension_terms(nb::handle query, nb::handle authorized_dimensions,
                                           nb::handle metric_terms) {
    vx::expect_str(query, "query");
    nb::object normalized = op::_normalize(query);
    const std::vector<nb::object> known = known_terms(authorized_dimensions);
    std::vector<nb::object> metric_words;
    for (nb::handle word : metric_terms) {
        nb::object w = op::_normalize(word);
        if (!is_empty_text(w))
            metric_words.push_back(std::move(w));
    }

    nb::object time_words = op::_TIME_GRAIN_GROUP_TERMS.get();
    std::optional<KnownTerms> index;
    std::unordered_set<std::u32string> reported, known_seen;
    nb::list unmatched;
    for (nb::handle match : vx::finditer(op::_GROUP_DIMENSION_RE.get(), normalized)) {
        // 各自, 各是多少, 各有多少 ask about each member the question names:
        // no grouping.
        const Py_ssize_t start = vx::match_start(match);
        if (vx::char_at(normalized, start) == U'各' && start + 1 < vx::str_len(normalized) &&
            std::u32string_view(U"自是为有").find(static_cast<char32_t>(vx::char_at(normalized, start + 1))) !=
                std::u32string_view::npos)
            continue;
        nb::object term = cut_group_term(vx::group(match, k_term), metric_words);
        if (is_empty_text(term) || vx::contains(time_words, term))
            continue;
        std::u32string key = code_points(term);
        if (reported.count(key) || known_seen.count(key))
            continue;
        if (!index)
            index.emplace(known);
        if (index->knows(key)) {
            known_seen.insert(std::move(key));
            continue;
        }
        reported.insert(std::move(key));
        unmatched.append(term);
    }
    return unmatched;
}

}  // namespace blueprint
