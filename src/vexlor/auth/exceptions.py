"""Authentication failures that callers tell apart from other errors."""

from __future__ import annotations


class AuthError(Exception):
    """Base of the authentication failures."""


class NotAuthenticatedError(AuthError):
    """No valid login: the user has not logged in, or the login expired."""


class TokenFetchError(AuthError):
    """An access token could not be obtained from the login service."""
