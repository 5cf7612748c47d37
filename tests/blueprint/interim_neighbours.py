"""Stand-ins for planning operations that are still being built elsewhere.

`install` replaces only the module attributes whose own operation is not built yet (it raises
NotImplementedError) or whose table is still None, so the model contract tests run against every
real operation that has landed and against these small stand-ins for the rest. Delete this file
once the whole planning module is built.
"""

from __future__ import annotations

import inspect
import json
import re
import types
from datetime import date, timedelta
from pathlib import Path

RULES = Path(__file__).resolve().parents[2] / "src/vexlor/query/services/planner/resources/intent_rules.json"


def _pending(fn) -> bool:
    try:
        params = inspect.signature(fn).parameters.values()
    except (TypeError, ValueError):
        return False
    args, kwargs = [], {}
    for p in params:
        if p.default is not p.empty:
            continue
        if p.kind is p.KEYWORD_ONLY:
            kwargs[p.name] = None
        else:
            args.append(None)
    try:
        fn(*args, **kwargs)
    except NotImplementedError:
        return True
    except Exception:
        return False
    return False


def install(bp, monkeypatch) -> None:
    n = _Neighbours(bp)
    for name, value in n.tables().items():
        if getattr(bp, name) is None:
            monkeypatch.setattr(bp, name, value)
    for name in n.operations:
        if _pending(getattr(bp, name)):
            monkeypatch.setattr(bp, name, getattr(n, name))


