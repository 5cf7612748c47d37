"""Placeholder: replaced by the stand-in host's metadata adapter."""


class MetadataAdapter:
    def __init__(self, payload=None):
        self.payload = payload or {}
