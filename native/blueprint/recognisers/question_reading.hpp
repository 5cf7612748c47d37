// The departments a text writes, found over its token stream: the words
// that end a name (connecting words, request phrases, negation cues, time
// words, measures, words that begin with 分), numbers read whole, quantities
// and ranks, 第 and a number, the label 部门, the store word 门店 and the word
// 部分. Every rule that decides whether a stretch of the text is a department
// lives here, and every step that asks which departments a text names reads
// these spans.
#pragma once

#include "vexlor/common.hpp"

#include <optional>
#include <string>
#include <vector>

namespace blueprint {

class QuestionForms;
namespace wording {
class TokenStream;
}

// One department as the text writes it. Offsets count code points.
struct DepartmentSpan {
    struct Range {
        size_t start, end;
    };
    Range written;  // what is written: 第一部门, 运营一部, 市场部门; 二 of 二、三部
    Range name;     // the department's name as written: 一部, 运营一部, 市场部; 二 of 二、三部
    // The numbered department the name is or ends in (一部 of 运营一部),
    // none for a name with no number (市场部).
    std::optional<Range> number;
    // The name's 部 is written once, after the last number of a list: 二 of 二、三部 names 二部.
    bool shares_bu = false;

    // Whether the whole name is a numbered department (九部, 第一部门, 项目三部).
    bool numbered() const { return number && number->start == name.start; }
};

class QuestionReading {
  public:
    // Reads a text's stream; the call's forms give the stretches the user negated.
    QuestionReading(const wording::TokenStream& stream, QuestionForms& forms);
    QuestionReading(const QuestionReading&) = delete;
    QuestionReading& operator=(const QuestionReading&) = delete;

    const nb::str& text() const { return text_; }
    const std::vector<DepartmentSpan>& departments() const { return spans_; }
    // Where the text writes the department label as 部 alone (哪部的销量,
    // 哪个部销售额最高): it asks for the departments one by one, as 哪个部门 does.
    bool writes_short_label() const { return short_label_; }

    // The department a span names, as written (一部 of 第一部门, 二部 of 二、三部).
    nb::str value(const DepartmentSpan& span) const;
    // The numbered department a span ends in (一部 of 运营一部), or its value.
    nb::str number(const DepartmentSpan& span) const;

  private:
    nb::str text_;
    std::vector<DepartmentSpan> spans_;
    bool short_label_ = false;
};

// Whether the whole text is a numbered department: 九部, 12部, 项目三部.
bool numbered_department(nb::handle text);

}  // namespace blueprint
