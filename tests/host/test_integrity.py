from vexlor.query.services.planner import plan_integrity


def test_attach_stamps_a_runnable_contract():
    template = {"tableId": "t_10001", "dimensions": [], "metrics": [{"field": "price"}], "filters": []}
    contract = {"contract": "x", "execution_ref": {"dataset_alias": "instant_comprehensive_set", "query_template": template}}
    assert plan_integrity.attach(contract) is None
    stamp = contract["execution_ref"]["integrity"]
    assert stamp["dataset_alias"] == "instant_comprehensive_set"
    edited = {"contract": "x", "execution_ref": {"dataset_alias": "instant_comprehensive_set",
                                                 "query_template": dict(template, limit=10)}}
    plan_integrity.attach(edited)
    assert edited["execution_ref"]["integrity"]["query_template_digest"] != stamp["query_template_digest"]


def test_attach_leaves_contracts_without_template_alone():
    for contract in ({"contract": "x"}, {"execution_ref": None}, {"execution_ref": {"dataset_alias": "a"}}):
        before = repr(contract)
        plan_integrity.attach(contract)
        assert repr(contract) == before
