from importlib import resources

from vexlor.query.services.planner import typed_schema_linking as schema


def test_packaged_rules_are_read_through_the_package():
    text = resources.files("vexlor.query.services.planner.resources").joinpath("intent_rules.json").read_text("utf-8")
    assert '"domains"' in text
    schema.validate_rules(schema.load_rules())


def test_rules_are_consistent(rules):
    assert set(rules["domains"]) == {"sales", "orders", "advertising", "inventory", "refunds", "listings", "traffic"}
    assert set(rules["slots"]) == {"platform", "ad_type", "grain"}
    platforms = set(rules["slots"]["platform"])
    members = rules["platform_scope"]["members"]
    # Every platform value expands to members, and every member has enumeration texts of its own.
    assert set(members) == platforms
    leaf_members = {m for listed in members.values() for m in listed}
    assert leaf_members <= platforms and set(rules["platform_scope"]["filter_values"]) == leaf_members
    assert members["amazon"] == ["amazon_sc", "amazon_vc"]
    texts = [schema.normalize(t).replace(" ", "") for v in rules["platform_scope"]["filter_values"].values() for t in v]
    assert len(texts) == len(set(texts)), "an enumeration text may stand for one member only"
    assert set(rules["compatibility"]["ad_type_platform"]) == set(rules["slots"]["ad_type"]) == {"sp", "sb", "sd"}
    assert all(set(p) <= leaf_members for p in rules["compatibility"]["ad_type_platform"].values())
    assert set(rules["filter_fields"]) == {"platform", "ad_type"}
    assert {"day", "week", "month", "asin", "sku", "store"} <= set(rules["slots"]["grain"])
    assert all(schema.normalize(t) == t for t in rules["metric_terms"])
