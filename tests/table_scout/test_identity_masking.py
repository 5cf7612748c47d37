import pytest


def profile_of(card):
    return {"card": card, "domains": set(), "slots": {}, "slot_modes": {}}


def named(*aliases):
    return [{"dataset_alias": alias} for alias in aliases]


@pytest.fixture
def vc_sales(card):
    return profile_of(
        card(
            "vc_sale_set",
            name="vc sales",
            description="VC销售明细",
            metric_terms=["销售额", ""],
            dimension_terms=["周"],
        )
    )


class TestMasking:
    @pytest.mark.parametrize("candidates", [[], named("zz_set")])
    def test_nothing_to_mask(self, scout, fake_host, vc_sales, candidates):
        query = "看vc销售明细的销售额"
        assert scout._semantic_query_without_candidate_identity(query, candidates, [vc_sales]) == query

    @pytest.mark.parametrize(
        "query, expected",
        [
            # The whole question is the dataset's description.
            ("vc销售明细", " " * 6),
            # The description goes as a whole; a platform written apart stays.
            ("vc销售明细里只看vc", " " * 6 + "里只看vc"),
            # Identity text is blanked wherever it occurs, inside other words too.
            ("用vc_sale_set2看", "用" + " " * 11 + "2看"),
            ("vc sales的按周销售额", " " * 8 + "的按" + " " * 4),
            ("查看广告", "查看广告"),
        ],
    )
    def test_blanks_identity_text(self, scout, fake_host, vc_sales, query, expected):
        got = scout._semantic_query_without_candidate_identity(query, named("vc_sale_set"), [vc_sales])
        assert got == expected
        assert len(got) == len(query)

    def test_longer_terms_go_first(self, scout, fake_host, card):
        profile = profile_of(card("cde", name="abcd"))
        got = scout._semantic_query_without_candidate_identity("xabcde", named("cde"), [profile])
        assert got == "x    e"

    def test_terms_come_in_normal_form(self, scout, fake_host, card):
        profile = profile_of(card("a_set", description="ＷＡＬＭＡＲＴ销量"))
        got = scout._semantic_query_without_candidate_identity("walmart销量", named("a_set"), [profile])
        assert got == " " * len("walmart销量")

    def test_reads_the_term_keys_at_call_time(self, scout, fake_host, monkeypatch, vc_sales):
        monkeypatch.setattr(scout, "FIELD_TERM_KEYS", ("dimension_terms",))
        got = scout._semantic_query_without_candidate_identity("按周销售额", named("vc_sale_set"), [vc_sales])
        assert got == "按 销售额"

    def test_only_the_named_datasets_are_masked(self, scout, fake_host, card, vc_sales):
        other = profile_of(card("sd_set", description="广告"))
        got = scout._semantic_query_without_candidate_identity("广告vc sales", named("sd_set"), [vc_sales, other])
        assert got == "  vc sales"

    def test_missing_keys_give_no_terms(self, scout, fake_host):
        bare = {"card": {"dataset_alias": "x_set"}}
        got = scout._semantic_query_without_candidate_identity("x_set和y", named("x_set"), [bare])
        assert got == "     和y"

    def test_equal_normal_forms_are_applied_once(self, scout, monkeypatch, card):
        seen = []

        def normalize(value):
            seen.append(value)
            return value.casefold()

        monkeypatch.setattr(scout, "_normalize", normalize)
        profile = profile_of(card("VC", name="vc", metric_terms=["Vc"]))
        assert scout._semantic_query_without_candidate_identity("vc与vcx", named("VC"), [profile]) == "  与  x"
        # Empty terms never reach the normal form.
        assert "" not in seen
