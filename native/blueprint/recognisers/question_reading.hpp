// The question read once for the departments it writes. One longest-match
// table of words (numbers read whole, 第 and a number, quantities, the label
// 部门, the store word 门店, the word 部分, words that begin with 分,
// connecting words, time words, measures) splits the text into tokens, and
// the departments are found over the tokens: every rule that decides whether
// a stretch of the text is a department lives here, and every step that asks
// which departments a text names reads these spans.
#pragma once

#include "vexlor/common.hpp"

#include <string>
#include <vector>

namespace blueprint {

// One department as the text writes it. Offsets count code points.
struct DepartmentSpan {
    static constexpr size_t npos = static_cast<size_t>(-1);
    enum class Kind { numbered, named };
    Kind kind;
    size_t start, end;              // what is written: 第一部门, 运营一部, 市场部门
    size_t value_start, value_end;  // the department it names: 一部, 运营一部, 市场部
    size_t number_start = npos;     // the numbered department ending the value (运营一部 → 一部)
    bool has_number() const { return number_start != npos; }
};

class QuestionReading {
  public:
    explicit QuestionReading(nb::handle text);
    QuestionReading(const QuestionReading&) = delete;
    QuestionReading& operator=(const QuestionReading&) = delete;

    const nb::str& text() const { return text_; }
    const std::vector<DepartmentSpan>& departments() const { return spans_; }

    // The department a span names, as written (一部 of 第一部门).
    nb::str value(const DepartmentSpan& span) const;
    // The numbered department a span ends in (一部 of 运营一部), or its value.
    nb::str number(const DepartmentSpan& span) const;

  private:
    nb::str text_;
    std::vector<DepartmentSpan> spans_;
};

// Whether a candidate name holds words a department name never holds (的,
// question words, quantifiers, demonstratives, personal pronouns), begins
// with a determiner or ends in the measure 个部.
bool names_no_department(nb::handle candidate);

// Whether the whole text is a numbered department: 九部, 12部, 项目三部.
bool numbered_department(nb::handle text);

}  // namespace blueprint