class _Neighbours:
    operations = (
        "_load_rules_resource _detect_global_currency _detect_unsupported_currencies _selected_fields "
        "_ambiguous_natural_field_labels _daily_grain_requested _is_time_grain_dimension _requested_metric_terms "
        "_drop_dimensions_swallowed_by_metric_terms _unmatched_group_dimension_terms _field_alias_mappings "
        "_slot_surplus_disclosure_zh _field_names _execution_fields _status _platform_filter_state "
        "_answer_contract _platform_scope_disclosures _clarification_message _candidate_cards_zh "
        "_field_suggestions _snapshot_scope _filter_components _platform_enum_command _build_query_template "
        "_resolve_order_and_limit _default_filters_ref _default_filters_zh"
    ).split()

    def __init__(self, bp):
        self.bp = bp

    # Tables -----------------------------------------------------------------------------------
    def tables(self):
        return {
            "BUSINESS_DATASET_MESSAGES": types.MappingProxyType({"query_component": "组件", "name_conflict": "同名"}),
            "MODEL_CONTRACT": "blueprint_model_contract_v2",
            "MAX_RECOMMENDED_FIELDS": 3,
            "MAX_CANDIDATE_CARDS": 3,
            "MAX_FILTER_COMPONENTS": 6,
            "PLATFORM_MEMBER_LABELS": types.MappingProxyType(
                {"amazon_sc": "亚马逊SC", "amazon_vc": "亚马逊VC", "tiktok": "TikTok", "walmart": "Walmart",
                 "wayfair": "Wayfair", "temu": "Temu", "shopify": "Shopify", "shein": "SHEIN", "sams": "山姆"}),
            "BLOCK_REASON_MESSAGES": types.MappingProxyType({
                "block_platform_scope_unsupported": "请求中的平台不在当前规划规则支持的平台范围内，无法构造平台筛选条件。",
                "block_platform_scope_not_authorized": "当前账号的平台权限枚举中没有请求的平台，本次未执行查询。",
                "block_platform_filter_missing_component": "该数据集没有可用的平台权限枚举组件，无法校验平台筛选值，本次未执行查询。",
                "block_platform_enum_ambiguous": "平台权限枚举值同时命中多个平台语义，禁止猜测，本次未执行查询。",
            }),
            "DISCLOSURE_MESSAGES": types.MappingProxyType({
                "permission_enum_required": "正式查询前需要按当前账号权限枚举确认平台筛选值。",
                "dataset_confirmation_required": "需要先确认满足本次业务范围和字段要求的数据集。",
                "field_confirmation_required": "需要先确认所需维度和指标。",
                "blocked_reason_required": "需要说明当前查询被阻断的原因。",
            }),
            "FORBIDDEN_OUTPUT_MESSAGES": tuple(f"forbidden {i}" for i in range(5)),
            "CLARIFICATION_MESSAGES": types.MappingProxyType({
                "business_dataset": "当前命中的是权限枚举组件或多个同名数据集，无法唯一确定业务数据集，请确认要使用的具体业务数据集。",
                "field_identity": "点名字段对应多个同名物理字段，当前中文标签无法唯一绑定。",
                "time_scope_confirmation": "未识别到明确时间范围，需要确认是否使用默认近30天。",
            }),
            "FILTER_VALUE_MATCH_POLICY": types.MappingProxyType({
                "strategy": "exact_normalized_then_clarify",
                "normalizations": ["NFKC", "trim", "casefold", "department_arabic_chinese_numeral_equivalence"],
                "exact_match_is_exclusive": True,
                "exact_match_confirmation_required": False,
                "substring_match_allowed": False,
                "no_exact_match_action": "clarify_required",
                "rule_zh": "rule",
            }),
            "_TIME_GRAIN_NAME_RE": re.compile("date|time|month|week|year|day", re.IGNORECASE),
            "_TIME_GRAIN_LABEL_RE": re.compile("日期|时间|月份|周|年份"),
        }

    def _norm(self, value):
        return self.bp._normalize(value)

    def _negated(self, text):
        return self.bp.time_scope.negated_spans(text)

    @property
    def _lexicon(self):
        return self.bp.dataset_guidance.term_lexicon

    # Plan core --------------------------------------------------------------------------------
    def _load_rules_resource(self):
        return json.loads(RULES.read_text(encoding="utf-8"))

    _SUPPORTED = [("CAD", ("cad", "加元", "加币", "加拿大元")), ("USD", ("usd", "美元", "美金")),
                  ("GBP", ("gbp", "英镑")), ("EUR", ("eur", "欧元")), ("JPY", ("jpy", "日元")),
                  ("CNY", ("cny", "rmb", "人民币"))]
    _UNSUPPORTED = [("HKD", ("港币", "港元", "hkd")), ("AUD", ("澳元", "aud"))]

    def _spans(self, query, table):
        text, hits = query.lower(), []
        for order, (code, words) in enumerate(table):
            for word in words:
                for m in re.finditer(re.escape(word), text):
                    hits.append((m.start(), m.end(), order, code))
        hits.sort(key=lambda h: (h[0], -(h[1] - h[0]), h[2]))
        kept = []
        for h in hits:
            if not any(h[0] < k[1] and k[0] < h[1] for k in kept):
                kept.append(h)
        return kept

    def _detect_global_currency(self, query):
        codes = list(dict.fromkeys(h[3] for h in self._spans(query, self._SUPPORTED)))
        return codes[0] if codes else None

    def _detect_unsupported_currencies(self, query):
        supported = self._spans(query, self._SUPPORTED)
        out = []
        for h in self._spans(query, self._UNSUPPORTED):
            if not any(h[0] < s[1] and s[0] < h[1] for s in supported) and h[3] not in out:
                out.append(h[3])
        return out

    # Field selection --------------------------------------------------------------------------
    @staticmethod
    def _spans_of(label, nq):
        out, i = [], nq.find(label)
        while i >= 0:
            out.append((i, i + len(label)))
            i = nq.find(label, i + 1)
        return out

    def _label_is_negated(self, nq, label, negated):
        spans, i = [], nq.find(label)
        while i >= 0:
            spans.append((i, i + len(label)))
            i = nq.find(label, i + len(label))
        return bool(spans) and all(any(a <= s and e <= b for a, b in negated) for s, e in spans)

    def _is_swallowed(self, short, long, nq):
        ss = self._spans_of(short, nq)
        if not ss:
            return True
        ls = self._spans_of(long, nq)
        return bool(ls) and all(any(a <= s and e <= b for a, b in ls) for s, e in ss)

    def _longest_unique_labels(self, fields, nq=""):
        seen, kept = set(), []
        for r in fields:
            label = self._norm(r.get("verbose_name"))
            explicit = r.get("selection_source") == "explicit"
            key = ("field", str(r.get("field_name", ""))) if explicit else ("label", label)
            if not label or key in seen:
                continue
            seen.add(key)
            kept.append(r)
        labels = [self._norm(r.get("verbose_name")) for r in kept]
        out = []
        for r in kept:
            label = self._norm(r.get("verbose_name"))
            if r.get("selection_source") != "explicit" and any(
                L != label and label in L and (not nq or self._is_swallowed(label, L, nq)) for L in labels
            ):
                continue
            out.append(r)
        return out

    def _is_sales_person_dimension(self, item):
        return item.get("field_name") == "team_username" or self._norm(item.get("verbose_name")) in ("销售", "销售人员")

    def _broad_sales_false_positive(self, item, nq):
        return (self._is_sales_person_dimension(item) and self._lexicon.has_broad_sales_metric_intent(nq)
                and not self._lexicon.sales_person_dimension_requested(nq))

    def _requested_fields(self, guidance, field_type, query):
        fields = ((guidance.get("field_guidance") or {}).get(field_type)) or []
        nq = self._norm(query)
        negated = self._negated(nq)
        hits = []
        for index, r in enumerate(fields):
            if not isinstance(r, dict):
                continue
            source, label = r.get("selection_source"), self._norm(r.get("verbose_name"))
            if field_type == "dimensions" and self._broad_sales_false_positive(r, nq):
                continue
            if source not in ("explicit", "semantic_alias") and (
                not label or label not in nq or self._label_is_negated(nq, label, negated)
            ):
                continue
            position = nq.find(label) if label and label in nq else len(nq)
            hits.append((position, index, r))
        hits.sort(key=lambda h: (h[0], h[1]))
        return [h[2] for h in hits]

    def _ambiguous_natural_field_labels(self, guidance, query):
        names, shown = {}, {}
        for field_type in ("dimensions", "metrics"):
            for r in self._requested_fields(guidance, field_type, query):
                if r.get("selection_source") == "explicit":
                    continue
                label, name = self._norm(r.get("verbose_name")), str(r.get("field_name", ""))
                if not label or not name:
                    continue
                names.setdefault(label, set()).add(name)
                shown.setdefault(label, str(r.get("verbose_name")))
        return [shown[k] for k, v in names.items() if len(v) >= 2]

    def _selected_fields(self, guidance, query, authorized_field_labels):
        dims = self._requested_fields(guidance, "dimensions", query)
        mets = self._requested_fields(guidance, "metrics", query)
        nq = self._norm(query)
        negated = self._negated(nq)

        def hit(r, field_type):
            if field_type == "dimensions" and self._broad_sales_false_positive(r, nq):
                return False
            label = self._norm(r.get("verbose_name"))
            return bool(label) and label in nq and not self._label_is_negated(nq, label, negated)

        def copy_with(r, source):
            c = dict(r)
            c["selection_source"] = source
            return c

        if not dims:
            dims = [copy_with(r, "authorized_query_label") for r in authorized_field_labels.get("dimensions", [])
                    if hit(r, "dimensions")]
        if not mets:
            mets = [copy_with(r, "authorized_query_label") for r in authorized_field_labels.get("metrics", [])
                    if hit(r, "metrics")]
        rec_dims, rec_mets = [], []
        if not dims and not mets:
            fg = guidance.get("field_guidance") or {}
            rec_dims = [copy_with(r, "recommended") for r in (fg.get("dimensions") or [])[:3] if isinstance(r, dict)]
            rec_mets = [copy_with(r, "recommended") for r in (fg.get("metrics") or [])[:3] if isinstance(r, dict)]
        dims = self._longest_unique_labels(dims, nq)
        mets = self._longest_unique_labels(mets, nq)
        dims.sort(key=lambda r: nq.find(self._norm(r.get("verbose_name"))))
        mets.sort(key=lambda r: nq.find(self._norm(r.get("verbose_name"))))
        metric_labels = {self._norm(m.get("verbose_name")) for m in mets if m.get("selection_source") != "explicit"}
        dims = [d for d in dims if d.get("selection_source") == "explicit"
                or (self._is_sales_person_dimension(d) and self._lexicon.sales_person_dimension_requested(nq))
                or not any(self._norm(d.get("verbose_name")) in L for L in metric_labels)]
        dim_labels = {self._norm(d.get("verbose_name")) for d in dims}
        mets = [m for m in mets if m.get("selection_source") == "explicit"
                or not any(L != self._norm(m.get("verbose_name")) and self._norm(m.get("verbose_name")) in L
                           for L in dim_labels)]
        return dims, mets, rec_dims, rec_mets

    def _field_names(self, fields):
        return self.bp._deduplicate(str(r.get("verbose_name", "")) for r in fields)

    def _execution_fields(self, fields):
        out, seen = [], set()
        for r in fields:
            name = str(r.get("field_name", ""))
            if not name or name in seen:
                continue
            seen.add(name)
            f = {"field_name": name, "label_zh": str(r.get("verbose_name", "")),
                 "is_formula": bool(r.get("is_formula")), "is_snapshot": bool(r.get("is_snapshot"))}
            if f["is_formula"] or f["is_snapshot"]:
                f["aggregation_policy"] = r.get("aggregation_policy")
            out.append(f)
        return out

    _DAILY = re.compile("按日趋势|日趋势|按日(?!期)|按天|每天|每日|逐日|日度|日粒度|天维度|日维度|按日期|趋势|走势|daily")

    def _daily_grain_requested(self, query):
        nq = self._norm(query)
        negated = self._negated(nq)
        return any(not any(a <= m.start() and m.end() <= b for a, b in negated) for m in self._DAILY.finditer(nq))

    def _is_time_grain_dimension(self, item):
        return bool(self.bp._TIME_GRAIN_NAME_RE.search(str(item.get("field_name", ""))) or
                    self.bp._TIME_GRAIN_LABEL_RE.search(str(item.get("verbose_name", ""))))

    _GROUP = re.compile("(?:各个|各大|每一个|每个|各)(?P<term>[\u4e00-\u9fffA-Za-z0-9]{1,12})")
    _STOP = re.compile("的|每|按|和|与|及|、|，|,|。|（|\\(|近|本|上|昨|今|前|去年|最近|下|库存|销售|销量|订单|广告|流量|转化|退款|退货|利润|毛利|成本|费用|收入|支出|点击|曝光|访问|评分|评论")
    _TIME_WORDS = {"日", "月", "周", "年", "天", "季度", "月份", "星期", "小时", "日期"}

    def _unmatched_group_dimension_terms(self, query, authorized_dimensions, metric_terms):
        nq = self._norm(query)
        known = [self._norm(d.get("verbose_name", "")) for d in authorized_dimensions if isinstance(d, dict)]
        known = [k for k in known if k]
        cuts = [self._norm(t) for t in metric_terms if self._norm(t)]
        out = []
        for m in self._GROUP.finditer(nq):
            term = m.group("term")
            cut = len(term)
            stop = self._STOP.search(term, 1)
            if stop:
                cut = min(cut, stop.start())
            for c in cuts:
                i = term.find(c, 1)
                if i >= 0:
                    cut = min(cut, i)
            term = term[:cut]
            if not term or term in self._TIME_WORDS:
                continue
            if any((len(k) > 1 and k in term) or (len(term) > 1 and term in k) for k in known):
                continue
            if term not in out:
                out.append(term)
        return out

    def _requested_metric_terms(self, query):
        nq = self._norm(query)
        terms = []
        for entry in self._load_rules_resource().get("metric_terms", []):
            t = self._norm(entry)
            if t and t in nq and str(entry) not in terms:
                terms.append(str(entry))
        for aliases in self._lexicon.FIELD_QUERY_TERMS.values():
            for a in aliases:
                if self._norm(a) in nq and a not in terms:
                    terms.append(a)
        if self._lexicon.has_broad_sales_metric_intent(nq):
            terms.append("销售情况")
        return terms

    def _drop_dimensions_swallowed_by_metric_terms(self, dimensions, metric_terms, nq):
        kept = []
        for d in dimensions:
            label = self._norm(d.get("verbose_name"))
            if d.get("selection_source") != "explicit" and any(
                label and label != self._norm(w) and label in self._norm(w) and self._is_swallowed(label, self._norm(w), nq)
                for w in metric_terms
            ):
                continue
            kept.append(d)
        return kept

    def _field_alias_mappings(self, fields, nq):
        out = []
        for r in fields:
            name, label = str(r.get("field_name", "")), self._norm(r.get("verbose_name"))
            if not name or not label or label in nq:
                continue
            mentioned = [a for a in self._lexicon.FIELD_QUERY_TERMS.get(name, ()) if self._norm(a) in nq]
            if mentioned:
                best = max(mentioned, key=len)
                out.append({"requested": best, "field_zh": str(r.get("verbose_name", "")), "field_name": name})
        return out

    def _slot_surplus_disclosure_zh(self, slot_name, detail):
        label = str(detail.get("slot_label_zh") or slot_name)
        surplus = "、".join(str(v) for v in detail.get("surplus_zh") or [])
        requested = "、".join(str(v) for v in detail.get("requested_zh") or [])
        if slot_name == "grain":
            return f"所选数据集的{label}比请求更细，额外覆盖：{surplus}；结论中必须说明这一口径差异，不得把更细粒度的明细当成请求粒度的汇总。"
        return (f"所选数据集无法按{label}筛选，返回数据已包含 {surplus}，是把这些一起算进来的合计；"
                f"结论中必须说明这一范围差异，不得当作纯 {requested} 的数据汇报。")

    # Contract pieces --------------------------------------------------------------------------
    def _status(self, internal):
        if internal.get("data_state") != "ready":
            return "blocked"
        selection = internal.get("selection") or {}
        guidance = internal.get("selected_dataset_guidance") or {}
        action = str(internal.get("next_action", ""))
        if selection.get("planner_status") == "clarify_required" or guidance.get("guidance_status") == "clarify_required":
            return "clarify_required"
        if action.startswith("ask_user"):
            return "clarify_required"
        if action.startswith("block_") or action == "refresh_authorized_metadata":
            return "blocked"
        return "planned"

    def _platform_filter_state(self, platform, *, data_ready=True):
        if not data_ready:
            return "unknown"
        if not platform.get("requires_permission_enum_validation"):
            return "not_requested"
        status = (platform.get("enum_resolution") or {}).get("status")
        return {"required": "requires_permission_enum", "resolved": "resolved"}.get(status, "blocked")

    def _answer_contract(self, status, clarification_reasons, platform_filter_state, guidance):
        codes = []
        if platform_filter_state == "requires_permission_enum":
            codes.append("permission_enum_required")
        if "dataset_constraints" in clarification_reasons or "default_dataset_confirmation" in clarification_reasons:
            codes.append("dataset_confirmation_required")
        if guidance.get("guidance_status") == "clarify_required":
            codes.append("field_confirmation_required")
        if status == "blocked":
            codes.append("blocked_reason_required")
        return {
            "required_disclosures_zh": [self.bp.DISCLOSURE_MESSAGES[c] for c in codes],
            "forbidden_outputs_zh": list(self.bp.FORBIDDEN_OUTPUT_MESSAGES),
            "technical_identifiers_user_visible": False,
            "user_visible_language": "zh-CN",
        }

    def _label(self, code):
        return self.bp.PLATFORM_MEMBER_LABELS.get(str(code), str(code))

    def _platform_scope_disclosures(self, platform, *, blocked=False):
        excluded = platform.get("excluded_semantic_members") or []
        if excluded:
            return [f"已按用户要求排除{'、'.join(self._label(m) for m in excluded)}，未将排除项重新扩入查询范围。"]
        if "amazon" not in set(platform.get("requested_slots") or []):
            return []
        if blocked:
            return ["「亚马逊」按亚马逊SC + 亚马逊VC解释，但本次查询被阻断，未按该范围执行任何取数。"]
        out = ["用户未指定亚马逊SC或亚马逊VC，本次默认按亚马逊SC + 亚马逊VC处理。"]
        res = platform.get("enum_resolution") or {}
        if res.get("status") != "resolved":
            return out
        got = [self._label(m) for m in res.get("resolved_semantic_members") or []]
        missing = [self._label(m) for m in res.get("missing_semantic_members") or []]
        if got and missing:
            out.append(f"当前账号实际可用范围为{' + '.join(got)}，未枚举到{' + '.join(missing)}；本次直接查询可用部分，不把结果表述为完整亚马逊范围。")
        return out

    def _clarification_message(self, code, selection, dataset_names_zh):
        return self.bp.CLARIFICATION_MESSAGES.get(code, "需要补充查询条件。")

    def _candidate_cards_zh(self, selection, dataset_names_zh, dataset_summaries_zh):
        cards = []
        for c in (selection.get("dataset_candidates") or [])[:3]:
            name = dataset_names_zh.get(str(c.get("dataset_alias", "")))
            if name:
                card = {"name_zh": name, "reason_zh": "语义相关"}
                summary = dataset_summaries_zh.get(str(c.get("dataset_alias", "")))
                if summary:
                    card["summary_zh"] = summary
                cards.append(card)
        return cards

    def _field_suggestions(self, unknown_fields, authorized_field_labels):
        labels = self.bp._deduplicate(
            str(r.get("verbose_name", "")) for key in ("dimensions", "metrics")
            for r in authorized_field_labels.get(key, []) if isinstance(r, dict))

        def grams(t):
            n = self._norm(t)
            return ({n} if n else set()) if len(n) < 2 else {n[i:i + 2] for i in range(len(n) - 1)}

        out = []
        for name in unknown_fields:
            target = grams(str(name))
            if not target:
                continue
            ranked = sorted(labels, key=lambda label: (-len(target & grams(label)), label))
            out.append({"requested": str(name),
                        "candidates_zh": [label for label in ranked[:3] if target & grams(label)]})
        return out

    def _snapshot_scope(self, scope):
        start, end = date.fromisoformat(scope["start"]), date.fromisoformat(scope["end"])
        latest = date.fromisoformat(scope["reference_date"]) - timedelta(days=1)
        day = (end if end < latest else max(start, latest)).isoformat()
        out = dict(scope)
        out["start"] = out["end"] = day
        out["label_zh"] = f"快照口径：最新完整快照日 {day}（请求窗口 {scope['start']} ~ {scope['end']}）"
        comparison = scope.get("comparison")
        if isinstance(comparison, dict) and comparison.get("end"):
            c = dict(comparison)
            c["start"] = c["end"] = comparison["end"]
            c["label_zh"] = f"{comparison.get('label_zh', '对比周期')}（取该周期末日 {comparison['end']} 的快照）"
            out["comparison"] = c
        return out

    def _filter_components(self, guidance):
        out = []
        for f in ((guidance.get("permission_scope") or {}).get("filter_fields") or []):
            if f.get("component_status") == "component_available" and f.get("component_dataset_alias"):
                out.append({"field_name": f.get("field_name"), "label_zh": f.get("verbose_name"),
                            "component_dataset_alias": f.get("component_dataset_alias"),
                            "component_table_id": f.get("component_table_id")})
        return out[:6]

    def _platform_enum_command(self, component_table_id):
        if component_table_id is None or component_table_id == "":
            return None
        body = json.dumps({"tableId": component_table_id, "dimensions": [{"field": "platform_name", "alias": "platform_name"}],
                           "metrics": [], "limit": 100}, ensure_ascii=False, separators=(",", ":"))
        return f"vexlor query simple --table-id {component_table_id} --json '{body}' --run --pretty"

    def _build_query_template(self, table_id, dimensions, metrics, date_fields, scope, platform_values=None,
                              global_currency=None):
        if table_id is None or table_id == "":
            return None
        template = {
            "tableId": table_id,
            "dimensions": [{"field": d["field_name"], "alias": d["field_name"]} for d in dimensions],
            "metrics": [], "filters": [], "orderBy": None, "limit": None,
        }
        for m in metrics:
            item = {"field": m["field_name"], "alias": m["field_name"]}
            if not m.get("is_formula") and not m.get("is_snapshot"):
                item["aggregation"] = "SUM"
            template["metrics"].append(item)
        date_field = date_fields[0]["field_name"] if date_fields else None
        if date_field and scope and scope.get("start"):
            template["filters"] += [{"field": date_field, "operator": ">=", "value": scope["start"]},
                                    {"field": date_field, "operator": "<=", "value": scope["end"]}]
            if scope.get("comparison"):
                template["dataComparison"] = {"field": date_field, "startDate": scope["comparison"]["start"],
                                              "endDate": scope["comparison"]["end"]}
        values = [str(v).strip() for v in platform_values or [] if str(v).strip()]
        if values:
            template["filters"].append({"field": "platform_name", "operator": "=" if len(values) == 1 else "in",
                                        "value": values[0] if len(values) == 1 else values})
        if global_currency:
            template["globalCurrency"] = global_currency
        return template

    _LIMIT = re.compile(r"(?:前|头)\s*(?P<head>[0-9]+)\s*(?:名|行|条|个)|top\s*(?P<top>[0-9]+)", re.IGNORECASE)
    _DESC = re.compile("降序|倒序|从高到低|最高|最多|排名|top", re.IGNORECASE)
    _ASC = re.compile("升序|从低到高|最低|最少")
    _ORDER = re.compile(r"(?:按|以)\s*(?P<label>[一-鿿A-Za-z0-9_]{1,40}?)\s*(?:降序|升序|排序|排名)")

    def _resolve_order_and_limit(self, query, dimensions, metrics):
        m = self._LIMIT.search(query)
        limit = int(m.group("head") or m.group("top")) if m else None
        asked = bool(self._DESC.search(query) or self._ASC.search(query))
        if limit is None and not asked:
            return None, None, ""
        desc = not self._ASC.search(query)
        field = None
        o = self._ORDER.search(query)
        if o:
            label = self._norm(o.group("label"))
            field = next((f for f in list(metrics) + list(dimensions) if self._norm(f.get("label_zh")) == label), None)
        if field is None and len(metrics) == 1:
            field = metrics[0]
        if field is None:
            kind = "排序指标" if metrics else "排序字段"
            return None, None, (f"用户要求了排序或行数限制，但未能唯一确定{kind}（本次共 {len(metrics)} 个指标）："
                                "本次查询未应用排序与行数限制，返回的是完整结果集且按服务端自然序排列，不得当作 Top N 汇报。")
        return [{"field": field["field_name"], "desc": desc}], limit, ""

    _OPERATORS = {"equals": "等于", "gte": "大于等于"}

    def _default_filters_ref(self, guidance):
        out = []
        for entry in guidance.get("default_filters") or []:
            config = entry.get("filter_config") or {}
            if config.get("enum_value"):
                values = config["enum_value"]
            elif config.get("value") not in (None, ""):
                values = config["value"] if isinstance(config["value"], list) else [config["value"]]
            else:
                values = []
            out.append({"field_name": entry["field_name"], "label_zh": entry.get("verbose_name", ""),
                        "operator": config.get("operator", "equals"), "values": values,
                        "type": config.get("type", "required"), "filter_type": config.get("filter_type", "enum"),
                        "filter_agg": config.get("filter_agg", "none")})
        return out

    def _default_filters_zh(self, refs):
        lines = []
        for r in refs:
            word = self._OPERATORS.get(r["operator"], r["operator"])
            values = "、".join(str(v) for v in r["values"]) or "-"
            need = "强制" if r["type"] == "required" else "可选"
            lines.append(f"{r['label_zh'] or r['field_name']} {word} {values}（{need}）")
        return lines
