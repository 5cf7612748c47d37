"""vexlor: native planning core and a small stand-in for the host package."""
