"""Placeholder: replaced by the stand-in host's card builder."""


def build_cards(adapter):
    return []
